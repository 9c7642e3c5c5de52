# The packages, the man page and the shell completions. Each test that needs
# a program of the system is there only when the program is.
if(WIN32)
  return()  # the Windows package holds the program, the README and the license alone
endif()

set(packaging_tests ${CMAKE_CURRENT_LIST_DIR})
set(completions ${PROJECT_BINARY_DIR}/completions)  # as option_docs writes them

find_program(MIPSTAMP_MAN man)
if(MIPSTAMP_MAN)
  add_test(NAME package_man_page COMMAND sh ${packaging_tests}/man_page.sh
    ${MIPSTAMP_MAN} ${PROJECT_BINARY_DIR}/doc/mipstamp.1 ${PROJECT_VERSION})
endif()

get_target_property(link_options mipstamp LINK_OPTIONS)
if("-static" IN_LIST link_options)
  set(linking static)
else()
  set(linking dynamic)
endif()
add_test(NAME package_install_tree COMMAND sh ${packaging_tests}/install_tree.sh
  ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${linking})
find_program(MIPSTAMP_DPKG_DEB dpkg-deb)
if(NOT MIPSTAMP_DPKG_DEB)
  set(MIPSTAMP_DPKG_DEB "")
endif()
add_test(NAME package_contents COMMAND sh ${packaging_tests}/package_contents.sh
  ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${linking} ${MIPSTAMP_DPKG_DEB})

find_program(MIPSTAMP_BASH bash)
if(MIPSTAMP_BASH)
  add_test(NAME package_bash_syntax COMMAND ${MIPSTAMP_BASH} -n ${completions}/mipstamp.bash)
  add_test(NAME package_bash_completion COMMAND ${MIPSTAMP_BASH} ${packaging_tests}/completion_bash.sh
    ${completions}/mipstamp.bash)
endif()

find_program(MIPSTAMP_ZSH zsh)
if(MIPSTAMP_ZSH)
  add_test(NAME package_zsh_syntax COMMAND ${MIPSTAMP_ZSH} -n ${completions}/_mipstamp)
  add_test(NAME package_zsh_completion COMMAND ${MIPSTAMP_ZSH} -f ${packaging_tests}/completion_zsh.zsh
    ${completions})
  set_tests_properties(package_zsh_completion PROPERTIES SKIP_RETURN_CODE 77)
endif()

find_program(MIPSTAMP_FISH fish)
if(MIPSTAMP_FISH)
  add_test(NAME package_fish_syntax COMMAND ${MIPSTAMP_FISH} --no-config -n ${completions}/mipstamp.fish)
  add_test(NAME package_fish_completion COMMAND sh ${packaging_tests}/completion_fish.sh
    ${MIPSTAMP_FISH} ${completions}/mipstamp.fish)
endif()

# The options of --help, of the man page and of each completion found above, compared.
foreach(shell BASH ZSH FISH)
  if(NOT MIPSTAMP_${shell})
    set(MIPSTAMP_${shell} "")
  endif()
endforeach()
add_test(NAME package_completion_options COMMAND sh ${packaging_tests}/completion_options.sh
  $<TARGET_FILE:mipstamp> ${PROJECT_BINARY_DIR}/doc/mipstamp.1 ${completions}
  "${MIPSTAMP_BASH}" "${MIPSTAMP_FISH}" "${MIPSTAMP_ZSH}")

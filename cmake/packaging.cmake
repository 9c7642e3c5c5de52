# Packages: CPack for the .deb, the .tar.gz and the Windows .zip.
# The install rules of everything a package holds are here, in the component
# "mipstamp", which every package holds:
#   POSIX:   bin/mipstamp, the man page (gzip -9n), the bash, zsh and fish
#            completions, share/doc/mipstamp/copyright and changelog.gz; the
#            .deb alone also holds the component "deb": lintian's override
#            for the static binary
#   Windows: mipstamp.exe, README.md and LICENSE.txt, side by side, and the
#            guides that README.md links to, in doc/
# `cpack -G DEB`, `cpack -G TGZ` (or `cpack -G ZIP` in a Windows build) in
# the build tree makes them; `cmake --install` installs the same files.

set(MIPSTAMP_MAINTAINER "The mipstamp developers <maintainers@users.noreply.c-seed-0bb58be7.example>"
  CACHE STRING "The packages' maintainer, as Name <address>")

# Directories 0755 (CMake makes them through the umask: build under 022) and
# files 0644.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  install(TARGETS mipstamp RUNTIME DESTINATION . COMPONENT mipstamp)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT mipstamp)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT mipstamp)
  # README.md's links to doc/ resolve in the unpacked folder too.
  install(FILES ${PROJECT_SOURCE_DIR}/doc/scan.md ${PROJECT_SOURCE_DIR}/doc/table.md
    ${PROJECT_SOURCE_DIR}/doc/check.md ${PROJECT_SOURCE_DIR}/doc/windows.md
    ${PROJECT_SOURCE_DIR}/doc/performance.md DESTINATION doc COMPONENT mipstamp)
else()
  find_program(MIPSTAMP_GZIP gzip)
  if(NOT MIPSTAMP_GZIP)
    message(FATAL_ERROR "gzip is needed to compress the man page and the changelog")
  endif()

  # The man page and the completions are written at build time by
  # option_docs, from the option table and the hand-kept rest in each
  # template; the man page carries the version of project(). A cross build
  # runs option_docs through CMAKE_CROSSCOMPILING_EMULATOR. (The Windows
  # package holds neither, so the Windows build writes none.)
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "option_docs writes the man page and the completions: a cross build needs "
      "CMAKE_CROSSCOMPILING_EMULATOR to run it")
  endif()
  add_executable(option_docs ${PROJECT_SOURCE_DIR}/tools/option_docs.cpp ${PROJECT_SOURCE_DIR}/tools/completions.cpp)
  target_link_libraries(option_docs PRIVATE mipstamp_option_table)
  set(doc_dir ${PROJECT_BINARY_DIR}/doc)
  set(completion_dir ${PROJECT_BINARY_DIR}/completions)
  file(MAKE_DIRECTORY ${doc_dir} ${completion_dir})
  set(written ${doc_dir}/mipstamp.1)
  add_custom_command(OUTPUT ${doc_dir}/mipstamp.1
    COMMAND option_docs man ${PROJECT_SOURCE_DIR}/doc/mipstamp.1.in ${doc_dir}/mipstamp.1 ${PROJECT_VERSION}
    DEPENDS option_docs ${PROJECT_SOURCE_DIR}/doc/mipstamp.1.in VERBATIM)
  foreach(shell_file bash:mipstamp.bash zsh:_mipstamp fish:mipstamp.fish)
    string(REPLACE ":" ";" shell_file ${shell_file})
    list(GET shell_file 0 shell)
    list(GET shell_file 1 file)
    add_custom_command(OUTPUT ${completion_dir}/${file}
      COMMAND option_docs ${shell} ${PROJECT_SOURCE_DIR}/completions/${file}.in ${completion_dir}/${file}
        ${PROJECT_VERSION}
      DEPENDS option_docs ${PROJECT_SOURCE_DIR}/completions/${file}.in VERBATIM)
    list(APPEND written ${completion_dir}/${file})
  endforeach()
  # The changelog is copied as it is. Both are compressed as Debian wants
  # them: -9, no name, no time.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${doc_dir}/changelog COPYONLY)
  add_custom_command(OUTPUT ${doc_dir}/mipstamp.1.gz
    COMMAND ${MIPSTAMP_GZIP} -9nkf mipstamp.1
    DEPENDS ${doc_dir}/mipstamp.1 WORKING_DIRECTORY ${doc_dir} VERBATIM)
  add_custom_command(OUTPUT ${doc_dir}/changelog.gz
    COMMAND ${MIPSTAMP_GZIP} -9nkf changelog
    DEPENDS ${doc_dir}/changelog WORKING_DIRECTORY ${doc_dir} VERBATIM)
  add_custom_target(mipstamp_docs ALL DEPENDS ${doc_dir}/mipstamp.1.gz ${doc_dir}/changelog.gz ${written})

  install(TARGETS mipstamp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT mipstamp)
  install(FILES ${doc_dir}/mipstamp.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT mipstamp)
  install(FILES ${completion_dir}/mipstamp.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME mipstamp COMPONENT mipstamp)
  install(FILES ${completion_dir}/_mipstamp
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT mipstamp)
  install(FILES ${completion_dir}/mipstamp.fish
    DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT mipstamp)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${doc_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT mipstamp)
  get_target_property(link_options mipstamp LINK_OPTIONS)
  if("-static" IN_LIST link_options)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME mipstamp COMPONENT deb)
    # Read by cmake/cpack_generator.cmake, which adds it to the .deb alone.
    set(CPACK_MIPSTAMP_DEB_PROJECT "${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")
  endif()
endif()

set(CPACK_PACKAGE_NAME mipstamp)
set(CPACK_PACKAGE_VENDOR "The mipstamp developers")
set(CPACK_PACKAGE_CONTACT "${MIPSTAMP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Read here, not through CPACK_PACKAGE_DESCRIPTION_FILE, which CPack would
# XML-escape on its way into the .deb.
file(READ ${PROJECT_SOURCE_DIR}/packaging/description CPACK_PACKAGE_DESCRIPTION)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/description)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};mipstamp;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generator.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MIPSTAMP_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries a dynamically linked binary needs; a static one needs none,
# and dpkg-shlibdeps then finds none.
find_program(MIPSTAMP_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(MIPSTAMP_FILE file)
if(MIPSTAMP_DPKG_SHLIBDEPS AND MIPSTAMP_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(NOT WIN32)
  message(STATUS "No dpkg-shlibdeps or no file: the .deb lists no Depends, right only for a static mipstamp")
endif()

include(CPack)

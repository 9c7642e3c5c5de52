# The end-to-end tests: the built program run on fixtures, its exact
# standard output, standard error and exit status compared; both programs
# on one directory; and the shell scripts that run the tool beside the
# standard tools that read its output.
set(e2e_dir ${CMAKE_CURRENT_LIST_DIR})

if(MIPSTAMP_SANITIZE OR MIPSTAMP_TSAN)
  set(peak_limit 262144)  # the sanitizers' own shadow memory
else()
  set(peak_limit 8192)
endif()
add_executable(e2e_tests ${e2e_dir}/e2e_test.cpp ${e2e_dir}/e2e_tree_test.cpp ${e2e_dir}/e2e_check_test.cpp
  $<IF:$<BOOL:${WIN32}>,${e2e_dir}/e2e_windows_test.cpp,${e2e_dir}/e2e_posix_test.cpp ${e2e_dir}/e2e_tree_posix_test.cpp
  ${e2e_dir}/e2e_replace_posix_test.cpp ${e2e_dir}/e2e_mend_place_posix_test.cpp
  ${support_dir}/compiled_table.cpp>)
target_compile_definitions(e2e_tests PRIVATE
  MIPSTAMP_PEAK_LIMIT_KIB=${peak_limit} MIPSTAMP_CXX="${CMAKE_CXX_COMPILER}"
  MIPSTAMP_SANITIZE=$<OR:$<BOOL:${MIPSTAMP_SANITIZE}>,$<BOOL:${MIPSTAMP_TSAN}>>)
target_link_libraries(e2e_tests PRIVATE mipstamp_testing)
add_test(NAME end_to_end COMMAND e2e_tests $<TARGET_FILE:mipstamp> ${PROJECT_SOURCE_DIR}/examples)
if(MIPSTAMP_WINE_ENVIRONMENT)
  set_tests_properties(end_to_end PROPERTIES ENVIRONMENT "${MIPSTAMP_WINE_ENVIRONMENT}")
endif()
if(MIPSTAMP_SANITIZE)
  # A child's peak memory counts what this process held when it forked the
  # child (the high-water mark outlives the exec): AddressSanitizer's
  # quarantine of freed memory, 256 MiB by default, is kept small so that
  # the peak is the tool's.
  set_tests_properties(end_to_end PROPERTIES ENVIRONMENT "ASAN_OPTIONS=quarantine_size_mb=16")
endif()

# With the Windows program at hand, both programs run on one directory.
set(MIPSTAMP_WINDOWS_PROGRAM "" CACHE FILEPATH "A built mipstamp.exe to compare with, under Wine")
if(MIPSTAMP_WINDOWS_PROGRAM AND NOT WIN32)
  find_program(MIPSTAMP_WINE wine REQUIRED)
  add_test(NAME both_programs COMMAND sh ${e2e_dir}/both_programs.sh
    $<TARGET_FILE:mipstamp> ${MIPSTAMP_WINDOWS_PROGRAM} $<TARGET_FILE:make_textures> ${MIPSTAMP_WINE})
  find_program(MIPSTAMP_TMUX tmux)
  if(MIPSTAMP_TMUX)
    add_test(NAME both_programs_console COMMAND sh ${e2e_dir}/scripts/console_wine.sh
      ${MIPSTAMP_WINDOWS_PROGRAM} ${MIPSTAMP_WINE} ${MIPSTAMP_TMUX})
    set_tests_properties(both_programs_console PROPERTIES TIMEOUT 600)
  endif()
  add_executable(both_programs_tests ${e2e_dir}/both_programs_test.cpp)
  target_link_libraries(both_programs_tests PRIVATE mipstamp_testing)
  add_test(NAME both_programs_unicode COMMAND both_programs_tests
    $<TARGET_FILE:mipstamp> ${MIPSTAMP_WINDOWS_PROGRAM} ${MIPSTAMP_WINE})
endif()

# Tests that run the tool from a shell script: formats read by standard tools, the progress line in a
# terminal, the man page's examples.
# Each is registered only where the tool it needs is found.
if(NOT WIN32)
  set(script_dir ${e2e_dir}/scripts)
  find_program(MIPSTAMP_PYTHON3 python3)
  find_program(MIPSTAMP_JQ jq)
  find_program(MIPSTAMP_AWK awk)
  find_program(MIPSTAMP_TMUX tmux)

  if(MIPSTAMP_PYTHON3)
    add_test(NAME script_json_python3 COMMAND sh ${script_dir}/json_output.sh
      $<TARGET_FILE:mipstamp> $<TARGET_FILE:make_textures> python3 ${MIPSTAMP_PYTHON3})
  endif()
  if(MIPSTAMP_JQ)
    add_test(NAME script_json_jq COMMAND sh ${script_dir}/json_output.sh
      $<TARGET_FILE:mipstamp> $<TARGET_FILE:make_textures> jq ${MIPSTAMP_JQ})
  endif()
  if(MIPSTAMP_AWK)
    add_test(NAME script_tsv_to_cpp COMMAND sh ${script_dir}/tsv_to_cpp.sh
      $<TARGET_FILE:mipstamp> $<TARGET_FILE:make_textures> ${MIPSTAMP_AWK})
  endif()
  if(MIPSTAMP_TMUX)
    # Seconds of hashing on one thread, several times over: more under the sanitizers.
    add_test(NAME script_progress_tmux COMMAND sh ${script_dir}/progress_tmux.sh
      $<TARGET_FILE:mipstamp> ${MIPSTAMP_TMUX})
    set_tests_properties(script_progress_tmux PROPERTIES TIMEOUT 600)
  endif()
  # The man page's examples, run on a copy of the bundled examples/.
  add_test(NAME script_man_examples COMMAND sh ${script_dir}/man_examples.sh
    $<TARGET_FILE:mipstamp> ${PROJECT_BINARY_DIR}/doc/mipstamp.1 ${PROJECT_SOURCE_DIR}/examples)
  # A real read error: needs root, loop devices and mkfs.btrfs, skipped without.
  add_test(NAME script_read_error COMMAND sh ${script_dir}/read_error.sh $<TARGET_FILE:mipstamp>)
  set_tests_properties(script_read_error PROPERTIES SKIP_RETURN_CODE 77)
endif()

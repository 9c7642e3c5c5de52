# Tests that run the tool from a shell script: formats read by standard tools, the progress line in a terminal.
# Each is registered only where the tool it needs is found.
if(NOT WIN32)
  set(script_dir ${CMAKE_CURRENT_SOURCE_DIR}/scripts)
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
  # A real read error: needs root, loop devices and mkfs.btrfs, skipped without.
  add_test(NAME script_read_error COMMAND sh ${script_dir}/read_error.sh $<TARGET_FILE:mipstamp>)
  set_tests_properties(script_read_error PROPERTIES SKIP_RETURN_CODE 77)
endif()

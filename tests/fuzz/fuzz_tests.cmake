# The fuzz targets, for the texture reader, the table parser and the mend. Each is
# also built as a plain program that replays its seeds and every input that
# ever broke it, in each build.
if(WIN32)
  return()
endif()
set(fuzz_dir ${CMAKE_CURRENT_LIST_DIR})

add_executable(fuzz_replay ${fuzz_dir}/fuzz_replay.cpp ${fuzz_dir}/fuzz_texture.cpp)
target_link_libraries(fuzz_replay PRIVATE mipstamp_driver mipstamp_testing)
add_test(NAME fuzz_corpus_make COMMAND make_textures corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus)
set_tests_properties(fuzz_corpus_make PROPERTIES FIXTURES_SETUP fuzz_corpus)
add_test(NAME fuzz_corpus_replay COMMAND fuzz_replay ${CMAKE_CURRENT_BINARY_DIR}/corpus
  ${fuzz_dir}/texture_regressions)
set_tests_properties(fuzz_corpus_replay PROPERTIES FIXTURES_REQUIRED fuzz_corpus)

add_executable(fuzz_table_replay ${fuzz_dir}/fuzz_replay.cpp ${fuzz_dir}/fuzz_table.cpp)
target_link_libraries(fuzz_table_replay PRIVATE mipstamp_table mipstamp_testing)
add_test(NAME fuzz_table_replay COMMAND fuzz_table_replay ${fuzz_dir}/table_regressions)

add_executable(fuzz_update_replay ${fuzz_dir}/fuzz_replay.cpp ${fuzz_dir}/fuzz_update.cpp)
target_link_libraries(fuzz_update_replay PRIVATE mipstamp_check mipstamp_driver mipstamp_testing)
add_test(NAME fuzz_update_replay COMMAND fuzz_update_replay ${fuzz_dir}/update_regressions)

if(MIPSTAMP_FUZZ)
  add_executable(fuzz_texture ${fuzz_dir}/fuzz_texture.cpp)
  target_link_libraries(fuzz_texture PRIVATE mipstamp_driver -fsanitize=fuzzer)
  add_executable(fuzz_table ${fuzz_dir}/fuzz_table.cpp)
  target_link_libraries(fuzz_table PRIVATE mipstamp_table -fsanitize=fuzzer)
  add_executable(fuzz_update ${fuzz_dir}/fuzz_update.cpp)
  target_link_libraries(fuzz_update PRIVATE mipstamp_check mipstamp_driver -fsanitize=fuzzer)
endif()

# The table formats: unit tests and the parser fuzz target.
add_executable(table_tests tsv_test.cpp table_test.cpp plan_test.cpp)
target_link_libraries(table_tests PRIVATE mipstamp_table GTest::gtest_main)
add_test(NAME table COMMAND table_tests)

# The json documents are read back with a parser of their own, where one is
# installed. A cross build would take the host's headers with it, so there
# the json tests are left out.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3 QUIET)
endif()
if(NOT CMAKE_CROSSCOMPILING AND nlohmann_json_FOUND)
  add_executable(json_tests json_test.cpp)
  target_link_libraries(json_tests PRIVATE mipstamp_table nlohmann_json::nlohmann_json GTest::gtest_main)
  add_test(NAME json COMMAND json_tests)
endif()

if(NOT WIN32)
  # The parser fuzz target as a plain program, on its seeds and every input
  # that ever broke it.
  add_executable(fuzz_table_replay fuzz_replay.cpp fuzz_table.cpp)
  target_link_libraries(fuzz_table_replay PRIVATE mipstamp_table mipstamp_testing)
  add_test(NAME fuzz_table_replay
    COMMAND fuzz_table_replay ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_table_regressions)

  if(MIPSTAMP_FUZZ)
    add_executable(fuzz_table fuzz_table.cpp)
    target_link_libraries(fuzz_table PRIVATE mipstamp_table -fsanitize=fuzzer)
  endif()
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  # Under Wine: the build tree's own prefix, as for the other tests.
  set_tests_properties(table PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all")
endif()

# The unit tests: the texture library, the driver's parts and the platform
# seam; and the table formats, which link the table library alone.
set(unit_dir ${CMAKE_CURRENT_LIST_DIR})

add_executable(unit_tests ${unit_dir}/texel_hash_test.cpp ${unit_dir}/texture_test.cpp ${unit_dir}/levels_test.cpp
  ${unit_dir}/strong_hash_test.cpp ${unit_dir}/cpp_line_test.cpp ${unit_dir}/walk_test.cpp ${unit_dir}/wtf8_test.cpp
  ${unit_dir}/reason_test.cpp ${unit_dir}/progress_test.cpp ${unit_dir}/form_test.cpp ${unit_dir}/seen_keys_test.cpp
  ${unit_dir}/check_index_test.cpp ${unit_dir}/check_decide_test.cpp ${unit_dir}/check_spread_test.cpp
  $<IF:$<BOOL:${WIN32}>,${unit_dir}/platform_windows_test.cpp,${unit_dir}/platform_posix_test.cpp>)
target_link_libraries(unit_tests PRIVATE mipstamp_check mipstamp_driver mipstamp_testing GTest::gtest_main)
# The strong hash's test takes XXH3 whole from the header the texture library inlines.
target_include_directories(unit_tests PRIVATE ${PROJECT_BINARY_DIR}/xxhash)
add_test(NAME unit COMMAND unit_tests)
if(MIPSTAMP_SANITIZE)
  # An allocation that fails on purpose, as malloc's null rather than an abort.
  set_tests_properties(unit PROPERTIES ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1")
endif()

# The option table against the help as printed and the README's summary.
add_executable(options_tests ${unit_dir}/options_test.cpp)
target_compile_definitions(options_tests PRIVATE MIPSTAMP_TESTS_DIR="${unit_dir}"
  MIPSTAMP_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(options_tests PRIVATE mipstamp_driver GTest::gtest_main)
add_test(NAME options COMMAND options_tests)

add_executable(table_tests ${unit_dir}/tsv_test.cpp ${unit_dir}/table_test.cpp ${unit_dir}/plan_test.cpp)
target_link_libraries(table_tests PRIVATE mipstamp_table GTest::gtest_main)
add_test(NAME table COMMAND table_tests)

# The json documents are read back with a parser of their own, where one is
# installed. A cross build would take the host's headers with it, so there
# the json tests are left out.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3 QUIET)
endif()
if(NOT CMAKE_CROSSCOMPILING AND nlohmann_json_FOUND)
  add_executable(json_tests ${unit_dir}/json_test.cpp)
  target_link_libraries(json_tests PRIVATE mipstamp_table nlohmann_json::nlohmann_json GTest::gtest_main)
  add_test(NAME json COMMAND json_tests)
endif()

if(MIPSTAMP_WINE_ENVIRONMENT)
  set_tests_properties(unit options table PROPERTIES ENVIRONMENT "${MIPSTAMP_WINE_ENVIRONMENT}")
endif()

# What every kind of test shares: the fixtures, the runner of the built
# program, and the maker of test textures.
set(support_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(mipstamp_testing STATIC ${support_dir}/fixture.cpp ${support_dir}/run_tool.cpp
  $<IF:$<BOOL:${WIN32}>,${support_dir}/run_tool_windows.cpp,${support_dir}/run_tool_posix.cpp>)
target_include_directories(mipstamp_testing PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(mipstamp_testing PUBLIC GTest::gtest)

add_executable(make_textures ${support_dir}/make_textures.cpp)
target_link_libraries(make_textures PRIVATE mipstamp_testing)

if(WIN32 AND CMAKE_CROSSCOMPILING)
  # Under Wine: a prefix of the build tree's own, and no Wine chatter.
  set(MIPSTAMP_WINE_ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all")
endif()

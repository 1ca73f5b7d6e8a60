# The unit tests that run on Windows too (under Wine here): the kit's protocol, code page,
# painter and key decoding, the league's files and their signatures, the configuration
# reader, and the player file and high-score tables with their locks and all-or-nothing
# saves. GoogleTest is built from Debian's googletest sources for the Windows target.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
add_executable(windows_unit_tests EXCLUDE_FROM_ALL
  tests/door/console_protocol_test.cpp
  tests/door/cp437_test.cpp
  tests/door/encoder_plan_test.cpp
  tests/door/keys_test.cpp
  tests/league/league_file_test.cpp
  tests/records/high_score_test.cpp
  tests/records/layout_test.cpp
  tests/records/lock_count_test.cpp
  tests/records/player_file_test.cpp
  tests/records/stored_values_test.cpp
  tests/records/records_fixture.cpp
  tests/support/cp437_table.cpp
  tests/support/paint_least.cpp
  tests/support/test_line.cpp)
target_include_directories(windows_unit_tests PRIVATE tests/support tests/records)
target_link_libraries(windows_unit_tests PRIVATE game gtest gtest_main)
target_compile_options(windows_unit_tests PRIVATE
  "SHELL:-include ${PROJECT_SOURCE_DIR}/tests/windows/posix_test_compat.h")

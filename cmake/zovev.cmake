# Helpers shared by the folders' CMake files.

# zovev_test_build_options(<target>): what every test program is compiled with. The test code is
# optimised less than the library it tests, which halves the build: -O1, and under the sanitizers
# not at all (their reports stay exact), with the test framework's headers precompiled once per
# program. (With optimisation on, g++ 12 reports false array-bounds warnings inside the standard
# headers of a precompiled header, so the main build parses them as usual.)
function(zovev_test_build_options name)
  if(ZOVEV_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <memory>)
  else()
    target_compile_options(${name} PRIVATE -O1)
  endif()
endfunction()

# zovev_unit_tests(<name> <folder> <libraries...>): one GoogleTest executable of every *.cpp in
# tests/<folder>/, registered with CTest test by test under the label "unit".
function(zovev_unit_tests name folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} zovev_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  zovev_test_build_options(${name})
  gtest_discover_tests(${name}
    PROPERTIES LABELS unit ENVIRONMENT "ZOVEV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

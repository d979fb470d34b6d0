# Helpers shared by the folders' CMake files.

# zovev_unit_tests(<name> <folder> <libraries...>): one GoogleTest executable of every *.cpp in
# tests/<folder>/, registered with CTest test by test under the label "unit".
function(zovev_unit_tests name folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} zovev_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    PROPERTIES LABELS unit ENVIRONMENT "ZOVEV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

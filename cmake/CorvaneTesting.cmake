# Builds GoogleTest executables and registers each of their tests with CTest.
# With CV_TEST_WHOLE_PROGRAMS each program is registered once instead and runs
# all its tests in one process: under the sanitizers a process costs far more
# to start and end (shadow memory, the leak scan) than most tests take to run.
option(CV_TEST_WHOLE_PROGRAMS "Register each test program as one test that runs all its cases" OFF)
# A test that is a whole program (all its cases in one process, as the window
# tests always are) may take minutes on a slow machine under the sanitizers:
# its time limit is that long, in place of the default one (ctest --timeout)
# meant for a single case.
set(CV_WHOLE_PROGRAM_TIMEOUT 900)
if(CV_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# A test program's own code is built unoptimised in every build type: the
# libraries it tests keep their build type's flags, and optimising GoogleTest's
# expansions costs more build time than the tests' own code ever runs.
function(cv_test_program name)
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
endfunction()

# GoogleTest's header and the standard headers the tests use take longer to
# parse than most test files' own code: they are compiled once, into a
# precompiled header that every test program built with the same flags
# reuses.
if(CV_BUILD_TESTS)
  add_executable(cv_test_pch EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/pch_main.cpp)
  cv_test_program(cv_test_pch)
  target_link_libraries(cv_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(cv_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <cstdio> <cstdlib> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <set> <string> <thread> <vector>)
endif()

# cv_add_test(<name> SOURCES <files...> LIBS <targets...> [OWN_PCH] [SHARDS <n>])
# OWN_PCH: the program is compiled with other flags than the shared header's
# (it links Qt, which wants position-independent code, or OpenMP), so it
# precompiles the same headers for itself.
# SHARDS: registered as whole programs, its cases are split over n processes
# (GoogleTest's sharding), so that a program that runs for many minutes under
# the sanitizers does not run alone on one core at the end of the stage.
function(cv_add_test name)
  if(NOT CV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "OWN_PCH" "SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  cv_test_program(${name})
  if(T_OWN_PCH)
    get_target_property(headers cv_test_pch PRECOMPILE_HEADERS)
    target_precompile_headers(${name} PRIVATE ${headers})
  else()
    target_precompile_headers(${name} REUSE_FROM cv_test_pch)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # Test helpers shared between modules are included as "<module>/tests/...".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(data "CV_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  if(CV_TEST_WHOLE_PROGRAMS AND T_SHARDS)
    math(EXPR last "${T_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}.shard${shard} COMMAND ${name})
      set_tests_properties(${name}.shard${shard} PROPERTIES
                           ENVIRONMENT "${data};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}"
                           TIMEOUT ${CV_WHOLE_PROGRAM_TIMEOUT})
    endforeach()
  elseif(CV_TEST_WHOLE_PROGRAMS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${data}" TIMEOUT ${CV_WHOLE_PROGRAM_TIMEOUT})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${data}")
    # The whole program once more, all its cases in one process as the
    # sanitizer stage runs them: a case that passes alone and fails after
    # another (state one case leaves to the next, as one scene may leave to
    # the next in the desktop) shows here too.
    # A program long enough to be sharded runs in its shards here too: one
    # process of all its cases ran for most of the stage on one core, near
    # its timeout on a loaded machine.
    if(T_SHARDS)
      math(EXPR last "${T_SHARDS} - 1")
      foreach(shard RANGE ${last})
        add_test(NAME ${name}.whole_program.shard${shard} COMMAND ${name})
        set_tests_properties(${name}.whole_program.shard${shard} PROPERTIES
                             ENVIRONMENT "${data};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}"
                             TIMEOUT ${CV_WHOLE_PROGRAM_TIMEOUT} LABELS whole_program)
      endforeach()
    else()
      add_test(NAME ${name}.whole_program COMMAND ${name})
      set_tests_properties(${name}.whole_program PROPERTIES ENVIRONMENT "${data}" TIMEOUT ${CV_WHOLE_PROGRAM_TIMEOUT}
                           LABELS whole_program)
    endif()
  endif()
endfunction()

# One GoogleTest executable per module folder under src-core/tests; `support` holds shared fixtures.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB ZOLK_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src-core/tests/support/*.cpp)
add_library(zolk_test_support STATIC ${ZOLK_TEST_SUPPORT_SOURCES})
target_include_directories(zolk_test_support PUBLIC ${CMAKE_SOURCE_DIR}/src-core/tests)
target_link_libraries(zolk_test_support PUBLIC zolk_core_shared GTest::gtest GTest::gmock)
target_precompile_headers(zolk_test_support PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.hpp)
zolk_apply_warnings(zolk_test_support)
# Where the fixtures and the fake engine are, in a generated header of the support code (an environment variable
# overrides each, for running a test binary by hand against another tree).
set(ZOLK_CODEX_RUNTIME_DIR "${CMAKE_SOURCE_DIR}/build/engine-runtime" CACHE PATH
    "Folder holding bin/codex, the pinned engine the peer tests start (scripts/fetch-codex-runtime fills it)")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated/test_paths.hpp CONTENT
"#pragma once
#define ZOLK_TEST_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\"
#define ZOLK_TEST_FAKE_ENGINE \"$<TARGET_FILE:zolk_fake_engine>\"
#define ZOLK_TEST_CODEX_RUNTIME_DIR \"${ZOLK_CODEX_RUNTIME_DIR}\"
")
target_include_directories(zolk_test_support PRIVATE ${CMAKE_BINARY_DIR}/generated)
# The same fixtures over the static core, for the desktop's tests: the desktop program links the static core, and a
# process must hold one copy of the core only.
add_library(zolk_test_support_static STATIC ${ZOLK_TEST_SUPPORT_SOURCES})
target_include_directories(zolk_test_support_static PUBLIC ${CMAKE_SOURCE_DIR}/src-core/tests)
target_include_directories(zolk_test_support_static PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(zolk_test_support_static PUBLIC zolk_core GTest::gtest GTest::gmock)
target_precompile_headers(zolk_test_support_static REUSE_FROM zolk_test_support)
zolk_apply_warnings(zolk_test_support_static)

file(GLOB ZOLK_TEST_DIRS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/src-core/tests/*)
foreach(dir IN LISTS ZOLK_TEST_DIRS)
  get_filename_component(module ${dir} NAME)
  if(NOT IS_DIRECTORY ${dir} OR module STREQUAL "support")
    continue()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    continue()
  endif()
  set(target zolk_${module}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE zolk_test_support GTest::gtest_main)
  target_precompile_headers(${target} REUSE_FROM zolk_test_support)
  zolk_apply_warnings(${target})
  # Tests that need an engine start the fake one as a real child process.
  add_dependencies(${target} zolk_fake_engine)
  # Tests against real peers (the pinned Codex engine) and tests that wait in real time carry their own label.
  if(module STREQUAL "harness_peer")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "peer;slow")
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
  endif()
endforeach()

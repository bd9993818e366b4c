# The main road checked in headless Chromium (tools/e2e): the interface served by zolk_serve_core, driven with
# playwright-core from npm. The npm dependencies are installed by a setup test of their own (npm ci, skipped when
# the lock file is already installed); the browser is Debian's chromium from scripts/install-deps.
find_program(ZOLK_NODE node)
if(NOT ZOLK_NODE)
  set(ZOLK_NODE node)
endif()

add_test(NAME e2e_install_dependencies COMMAND ${CMAKE_SOURCE_DIR}/tools/e2e/install)
set_tests_properties(e2e_install_dependencies PROPERTIES FIXTURES_SETUP zolk_e2e_dependencies LABELS e2e)

add_test(NAME e2e_main_road
  COMMAND ${ZOLK_NODE} --test --test-reporter=spec ${CMAKE_SOURCE_DIR}/tools/e2e/main_road.test.mjs)
set_tests_properties(e2e_main_road PROPERTIES
  FIXTURES_REQUIRED zolk_e2e_dependencies
  LABELS e2e
  TIMEOUT 300
  ENVIRONMENT "ZOLK_SERVE_CORE=$<TARGET_FILE:zolk_serve_core>")

# The interface's pure parts (event-stream resume bookkeeping, error display, catalogs) under Node's test runner.
add_test(NAME interface_pure_parts COMMAND ${ZOLK_NODE} --test ${CMAKE_SOURCE_DIR}/tools/interface-tests/)
set_tests_properties(interface_pure_parts PROPERTIES LABELS interface)

# The screen saver's tests, included by tests/CMakeLists.txt once the demo's
# end-to-end harness is defined.

# The screen saver's command line and environment.
add_executable(saver-options-tests saver_options_test.cpp)
target_link_libraries(saver-options-tests PRIVATE kelpforge-saver-options GTest::gtest_main)
gtest_discover_tests(saver-options-tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS saver)

# The screen saver end to end: on windows the tests make, and under the real
# XScreenSaver and xsecurelock, on the demo's harness.
add_library(e2e-saver-harness STATIC e2e/saver_harness.cpp)
target_link_libraries(e2e-saver-harness PUBLIC e2e-harness)
target_compile_definitions(e2e-saver-harness PUBLIC
  KELPFORGE_SAVER_BINARY="$<TARGET_FILE:kelpforge-tunnel-saver>")
add_dependencies(e2e-saver-harness kelpforge-tunnel-saver)

add_executable(saver-e2e-tests e2e/saver_e2e_test.cpp)
target_link_libraries(saver-e2e-tests PRIVATE e2e-saver-harness GTest::gtest_main)
gtest_discover_tests(saver-e2e-tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60)
kelpforge_gtest_labels(saver-e2e-tests "e2e;saver")

# XScreenSaver refuses root: as root, its test runs it as a user made for it.
add_test(NAME SaverTestUser COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/saver_test_user.sh)
set_tests_properties(SaverTestUser PROPERTIES FIXTURES_SETUP saver-test-user LABELS saver)
add_executable(saver-hosts-e2e-tests e2e/saver_hosts_e2e_test.cpp)
target_link_libraries(saver-hosts-e2e-tests PRIVATE e2e-saver-harness GTest::gtest_main)
gtest_discover_tests(saver-hosts-e2e-tests DISCOVERY_TIMEOUT 30
                     PROPERTIES TIMEOUT 90 FIXTURES_REQUIRED saver-test-user)
kelpforge_gtest_labels(saver-hosts-e2e-tests "e2e;saver")

# Every test carries the label of the place it tests, so that `ctest -L PLACE`
# runs the tests of one place (CONTRIBUTING.md): effect, driver, platform,
# capture, web, windows, saver, packages or docs; end-to-end tests add e2e.
# EveryTestHasAPlace (tests/CMakeLists.txt) finds a test without one.

# kelpforge_label_tests(LABEL TEST...): adds LABEL to those add_test tests.
function(kelpforge_label_tests label)
  set_property(TEST ${ARGN} APPEND PROPERTY LABELS ${label})
endfunction()

# kelpforge_label_directory_tests(LABEL): adds LABEL to every add_test test of
# the folder so far.
function(kelpforge_label_directory_tests label)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    kelpforge_label_tests(${label} ${tests})
  endif()
endfunction()

# kelpforge_gtest_labels(TARGET LABELS [NAME_REGEX LABEL]...): gives each test
# gtest_discover_tests finds in TARGET the LABEL after the first NAME_REGEX its
# name matches, or else LABELS (a list: gtest_discover_tests' own PROPERTIES
# carry one label only). Runs in CTest, once the tests are found; call it after
# gtest_discover_tests.
function(kelpforge_gtest_labels target labels)
  set(choices "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs regex label)
    string(APPEND choices "  elseif(test MATCHES [==[${regex}]==])\n    set(labels ${label})\n")
  endwhile()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${script}
    "foreach(test IN LISTS ${target}_TESTS)\n"
    "  if(FALSE)\n${choices}  else()\n    set(labels [==[${labels}]==])\n  endif()\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"\${labels}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

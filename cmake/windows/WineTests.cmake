# Test registration for the Windows cross build. Under Wine every process start costs about a
# second, and a GoogleTest program runs all of its cases in one process: so each test program
# is one CTest test here, instead of one per case as gtest_discover_tests makes on Linux.
# Included after GoogleTest, this replaces gtest_discover_tests for the whole tree; the
# emulator (wine-run.sh) comes from the targets' CROSSCOMPILING_EMULATOR.
function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "WORKING_DIRECTORY;TEST_PREFIX;TEST_SUFFIX;DISCOVERY_MODE;DISCOVERY_TIMEOUT;TEST_LIST;XML_OUTPUT_DIR"
    "EXTRA_ARGS;PROPERTIES")
  set(directory ${CMAKE_CURRENT_BINARY_DIR})
  if(arg_WORKING_DIRECTORY)
    set(directory ${arg_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${arg_TEST_PREFIX}${target}${arg_TEST_SUFFIX}
    COMMAND ${target} ${arg_EXTRA_ARGS}
    WORKING_DIRECTORY ${directory})
  if(arg_PROPERTIES)
    set_tests_properties(${arg_TEST_PREFIX}${target}${arg_TEST_SUFFIX}
      PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()

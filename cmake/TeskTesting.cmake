# tesk_add_gtest(target SOURCES file... [LIBRARIES library...] [INCLUDES folder...] [NO_DISCOVERY]):
# a GoogleTest program linked with gtest_main, built with the project's warnings, and each of its
# cases a CTest test of its own. NO_DISCOVERY: the caller registers it (a script runs it).
function(tesk_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_DISCOVERY" "" "SOURCES;LIBRARIES;INCLUDES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tesk_add_gtest(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${target} ${arg_SOURCES})
  if(arg_INCLUDES)
    target_include_directories(${target} PRIVATE ${arg_INCLUDES})
  endif()
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  tesk_warnings(${target})
  if(NOT arg_NO_DISCOVERY)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

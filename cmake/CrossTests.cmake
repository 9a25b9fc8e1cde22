# Test registration for the cross builds, whose programs run under an emulator (Wine for Windows,
# qemu-user for arm64; the targets' CROSSCOMPILING_EMULATOR): each GoogleTest program is one CTest
# test that runs all its cases in one process, where the native builds give every case a process
# of its own. Starting Wine or qemu costs far more than most cases, and listing the cases would
# start it once more per program. Included after GoogleTest; this replaces gtest_discover_tests
# for the whole tree.
#
# TESK_CROSS_SKIPS and TESK_CROSS_SERIAL list cases as program:Suite.Case; a skipped case is left
# out of its program's run, a serial one runs alone as a test of its own (program.Suite.Case)
# and must pass there.
if(WIN32)
  include(windows/WineTests)
endif()

# The time a whole program's cases may take, under an emulator on a busy machine.
set(TESK_CROSS_PROGRAM_TIMEOUT 900) # s

# The cases of TESK_CROSS_SERIAL in `target`, each alone as a test of its own.
function(tesk_cross_serial_tests target)
  foreach(entry IN LISTS TESK_CROSS_SERIAL)
    if(entry MATCHES "^${target}:(.+)$")
      add_test(NAME ${target}.${CMAKE_MATCH_1} COMMAND ${target} --gtest_filter=${CMAKE_MATCH_1})
      # The exit status alone would pass a filter that matches no case any more.
      set_tests_properties(${target}.${CMAKE_MATCH_1} PROPERTIES RUN_SERIAL TRUE
        PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
        FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
    endif()
  endforeach()
endfunction()

function(gtest_discover_tests target)
  set(left_out "")
  foreach(entry IN LISTS TESK_CROSS_SKIPS TESK_CROSS_SERIAL)
    if(entry MATCHES "^${target}:(.+)$")
      list(APPEND left_out ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(target IN_LIST TESK_CROSS_PER_CASE)
    # Listed when CTest runs, each case in a process of its own.
    set(filter "")
    if(left_out)
      list(JOIN left_out ":" joined)
      set(filter TEST_FILTER "-${joined}")
    endif()
    _gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 ${filter}
      PROPERTIES TIMEOUT 300)
    tesk_cross_serial_tests(${target})
    return()
  endif()
  set(filter "")
  if(left_out)
    list(JOIN left_out ":" joined)
    set(filter "--gtest_filter=-${joined}")
  endif()
  add_test(NAME ${target} COMMAND ${target} ${filter})
  set_tests_properties(${target} PROPERTIES TIMEOUT ${TESK_CROSS_PROGRAM_TIMEOUT})
  if(target IN_LIST TESK_CROSS_ALONE)
    set_tests_properties(${target} PROPERTIES RUN_SERIAL TRUE)
  endif()

  tesk_cross_serial_tests(${target})
endfunction()

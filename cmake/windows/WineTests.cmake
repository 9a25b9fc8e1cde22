# Test registration for the Windows cross build: each case runs in a Wine process of its own,
# discovered through the emulator (wine-run.sh, the targets' CROSSCOMPILING_EMULATOR), as on
# Linux. Included after GoogleTest, this wraps gtest_discover_tests for the whole tree.
#
# Cases that check what Wine does differently from Windows are left out here, each for a reason:
# - an ICMP "port unreachable" answer to a connected UDP socket fails its next receive on Windows
#   (WSAECONNRESET) as on Linux; Wine never reports it, so the receive waits for its timeout (and
#   the probe's failure is "probe timed out", not "probe recv" with the system's reason);
# - Segoe UI and Consolas, the window's fonts on Windows, are not part of Wine;
# - a socket bound to 127.0.0.2 sends from 127.0.0.1 under Wine (the relay saw the "stranger" of
#   the join relay's test as a session from 127.0.0.1), so a second loopback address cannot stand
#   for another device there.
set(TESK_WINE_SKIPS
  tesk-router-probe-tests:Probe.ClosedPortFailsTheReceive
  tesk-router-tests:RelayTest.ServerThatIsDownEndsTheSession
  tesk-core-tests:ErrorLog.AProbeFailureKeepsItsShortTextInTheStateAndItsReasonInTheLog
  tesk-core-tests:JoinRelaysTest.ARelayAdmitsOnlyItsConsole
  tesk-app-tests:Theme.FontsCarryTheGlyphsTheWindowUses)

# Cases that run alone under Wine: every socket operation goes through the one wineserver, and a
# burst of datagrams on loopback loses one there when another test process keeps it busy (seen
# twice at full load; alone, every run passed).
set(TESK_WINE_SERIAL
  tesk-router-tests:RelayTest.BurstsFromSeveralConsolesArriveWholeAndInOrder)

function(gtest_discover_tests target)
  # Listing the cases starts Wine too, which takes longer than the default 5 s on a busy machine.
  _gtest_discover_tests(${target} ${ARGN} DISCOVERY_TIMEOUT 60)
  set(skips_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_wine_skips.cmake)
  set(text "")
  foreach(skip IN LISTS TESK_WINE_SKIPS)
    if(skip MATCHES "^${target}:(.+)$")
      string(APPEND text "set_tests_properties(\"${CMAKE_MATCH_1}\" PROPERTIES DISABLED TRUE)\n")
    endif()
  endforeach()
  foreach(serial IN LISTS TESK_WINE_SERIAL)
    if(serial MATCHES "^${target}:(.+)$")
      string(APPEND text "set_tests_properties(\"${CMAKE_MATCH_1}\" PROPERTIES RUN_SERIAL TRUE)\n")
    endif()
  endforeach()
  if(text)
    file(WRITE ${skips_file} "${text}")
    # Read after the discovered tests, which the call above registered first.
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${skips_file})
  endif()
endfunction()

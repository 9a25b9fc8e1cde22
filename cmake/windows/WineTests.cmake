# The unit test cases that Wine runs alone or not at all (CrossTests.cmake includes this file for
# Windows builds).
#
# Cases that check what Wine does differently from Windows are left out here, each for a reason:
# - an ICMP "port unreachable" answer to a connected UDP socket fails its next receive on Windows
#   (WSAECONNRESET) as on Linux; Wine never reports it, so the receive waits for its timeout (and
#   the probe's failure is "probe timed out", not "probe recv" with the system's reason);
# - Segoe UI and Consolas, the window's fonts on Windows, are not part of Wine;
# - a socket bound to 127.0.0.2 sends from 127.0.0.1 under Wine (the relay saw the "stranger" of
#   the join relay's test as a session from 127.0.0.1), so a second loopback address cannot stand
#   for another device there.
set(TESK_CROSS_SKIPS
  tesk-router-probe-tests:Probe.ClosedPortFailsTheReceive
  tesk-router-tests:RelayTest.ServerThatIsDownEndsTheSession
  tesk-core-tests:ErrorLog.AProbeFailureKeepsItsShortTextInTheStateAndItsReasonInTheLog
  tesk-core-tests:JoinRelaysTest.ARelayAdmitsOnlyItsConsole
  tesk-app-tests:Theme.FontsCarryTheGlyphsTheWindowUses)

# Cases that run alone under Wine: every socket operation goes through the one wineserver, and a
# burst of datagrams on loopback loses one there when another test process keeps it busy (seen
# twice at full load; alone, every run passed). The game-port relay's move finds its old port
# still held for a moment when it runs after the other cases of its program in one Wine process
# (seen once at full load; alone, three runs of three passed).
set(TESK_CROSS_SERIAL
  tesk-router-tests:RelayTest.BurstsFromSeveralConsolesArriveWholeAndInOrder
  tesk-core-tests:GamePortRelayTest.RelaysOnTheAdvertisedPortAndMovesWithIt)

# Programs whose cases each run in a Wine process of their own: under Wine the third service
# started in one process of the core tests never finishes its start or its shutdown (any three of
# the service cases, in a row; on Linux every order passes).
set(TESK_CROSS_PER_CASE tesk-core-tests)

# Programs that run while no other test runs: the relay's cases wait for datagrams on loopback,
# which Wine loses now and then while the core tests' processes keep its one wineserver busy
# (ConsoleStep.AnEmptyDatagramIsNoStep lost its reply once so; alone, every run passed).
set(TESK_CROSS_ALONE tesk-router-tests)

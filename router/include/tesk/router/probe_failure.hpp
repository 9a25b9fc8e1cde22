// The ways one probe of the server can fail, as data, so that callers tell a player what happened
// without reading the error's text.
#pragma once

namespace tesk::router {

enum class ProbeFailure {
  local,         // this PC could not open, bind or connect the probe's socket, or send the ping
  unreachable,   // this PC has no route to the server's address (network or host unreachable)
  refused,       // the server's machine refused the ping: nothing listens on that port
  timed_out,     // no answer within the timeout
  not_a_pong,    // something answered, but not with an unconnected pong
  bad_status,    // a pong whose status string cannot be used
  hidden_status, // a pong without a status string: the server's LAN visibility is off
};

} // namespace tesk::router

// The plain words for the server's answers and failures, and when they are said.
#include "shared/plain_words.hpp"

#include "tesk/net/address.hpp"

#include <fmt/format.h>

namespace tesk::core {

using router::ProbeFailure;

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new kind; hidden_status breaks out to the nullopt at the end.
std::optional<std::string> probe_failure_words(ProbeFailure kind,
                                               const asio::ip::udp::endpoint& server,
                                               std::chrono::seconds timeout) {
  const auto address = server.address().to_string();
  switch (kind) {
  case ProbeFailure::refused:
    return fmt::format("nothing answers on port {} of {}: the server's PC refused the game's "
                       "ping (wrong port, or the server is not running)",
                       server.port(), address);
  case ProbeFailure::timed_out:
    return fmt::format("no answer from {} within {} s: the server is down, the address is wrong, "
                       "or a firewall on the way drops the game's ping",
                       net::to_string(server), timeout.count());
  case ProbeFailure::unreachable:
    return fmt::format("this PC has no route to {}: check this PC's network connection and the "
                       "server's address",
                       address);
  case ProbeFailure::not_a_pong:
    return fmt::format("something answers on port {} of {}, but not as a Minecraft Bedrock "
                       "server: check the port",
                       server.port(), address);
  case ProbeFailure::bad_status:
    return fmt::format("the server at {} answers with a status that consoles cannot read, so they "
                       "will not list it",
                       net::to_string(server));
  case ProbeFailure::local:
    return std::string("this PC could not send the game's ping to the server: check this PC's "
                       "network connection");
  case ProbeFailure::hidden_status:
    break;
  }
  return std::nullopt;
}

std::string lookup_failure_words(std::string_view host) {
  return fmt::format("the name {} cannot be looked up: check its spelling and this PC's internet "
                     "connection",
                     host);
}

// Either side is enough: a pong with a status does not clear join_hidden, and a full join answer
// does not clear the probe's kind.
bool hides_status(const ServiceState& state) {
  return state.probe_failure == ProbeFailure::hidden_status || state.join_hidden;
}

void note_probe_failure(ServiceState& state, std::optional<ProbeFailure> kind,
                        const asio::ip::udp::endpoint& server, std::chrono::seconds timeout) {
  // The comparison includes nullopt: refused, refused gives one line, refused then timed_out gives
  // two, and refused, an answer, refused gives the refusal twice.
  if (kind != state.probe_failure) {
    // Kept even when no line follows. If NetherNet stops answering later while the kind stays the
    // same, the comparison above finds no change and the failure is still not said.
    state.probe_failure = kind;
    // A NetherNet side with no result yet counts as not up, so an early RakNet failure is
    // reported; an advert from the LAN port is enough by itself.
    const bool up_over_nethernet = state.nethernet.value_or(false) || state.lan_port_advert;
    if (kind && !up_over_nethernet) {
      // Empty for hidden_status, whose line comes from note_hidden_status below.
      if (auto words = probe_failure_words(*kind, server, timeout))
        state.push_log(std::move(*words));
    }
  }
  // Runs even when the kind is unchanged, because hides_status also depends on join_hidden, which
  // can change between probes.
  note_hidden_status(state);
}

void note_hidden_status(ServiceState& state) {
  const bool hidden = hides_status(state);
  // Needs the old status_hidden, so it comes before the assignment: false to true appends the
  // line, true to true is silent, and true to false silently arms it for the next time.
  if (hidden && !state.status_hidden) state.push_log(std::string(HIDDEN_STATUS_LINE));
  state.status_hidden = hidden;
}

} // namespace tesk::core

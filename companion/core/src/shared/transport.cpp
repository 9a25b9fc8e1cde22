// The transport the server speaks, from the two sides' latest answers, and the view that follows
// from it.
#include "tesk/core/transport.hpp"

#include <fmt/format.h>

namespace tesk::core {

std::string_view transport_name(Transport transport) {
  switch (transport) {
  case Transport::raknet:
    return "RakNet";
  case Transport::nethernet:
    return "NetherNet";
  case Transport::both:
    return "RakNet and NetherNet";
  case Transport::unknown:
    break;
  }
  return "unknown";
}

void note_transport(ServiceState& state) {
  if (!state.probed || !state.nethernet) return; // a side has not ended a round yet
  const bool nethernet = *state.nethernet || state.lan_port_advert.has_value();
  // A pong without a status is an answer over RakNet all the same.
  const bool raknet = state.reachable || state.probe_failure == router::ProbeFailure::hidden_status;
  Transport now = Transport::unknown;
  if (raknet && nethernet) {
    now = Transport::both;
  } else if (raknet) {
    now = Transport::raknet;
  } else if (nethernet) {
    now = Transport::nethernet;
  }
  if (now == Transport::unknown || now == state.transport) {
    state.transport_seen_once = Transport::unknown;
    return;
  }
  // A change that drops a transport the server spoke takes two rounds in a row that agree on it:
  // one lost answer is not a server gone. One that only adds a transport is an answer: at once.
  const auto speaks_raknet = [](Transport t) {
    return t == Transport::raknet || t == Transport::both;
  };
  const auto speaks_nethernet = [](Transport t) {
    return t == Transport::nethernet || t == Transport::both;
  };
  const bool drops = (speaks_raknet(state.transport) && !speaks_raknet(now)) ||
                     (speaks_nethernet(state.transport) && !speaks_nethernet(now));
  if (drops && state.transport_seen_once != now) {
    state.transport_seen_once = now;
    return;
  }
  state.transport_seen_once = Transport::unknown;
  state.transport = now;
  state.push_log(now == Transport::nethernet
                     ? "server speaks NetherNet only"
                     : fmt::format("server speaks {}", transport_name(now)));
}

void note_probe(ServiceState& state) {
  state.probed = true;
  note_transport(state);
}

bool answers_only_nethernet(const ServiceState& state) {
  return state.probed && !state.reachable &&
         state.probe_failure != router::ProbeFailure::hidden_status &&
         (state.nethernet.value_or(false) || state.lan_port_advert.has_value());
}

ServerView server_view(const ServiceState& state) {
  ServerView view;
  if (answers_only_nethernet(state)) {
    view.up = true;
    view.word = "up over NetherNet";
    if (state.join_status) {
      view.name = state.join_status->name;
      view.version = state.join_status->version;
      view.players_online = state.join_status->players;
      view.players_max = state.join_status->max_players;
    } else if (state.lan_port_advert) {
      view.name = state.lan_port_advert->name;
      view.version = state.lan_port_advert->version;
      view.players_online = state.lan_port_advert->players;
      view.players_max = state.lan_port_advert->max_players;
    }
    view.error = NETHERNET_ONLY_NOTE;
    return view;
  }
  view.up = state.reachable;
  view.word = state.reachable ? "connected" : "unreachable";
  view.name = state.server_name;
  view.version = state.server_version;
  view.players_online = state.players_online;
  view.players_max = state.players_max;
  if (state.last_error) view.error = *state.last_error;
  return view;
}

} // namespace tesk::core

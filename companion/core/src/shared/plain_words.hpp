// What the server's answer, or its silence, means for a player, in plain words: the lines the
// Activity list, the programs' output and the one-shot check share, and the rules that say each
// once per change.
#pragma once

#include "tesk/core/service_state.hpp"
#include "tesk/router/probe_failure.hpp"

#include <asio/ip/udp.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tesk::core {

// Said when the server starts hiding its status (a pong without one, or an empty `/v1/join` body).
inline constexpr std::string_view HIDDEN_STATUS_LINE =
    "the server answers but hides its status because its LAN visibility is off, so consoles will "
    "not list it; its owner can turn enable-lan-visibility on (in server.properties)";

// A probe's failure in a player's words, naming `server`; nullopt for hidden_status, which
// HIDDEN_STATUS_LINE says. `timeout` is the probe's wait, in whole seconds.
std::optional<std::string> probe_failure_words(router::ProbeFailure kind,
                                               const asio::ip::udp::endpoint& server,
                                               std::chrono::seconds timeout);

// "the name mc.home.test cannot be looked up: check its spelling and this PC's internet
// connection"
std::string lookup_failure_words(std::string_view host);

// The server answers, but hides its status from consoles: its latest pong carried no status, or
// its latest `GET /v1/join` came back 2xx with an empty body.
bool hides_status(const ServiceState& state);

// After a probe, under the lock: keeps the probe's failure kind (nullopt after an answer) and,
// when it changed, appends its plain words, unless the server answers over NetherNet (then the
// RakNet side's silence keeps nobody out). Then notes the hidden status.
void note_probe_failure(ServiceState& state, std::optional<router::ProbeFailure> kind,
                        const asio::ip::udp::endpoint& server, std::chrono::seconds timeout);

// Appends HIDDEN_STATUS_LINE when the server has just started to hide its status (hides_status
// was false at the last note); under the lock, after either side wrote its answer.
void note_hidden_status(ServiceState& state);

} // namespace tesk::core

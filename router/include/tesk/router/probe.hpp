// One RakNet unconnected ping/pong exchange with the game server, on a socket of its own.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/proto/offline.hpp"
#include "tesk/router/probe_failure.hpp"

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <utility>

namespace tesk::router {

inline constexpr std::chrono::seconds PROBE_TIMEOUT{4}; // longest wait for the pong after the send
inline constexpr std::size_t PROBE_RECV_BUFFER = 2048;  // bytes, new for each probe

// A failed probe: the error as the window shows it, and what kind of failure it is.
class ProbeError : public Error {
public:
  ProbeError(ProbeFailure kind, Error error) : Error(std::move(error)), kind_(kind) {}
  [[nodiscard]] ProbeFailure kind() const { return kind_; }

private:
  ProbeFailure kind_;
};

using ProbeResult = std::expected<proto::Pong, ProbeError>;

// Errors: "bind probe socket", "connect {}", "send probe ping", "probe timed out",
// "probe recv", "reply was not a RakNet pong", or the decoder's own message. Their kinds: the
// socket's steps are `local`; a receive refused by the server's machine (port unreachable) is
// `refused`, one that finds no route `unreachable`, any other receive error `local`; a pong
// without a status (proto::pong_status) is `hidden_status` whatever the decoder said of it.
asio::awaitable<ProbeResult> probe(asio::ip::udp::endpoint server,
                                   std::chrono::steady_clock::duration timeout);

} // namespace tesk::router

// One RakNet unconnected ping/pong exchange with the game server, on a socket of its own.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/proto/offline.hpp"

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>

namespace tesk::router {

inline constexpr std::chrono::seconds PROBE_TIMEOUT{4}; // longest wait for the pong after the send
inline constexpr std::size_t PROBE_RECV_BUFFER = 2048;  // bytes, new for each probe

// Errors: "bind probe socket", "connect {}", "send probe ping", "probe timed out",
// "probe recv", "reply was not a RakNet pong", or the decoder's own message.
asio::awaitable<Result<proto::Pong>> probe(asio::ip::udp::endpoint server,
                                           std::chrono::steady_clock::duration timeout);

} // namespace tesk::router

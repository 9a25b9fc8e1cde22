// One reachability probe: a RakNet ping to the server and its pong, within a deadline.
#include "tesk/router/probe.hpp"

#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"

#include <asio/buffer.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tesk::router {

using net::as_result;
using net::to_string;

namespace {

using asio::ip::udp;

// Milliseconds since 1970-01-01 UTC by the system clock; 0 before that.
std::uint64_t unix_millis_now() {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

udp::endpoint local_bind_address(const udp::endpoint& server) {
  if (server.address().is_v6()) return {udp::v6(), 0};
  return {udp::v4(), 0};
}

std::unexpected<ProbeError> failure(ProbeFailure kind, Error error) {
  return std::unexpected<ProbeError>(std::in_place, kind, std::move(error));
}

bool no_route(const asio::error_code& ec) {
  return ec == asio::error::host_unreachable || ec == asio::error::network_unreachable;
}

// A socket step that failed: on this PC, unless it says there is no route to the server.
std::unexpected<ProbeError> step_failure(const asio::error_code& ec, std::string message) {
  return failure(no_route(ec) ? ProbeFailure::unreachable : ProbeFailure::local,
                 Error(ec, std::move(message)));
}

// Linux reports the server's port-unreachable on the next receive as "connection refused",
// Windows as "connection reset".
ProbeFailure receive_failure(const asio::error_code& ec) {
  if (ec == asio::error::connection_refused || ec == asio::error::connection_reset)
    return ProbeFailure::refused;
  return no_route(ec) ? ProbeFailure::unreachable : ProbeFailure::local;
}

ProbeResult decode(std::span<const std::uint8_t> reply) {
  auto decoded = proto::decode_unconnected_pong(reply);
  if (auto* pong = std::get_if<proto::Pong>(&decoded)) return std::move(*pong);
  const bool hidden = proto::pong_status(reply) == proto::PongStatus::bare;
  if (auto* error = std::get_if<proto::PongError>(&decoded)) {
    return failure(hidden ? ProbeFailure::hidden_status : ProbeFailure::bad_status,
                   Error(std::move(error->message)));
  }
  return failure(hidden ? ProbeFailure::hidden_status : ProbeFailure::not_a_pong,
                 Error("reply was not a RakNet pong"));
}

} // namespace

asio::awaitable<ProbeResult> probe(udp::endpoint server,
                                   std::chrono::steady_clock::duration timeout) {
  using namespace asio::experimental::awaitable_operators;
  const auto executor = co_await asio::this_coro::executor;

  // The socket lives in this frame: it closes whenever the probe ends, also when the
  // runtime drops the probe at one of its waits.
  udp::socket socket(executor);
  const auto local = local_bind_address(server);
  asio::error_code ec;
  if (socket.open(local.protocol(), ec); ec) co_return step_failure(ec, "bind probe socket");
  if (socket.bind(local, ec); ec) co_return step_failure(ec, "bind probe socket");
  if (socket.connect(server, ec); ec)
    co_return step_failure(ec, fmt::format("connect {}", to_string(server)));

  const auto ping = proto::encode_unconnected_ping(unix_millis_now(), proto::PROBE_GUID);
  if (auto [send_ec, sent] = co_await socket.async_send(asio::buffer(ping), as_result); send_ec)
    co_return step_failure(send_ec, "send probe ping");

  std::vector<std::uint8_t> reply(PROBE_RECV_BUFFER, 0);
  asio::steady_timer deadline(executor, timeout);
  auto first = co_await (socket.async_receive(asio::buffer(reply), as_result) ||
                         deadline.async_wait(as_result));
  if (first.index() == 1) co_return failure(ProbeFailure::timed_out, Error("probe timed out"));
  const auto [recv_ec, received] = std::get<0>(first);
  if (recv_ec) co_return failure(receive_failure(recv_ec), Error(recv_ec, "probe recv"));
  co_return decode(std::span(reply).first(received));
}

} // namespace tesk::router

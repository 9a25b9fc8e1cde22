// The join poster asks its URLs in turn and judges each failure by the kind the HTTP client gives
// it: a timeout ends the turn and is reported as one, a connection that failed in any other way
// (refused, or closed without an answer however late) moves on to the next URL.
#include "nethernet/join_poster.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tesk::core {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto SHORT = 500ms; // a request's timeout where only the kinds matter
// A request's timeout and a wait of the server past 90 % of it (the share that once passed for a
// timeout), yet well before it.
constexpr auto LONG = 4000ms;
constexpr auto LATE = 3700ms;

std::string url_at(std::uint16_t port) {
  return fmt::format("http://127.0.0.1:{}/v1/join/7", port);
}

// A TCP port on loopback that takes connections and never answers; with `close_after`, it closes
// the first connection that long after taking it, still without an answer.
class SilentServer {
public:
  explicit SilentServer(std::optional<std::chrono::milliseconds> close_after = std::nullopt)
      : acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}), timer_(context_) {
    if (!close_after) return; // the kernel completes the handshakes of the listening socket
    acceptor_.async_accept([this, delay = *close_after](std::error_code error, tcp::socket peer) {
      if (error) return;
      peer_ = std::move(peer);
      timer_.expires_after(delay);
      timer_.async_wait([this](std::error_code) { peer_.close(); });
    });
    thread_ = std::thread([this] { context_.run(); });
  }
  ~SilentServer() {
    context_.stop();
    if (thread_.joinable()) thread_.join();
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  [[nodiscard]] std::string url() const { return url_at(acceptor_.local_endpoint().port()); }

private:
  asio::io_context context_;
  tcp::acceptor acceptor_;
  asio::steady_timer timer_;
  tcp::socket peer_{context_};
  std::thread thread_;
};

// A loopback URL where nothing listens: the connection is refused.
std::string refused_url() {
  asio::io_context context;
  const tcp::acceptor was_free(context, {asio::ip::make_address("127.0.0.1"), 0});
  return url_at(was_free.local_endpoint().port());
}

JoinPostOutcome post(std::vector<std::string> urls, std::chrono::milliseconds timeout) {
  JoinPoster poster({.timeout = timeout, .ca_file = {}, .at_once = 1});
  std::promise<JoinPostOutcome> outcome;
  auto done = outcome.get_future();
  EXPECT_TRUE(poster.post(std::move(urls), "v=0\r\n",
                          [&outcome](JoinPostOutcome got) { outcome.set_value(std::move(got)); }));
  if (done.wait_for(timeout * 3) != std::future_status::ready) {
    ADD_FAILURE() << "no outcome";
    return {};
  }
  return done.get();
}

TEST(JoinPoster, ARefusedUrlMovesOnAndATimeoutEndsTheTurn) {
  const SilentServer silent;
  const auto refused = refused_url();

  const auto refused_then_silent = post({refused, silent.url()}, SHORT);
  EXPECT_FALSE(refused_then_silent.response.has_value());
  EXPECT_EQ(refused_then_silent.url, silent.url()) << "the refused URL did not move on";
  EXPECT_TRUE(refused_then_silent.timed_out);

  const auto silent_then_refused = post({silent.url(), refused}, SHORT);
  EXPECT_EQ(silent_then_refused.url, silent.url()) << "a URL was asked after a timeout";
  EXPECT_TRUE(silent_then_refused.timed_out);

  const auto refused_twice = post({refused, refused + "?again"}, SHORT);
  EXPECT_FALSE(refused_twice.response.has_value());
  EXPECT_EQ(refused_twice.url, refused + "?again");
  EXPECT_FALSE(refused_twice.timed_out) << "a refused connection is no timeout";
}

TEST(JoinPoster, AConnectionClosedLateWithoutAnAnswerIsNoTimeout) {
  const SilentServer closes_late(LATE);
  const auto refused = refused_url();
  const auto outcome = post({closes_late.url(), refused}, LONG);
  EXPECT_FALSE(outcome.response.has_value());
  EXPECT_EQ(outcome.url, refused) << "the connection closed without an answer did not move on";
  EXPECT_FALSE(outcome.timed_out);
}

} // namespace
} // namespace tesk::core

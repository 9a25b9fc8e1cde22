// Counts the user-space instructions the relay spends per relayed datagram, with callgrind: a
// figure that stays the same however busy the machine is, where times do not. Each relay (tesk's,
// and the bare relay as the floor, see bare_relay.hpp) runs under valgrind twice, relaying N and
// then 2N round trips with one datagram in flight to an echo server on loopback; the difference
// between the two totals is what N round trips (2N datagrams, one each way) cost, with start-up,
// the first datagram's session and exit taken out.
//
//   tesk-relay-instructions                  (scripts/bench.sh builds and runs it)
//   TESK_BENCH_INSTRUCTION_ROUND_TRIPS=N     round trips of the shorter run (default 2,000)
//
// The same program is the relay under valgrind: `tesk-relay-instructions tesk|bare ECHO_PORT`
// prints the port it listens on and relays until its standard input is closed.
#include "bare_relay.hpp"
#include "bench_support.hpp"
#include "echo_peers.hpp"
#include "tesk/base/log.hpp"
#include "tesk/router/router.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

using tesk::bench::die;
using tesk::bench::loopback;
using tesk::bench::Socket;

constexpr int REPLY_PATIENCE_MS = 30'000; // ms; a relay under valgrind is slow to start

// Waits until standard input is closed (the driver is done), then ends the process, which has
// callgrind write its counts.
[[noreturn]] void relay_until_stdin_closes() {
  std::array<char, 64> ignored{};
  while (::read(STDIN_FILENO, ignored.data(), ignored.size()) > 0) {
  }
  std::_Exit(0);
}

// The relay as the program runs it: its own context and thread. The idle reaper's period is
// a day, so that no pass falls inside one run and not the other.
[[noreturn]] void run_tesk(std::uint16_t echo_port) {
  tesk::log::Options quiet;
  quiet.filter.fallback = spdlog::level::warn;
  quiet.colour = false;
  tesk::log::install(std::move(quiet));
  asio::io_context io(1);
  auto work = asio::make_work_guard(io);
  const asio::ip::udp::endpoint listen(asio::ip::address_v4::loopback(), 0);
  const asio::ip::udp::endpoint upstream(asio::ip::address_v4::loopback(), echo_port);
  tesk::router::RelaySetup setup;
  setup.periods.reap_period = std::chrono::hours(24); // no reap pass during the measurement
  auto router = tesk::router::Router::bind(io.get_executor(), listen, upstream, std::move(setup));
  if (!router) {
    fmt::print(stderr, "relay: {}\n", router.error().error.text());
    std::_Exit(1);
  }
  asio::co_spawn(io, tesk::router::Router::run(*router), asio::detached);
  std::thread([&] { io.run(); }).detach();
  fmt::print("{}\n", (*router)->local_endpoint().port());
  std::fflush(stdout);
  relay_until_stdin_closes();
}

[[noreturn]] void run_bare(std::uint16_t echo_port) {
  const Socket listener;
  std::thread([fd = listener.fd(), echo_port] {
    tesk::bench::run_bare_relay(fd, echo_port);
  }).detach();
  fmt::print("{}\n", listener.port());
  std::fflush(stdout);
  relay_until_stdin_closes();
}

// The total of callgrind's counts in `file` ("summary: N" or "totals: N"), or 0.
std::uint64_t total_instructions(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::uint64_t total = 0;
  while (std::getline(in, line)) {
    for (const std::string_view key : {"summary: ", "totals: "}) {
      if (line.starts_with(key)) total = std::strtoull(line.c_str() + key.size(), nullptr, 10);
    }
  }
  return total;
}

// Runs relay `kind` under callgrind, sends it `round_trips` datagrams one after the other, each
// after the reply to the one before, and returns the instructions it executed in all.
std::uint64_t count_run(const char* self, const char* kind, std::uint16_t echo_port,
                        std::size_t round_trips) {
  std::array<char, 64> out_template{};
  std::strcpy(out_template.data(), "/tmp/tesk-callgrind.XXXXXX");
  const int out_fd = ::mkstemp(out_template.data());
  if (out_fd < 0) die("mkstemp");
  ::close(out_fd);
  const std::string out_file = out_template.data();

  // Made before the fork: the echo server's thread may hold the allocator's lock at that moment.
  const std::string out_option = "--callgrind-out-file=" + out_file;
  const std::string port = std::to_string(echo_port);
  int to_relay[2];
  int from_relay[2];
  if (::pipe(to_relay) != 0 || ::pipe(from_relay) != 0) die("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    ::dup2(to_relay[0], STDIN_FILENO);
    ::dup2(from_relay[1], STDOUT_FILENO);
    for (const int fd : {to_relay[0], to_relay[1], from_relay[0], from_relay[1]})
      ::close(fd);
    ::execlp("valgrind", "valgrind", "--tool=callgrind", "-q", out_option.c_str(), self, kind,
             port.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_relay[0]);
  ::close(from_relay[1]);

  std::string port_line;
  char c = 0;
  while (::read(from_relay[0], &c, 1) == 1 && c != '\n')
    port_line += c;
  const auto relay_port = static_cast<std::uint16_t>(std::strtoul(port_line.c_str(), nullptr, 10));
  if (relay_port == 0) {
    fmt::print(stderr, "tesk-relay-instructions: the {} relay did not start under valgrind\n",
               kind);
    std::exit(1);
  }

  const Socket client;
  tesk::bench::set_receive_timeout(client.fd(), REPLY_PATIENCE_MS);
  const auto relay = loopback(relay_port);
  std::array<char, tesk::bench::PAYLOAD> payload{};
  std::array<char, 2048> reply{};
  for (std::size_t i = 0; i < round_trips; ++i) {
    std::memcpy(payload.data(), &i, sizeof i);
    ::sendto(client.fd(), payload.data(), payload.size(), 0,
             reinterpret_cast<const sockaddr*>(&relay), sizeof relay);
    const ssize_t n = ::recv(client.fd(), reply.data(), reply.size(), 0);
    if (n != static_cast<ssize_t>(payload.size()) ||
        std::memcmp(reply.data(), payload.data(), payload.size()) != 0) {
      fmt::print(stderr, "tesk-relay-instructions: the {} relay lost round trip {}\n", kind, i);
      std::exit(1);
    }
  }

  ::close(to_relay[1]);
  ::close(from_relay[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto total = total_instructions(out_file);
  ::unlink(out_file.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || total == 0) {
    fmt::print(stderr,
               "tesk-relay-instructions: valgrind --tool=callgrind failed for the {} "
               "relay (Debian package valgrind)\n",
               kind);
    std::exit(1);
  }
  return total;
}

// Instructions per relayed datagram of relay `kind`, from runs of `round_trips` and twice that.
double per_datagram(const char* self, const char* kind, std::uint16_t echo_port,
                    std::size_t round_trips) {
  const auto shorter = count_run(self, kind, echo_port, round_trips);
  const auto longer = count_run(self, kind, echo_port, 2 * round_trips);
  return static_cast<double>(longer - shorter) / static_cast<double>(2 * round_trips);
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    const std::string_view kind = argv[1];
    const auto echo_port = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10));
    if (kind == "tesk") run_tesk(echo_port);
    if (kind == "bare") run_bare(echo_port);
  }
  if (argc != 1) {
    fmt::print(stderr, "usage: tesk-relay-instructions [tesk|bare ECHO_PORT]\n");
    return 2;
  }

  const std::size_t round_trips =
      tesk::bench::from_environment("TESK_BENCH_INSTRUCTION_ROUND_TRIPS", 2'000);
  tesk::bench::EchoServer echo;
  echo.start();
  // This program's file, which valgrind runs as the relay.
  const std::string own_path = [] {
    std::array<char, 4096> path{};
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) die("readlink /proc/self/exe");
    return std::string(path.data(), static_cast<std::size_t>(n));
  }();
  const double tesk = per_datagram(own_path.c_str(), "tesk", echo.port(), round_trips);
  const double bare = per_datagram(own_path.c_str(), "bare", echo.port(), round_trips);
  fmt::print("user-space instructions per relayed datagram (callgrind, {} round trips one at a "
             "time, both ways counted): tesk {:.0f}, bare {:.0f} ({:.1f}x); per round trip tesk "
             "{:.0f}, bare {:.0f}\n",
             round_trips, tesk, bare, bare > 0 ? tesk / bare : 0.0, 2 * tesk, 2 * bare);
  return 0;
}

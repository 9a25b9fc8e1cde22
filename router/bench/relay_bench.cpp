// Measures the relay on loopback against a direct UDP echo, against socat, and against a bare
// relay (the least a relay can do: the machine's floor, see bare_relay.hpp), and prints
// the figures: round-trip latency with one datagram in flight, round trips per second with
// a window in flight, the relay's CPU time at a real game's pace (a server that answers
// after 20 ms, one console and four), and the relay with 10,000 sessions in its table.
//
//   tesk-relay-bench                      (scripts/bench.sh builds and runs it)
//   TESK_BENCH_ROUND_TRIPS=20000 tesk-relay-bench   for a quick run
//   TESK_BENCH_PACE_SECONDS=N             seconds of game traffic per path and console count
//
// The relay runs in a child process of its own, as socat does; the echo servers and the
// clients run in this process. Every process is started and stopped here.
#include "../tests/counting_allocator.hpp"
#include "bare_relay.hpp"
#include "bench_support.hpp"
#include "echo_peers.hpp"
#include "game_pace.hpp"
#include "tesk/base/log.hpp"
#include "tesk/net/file_limit.hpp"
#include "tesk/router/router.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using tesk::bench::die;
using tesk::bench::from_environment;
using tesk::bench::loopback;
using tesk::bench::now_ns;
using tesk::bench::readable;
using tesk::bench::set_receive_timeout;
using tesk::bench::Socket;

using tesk::bench::Client;
using tesk::bench::EchoServer;
using tesk::bench::Latency;
using tesk::bench::PAYLOAD;
using tesk::bench::RECEIVE_PATIENCE_MS;
using tesk::bench::summarize;
using tesk::bench::Throughput;
using tesk::bench::WINDOW;

constexpr std::size_t SESSIONS = 10'000; // sessions in the table for the load run
constexpr std::size_t TURNS = 20;        // slices in which the paths take turns

// ---- the three paths ----

// The relay in a child process, answering a few commands on a pipe.
class RelayProcess {
public:
  explicit RelayProcess(std::uint16_t echo_port) {
    int to_child[2];
    int from_child[2];
    // Not inherited by socat, which would otherwise keep them open after a bench that was
    // interrupted, and with them the relays waiting for their next command.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) die("pipe");
    const pid_t bench = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) die("fork");
    if (pid_ == 0) {
      tesk::bench::end_with(bench);
      ::close(to_child[1]);
      ::close(from_child[0]);
      run_child(echo_port, to_child[0], from_child[1]);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    commands_ = to_child[1];
    answers_ = from_child[0];
    port_ = static_cast<std::uint16_t>(ask('p'));
  }
  ~RelayProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(commands_);
    ::close(answers_);
  }
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  std::uint64_t allocations() { return ask('a'); }
  std::uint64_t heap_bytes() { return ask('h'); }
  std::uint64_t sessions() { return ask('s'); }
  // User and system time of every thread of the relay so far.
  [[nodiscard]] double cpu_seconds() const { return tesk::bench::process_cpu_seconds(pid_); }
  [[nodiscard]] std::uint64_t rss_bytes() const {
    std::ifstream status(fmt::format("/proc/{}/status", pid_));
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmRSS:")) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    }
    return 0;
  }

private:
  std::uint64_t ask(char command) {
    if (::write(commands_, &command, 1) != 1) die("write to relay");
    std::uint64_t answer = 0;
    if (::read(answers_, &answer, sizeof answer) != sizeof answer) die("read from relay");
    return answer;
  }

  [[noreturn]] static void run_child(std::uint16_t echo_port, int commands, int answers) {
    tesk::log::Options quiet;
    quiet.filter.fallback = spdlog::level::warn; // no line per session
    quiet.colour = false;
    tesk::log::install(std::move(quiet));
    (void)tesk::net::raise_open_file_limit();

    // As in the service: the relay's sockets on a context of their own, run by one thread.
    asio::io_context io(1);
    auto work = asio::make_work_guard(io);
    const asio::ip::udp::endpoint listen(asio::ip::address_v4::loopback(), 0);
    const asio::ip::udp::endpoint upstream(asio::ip::address_v4::loopback(), echo_port);
    // The load run opens its thousands of idle sessions from one loopback address: no caps here.
    const tesk::router::SessionLimits uncapped{.per_address = 1U << 20U, .total = 1U << 20U};
    auto router = tesk::router::Router::bind(io.get_executor(), listen, upstream, {}, uncapped);
    if (!router) {
      fmt::print(stderr, "relay: {}\n", router.error().error.text());
      std::_Exit(1);
    }
    asio::co_spawn(io, tesk::router::Router::run(*router), asio::detached);
    std::thread worker([&] { io.run(); });
    tesk::router::testing::start_counting_allocations();

    char command = 0;
    while (::read(commands, &command, 1) == 1) {
      std::uint64_t answer = 0;
      switch (command) {
      case 'p':
        answer = (*router)->local_endpoint().port();
        break;
      case 'a':
        answer = tesk::router::testing::allocations_counted();
        break;
      case 'h':
        answer = static_cast<std::uint64_t>(::mallinfo2().uordblks);
        break;
      case 's':
        answer = (*router)->session_count();
        break;
      default:
        break;
      }
      if (::write(answers, &answer, sizeof answer) != sizeof answer) break;
    }
    std::_Exit(0);
  }

  pid_t pid_ = -1;
  int commands_ = -1;
  int answers_ = -1;
  std::uint16_t port_ = 0;
};

// socat as a UDP relay, in a process group of its own with the children it forks.
class SocatProcess {
public:
  SocatProcess(std::uint16_t listen_port, std::uint16_t echo_port) : port_(listen_port) {
    const auto listen = fmt::format("UDP4-LISTEN:{},bind=127.0.0.1,fork,reuseaddr", listen_port);
    const auto target = fmt::format("UDP4:127.0.0.1:{}", echo_port);
    std::vector<std::string> args{"socat", "-T", "60", listen, target};
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t bench = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) die("fork");
    if (pid_ == 0) {
      ::setpgid(0, 0);
      tesk::bench::end_with(bench);
      ::execvp("socat", argv.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_); // also here, so that the group exists before the destructor's kill
    // socat exits at once when it cannot start its listener.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) die("starting socat (Debian package socat)");
  }
  ~SocatProcess() {
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  SocatProcess(const SocatProcess&) = delete;
  SocatProcess& operator=(const SocatProcess&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // User and system time of socat and of the children it forked so far.
  [[nodiscard]] double cpu_seconds() const { return tesk::bench::group_cpu_seconds(pid_); }

private:
  pid_t pid_ = -1;
  std::uint16_t port_;
};

// ---- the run ----

// One path as the client sees it, with the samples gathered so far.
struct Path {
  const char* name;
  Client client;
  std::vector<std::uint64_t> times{};
  std::size_t lost = 0;
  Throughput throughput{};
};

void ensure_ready(const std::vector<Path*>& paths) {
  for (auto* path : paths) {
    if (!path->client.ready()) {
      fmt::print(stderr, "tesk-relay-bench: {} does not answer\n", path->name);
      std::exit(1);
    }
  }
}

// The paths take turns, a slice at a time, so that changes in the machine's pace during the
// run fall on every path alike and the ratios compare like with like.
void latency_in_turns(const std::vector<Path*>& paths, std::size_t round_trips) {
  ensure_ready(paths);
  const std::size_t turns = std::min(TURNS, round_trips);
  for (std::size_t turn = 0; turn < turns; ++turn) {
    for (auto* path : paths)
      path->client.sample_latency(round_trips / turns, path->times, path->lost);
  }
}

void throughput_in_turns(const std::vector<Path*>& paths, std::size_t datagrams) {
  ensure_ready(paths);
  const std::size_t turns = std::min(TURNS, datagrams);
  for (std::size_t turn = 0; turn < turns; ++turn) {
    for (auto* path : paths)
      path->client.sample_throughput(datagrams / turns, path->throughput);
  }
}

void print(Path& path) {
  const auto latency = summarize(path.times, path.lost);
  fmt::print("{:<8} p50 {:>7.1f} us  p99 {:>7.1f} us  p99.9 {:>7.1f} us  (lost {})   "
             "{:>9.0f} round trips/s with {} in flight  (sent {}, lost {})\n",
             path.name, static_cast<double>(latency.p50_ns) / 1e3,
             static_cast<double>(latency.p99_ns) / 1e3, static_cast<double>(latency.p999_ns) / 1e3,
             latency.lost, path.throughput.round_trips_per_s(), WINDOW, path.throughput.sent,
             path.throughput.lost());
}

std::uint64_t slab_bytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.starts_with("Slab:")) return std::strtoull(line.c_str() + 5, nullptr, 10) * 1024;
  }
  return 0;
}

// Opens `count` more sessions, one datagram each from a socket of its own, and waits
// for every reply. The sockets stay open so the consoles stay real.
std::vector<Socket> open_sessions(std::uint16_t relay_port, std::size_t count) {
  std::vector<Socket> consoles;
  consoles.reserve(count);
  const auto relay = loopback(relay_port);
  std::array<char, PAYLOAD> payload{};
  std::array<char, 2048> reply{};
  constexpr std::size_t STEP = 50; // sessions opened before waiting for their replies
  for (std::size_t first = 0; first < count; first += STEP) {
    const std::size_t last = std::min(count, first + STEP);
    for (std::size_t i = first; i < last; ++i) {
      consoles.emplace_back();
      ::sendto(consoles.back().fd(), payload.data(), payload.size(), 0,
               reinterpret_cast<const sockaddr*>(&relay), sizeof relay);
    }
    for (std::size_t i = first; i < last; ++i) {
      if (readable(consoles[i].fd(), RECEIVE_PATIENCE_MS)) {
        (void)::recv(consoles[i].fd(), reply.data(), reply.size(), 0);
      }
    }
  }
  return consoles;
}

// ---- at a real game's pace: a server that answers after 20 ms ----

// One relay at a game's pace: what its consoles sent and got back, and what it cost.
struct PacedPath {
  const char* name;
  std::function<double()> cpu_seconds; // of the relay's processes so far
  tesk::bench::PacedConsoles consoles;
  tesk::bench::PacedTraffic traffic{};
  double cpu = 0; // seconds, while its consoles ran

  [[nodiscard]] double relayed() const {
    return static_cast<double>(traffic.sent + traffic.received); // both ways
  }
  [[nodiscard]] double cpu_ms_per_second() const {
    return traffic.seconds > 0 ? cpu * 1e3 / traffic.seconds : 0.0;
  }
};

// The paths take turns, a second at a time; each one's CPU time counts while it runs only.
void paced_in_turns(const std::vector<PacedPath*>& paths, std::size_t seconds) {
  for (auto* path : paths) {
    if (!path->consoles.ready()) {
      fmt::print(stderr, "tesk-relay-bench: {} does not answer at a game's pace\n", path->name);
      std::exit(1);
    }
  }
  constexpr std::chrono::milliseconds SLICE{1000};
  for (std::size_t turn = 0; turn < seconds; ++turn) {
    for (auto* path : paths) {
      const auto before = path->cpu_seconds();
      path->consoles.run(SLICE, path->traffic);
      path->cpu += path->cpu_seconds() - before;
    }
  }
}

void print(PacedPath& path, std::size_t consoles) {
  auto& times = path.traffic.round_trips_ns;
  std::sort(times.begin(), times.end());
  const auto p50 = times.empty() ? 0.0 : static_cast<double>(times[times.size() / 2]) / 1e6;
  fmt::print("{:<6} {} console{}: {:>6.2f} ms CPU per second, {:>5.2f} us per relayed datagram  "
             "({:.0f} datagrams/s each way, round trip p50 {:.1f} ms, lost {})\n",
             path.name, consoles, consoles == 1 ? " " : "s", path.cpu_ms_per_second(),
             path.relayed() > 0 ? path.cpu * 1e6 / path.relayed() : 0.0,
             path.traffic.seconds > 0
                 ? static_cast<double>(path.traffic.sent) / path.traffic.seconds
                 : 0.0,
             p50, path.traffic.sent - std::min(path.traffic.sent, path.traffic.received));
}

} // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::size_t round_trips = from_environment("TESK_BENCH_ROUND_TRIPS", 100'000);
  const std::size_t datagrams = from_environment("TESK_BENCH_DATAGRAMS", 4 * round_trips);
  const std::size_t sessions = from_environment("TESK_BENCH_SESSIONS", SESSIONS);
  const auto limit = tesk::net::raise_open_file_limit();
  if (!limit) fmt::print(stderr, "open-file limit: {}\n", limit.error().text());

  fmt::print("loopback, {} B datagrams; latency over {} round trips with one in flight; "
             "throughput over {} datagrams with {} in flight; paths taken in {} turns\n\n",
             PAYLOAD, round_trips, datagrams, WINDOW, TURNS);

  EchoServer echo;
  tesk::bench::DelayedEcho distant(tesk::bench::SERVER_DELAY);
  // The relays' processes are forked before this one starts any thread. The second one
  // carries many idle sessions, to be measured beside the first; the third relays to the
  // server that answers after a delay.
  RelayProcess relay(echo.port());
  RelayProcess loaded(echo.port());
  RelayProcess paced(distant.port());
  const tesk::bench::BareRelayProcess bare(echo.port());
  const tesk::bench::BareRelayProcess paced_bare(distant.port());
  echo.start();
  distant.start();
  const auto free_port = [] {
    const Socket probe; // a free port for socat
    return probe.port();
  };
  const SocatProcess socat(free_port(), echo.port());
  const SocatProcess paced_socat(free_port(), distant.port());

  Path direct{"direct", Client(echo.port())};
  Path via_socat{"socat", Client(socat.port())};
  Path via_bare{"bare", Client(bare.port())};
  Path via_tesk{"tesk", Client(relay.port())};
  const std::vector<Path*> paths{&direct, &via_socat, &via_bare, &via_tesk};
  ensure_ready(paths); // the relay's session exists before counting starts
  const auto allocations_before = relay.allocations();
  const auto cpu_start = relay.cpu_seconds();
  latency_in_turns(paths, round_trips);
  const auto cpu_between = relay.cpu_seconds();
  throughput_in_turns(paths, datagrams);
  const auto allocations = relay.allocations() - allocations_before;
  const auto cpu_end = relay.cpu_seconds();
  print(direct);
  print(via_socat);
  print(via_bare);
  print(via_tesk);

  const auto tesk = summarize(via_tesk.times, via_tesk.lost);
  const auto d = summarize(direct.times, direct.lost);
  const auto sc = summarize(via_socat.times, via_socat.lost);
  const auto floor = summarize(via_bare.times, via_bare.lost);
  const auto relayed = 2 * (round_trips - tesk.lost + via_tesk.throughput.received);
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  const auto ns_ratio = [&](std::uint64_t a, std::uint64_t b) {
    return ratio(static_cast<double>(a), static_cast<double>(b));
  };
  fmt::print("\ntesk/direct: p50 {:.2f}x  p99 {:.2f}x  round trips/s {:.2f}x\n",
             ns_ratio(tesk.p50_ns, d.p50_ns), ns_ratio(tesk.p99_ns, d.p99_ns),
             ratio(via_tesk.throughput.round_trips_per_s(), direct.throughput.round_trips_per_s()));
  fmt::print(
      "tesk/socat:  p50 {:.2f}x (target <= 0.75)  p99 {:.2f}x  round trips/s {:.2f}x "
      "(target >= 2.10)\n",
      ns_ratio(tesk.p50_ns, sc.p50_ns), ns_ratio(tesk.p99_ns, sc.p99_ns),
      ratio(via_tesk.throughput.round_trips_per_s(), via_socat.throughput.round_trips_per_s()));
  fmt::print(
      "tesk/bare:   p50 {:.2f}x  p99 {:.2f}x  round trips/s {:.2f}x\n",
      ns_ratio(tesk.p50_ns, floor.p50_ns), ns_ratio(tesk.p99_ns, floor.p99_ns),
      ratio(via_tesk.throughput.round_trips_per_s(), via_bare.throughput.round_trips_per_s()));
  fmt::print("tesk lost: {} in the latency run, {} in the windowed run\n", tesk.lost,
             via_tesk.throughput.lost());
  fmt::print("relay heap allocations: {} over {} relayed datagrams ({:.4f} per datagram)\n",
             allocations, relayed,
             ratio(static_cast<double>(allocations), static_cast<double>(relayed)));
  fmt::print(
      "relay CPU per relayed datagram: {:.2f} us one at a time, {:.2f} us with {} in flight",
      ratio((cpu_between - cpu_start) * 1e6, 2.0 * static_cast<double>(via_tesk.times.size())),
      ratio((cpu_end - cpu_between) * 1e6, 2.0 * static_cast<double>(via_tesk.throughput.received)),
      WINDOW);
  // At a game's pace: one round trip every 10 ms, as a console and server exchange them.
  constexpr std::size_t PACED = 200;
  const auto paced_before = relay.cpu_seconds();
  const auto paced_start = now_ns();
  for (std::size_t i = 0; i < PACED; ++i) {
    std::vector<std::uint64_t> ignored;
    std::size_t lost = 0;
    via_tesk.client.sample_latency(1, ignored, lost);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto paced_seconds = static_cast<double>(now_ns() - paced_start) / 1e9;
  fmt::print(", {:.1f} ms per second at {:.0f} round trips/s to this echo",
             (relay.cpu_seconds() - paced_before) * 1e3 / paced_seconds,
             static_cast<double>(PACED) / paced_seconds);
  const auto idle_before = relay.cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  fmt::print(", {:.1f} ms per second when idle\n\n", (relay.cpu_seconds() - idle_before) * 1e3);

  // At a real game's pace: the server answers after 20 ms, each console sends 100 datagrams
  // a second; one console, then four. The relays take turns a second at a time.
  const std::size_t pace_seconds =
      from_environment("TESK_BENCH_PACE_SECONDS", std::max<std::size_t>(4, round_trips / 10'000));
  fmt::print("at a game's pace: a server {} ms away, {} datagrams/s from each console, {} s "
             "per relay and console count, in turns of 1 s\n",
             tesk::bench::SERVER_DELAY.count(), 1000 / tesk::bench::GAME_INTERVAL.count(),
             pace_seconds);
  std::vector<double> to_socat;
  std::vector<double> to_bare;
  std::vector<double> bare_to_socat;
  for (const std::size_t consoles : {std::size_t{1}, std::size_t{4}}) {
    PacedPath paced_via_socat{"socat", [&] { return paced_socat.cpu_seconds(); },
                              tesk::bench::PacedConsoles(paced_socat.port(), consoles, PAYLOAD)};
    PacedPath paced_via_bare{"bare", [&] { return paced_bare.cpu_seconds(); },
                             tesk::bench::PacedConsoles(paced_bare.port(), consoles, PAYLOAD)};
    PacedPath paced_via_tesk{"tesk", [&] { return paced.cpu_seconds(); },
                             tesk::bench::PacedConsoles(paced.port(), consoles, PAYLOAD)};
    paced_in_turns({&paced_via_socat, &paced_via_bare, &paced_via_tesk}, pace_seconds);
    print(paced_via_socat, consoles);
    print(paced_via_bare, consoles);
    print(paced_via_tesk, consoles);
    const auto cpu = [](const PacedPath& path) { return path.cpu_ms_per_second(); };
    to_socat.push_back(ratio(cpu(paced_via_tesk), cpu(paced_via_socat)));
    to_bare.push_back(ratio(cpu(paced_via_tesk), cpu(paced_via_bare)));
    bare_to_socat.push_back(ratio(cpu(paced_via_bare), cpu(paced_via_socat)));
  }
  fmt::print("CPU at a game's pace, 1 console / 4: tesk/socat {:.2f}x / {:.2f}x (target <= 0.50), "
             "tesk/bare {:.2f}x / {:.2f}x, bare/socat {:.2f}x / {:.2f}x\n\n",
             to_socat[0], to_socat[1], to_bare[0], to_bare[1], bare_to_socat[0], bare_to_socat[1]);

  // Idle sessions in the second relay's table, and the round trip through each relay in turns.
  fmt::print(stderr, "opening sessions...\n");
  const auto rss_before = loaded.rss_bytes();
  const auto heap_before = loaded.heap_bytes();
  const auto slab_before = slab_bytes();
  const auto consoles = open_sessions(loaded.port(), sessions);
  const auto sessions_after = loaded.sessions();
  const auto rss_after = loaded.rss_bytes();
  const auto heap_after = loaded.heap_bytes();
  const auto slab_after = slab_bytes();
  fmt::print(stderr, "measuring...\n");
  Path few{"few", Client(relay.port())};
  Path many{"many", Client(loaded.port())};
  latency_in_turns({&few, &many}, std::max(round_trips / 4, TURNS));
  const auto with_few = summarize(few.times, few.lost);
  const auto with_many = summarize(many.times, many.lost);
  fmt::print("p50 with {} session(s): {:.1f} us; with {}: {:.1f} us ({:+.1f} %)  "
             "[p99 {:.1f} -> {:.1f} us, lost {} / {}]\n",
             relay.sessions(), static_cast<double>(with_few.p50_ns) / 1e3, loaded.sessions(),
             static_cast<double>(with_many.p50_ns) / 1e3,
             100.0 * (ns_ratio(with_many.p50_ns, with_few.p50_ns) - 1.0),
             static_cast<double>(with_few.p99_ns) / 1e3,
             static_cast<double>(with_many.p99_ns) / 1e3, with_few.lost, with_many.lost);
  if (const auto added = static_cast<double>(sessions_after); added > 0) {
    fmt::print("memory per session: {:.0f} B heap in use, {:.0f} B resident (relay process), "
               "~{:.0f} B kernel slab (machine-wide, includes the test's own console socket)\n",
               static_cast<double>(heap_after - heap_before) / added,
               static_cast<double>(rss_after - rss_before) / added,
               static_cast<double>(slab_after - slab_before) / added);
  }
  return 0;
}

// Load generator for the end-to-end test: many simulated consoles, each a UDP socket of its own
// (its own source port), send a bounded burst of numbered datagrams at a fixed rate to one address
// and account for every echo: lost, duplicated, altered, and the round-trip times.
//
// Usage: tesk-e2e-udp-load HOST PORT CONSOLES RATE COUNT SIZE [SOURCES]
//   RATE datagrams per second per console, COUNT datagrams per console, SIZE bytes per datagram,
//   SOURCES a comma-separated list of this host's IPv4 addresses that the consoles take in turn as
//   their source (a real console uses a handful of ports of its own address).
// Prints one JSON line; exits 0 when every datagram came back once and unchanged, 1 otherwise.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t HEADER_SIZE = 16;              // bytes: console, sequence number, send time
constexpr auto DRAIN_TIME = std::chrono::seconds(2); // wait for late echoes after the last send

struct Options {
  std::string host;
  std::uint16_t port = 0;
  std::uint32_t consoles = 0;
  double rate = 0; // datagrams per second per console
  std::uint32_t count = 0;
  std::size_t size = 0;         // bytes
  std::vector<in_addr> sources; // empty: the kernel picks the source address
};

struct Tally {
  std::uint64_t sent = 0;
  std::uint64_t echoed = 0;
  std::uint64_t duplicated = 0;
  std::uint64_t altered = 0;
  std::uint64_t send_retries = 0;
  std::vector<std::uint64_t> rtt_ns;
};

std::uint8_t pattern(std::uint32_t console, std::uint32_t sequence, std::size_t i) {
  return static_cast<std::uint8_t>(console * 31U + sequence * 7U + static_cast<std::uint32_t>(i));
}

std::uint64_t now_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
          .count());
}

void fill(std::vector<std::uint8_t>& datagram, std::uint32_t console, std::uint32_t sequence) {
  const std::uint64_t sent_at = now_ns();
  std::memcpy(datagram.data(), &console, 4);
  std::memcpy(datagram.data() + 4, &sequence, 4);
  std::memcpy(datagram.data() + 8, &sent_at, 8);
  for (std::size_t i = HEADER_SIZE; i < datagram.size(); ++i) {
    datagram[i] = pattern(console, sequence, i);
  }
}

// Checks one echo against what console `console` sent; records it in `seen`.
void account(const std::uint8_t* data, std::size_t n, std::uint32_t console, const Options& options,
             std::vector<std::vector<bool>>& seen, Tally& tally) {
  std::uint32_t echoed_console = 0;
  std::uint32_t sequence = 0;
  std::uint64_t sent_at = 0;
  if (n != options.size) {
    ++tally.altered;
    return;
  }
  std::memcpy(&echoed_console, data, 4);
  std::memcpy(&sequence, data + 4, 4);
  std::memcpy(&sent_at, data + 8, 8);
  if (echoed_console != console || sequence >= options.count) {
    ++tally.altered;
    return;
  }
  for (std::size_t i = HEADER_SIZE; i < n; ++i) {
    if (data[i] != pattern(console, sequence, i)) {
      ++tally.altered;
      return;
    }
  }
  if (seen[console][sequence]) {
    ++tally.duplicated;
    return;
  }
  seen[console][sequence] = true;
  ++tally.echoed;
  tally.rtt_ns.push_back(now_ns() - sent_at);
}

std::uint64_t percentile(std::vector<std::uint64_t>& values, double p) {
  if (values.empty()) return 0;
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return values[index];
}

bool parse(int argc, char** argv, Options& options) {
  if (argc != 7 && argc != 8) return false;
  if (argc == 8) {
    std::string list = argv[7];
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find(',', start), list.size());
      in_addr address{};
      if (inet_pton(AF_INET, list.substr(start, end - start).c_str(), &address) != 1) return false;
      options.sources.push_back(address);
      start = end + 1;
    }
  }
  options.host = argv[1];
  options.port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  options.consoles = static_cast<std::uint32_t>(std::atoi(argv[3]));
  options.rate = std::atof(argv[4]);
  options.count = static_cast<std::uint32_t>(std::atoi(argv[5]));
  options.size = static_cast<std::size_t>(std::atoi(argv[6]));
  return options.consoles > 0 && options.rate > 0 && options.count > 0 &&
         options.size >= HEADER_SIZE && options.size <= 2048;
}

} // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s HOST PORT CONSOLES RATE COUNT SIZE [SOURCES] (SIZE 16..2048)\n",
                 argv[0]);
    return 2;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(options.port);
  if (inet_pton(AF_INET, options.host.c_str(), &target.sin_addr) != 1) {
    std::fprintf(stderr, "not an IPv4 address: %s\n", options.host.c_str());
    return 2;
  }

  const int poller = epoll_create1(0);
  std::vector<int> sockets;
  for (std::uint32_t console = 0; console < options.consoles; ++console) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (!options.sources.empty())
      source.sin_addr = options.sources[console % options.sources.size()];
    // Connected: only datagrams from the target's address and port count as echoes.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      std::fprintf(stderr, "socket for console %u: %s\n", console, std::strerror(errno));
      return 1;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = console;
    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
    sockets.push_back(fd);
  }

  Tally tally;
  const std::uint64_t total = std::uint64_t{options.consoles} * options.count;
  tally.rtt_ns.reserve(total);
  std::vector<std::vector<bool>> seen(options.consoles, std::vector<bool>(options.count));
  std::vector<std::uint8_t> datagram(options.size);
  std::array<std::uint8_t, 4096> buffer{}; // bytes
  std::array<epoll_event, 64> events{};
  const double interval_ns = 1e9 / (options.rate * options.consoles); // between two sends overall

  const auto started = Clock::now();
  auto last_send = started;
  while (tally.echoed < total) {
    const auto now = Clock::now();
    if (tally.sent == total && now - last_send > DRAIN_TIME) break;
    const double elapsed_ns = static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - started).count());
    const auto due =
        std::min<std::uint64_t>(total, static_cast<std::uint64_t>(elapsed_ns / interval_ns) + 1);
    while (tally.sent < due) {
      const auto console = static_cast<std::uint32_t>(tally.sent % options.consoles);
      const auto sequence = static_cast<std::uint32_t>(tally.sent / options.consoles);
      fill(datagram, console, sequence);
      if (send(sockets[console], datagram.data(), datagram.size(), 0) < 0) {
        ++tally.send_retries; // socket buffer full: the same datagram goes again next round
        break;
      }
      ++tally.sent;
      last_send = Clock::now();
    }
    const int ready = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 1);
    for (int i = 0; i < ready; ++i) {
      const std::uint32_t console = events[static_cast<std::size_t>(i)].data.u32;
      for (;;) {
        const ssize_t n = recv(sockets[console], buffer.data(), buffer.size(), 0);
        if (n < 0) break;
        account(buffer.data(), static_cast<std::size_t>(n), console, options, seen, tally);
      }
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  const std::uint64_t lost = total - tally.echoed;
  const auto p50 = percentile(tally.rtt_ns, 0.50);
  const auto p99 = percentile(tally.rtt_ns, 0.99);
  const auto worst = percentile(tally.rtt_ns, 1.0);
  std::printf(
      "{\"consoles\": %u, \"rate_per_console\": %.0f, \"rate_total\": %.0f, \"sent\": %llu, "
      "\"echoed\": %llu, \"lost\": %llu, \"duplicated\": %llu, \"altered\": %llu, "
      "\"send_retries\": %llu, \"rtt_p50_us\": %.1f, \"rtt_p99_us\": %.1f, "
      "\"rtt_max_us\": %.1f, \"seconds\": %.2f}\n",
      options.consoles, options.rate, options.rate * options.consoles,
      static_cast<unsigned long long>(tally.sent), static_cast<unsigned long long>(tally.echoed),
      static_cast<unsigned long long>(lost), static_cast<unsigned long long>(tally.duplicated),
      static_cast<unsigned long long>(tally.altered),
      static_cast<unsigned long long>(tally.send_retries), static_cast<double>(p50) / 1e3,
      static_cast<double>(p99) / 1e3, static_cast<double>(worst) / 1e3, seconds);
  for (const int fd : sockets)
    close(fd);
  close(poller);
  return lost == 0 && tally.duplicated == 0 && tally.altered == 0 ? 0 : 1;
}

// The bare relay of the benchmark (see bare_relay.hpp).
#include "bare_relay.hpp"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>

#include <array>
#include <cstddef>
#include <vector>

namespace tesk::bench {
namespace {

// Cannot clash with a console's tag, which is its index in the vector.
constexpr std::uint64_t LISTENER = UINT64_MAX; // the epoll tag of the console-facing socket

struct Console {
  sockaddr_in address;
  int upstream; // connected to the target
};

bool same(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

} // namespace

void run_bare_relay(int listener, std::uint16_t target_port) {
  const int poller = ::epoll_create1(EPOLL_CLOEXEC);
  if (poller < 0) die("epoll_create1");
  epoll_event listen_event{EPOLLIN, {.u64 = LISTENER}};
  if (::epoll_ctl(poller, EPOLL_CTL_ADD, listener, &listen_event) != 0) die("epoll_ctl");
  const auto target = loopback(target_port);
  std::vector<Console> consoles;
  std::array<char, 65536> datagram{};
  std::array<epoll_event, 64> ready{};
  for (;;) {
    // Epoll is level-triggered here, so one receive per event is enough: a socket with more queued
    // is reported again by the next wait. A wait that fails, as on a signal, gives -1 and skips
    // the loop below.
    const int count = ::epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), -1);
    for (int i = 0; i < count; ++i) {
      const auto tag = ready[static_cast<std::size_t>(i)].data.u64;
      if (tag != LISTENER) {
        const auto& console = consoles[tag];
        const ssize_t n = ::recv(console.upstream, datagram.data(), datagram.size(), MSG_DONTWAIT);
        // An empty datagram (0) is passed on too; only a failed receive is dropped.
        if (n >= 0) {
          ::sendto(listener, datagram.data(), static_cast<std::size_t>(n), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&console.address), sizeof console.address);
        }
        continue;
      }
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t n = ::recvfrom(listener, datagram.data(), datagram.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
      if (n < 0) continue;
      std::size_t at = 0;
      // A linear search by sender address and port; running off the end means a new console.
      while (at < consoles.size() && !same(consoles[at].address, from))
        ++at;
      if (at == consoles.size()) {
        const int upstream = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (upstream < 0 ||
            ::connect(upstream, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
          die("bare relay upstream socket");
        // The tag is the index the console gets from the push_back below. Consoles are never
        // removed, so a tag stays right for the life of the relay.
        epoll_event event{EPOLLIN, {.u64 = at}};
        if (::epoll_ctl(poller, EPOLL_CTL_ADD, upstream, &event) != 0) die("epoll_ctl");
        consoles.push_back({from, upstream});
      }
      ::send(consoles[at].upstream, datagram.data(), static_cast<std::size_t>(n), MSG_DONTWAIT);
    }
  }
}

BareRelayProcess::BareRelayProcess(std::uint16_t target_port) {
  // Bound before the fork, so that the parent can read the port and datagrams sent before the
  // child runs wait in the socket's queue. The parent's copy closes when the constructor ends; the
  // child's copy keeps the port open.
  const Socket listener;
  port_ = listener.port();
  // Taken before the fork, for the child to compare with its parent's process id.
  const pid_t bench = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) die("fork");
  if (pid_ == 0) {
    end_with(bench);
    run_bare_relay(listener.fd(), target_port);
  }
}

BareRelayProcess::~BareRelayProcess() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

} // namespace tesk::bench

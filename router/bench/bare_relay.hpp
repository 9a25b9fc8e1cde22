// The least a UDP relay can do on Linux, as a yardstick for the benchmark: one thread, one
// epoll wait, one receive and one send per datagram, one connected upstream socket per console.
// It has none of a real relay's rules (no local-network check, no caps, no idle reaping), so
// its figures are the machine's floor: what waking a thread and crossing the kernel costs.
#pragma once

#include "bench_support.hpp"

#include <sys/types.h>

#include <cstdint>

namespace tesk::bench {

// The bare relay itself: from the bound UDP socket `listener` to 127.0.0.1:`target_port`, for
// ever, on the calling thread.
[[noreturn]] void run_bare_relay(int listener, std::uint16_t target_port);

// The bare relay in a child process of its own, from a loopback port to `target_port`.
class BareRelayProcess {
public:
  explicit BareRelayProcess(std::uint16_t target_port);
  ~BareRelayProcess();
  BareRelayProcess(const BareRelayProcess&) = delete;
  BareRelayProcess& operator=(const BareRelayProcess&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] double cpu_seconds() const { return process_cpu_seconds(pid_); }

private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

} // namespace tesk::bench

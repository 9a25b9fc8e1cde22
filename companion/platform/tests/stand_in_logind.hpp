// A private D-Bus daemon with a stand-in for logind's Manager.Inhibit call, for tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace tesk::platform::testing {

// One Inhibit call as the stand-in received it.
struct InhibitCall {
  std::string what, who, why, mode;
  std::string sender;   // the caller's unique bus name: one per connection
  int lock_reader = -1; // our end of the handed-out lock; -1 when refused
};

// Points the system bus of this process at `address` while it lives.
class SystemBusAt {
public:
  explicit SystemBusAt(const std::string& address);
  ~SystemBusAt();
  SystemBusAt(const SystemBusAt&) = delete;
  SystemBusAt& operator=(const SystemBusAt&) = delete;
};

// How many bus connections the calls came over.
std::size_t connections(const std::vector<InhibitCall>& calls);

class PrivateBus {
public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  [[nodiscard]] const std::string& address() const { return address_; }

private:
  std::string folder_;
  std::string address_;
  pid_t daemon_ = -1;
};

// Owns org.freedesktop.login1 on the bus and answers Inhibit with one end of a fresh pipe,
// so the test can see the lock's descriptor close (end of file on our end).
class StandInLogind {
public:
  struct Options {
    bool refuse_idle = false; // answer "sleep:idle" with AccessDenied
    bool refuse_all = false;  // answer every call with AccessDenied
  };

  StandInLogind(const std::string& bus_address, Options options);
  ~StandInLogind();
  StandInLogind(const StandInLogind&) = delete;
  StandInLogind& operator=(const StandInLogind&) = delete;

  [[nodiscard]] std::vector<InhibitCall> calls() const;
  // True while every holder of the lock handed out by call `index` keeps it open.
  [[nodiscard]] bool lock_open(std::size_t index) const;
  // Waits up to `limit` for the lock of call `index` to be closed by every holder.
  [[nodiscard]] bool lock_closed_within(std::size_t index, std::chrono::milliseconds limit) const;

  // Called from the bus thread.
  int inhibit(void* message);

private:
  void serve(const std::string& bus_address);

  Options options_;
  mutable std::mutex mutex_;
  std::vector<InhibitCall> calls_;
  std::atomic<bool> stop_{false};
  std::atomic<int> ready_{0}; // 1 serving, -1 failed
  std::thread thread_;
};

} // namespace tesk::platform::testing

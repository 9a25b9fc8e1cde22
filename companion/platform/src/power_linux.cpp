// Power requests on Linux: a systemd-logind inhibitor lock, taken over the system D-Bus.
// Implemented: the full request ("sleep:idle" block), the "sleep"-only fallback, the release
// (closing the lock's file descriptor), all over one bus connection that lives as long as the
// requests. No system bus or no logind: the request is refused.
// Not implemented: inhibiting the screen saver or display power-off: the switch keeps the system
// awake, not the screen (its hover text says so), so the display may still turn off.
#include "tesk/platform/power.hpp"

#include "tesk/base/log.hpp"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tesk::platform {
namespace {

constexpr std::uint64_t CALL_TIMEOUT = 1'000'000; // µs: the window's thread waits this long at most
constexpr const char* WHO = "tesk companion";
constexpr const char* WHY = "A sleeping PC has no network, so the console loses the server.";

struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// Asks logind over `bus` for a blocking inhibitor lock on `what`; returns our own descriptor of
// the lock, or -1 with `why_not` filled in.
int take_inhibitor(sd_bus* bus, const char* what, std::string& why_not) {
  // Drop whatever the bus sent us meanwhile (its greeting, say): nothing here listens.
  while (sd_bus_process(bus, nullptr) > 0) {
  }
  sd_bus_error error{}; // SD_BUS_ERROR_NULL
  sd_bus_message* raw_reply = nullptr;
  const int result = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", "Inhibit", &error,
                                        &raw_reply, "ssss", what, WHO, WHY, "block");
  Message reply(raw_reply);
  if (result < 0) {
    why_not = error.message != nullptr ? error.message : "Inhibit call failed";
    sd_bus_error_free(&error);
    return -1;
  }
  int lent = -1; // owned by the reply
  if (sd_bus_message_read(reply.get(), "h", &lent) < 0) {
    why_not = "unexpected Inhibit reply";
    return -1;
  }
  const int own = fcntl(lent, F_DUPFD_CLOEXEC, 3);
  if (own < 0) why_not = "cannot keep the inhibitor descriptor";
  return own;
}

class LogindInhibitor final : public PowerRequests {
public:
  LogindInhibitor() = default;
  LogindInhibitor(const LogindInhibitor&) = delete;
  LogindInhibitor& operator=(const LogindInhibitor&) = delete;
  ~LogindInhibitor() override { drop(); }

  bool request(PowerRequest request) override {
    switch (request) {
    case PowerRequest::Full:
      return hold(Held::SleepAndIdle);
    case PowerRequest::Fallback:
      return hold(Held::Sleep);
    case PowerRequest::Release:
      drop();
      full_refused_ = false;
      return true;
    }
    return false;
  }

private:
  enum class Held { Nothing, Sleep, SleepAndIdle };

  // A lock already held is kept as it is: asking again renews it without a new call. While the
  // fallback is held after logind refused the full lock, the full request is not asked again.
  bool hold(Held wanted) {
    if (held_ == wanted || held_ == Held::SleepAndIdle) return true;
    if (wanted == Held::SleepAndIdle && held_ == Held::Sleep && full_refused_) return false;

    std::string why_not;
    sd_bus* bus = connection(why_not);
    const int fd =
        bus == nullptr
            ? -1
            : take_inhibitor(bus, wanted == Held::SleepAndIdle ? "sleep:idle" : "sleep", why_not);
    if (bus != nullptr && sd_bus_is_open(bus) <= 0)
      bus_.reset(); // broken: the next call reconnects
    if (fd < 0) {
      if (wanted == Held::SleepAndIdle) full_refused_ = true;
      if (why_not != last_refusal_) {
        tesk::log::get("tesk_platform")->debug("keep-awake refused: {}", why_not);
        last_refusal_ = why_not;
      }
      return false;
    }
    drop();
    fd_ = fd;
    held_ = wanted;
    last_refusal_.clear();
    return true;
  }

  // The one system bus connection, opened at the first call and kept while it works.
  sd_bus* connection(std::string& why_not) {
    if (bus_) return bus_.get();
    sd_bus* raw_bus = nullptr;
    if (sd_bus_open_system(&raw_bus) < 0) { // honours DBUS_SYSTEM_BUS_ADDRESS
      why_not = "no system bus";
      return nullptr;
    }
    bus_.reset(raw_bus);
    sd_bus_set_method_call_timeout(raw_bus, CALL_TIMEOUT);
    return raw_bus;
  }

  void drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    held_ = Held::Nothing;
  }

  Bus bus_;
  int fd_ = -1;
  Held held_ = Held::Nothing;
  bool full_refused_ = false;
  std::string last_refusal_;
};

} // namespace

const PowerTexts& power_texts() {
  static constexpr PowerTexts texts{
      .asks = "A sleeping PC has no network, so the console loses the server. This asks the "
              "system's power manager (logind) to keep the PC awake -- it does not keep the "
              "screen on.",
      .refused = "The system's power manager (logind) refused the request - check that "
                 "systemd-logind runs and allows this user to block sleep, and note that closing "
                 "the lid can still force sleep.",
  };
  return texts;
}

std::unique_ptr<PowerRequests> system_power_requests() {
  return std::make_unique<LogindInhibitor>();
}

} // namespace tesk::platform

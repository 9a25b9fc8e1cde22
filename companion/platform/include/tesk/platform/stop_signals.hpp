// Turning SIGINT and SIGTERM into the program's normal close.
#pragma once

#include <functional>
#include <memory>

namespace tesk::platform {

class StopSignals {
public:
  // From now on SIGINT and SIGTERM no longer end the process: each one calls `on_stop` on a
  // thread of this object's own. `on_stop` must be safe to call from that thread.
  explicit StopSignals(std::function<void()> on_stop);
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  // Stops watching and joins the thread; the signals' default action comes back.
  ~StopSignals();

private:
  struct Watcher;
  std::unique_ptr<Watcher> watcher_;
};

} // namespace tesk::platform

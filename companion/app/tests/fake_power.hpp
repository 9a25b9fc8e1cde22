// A power interface that counts requests and answers as told.
#pragma once

#include "tesk/platform/power.hpp"

#include <functional>
#include <memory>

namespace tesk::app::testing {

struct PowerLog {
  bool accept_full = true;
  bool accept_fallback = true;
  int full = 0;
  int fallback = 0;
  int release = 0;
  std::function<void()> on_release = nullptr; // looks at the world at the moment of a release
};

class FakePower final : public platform::PowerRequests {
public:
  explicit FakePower(PowerLog& log) : log_(log) {}

  bool request(platform::PowerRequest request) override {
    switch (request) {
    case platform::PowerRequest::Full:
      ++log_.full;
      return log_.accept_full;
    case platform::PowerRequest::Fallback:
      ++log_.fallback;
      return log_.accept_fallback;
    case platform::PowerRequest::Release:
      ++log_.release;
      if (log_.on_release) log_.on_release();
      return true;
    }
    return false;
  }

private:
  PowerLog& log_;
};

inline std::unique_ptr<platform::PowerRequests> fake_power(PowerLog& log) {
  return std::make_unique<FakePower>(log);
}

} // namespace tesk::app::testing

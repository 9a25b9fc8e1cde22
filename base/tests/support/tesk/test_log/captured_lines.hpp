// A log sink for tests: keeps every line the log facility writes, both as written and as its
// level and message, and lets a test wait for the line it expects.
#pragma once

#include <spdlog/common.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tesk::test_log {

struct CapturedLine {
  spdlog::level::level_enum level;
  std::string message; // the text alone
  std::string written; // the whole line, as the facility's formatter wrote it
};

class CapturedLines final : public spdlog::sinks::base_sink<std::mutex> {
public:
  // The lines as written, in order.
  std::vector<std::string> lines() {
    const std::lock_guard lock(records_mutex_);
    std::vector<std::string> written;
    written.reserve(records_.size());
    for (const auto& record : records_)
      written.push_back(record.written);
    return written;
  }

  std::vector<CapturedLine> records() {
    const std::lock_guard lock(records_mutex_);
    return records_;
  }

  // Waits at most `patience` until `done(records)` holds; whether it did.
  template <class Done> bool wait_until(Done done, std::chrono::milliseconds patience) {
    std::unique_lock lock(records_mutex_);
    return changed_.wait_for(lock, patience, [&] { return done(std::as_const(records_)); });
  }

protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    {
      const std::lock_guard lock(records_mutex_);
      records_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size()),
                          std::string(line.data(), line.size())});
    }
    changed_.notify_all();
  }
  void flush_() override {}

private:
  std::mutex records_mutex_;
  std::condition_variable changed_;
  std::vector<CapturedLine> records_;
};

} // namespace tesk::test_log

// The log line: "<UTC time> <LEVEL> <target>: <message>\n", optionally with ANSI colour.
#pragma once

#include <spdlog/formatter.h>

#include <memory>

namespace tesk::log {

class LineFormatter final : public spdlog::formatter {
public:
  explicit LineFormatter(bool colour) : colour_(colour) {}

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  [[nodiscard]] std::unique_ptr<spdlog::formatter> clone() const override;

private:
  bool colour_;
};

} // namespace tesk::log

// The process-wide log facility: one line per event on standard output, with level
// and target, filtered once from SPDLOG_LEVEL and coloured unless NO_COLOR is set.
#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tesk::log {

// A parsed SPDLOG_LEVEL value: a default level plus per-target levels.
// An empty value enables nothing; see Filter::parse for the fallback rules.
struct Filter {
  spdlog::level::level_enum fallback = spdlog::level::info;
  std::map<std::string, spdlog::level::level_enum, std::less<>> targets;

  // Unset (nullopt) or not valid UTF-8: "info". Empty: nothing. Any invalid directive:
  // the whole value is ignored and "info" applies.
  static Filter parse(std::optional<std::string_view> value);
  [[nodiscard]] spdlog::level::level_enum level_for(std::string_view target) const;
};

struct Options {
  Filter filter;
  bool colour = true;
  // Where whole lines go; standard output when null.
  std::shared_ptr<spdlog::sinks::sink> sink;
};

// Reads SPDLOG_LEVEL and NO_COLOR once.
Options options_from_environment();

// Installs the facility. Loggers already handed out by `get` follow the new options.
void install(Options options);

// The logger of one target (for example "tesk_router"), created on first use.
std::shared_ptr<spdlog::logger> get(std::string_view target);

} // namespace tesk::log

#include "tesk/base/log.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>

namespace tesk::log {

Filter Filter::parse(std::optional<std::string_view> value) {
  Filter filter;
  if (!value) return filter;
  // TODO(logging): full directive parser.
  return filter;
}

spdlog::level::level_enum Filter::level_for(std::string_view target) const {
  if (auto it = targets.find(target); it != targets.end()) return it->second;
  return fallback;
}

Options options_from_environment() {
  Options options;
  const char* level = std::getenv("SPDLOG_LEVEL");
  options.filter = Filter::parse(level ? std::optional<std::string_view>(level) : std::nullopt);
  const char* no_colour = std::getenv("NO_COLOR");
  options.colour = !(no_colour && *no_colour);
  return options;
}

namespace {

struct Facility {
  std::mutex mutex;
  Options options;
  std::shared_ptr<spdlog::sinks::sink> sink;
};

Facility& facility() {
  static Facility instance;
  return instance;
}

void configure(spdlog::logger& logger, const Facility& f) {
  logger.sinks() = {f.sink};
  logger.set_level(f.options.filter.level_for(logger.name()));
}

} // namespace

void install(Options options) {
  auto& f = facility();
  std::lock_guard lock(f.mutex);
  f.options = std::move(options);
  f.sink = f.options.sink ? f.options.sink : std::make_shared<spdlog::sinks::stdout_sink_mt>();
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) { configure(*logger, f); });
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  auto& f = facility();
  std::lock_guard lock(f.mutex);
  if (auto existing = spdlog::get(std::string(target))) return existing;
  if (!f.sink) f.sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>(std::string(target));
  configure(*logger, f);
  spdlog::register_logger(logger);
  return logger;
}

} // namespace tesk::log

// The log facility: its filter read from the environment, one installed sink, a logger per target.
#include "tesk/base/log.hpp"

#include "line_formatter.hpp"
#include "tesk/base/utf8.hpp"

#include <spdlog/sinks/stdout_sinks.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace tesk::log {

namespace {

// Filters log events by target and sends them to one replaceable writer. Filter::parse turns the
// environment value into levels, and get() gives a new logger its level from that filter. The
// loggers made here share one RoutingSink, so install() reaches existing ones by swapping the
// writer behind it and setting their levels again. The facility's mutex guards the filter and the
// logger map; the sink has its own for the writer pointer, so logging does not wait for get().
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Names must match exactly and in lower case; "INFO" is not a level and makes the directive
// invalid.
std::optional<spdlog::level::level_enum> level_named(std::string_view name) {
  using spdlog::level::level_enum;
  static constexpr std::array<std::pair<std::string_view, level_enum>, 9> NAMES = {{
      {"trace", level_enum::trace},
      {"debug", level_enum::debug},
      {"info", level_enum::info},
      {"warn", level_enum::warn},
      {"warning", level_enum::warn},
      {"error", level_enum::err},
      {"err", level_enum::err},
      {"critical", level_enum::critical},
      {"off", level_enum::off},
  }};
  for (const auto& [text, level] : NAMES)
    if (text == name) return level;
  return std::nullopt;
}

// Applies one "level" or "target=level" item; false when it is not a valid directive.
bool apply_directive(Filter& filter, std::string_view item) {
  // Splits at the first equals sign, so "a=b=info" asks for a level named "b=info" and fails.
  const auto equals = item.find('=');
  if (equals == std::string_view::npos) {
    const auto level = level_named(item);
    if (!level) return false;
    filter.fallback = *level;
    return true;
  }
  const auto target = trim(item.substr(0, equals));
  const auto level = level_named(trim(item.substr(equals + 1)));
  if (target.empty() || !level) return false;
  // When a target is named twice, the later directive wins.
  filter.targets.insert_or_assign(std::string(target), *level);
  return true;
}

} // namespace

Filter Filter::parse(std::optional<std::string_view> value) {
  if (!value || !is_valid_utf8(*value)) return Filter{};
  Filter filter;
  // Targets that no directive covers therefore stay off: "tesk_router=debug" enables that target
  // alone.
  filter.fallback = spdlog::level::off; // no directive enables nothing
  std::string_view rest = *value;
  while (true) {
    // Takes one item per round. "warn, tesk_router=debug" sets the fallback to warn, then the
    // target to debug. Empty items, as in "info,,", are skipped. An invalid item returns a fresh
    // Filter, which drops the directives already applied.
    const auto comma = rest.find(',');
    const auto item = trim(rest.substr(0, comma));
    if (!item.empty() && !apply_directive(filter, item)) return Filter{};
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return filter;
}

spdlog::level::level_enum Filter::level_for(std::string_view target) const {
  // The whole name must match; a level for "a" does not apply to "a.b".
  if (auto it = targets.find(target); it != targets.end()) return it->second;
  return fallback;
}

Options options_from_environment() {
  Options options;
  const char* level = std::getenv("SPDLOG_LEVEL");
  options.filter = Filter::parse(level ? std::optional<std::string_view>(level) : std::nullopt);
  const char* no_colour = std::getenv("NO_COLOR");
  // NO_COLOR counts only when it is non-empty and valid UTF-8; its content does not matter.
  options.colour = !(no_colour && *no_colour && is_valid_utf8(no_colour));
  return options;
}

namespace {

// Every logger writes through this one sink, which hands each event to the installed
// writer. Installing a new writer therefore reaches loggers created before it.
class RoutingSink final : public spdlog::sinks::sink {
public:
  void route_to(std::shared_ptr<spdlog::sinks::sink> target) {
    std::lock_guard lock(mutex_);
    target_ = std::move(target);
  }

  void log(const spdlog::details::log_msg& msg) override { current()->log(msg); }
  void flush() override { current()->flush(); }
  // The line format is fixed; loggers cannot change it.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
  // Returns a copy of the pointer so that the lock is released before the writer runs. The copy
  // also keeps a writer alive when route_to replaces it in the middle of a call.
  std::shared_ptr<spdlog::sinks::sink> current() {
    std::lock_guard lock(mutex_);
    return target_;
  }

  std::mutex mutex_;
  std::shared_ptr<spdlog::sinks::sink> target_;
};

struct Facility {
  std::mutex mutex;
  Filter filter;
  std::shared_ptr<RoutingSink> routing = std::make_shared<RoutingSink>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

  // Routes to a default writer from the start, so a logger used before install() has somewhere to
  // write.
  Facility() { routing->route_to(writer_for(Options{})); }

  static std::shared_ptr<spdlog::sinks::sink> writer_for(const Options& options) {
    auto writer = options.sink ? options.sink : std::make_shared<spdlog::sinks::stdout_sink_mt>();
    // Applies to a caller's sink too, replacing the formatter it had.
    writer->set_formatter(std::make_unique<LineFormatter>(options.colour));
    return writer;
  }
};

Facility& facility() {
  static Facility instance;
  return instance;
}

} // namespace

void install(Options options) {
  auto& f = facility();
  std::lock_guard lock(f.mutex);
  // Only the filter is moved out; the sink and colour are still needed by writer_for on the next
  // line.
  f.filter = std::move(options.filter);
  f.routing->route_to(Facility::writer_for(options));
  for (const auto& [target, logger] : f.loggers)
    logger->set_level(f.filter.level_for(target));
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  auto& f = facility();
  std::lock_guard lock(f.mutex);
  if (auto it = f.loggers.find(target); it != f.loggers.end()) return it->second;
  // The level is set before the logger is stored and returned, so no caller sees it unfiltered.
  auto logger = std::make_shared<spdlog::logger>(std::string(target), f.routing);
  logger->set_level(f.filter.level_for(target));
  f.loggers.emplace(std::string(target), logger);
  return logger;
}

} // namespace tesk::log

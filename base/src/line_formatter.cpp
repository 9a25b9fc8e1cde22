// The log's line layout: time, level, target and the message.
#include "line_formatter.hpp"

#include <chrono>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

namespace tesk::log {

namespace {

// Lays out one log event as a line in spdlog's buffer. format() appends time, level, target and
// message in that order, taking the label and colour from style_of. Colour codes are written only
// when colour_ is set, and a RESET follows every coloured part, so the message itself carries no
// colour from here.
constexpr std::string_view DIM = "\x1b[2m";
constexpr std::string_view RESET = "\x1b[0m";

struct LevelStyle {
  std::string_view label; // five columns, right-aligned
  std::string_view colour;
};

// Critical has no label of its own: it falls to the default and is shown as ERROR.
LevelStyle style_of(spdlog::level::level_enum level) {
  switch (level) {
  case spdlog::level::trace:
    return {"TRACE", "\x1b[35m"};
  case spdlog::level::debug:
    return {"DEBUG", "\x1b[34m"};
  case spdlog::level::info:
    return {" INFO", "\x1b[32m"};
  case spdlog::level::warn:
    return {" WARN", "\x1b[33m"};
  default:
    return {"ERROR", "\x1b[31m"};
  }
}

void append(spdlog::memory_buf_t& dest, std::string_view text) {
  dest.append(text.data(), text.data() + text.size());
}

void append_time(spdlog::memory_buf_t& dest, std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto stamp = time_point_cast<microseconds>(time);
  // Splits the stamp into a date and a time of day. Rounding down, not towards zero, keeps the
  // time of day non-negative before 1970: one second before the epoch becomes 1969-12-31 and
  // 23:59:59.
  const auto day = floor<days>(stamp);
  const year_month_day date{day};
  const hh_mm_ss clock_time{stamp - day};
  // A clock value whose year is outside chrono's range has no valid date; the line is still
  // written, with this text in place of the time.
  if (!date.ok()) {
    append(dest, "<unknown time>");
    return;
  }
  fmt::format_to(std::back_inserter(dest), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z",
                 static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                 static_cast<unsigned>(date.day()), clock_time.hours().count(),
                 clock_time.minutes().count(), clock_time.seconds().count(),
                 clock_time.subseconds().count());
}

} // namespace

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  const auto level = style_of(msg.level);
  const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
  const std::string_view message(msg.payload.data(), msg.payload.size());
  if (colour_) append(dest, DIM);
  append_time(dest, msg.time);
  if (colour_) append(dest, RESET);
  append(dest, " ");
  if (colour_) append(dest, level.colour);
  append(dest, level.label);
  if (colour_) append(dest, RESET);
  append(dest, " ");
  if (colour_) append(dest, DIM);
  append(dest, target);
  append(dest, ":");
  if (colour_) append(dest, RESET);
  append(dest, " ");
  append(dest, message);
  // The line end is part of the layout, as a custom formatter has to supply it itself.
  append(dest, "\n");
}

// spdlog clones a formatter to give another sink its own; the colour flag is the only state to
// carry over.
std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
  return std::make_unique<LineFormatter>(colour_);
}

} // namespace tesk::log

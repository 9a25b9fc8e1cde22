// Cleaning outside text: the UTF-8 steps of utf8.cpp, with control characters replaced as well.
#include "tesk/base/remote_text.hpp"

#include "tesk/base/utf8.hpp"

#include <cstddef>

namespace tesk {

bool has_control_character(std::string_view text) noexcept {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_step(text, at);
    if (step.valid && is_control_character(step.code_point)) return true;
    at += step.length;
  }
  return false;
}

std::string clean_remote_text(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_step(text, at);
    const bool kept = step.valid && !is_control_character(step.code_point);
    clean.append(kept ? text.substr(at, step.length) : REPLACEMENT_CHARACTER);
    at += step.length;
  }
  return clean;
}

} // namespace tesk

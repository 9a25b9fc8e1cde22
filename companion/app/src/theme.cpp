#include "tesk/app/theme.hpp"

#include "tesk/base/log.hpp"
#include "tesk/platform/fonts.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

namespace tesk::app {
namespace {

// Latin, Greek and Cyrillic for server names; the dash, the arrows, the dot and U+FFFD
// that the window's own texts use, and which replaces broken text in names.
constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x024F, // Basic Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x03FF, // Greek
    0x0400, 0x04FF, // Cyrillic
    0x2000, 0x206F, // General Punctuation (—)
    0x2190, 0x21FF, // Arrows (→)
    0x2500, 0x25FF, // Box Drawing, Block Elements, Geometric Shapes (●)
    0xFFFD, 0xFFFD, // replacement character
    0,
};

std::optional<std::string> first_existing(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& path : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path.string();
  }
  return std::nullopt;
}

ImFont* add_file_font(const std::string& path, float pixels) {
  ImFontConfig config;
  config.OversampleH = 2;
  return ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), pixels, &config, GLYPH_RANGES);
}

ImFont* add_builtin_font(float pixels) {
  ImFontConfig config;
  config.SizePixels = pixels;
  return ImGui::GetIO().Fonts->AddFontDefault(&config);
}

} // namespace

Theme load_theme(float scale) {
  ImGuiStyle& style = ImGui::GetStyle();
  style.ScaleAllSizes(scale);
  style.Colors[ImGuiCol_Text] = BODY_TEXT;

  Theme theme;
  theme.scale = scale;
  const auto files = platform::system_font_files();
  const auto proportional = first_existing(files.proportional);
  const auto monospace = first_existing(files.monospace);
  if (proportional) {
    theme.body = add_file_font(*proportional, BODY_SIZE * scale);
    theme.heading = add_file_font(*proportional, HEADING_SIZE * scale);
  }
  if (monospace) theme.mono = add_file_font(*monospace, MONO_SIZE * scale);

  if (theme.body == nullptr || theme.heading == nullptr || theme.mono == nullptr) {
    tesk::log::get("tesk_app")->warn("no system font found; using the built-in font");
    if (theme.body == nullptr) theme.body = add_builtin_font(BODY_SIZE * scale);
    if (theme.heading == nullptr) theme.heading = add_builtin_font(HEADING_SIZE * scale);
    if (theme.mono == nullptr) theme.mono = add_builtin_font(MONO_SIZE * scale);
  }
  ImGui::GetIO().FontDefault = theme.body;
  return theme;
}

} // namespace tesk::app

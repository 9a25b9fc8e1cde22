// Font files on Windows: Segoe UI and Consolas from the system's font folder.
#include "tesk/platform/fonts.hpp"

#include <cstdlib>

namespace tesk::platform {

FontFiles system_font_files() {
  const char* windows = std::getenv("WINDIR");
  const std::filesystem::path fonts =
      std::filesystem::path(windows != nullptr ? windows : "C:\\Windows") / "Fonts";
  return {
      .proportional = {fonts / "segoeui.ttf", fonts / "arial.ttf"},
      .monospace = {fonts / "consola.ttf", fonts / "cour.ttf"},
  };
}

} // namespace tesk::platform

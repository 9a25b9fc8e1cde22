// Where the operating system keeps the fonts the window draws with.
#pragma once

#include <filesystem>
#include <vector>

namespace tesk::platform {

// Candidate font files, best first; any of them may be missing on a given system.
struct FontFiles {
  std::vector<std::filesystem::path> proportional;
  std::vector<std::filesystem::path> monospace;
};

FontFiles system_font_files();

} // namespace tesk::platform

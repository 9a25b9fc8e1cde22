// The system's name on POSIX systems: uname, and /etc/os-release where there is one.
#include "tesk/platform/system_name.hpp"

#include "tesk/base/remote_text.hpp"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace tesk::platform {
namespace {

// Gives nullopt only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

} // namespace

std::string system_name() {
  std::string name = "POSIX";
  utsname system{};
  // When uname fails the name stays "POSIX"; otherwise it reads like "Linux 6.1.0 (x86_64)".
  if (uname(&system) == 0)
    name = std::string(system.sysname) + " " + system.release + " (" + system.machine + ")";
  std::optional<std::string> distribution;
  if (const auto text = read_file("/etc/os-release")) {
    // A first file that opens but holds no name ends the search: the second path is tried only
    // when this one cannot be opened.
    distribution = os_release_pretty_name(*text);
  } else if (const auto fallback = read_file("/usr/lib/os-release")) {
    distribution = os_release_pretty_name(*fallback);
  }
  if (distribution) name += ", " + *distribution;
  return clean_remote_text(name);
}

} // namespace tesk::platform

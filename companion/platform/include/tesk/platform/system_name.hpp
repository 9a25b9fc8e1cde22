// The name of the system a program runs on, for the report a player copies.
//
// One implementation per platform, chosen by the build:
//   system_name_windows.cpp  RtlGetVersion's version and build, and the processor's architecture
//   system_name_posix.cpp    uname, and the distribution's name from /etc/os-release
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tesk::platform {

// E.g. "Windows 10.0.22631 (x64)" or "Linux 6.1.0-18-amd64 (x86_64), Debian GNU/Linux 12
// (bookworm)"; texts the system gives are cleaned (clean_remote_text). Never fails: what cannot be
// read is left out, down to "Windows" or the kernel's name alone.
std::string system_name();

// PRETTY_NAME from the text of an os-release file, unquoted; nullopt without one.
std::optional<std::string> os_release_pretty_name(std::string_view os_release);

} // namespace tesk::platform

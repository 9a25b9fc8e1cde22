// Which program holds a UDP port of this PC, where the system can tell: for the one-shot check
// to say who took 19132 or 7551.
//
// One implementation per platform, chosen by the build:
//   port_holder_linux.cpp    the port's sockets in /proc/net/udp and udp6, their inodes found
//                            among /proc/*/fd (only processes this user may look into)
//   port_holder_windows.cpp  GetExtendedUdpTable's owning process, its image's file name
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tesk::platform {

struct PortHolder {
  std::string program; // the program's name as the system gives it (not cleaned)
  std::uint32_t pid = 0;
  bool operator==(const PortHolder&) const = default;
};

// The program that holds UDP `port` on any local address; nullopt when nothing holds it or the
// system does not say which program does. Reads only, never binds.
std::optional<PortHolder> udp_port_holder(std::uint16_t port);

} // namespace tesk::platform

// Linux: the sockets bound to the port, from /proc/net/udp and /proc/net/udp6 (of this process's
// network namespace), and the process whose file descriptors hold one of them.
#include "tesk/platform/port_holder.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::platform {
namespace {

namespace fs = std::filesystem;

// The inodes of the sockets in one /proc/net/udp table whose local port is `port`. Each line:
// "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...", with the local
// address as hex "ADDRESS:PORT".
void socket_inodes(const char* table, std::uint16_t port, std::vector<std::string>& inodes) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line); // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode))
      continue;
    const auto colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    unsigned value = 0;
    const auto* first = local.data() + colon + 1;
    const auto* last = local.data() + local.size();
    if (std::from_chars(first, last, value, 16).ptr != last || value != port) continue;
    if (inode != "0") inodes.push_back(inode);
  }
}

std::string program_name(const fs::path& process) {
  std::ifstream in(process / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

} // namespace

std::optional<PortHolder> udp_port_holder(std::uint16_t port) {
  std::vector<std::string> inodes;
  socket_inodes("/proc/net/udp", port, inodes);
  socket_inodes("/proc/net/udp6", port, inodes);
  if (inodes.empty()) return std::nullopt;

  std::vector<std::string> links;
  for (const auto& inode : inodes)
    links.push_back("socket:[" + inode + "]");
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    std::uint32_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr !=
        name.data() + name.size())
      continue;
    std::error_code fd_ec; // another user's process: its descriptors cannot be read
    for (fs::directory_iterator fd(it->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end;
         fd.increment(fd_ec)) {
      std::error_code link_ec;
      const auto target = fs::read_symlink(fd->path(), link_ec).string();
      if (link_ec) continue;
      for (const auto& link : links) {
        if (target == link) return PortHolder{program_name(it->path()), pid};
      }
    }
  }
  return std::nullopt;
}

} // namespace tesk::platform

// Windows: the owning process of the UDP port from GetExtendedUdpTable (IPv4 and IPv6), and the
// file name of its image. A process this user may not open is named by its id alone.

// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include "tesk/base/wide_text_windows.hpp"
#include "tesk/platform/port_holder.hpp"

#include <string>
#include <vector>

namespace tesk::platform {
namespace {

// The table of one address family, read again while it grows between the two calls.
std::vector<unsigned char> owner_table(ULONG family) {
  std::vector<unsigned char> buffer;
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const auto result = GetExtendedUdpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE,
                                            family, UDP_TABLE_OWNER_PID, 0);
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_INSUFFICIENT_BUFFER) return {};
    buffer.assign(size, 0);
  }
  return {};
}

// The owner of `port` in a table, 0 when none.
template <class Table> DWORD owner_of(ULONG family, std::uint16_t port) {
  const auto buffer = owner_table(family);
  if (buffer.empty()) return 0;
  const auto* table = reinterpret_cast<const Table*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const auto& row = table->table[i];
    if (ntohs(static_cast<u_short>(row.dwLocalPort)) == port) return row.dwOwningPid;
  }
  return 0;
}

std::string image_name(DWORD pid) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  std::wstring path(MAX_PATH * 4, L'\0');
  auto length = static_cast<DWORD>(path.size());
  const bool read = QueryFullProcessImageNameW(process, 0, path.data(), &length) != 0;
  CloseHandle(process);
  if (!read) return {};
  path.resize(length);
  const auto slash = path.find_last_of(L"\\/");
  return wide_to_utf8(slash == std::wstring::npos ? path : path.substr(slash + 1)).value_or("");
}

} // namespace

std::optional<PortHolder> udp_port_holder(std::uint16_t port) {
  DWORD pid = owner_of<MIB_UDPTABLE_OWNER_PID>(AF_INET, port);
  if (pid == 0) pid = owner_of<MIB_UDP6TABLE_OWNER_PID>(AF_INET6, port);
  if (pid == 0) return std::nullopt;
  return PortHolder{image_name(pid), static_cast<std::uint32_t>(pid)};
}

} // namespace tesk::platform

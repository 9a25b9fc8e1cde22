// The system's name on Windows: RtlGetVersion (GetVersionEx reports the version the program's
// manifest names, not the system's), and the processor's architecture.
#include "tesk/platform/system_name.hpp"

#include <windows.h>

#include <fmt/format.h>

namespace tesk::platform {
namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

std::string_view architecture() {
  SYSTEM_INFO info{};
  // The native call reports the machine's own processor even to a 32-bit program under WOW64,
  // where GetSystemInfo would report x86.
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
  case PROCESSOR_ARCHITECTURE_AMD64:
    return "x64";
  case PROCESSOR_ARCHITECTURE_ARM64:
    return "arm64";
  case PROCESSOR_ARCHITECTURE_INTEL:
    return "x86";
  default:
    return "unknown architecture";
  }
}

} // namespace

std::string system_name() {
  OSVERSIONINFOW version{};
  // RtlGetVersion expects the structure's size to be filled in before the call.
  version.dwOSVersionInfoSize = sizeof(version);
  // ntdll is loaded in every Windows process, so its handle is only looked up; this takes no
  // reference, and nothing has to be freed.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto get_version =
      ntdll == nullptr ? nullptr
                       : reinterpret_cast<RtlGetVersionFunction>(
                             reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  // Zero is the NTSTATUS for success. Without a version the architecture is still given, as in
  // "Windows (x64)" instead of "Windows 10.0.22631 (x64)".
  if (get_version == nullptr || get_version(&version) != 0)
    return fmt::format("Windows ({})", architecture());
  return fmt::format("Windows {}.{}.{} ({})", version.dwMajorVersion, version.dwMinorVersion,
                     version.dwBuildNumber, architecture());
}

} // namespace tesk::platform

// Standard streams of a windowed program on Windows.
// Implemented: attaching to the parent's console, reopening the streams that lead nowhere on
// it, a message box for a failure report that would otherwise be lost.
// Not implemented: a console of the program's own (AllocConsole): a double-clicked program
// opens no console window.
#include "tesk/platform/console.hpp"

#include "tesk/base/wide_text_windows.hpp"

#include <windows.h>

#include <cstdio>
#include <string>

namespace tesk::platform {
namespace {

// True when the standard handle is a console, a file or a pipe.
bool leads_somewhere(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool reopen_on_console(std::FILE* stream) {
  return std::freopen("CONOUT$", "w", stream) != nullptr;
}

} // namespace

StandardStreams attach_parent_console() {
  const bool output = leads_somewhere(STD_OUTPUT_HANDLE);
  const bool error = leads_somewhere(STD_ERROR_HANDLE);
  if (output && error) return {.error_visible = true};
  if (AttachConsole(ATTACH_PARENT_PROCESS) == 0) return {.error_visible = error};
  if (!output) reopen_on_console(stdout);
  const bool error_reopened = !error && reopen_on_console(stderr);
  return {.error_visible = error || error_reopened};
}

void show_unseen_report(const StandardStreams& streams, std::string_view title,
                        std::string_view report) {
  if (streams.error_visible) return;
  MessageBoxW(nullptr, utf8_to_wide(report).c_str(), utf8_to_wide(title).c_str(),
              MB_OK | MB_ICONERROR);
}

} // namespace tesk::platform

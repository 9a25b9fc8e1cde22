// Where a windowed program's log lines and failure report go.
//
// One implementation per platform, chosen by the build:
//   console_windows.cpp  a windowed .exe gets no console of its own: it attaches to the console
//                        of the process that started it (AttachConsole(ATTACH_PARENT_PROCESS))
//                        and reopens the standard streams there; a failure report that nobody
//                        would see also goes into a message box
//   console_posix.cpp    nothing to do: the standard streams are the ones the program was given
#pragma once

#include <string_view>

namespace tesk::platform {

// What the standard streams lead to, found out once at start.
struct StandardStreams {
  bool error_visible = true; // standard error reaches a console, a file or a pipe
};

// Connects standard output and standard error to the console of the parent process where they
// lead nowhere yet; streams already redirected to a file or pipe stay as they are. Call it
// first in main, before the log facility is installed.
StandardStreams attach_parent_console();

// For the start-up failure report, after it has been written to standard error: when standard
// error leads nowhere (the program was started by a double-click), shows the report in a
// message box with `title` and returns once the user has closed it. Otherwise does nothing.
void show_unseen_report(const StandardStreams& streams, std::string_view title,
                        std::string_view report);

} // namespace tesk::platform

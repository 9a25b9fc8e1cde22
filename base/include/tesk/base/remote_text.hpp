// Cleaning text that comes from outside (a server's name, an HTTP body) before it reaches the
// state, a log line or a terminal.
#pragma once

#include <string>
#include <string_view>

namespace tesk {

// `text` with every C0 control (U+0000–U+001F), DEL (U+007F) and C1 control (U+0080–U+009F)
// replaced by U+FFFD, and every ill-formed UTF-8 sequence replaced by U+FFFD too, so that the
// result is well-formed UTF-8 that cannot move a terminal's cursor, change its colours or start a
// new log line.
std::string clean_remote_text(std::string_view text);

} // namespace tesk

// An error's whole chain on one line, for the log: the outermost message the window shows and
// every cause below it down to the operating system's reason.
#pragma once

#include "tesk/base/error.hpp"

#include <string>

namespace tesk {

// "probe recv: Connection refused": the messages outermost first, joined by ": ", cleaned of
// control characters (a cause may quote the server's text).
std::string error_chain(const Error& error);

} // namespace tesk

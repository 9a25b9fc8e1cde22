// What a failed send on a connected socket says about the socket itself.
#pragma once

#include <system_error>

namespace tesk::router {

// True when the send failed because the socket's source address is gone (the PC's address
// changed or its network went away): the address is not available, or the network or host
// cannot be reached from it (EADDRNOTAVAIL, ENETUNREACH, EHOSTUNREACH and their Windows
// equivalents). A socket connected before the change stays bound to the old address; only
// a fresh socket gets the new one.
bool source_address_gone(const std::error_code& error);

} // namespace tesk::router

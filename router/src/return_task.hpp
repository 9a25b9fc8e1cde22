// The return path of one session: the server's datagrams back to the console.
#pragma once

#include "relay_shared.hpp"
#include "session_table.hpp"

#include <asio/awaitable.hpp>

#include <memory>

namespace tesk::router {

// Relays every datagram that arrives on `upstream` to `console` through `listener` until
// a receive fails, the reaper ends the task of a reaped session that has gone quiet (or of
// one whose socket was re-opened), or the relay stops; then removes its own entry and logs
// "session closed {}" (not for a re-opened socket: its session lives on). A datagram the
// console-facing socket fails to send is dropped (counted; a warning with the system's
// reason, at most one line per LineLimiter::PERIOD for the session) and the session stays.
// A server datagram longer than DATAGRAM_BUFFER is dropped (counted, logged at debug).
// The caller counts the task in `shared->return_tasks` before starting it, and starts it
// without holding the table's lock.
asio::awaitable<void> carry_replies(udp::endpoint console, std::shared_ptr<udp::socket> upstream,
                                    std::shared_ptr<udp::socket> listener,
                                    std::shared_ptr<RelayShared> shared,
                                    std::shared_ptr<SessionTable> table);

} // namespace tesk::router

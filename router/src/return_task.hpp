// The return path of one session: the server's datagrams back to the console.
#pragma once

#include "relay_shared.hpp"
#include "session_table.hpp"

#include <asio/awaitable.hpp>

#include <memory>

namespace tesk::router {

// Relays every datagram that arrives on `upstream` to `console` through `listener` until
// a receive or a send fails, the reaper ends the task of a reaped session that has gone
// quiet, or the relay stops; then removes its own entry and logs "session closed {}".
// A server datagram longer than DATAGRAM_BUFFER is dropped (counted, logged at debug).
// The caller counts the task in `shared->return_tasks` before starting it, and starts it
// without holding the table's lock.
asio::awaitable<void> carry_replies(udp::endpoint console, std::shared_ptr<udp::socket> upstream,
                                    std::shared_ptr<udp::socket> listener,
                                    std::shared_ptr<RelayShared> shared,
                                    std::shared_ptr<SessionTable> table);

} // namespace tesk::router

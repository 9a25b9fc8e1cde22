// The return path of one session: the server's datagrams back to the console.
#pragma once

#include "session_table.hpp"

#include <asio/awaitable.hpp>

#include <memory>

namespace tesk::router {

// Relays every datagram that arrives on `upstream` to `console` through `listener` until
// a receive or a send fails, the reaper ends the task of a reaped session that has gone
// quiet, or the relay stops; then removes its own entry and logs "session closed {}".
// The caller counts the task in `table->return_tasks` before starting it.
asio::awaitable<void> carry_replies(udp::endpoint console, std::shared_ptr<udp::socket> upstream,
                                    std::shared_ptr<udp::socket> listener,
                                    std::shared_ptr<SessionTable> table);

} // namespace tesk::router

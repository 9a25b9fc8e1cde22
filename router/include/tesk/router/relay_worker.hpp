// The thread that runs the relay's sockets. Waking a sleeping thread costs more than a hop
// through the relay does, so after each piece of work the worker keeps polling for a short
// while before it sleeps: a reply or the console's next datagram that arrives within that
// while is handled at once. An idle relay sleeps and costs nothing.
#pragma once

#include <asio/io_context.hpp>

#include <chrono>

namespace tesk::router {

// How long the relay's worker keeps polling after its last piece of work.
inline constexpr std::chrono::microseconds RELAY_SPIN{50};

// Runs `context` on the calling thread until it is stopped or runs out of work. Meant for a
// context that this one thread runs alone (concurrency hint 1); other threads may still
// post to it.
void run_relay_worker(asio::io_context& context, std::chrono::microseconds spin = RELAY_SPIN);

} // namespace tesk::router

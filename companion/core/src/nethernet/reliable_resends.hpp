// The timer side of reliable delivery: re-sends what is due, when it is due.
#pragma once

#include "nethernet/reliable_delivery.hpp"
#include "tesk/net/due_timer.hpp"

#include <asio/awaitable.hpp>

#include <functional>

namespace tesk::core {

// Sends each re-send of `delivery` through `send` when it is due; wakes early when `wake` is
// woken (after a new Reliable went out). Ends when `open()` turns false or the timer fails. The
// caller awaits it beside the receive it serves (`receive && run_resends`), so the object that
// holds `delivery` and `wake` outlives it.
asio::awaitable<void> run_resends(ReliableDelivery& delivery, net::DueTimer& wake,
                                  std::function<bool()> open,
                                  std::function<void(const ReliableDelivery::Outgoing&)> send);

} // namespace tesk::core

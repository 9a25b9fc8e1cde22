// The timer side of reliable delivery: re-sends what is due, when it is due.
#pragma once

#include "nethernet/reliable_delivery.hpp"
#include "tesk/net/due_timer.hpp"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>

namespace tesk::core {

// Sends each re-send of `delivery` through `send` when it is due; wakes early when `wake` is
// woken (after a new Reliable went out). `owner` keeps `delivery` and `wake` alive. Ends when
// `open()` turns false or the timer fails.
asio::awaitable<void> run_resends(std::shared_ptr<void> owner, ReliableDelivery& delivery,
                                  net::DueTimer& wake, std::function<bool()> open,
                                  std::function<void(const ReliableDelivery::Outgoing&)> send);

} // namespace tesk::core

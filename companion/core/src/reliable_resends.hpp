// The timer side of reliable delivery: re-sends what is due, when it is due.
#pragma once

#include "reliable_delivery.hpp"

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <functional>
#include <memory>

namespace tesk::core {

// Sends each re-send of `delivery` through `send` when it is due; wakes early when `wake` is
// cancelled (after a new Reliable went out). `owner` keeps `delivery` and `wake` alive. Ends when
// `open()` turns false or the timer fails.
asio::awaitable<void> run_resends(std::shared_ptr<void> owner, ReliableDelivery& delivery,
                                  asio::steady_timer& wake, std::function<bool()> open,
                                  std::function<void(const ReliableDelivery::Outgoing&)> send);

} // namespace tesk::core

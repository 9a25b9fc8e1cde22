// One relay per NetherNet join, watched until it has been idle.
#include "nethernet/join_relays.hpp"

#include "tesk/base/log.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace tesk::core {

using asio::ip::udp;

std::string joined_line(const asio::ip::address& console) {
  return fmt::format("console {} joined over NetherNet", console.to_string());
}

JoinRelays::JoinRelays(asio::any_io_executor relay_executor, std::shared_ptr<SharedState> state,
                       JoinRelayTiming timing, JoinRelayLimits limits, JoinRelayHooks hooks)
    : executor_(std::move(relay_executor)), state_(std::move(state)), timing_(timing),
      hooks_(std::move(hooks)), limits_(limits) {
  // Zero stands for the router's own default total.
  if (limits_.session_total == 0) limits_.session_total = router::default_session_total();
}

// Counts and claims a place under one lock. Relays still being opened count too, so two calls at
// once cannot both take the last place. On success the caller must take its entry out of opening_
// again.
std::optional<JoinRelays::OpenFailure> JoinRelays::reserve(const asio::ip::address& console) {
  const auto is_console = [&](const asio::ip::address& one) { return one == console; };
  std::lock_guard lock(mutex_);
  const auto for_console = static_cast<std::size_t>(std::ranges::count_if(
                               relays_, is_console, [](const Open& one) { return one.console; })) +
                           static_cast<std::size_t>(std::ranges::count_if(opening_, is_console));
  const std::size_t open = relays_.size() + opening_.size();
  // The check further down asks for room for a full relay: with a total of 64 and 4 sessions per
  // relay, 60 open sessions let another relay in and 61 do not.
  std::size_t sessions = 0; // a relay still being opened has none yet
  for (const auto& one : relays_)
    sessions += one.relay->session_count();
  std::optional<std::string> capped;
  if (for_console >= limits_.per_console)
    capped = fmt::format("{} join relays open for console {}, the most for one console",
                         for_console, console.to_string());
  else if (open >= limits_.total)
    capped = fmt::format("{} join relays open, the most at once", open);
  else if (sessions + limits_.sessions > limits_.session_total)
    capped = fmt::format("{} join sessions open, the most at once", sessions);
  if (capped) {
    // Only refusals by a limit are counted; a failed bind is not.
    ++refusals_;
    return OpenFailure{.capped = true, .error = Error(*capped)};
  }
  opening_.push_back(console);
  return std::nullopt;
}

// Claims a place, binds without the lock, then turns the claim into an open relay with its two
// tasks. The object must be owned by a shared_ptr, because the watch task keeps it alive through
// shared_from_this.
std::expected<std::uint16_t, JoinRelays::OpenFailure>
JoinRelays::open(const udp::endpoint& console, const udp::endpoint& upstream) {
  // Unmapped, so that a console seen through a dual-stack socket as an IPv4-mapped address counts
  // as the same console and matches only_from.
  const auto address = net::unmapped(console.address());
  if (auto refused = reserve(address)) return std::unexpected(std::move(*refused));
  // Outside the lock: binding reads this machine's interfaces, and the relay's thread takes the
  // lock for the console count. The console-facing socket speaks the console's family; each
  // session's upstream socket the server's. Only the console may open sessions, from a few source
  // ports.
  const udp::endpoint listen(console.address().is_v6()
                                 ? udp::endpoint(asio::ip::address_v6::any(), 0)
                                 : udp::endpoint(asio::ip::address_v4::any(), 0));
  auto bound = router::Router::bind(
      executor_, listen, upstream, {.periods = timing_.relay, .hooks = hooks_.relay},
      {.per_address = limits_.sessions, .total = limits_.sessions, .only_from = address});
  std::unique_lock lock(mutex_);
  // The claim goes whether or not the bind worked. Just one entry is erased, so another open under
  // way for the same console keeps its own, and the relay is listed under the same lock, so no
  // count misses it in between.
  opening_.erase(std::ranges::find(opening_, address)); // reserve() put it there
  if (!bound) return std::unexpected(OpenFailure{.capped = false, .error = bound.error().error});
  std::shared_ptr<router::Router> relay = std::move(*bound);
  relays_.push_back({relay, address});
  lock.unlock();
  // The socket was bound to port 0, so the system chose the port and it must be read back here.
  const auto port = relay->local_endpoint().port();
  net::spawn(executor_, router::Router::run(relay), "join relay");
  net::spawn(executor_, watch(shared_from_this(), relay, console, upstream), "join relay watch");
  return port;
}

// Looks at the relay's counters once per check period and ends it when it is unused or idle. The
// parameters are taken by value because they must outlive the call that spawned the coroutine; the
// two shared pointers keep both objects alive while it waits.
asio::awaitable<void> JoinRelays::watch(std::shared_ptr<JoinRelays> self,
                                        std::shared_ptr<router::Router> relay,
                                        udp::endpoint console, udp::endpoint upstream) {
  const auto log = tesk::log::get("tesk_core");
  const auto now = [] { return Clock::now(); };
  const auto started = now();
  // Starts at the opening, so a relay without any traffic also has an idle time to measure.
  auto last_change = started;
  router::RelayCounts last{};
  bool joined = false;
  bool late = false;
  net::FixedSchedule schedule(self->executor_, self->timing_.check_period);
  while (!relay->stopping()) {
    if (!co_await schedule.next()) co_return;
    const auto counts = relay->counts();
    const auto at = now();
    // Traffic in either direction counts as life; the time noted is that of the check, so it can
    // lag the datagram by up to one period.
    if (counts.forwarded != last.forwarded || counts.returned != last.returned) {
      last = counts;
      last_change = at;
    }
    // Datagrams from the console alone prove nothing; the join counts once the server has sent
    // something back. The flag keeps the line and the hook to one time per relay.
    if (!joined && counts.returned > 0) {
      joined = true;
      self->state_->update([&](ServiceState& s) { s.push_log(joined_line(console.address())); });
      if (self->hooks_.on_joined) self->hooks_.on_joined(console.address());
    }
    // Its console never used it: an offer made to open relays, or a join given up.
    if (counts.forwarded == 0 && at - started >= self->timing_.join_deadline) break;
    // Reached only when the console did send something, as the unused case has left the loop
    // above. With 12 datagrams sent and none back at the deadline, the line is logged once and the
    // relay stays open, so a late answer can still count as a join.
    if (!joined && !late && at - started >= self->timing_.join_deadline) {
      late = true;
      self->state_->update([&](ServiceState& s) {
        s.push_log(fmt::format(
            "console {} did not join over NetherNet: nothing came back from the server at {} "
            "({} datagrams sent)",
            console.address().to_string(), net::to_string(upstream), counts.forwarded));
      });
    }
    if (at - last_change >= self->timing_.relay.idle_timeout) break;
  }
  // The relay keeps its place in the limits until it has stopped. The lock is taken only after
  // this wait, so it is never held while the coroutine is suspended.
  co_await router::Router::stop(relay);
  const auto counts = relay->counts();
  log->info("NetherNet relay for console {} closed: {} datagrams to the server, {} back",
            net::to_string(console), counts.forwarded, counts.returned);
  std::lock_guard lock(self->mutex_);
  std::erase_if(self->relays_, [&](const Open& one) { return one.relay == relay; });
}

// Asks each relay afresh, so the sum is a snapshot that can change as soon as it is returned.
std::size_t JoinRelays::session_count() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& one : relays_)
    count += one.relay->session_count();
  return count;
}

std::uint64_t JoinRelays::refusals() const {
  std::lock_guard lock(mutex_);
  return refusals_;
}

// Relays still being opened are left out, so this can be lower than the number reserve() holds
// against the total.
std::size_t JoinRelays::relay_count() const {
  std::lock_guard lock(mutex_);
  return relays_.size();
}

} // namespace tesk::core

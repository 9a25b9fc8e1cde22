// The lookups of the server's name after start-up, and what their answers move.
#include "server/server_name_follower.hpp"

#include "shared/plain_words.hpp"
#include "tesk/base/log.hpp"
#include "tesk/base/remote_text.hpp"
#include "tesk/net/coroutine.hpp"

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tesk::core {

using asio::ip::udp;

// Looks the server's name up in the background and applies the answer. after_probe asks the
// schedule and spawns look_up, which awaits the lookup function and hands its result to take; take
// then leaves the shared endpoint alone, moves it, or reports a failure. The flags looking_ and
// failure_said_ carry state from one round to the next without a lock, so probes and lookups must
// not run in parallel.
asio::awaitable<Result<std::vector<udp::endpoint>>> system_lookup(ServerName name) {
  udp::resolver resolver(co_await asio::this_coro::executor);
  const auto [error, results] = co_await resolver.async_resolve(
      name.host, name.port, udp::resolver::numeric_service, net::as_result);
  if (error) co_return fail(error, error.message());
  std::vector<udp::endpoint> found;
  for (const auto& entry : results)
    found.push_back(entry.endpoint());
  co_return found;
}

std::string moved_line(const ServerName& name, const asio::ip::address& from,
                       const asio::ip::address& to) {
  return fmt::format("server {} moved from {} to {}", clean_remote_text(name.host),
                     from.to_string(), to.to_string());
}

ServerNameFollower::ServerNameFollower(asio::any_io_executor executor, ServerName name,
                                       std::shared_ptr<ServerEndpoint> server,
                                       std::shared_ptr<SharedState> state, LookupTiming timing,
                                       ServerLookup lookup, Clock::time_point started)
    : executor_(std::move(executor)), name_(std::move(name)), server_(std::move(server)),
      state_(std::move(state)), lookup_(lookup ? std::move(lookup) : ServerLookup(system_lookup)),
      schedule_(timing, started) {}

void ServerNameFollower::after_probe(bool answered, Clock::time_point now) {
  // The schedule counts a lookup that overlaps one still running as made: it is not queued.
  if (!schedule_.after_probe(answered, now) || looking_) return;
  // Set before the spawn, so a probe that ends before the coroutine first runs cannot start a
  // second lookup.
  looking_ = true;
  // The shared pointer in the coroutine's frame keeps the follower alive until the lookup ends;
  // shared_from_this requires that a shared_ptr already owns it.
  net::spawn(executor_, look_up(shared_from_this()), "server name lookup");
}

asio::awaitable<void> ServerNameFollower::look_up(std::shared_ptr<ServerNameFollower> self) {
  tesk::log::get("tesk_core")->debug("looking up {} again", clean_remote_text(self->name_.host));
  const auto found = co_await self->lookup_(self->name_);
  if (!found) tesk::log::get("tesk_core")->debug("lookup failed: {}", found.error().text());
  self->take(found);
  self->looking_ = false;
}

void ServerNameFollower::take(const Result<std::vector<udp::endpoint>>& found) {
  if (!found) {
    say_failure(clean_remote_text(found.error().text()), false);
    return;
  }
  const auto usable = usable_endpoints(*found);
  if (usable.empty()) {
    say_failure("no usable address", true);
    return;
  }
  // Any usable answer, even one that changes nothing, lets the next failure be reported again.
  failure_said_ = false;
  const auto current = server_->current();
  // A name with several addresses keeps the one in use while it is still among them.
  if (std::ranges::find(usable, current) != usable.end()) return;
  // With A in use, an answer of B, A stays at A, while B, C moves to B. Only a real change goes on
  // to the Activity line.
  if (!server_->move_to(usable.front())) return;
  const auto line = moved_line(name_, current.address(), usable.front().address());
  state_->update([&](ServiceState& s) { s.push_log(line); });
}

void ServerNameFollower::say_failure(const std::string& reason, bool usable_only) {
  // The exchange sets the flag and returns its old value, so of three failures in a row only the
  // first is logged, even if their reasons differ.
  if (std::exchange(failure_said_, true)) return;
  // Built ahead of the update, so the endpoint's mutex is not taken inside the state's callback.
  const auto line =
      fmt::format("could not look up {} again: {}; still using {}", clean_remote_text(name_.host),
                  reason, server_->current().address().to_string());
  // Beside it, the player's words for a name the resolver does not know (not for one that gives
  // only unusable addresses).
  std::optional<std::string> words;
  if (!usable_only) words = lookup_failure_words(clean_remote_text(name_.host));
  state_->update([&](ServiceState& s) {
    s.push_log(line);
    if (words) s.push_log(std::move(*words));
  });
}

} // namespace tesk::core

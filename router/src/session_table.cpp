// The session table's operations, each under the table's one lock.
#include "session_table.hpp"

#include "tesk/net/address.hpp"
#include "tesk/net/forwarding_loop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace tesk::router {

using net::is_local_sender;
using net::is_this_host;
using net::to_string;
using net::unmapped;

namespace {

// Folds one value into the running hash. The seed takes part in its own update through the shifts,
// so order counts: 1 then 2 gives another result than 2 then 1. From a seed of 0 the shifts add
// nothing and the result is the value plus the constant.
void mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void mix_address(std::size_t& seed, const asio::ip::address& address) {
  if (address.is_v4()) {
    mix(seed, address.to_v4().to_uint());
  } else {
    const auto v6 = address.to_v6();
    // The scope is mixed in after the 16 bytes because Asio's equality compares it too: the same
    // link-local address on two interfaces makes two keys, and should not always share a hash.
    for (const auto byte : v6.to_bytes())
      mix(seed, byte);
    mix(seed, v6.scope_id());
  }
}

} // namespace

std::size_t EndpointHash::operator()(const udp::endpoint& endpoint) const noexcept {
  std::size_t seed = std::hash<unsigned short>{}(endpoint.port());
  mix_address(seed, endpoint.address());
  return seed;
}

std::size_t AddressHash::operator()(const asio::ip::address& address) const noexcept {
  std::size_t seed = 0;
  mix_address(seed, address);
  return seed;
}

SessionTable::SessionTable(asio::any_io_executor executor, udp::endpoint upstream,
                           SessionLimits limits)
    : executor_(std::move(executor)), limits_(limits), upstream_(std::move(upstream)) {}

Result<Admission> SessionTable::admit(const udp::endpoint& sender, Clock::time_point now,
                                      const std::atomic<bool>& stopping) {
  using Kind = Admission::Kind;
  Admission admission;
  const std::lock_guard lock(mutex_);
  // The lookup comes before every refusal, so a console with a session keeps relaying while the
  // relay stops or after the subnets change. The checks below apply to new sessions only.
  if (const auto entry = sessions_.find(sender); entry != sessions_.end()) {
    entry->second.last_active = now;
    admission.socket = entry->second.socket;
    return admission;
  }
  // A relaxed load is enough because the mutex gives the order. If the flag is set before
  // sockets_to_cancel is called, an admit that locks later sees it, and one that locked earlier
  // has its session in that list already.
  if (stopping.load(std::memory_order_relaxed)) {
    admission.kind = Kind::stopping;
    return admission;
  }
  if (!is_local_sender(sender.address(), own_subnets_)) {
    admission.kind = Kind::foreign;
    return admission;
  }
  // Only the sender's side is unmapped here, so only_from must already be in the form unmapped
  // returns.
  if (limits_.only_from && unmapped(sender.address()) != *limits_.only_from) {
    admission.kind = Kind::not_admitted;
    return admission;
  }
  if (sender_is_own_upstream(sender)) {
    admission.kind = Kind::own_upstream;
    return admission;
  }

  const auto console = unmapped(sender.address());
  const auto from_console = per_address_.find(console);
  const bool address_full =
      from_console != per_address_.end() && from_console->second >= limits_.per_address;
  // Reaped sessions count until they are ended or cleaned up. A full address takes precedence over
  // a full table, since only ending a session of that same address lowers its count. With
  // per_address at 4 and four sockets counted, ending one leaves 3 and the new session makes 4
  // again. When only the total is reached, a reaped session of any address will do.
  if (address_full || counted_.size() >= limits_.total) {
    admission.to_end = end_quietest_reaped(address_full ? &console : nullptr);
    if (!admission.to_end) {
      admission.kind = Kind::capped;
      admission.per_address = address_full;
      admission.limit = address_full ? limits_.per_address : limits_.total;
      admission.refusals_to_log = refusal_line_.occur(now).value_or(0);
      return admission;
    }
  }

  // Opening comes before count and the insertion, so a failure leaves no trace of the new session
  // in the maps. A session ended just above is then not handed back, but its record is marked
  // ending and quiet_reaped still lists it.
  auto opened = open_socket();
  if (!opened) return std::unexpected(std::move(opened.error()));
  count(opened->get(), console);
  sessions_.insert_or_assign(
      sender, Session{.socket = *opened, .last_active = now, .upstream_failures = {}});
  admission.kind = Kind::opened;
  admission.socket = std::move(*opened);
  return admission;
}

// Bind and connect finish without blocking and take no lock of the table's.
Result<std::shared_ptr<udp::socket>> SessionTable::open_socket() const {
  auto upstream = std::make_shared<udp::socket>(executor_);
  std::error_code error;
  upstream->open(upstream_.protocol(), error);
  // Port 0 lets the system pick a free port, which count reads back for the loop guard. Each step
  // runs only if the one before succeeded, so `error` keeps the first failure.
  if (!error) upstream->bind(udp::endpoint(upstream_.protocol(), 0), error);
  if (!error) upstream->non_blocking(true, error);
  if (error) return fail(error, "bind upstream socket");

  // Connecting a UDP socket sends nothing. It fixes the peer, so datagrams from elsewhere are not
  // delivered, and settles the local source address, whose later loss is what reopen deals with.
  upstream->connect(upstream_, error);
  if (error) {
    // The close gets its own error variable so that it can't overwrite the connect error reported
    // below.
    std::error_code ignored;
    upstream->close(ignored);
    return fail(error, fmt::format("connecting upstream {}", to_string(upstream_)));
  }
  return upstream;
}

// Updates the three counting maps together; uncount is its mirror. The port is stored because
// uncount may run when the socket can no longer be asked. own_ports_ holds counts, so one socket
// leaving does not remove a port number another still has. If the port can't be read, it is
// counted as 0, and the books still balance.
void SessionTable::count(const udp::socket* socket, const asio::ip::address& console) {
  std::error_code ignored;
  const auto port = socket->local_endpoint(ignored).port();
  counted_.insert_or_assign(socket, Counted{console, port});
  ++per_address_[console];
  ++own_ports_[port];
}

Result<Reopened> SessionTable::reopen(const udp::endpoint& console, const udp::socket* broken) {
  Reopened reopened;
  const std::lock_guard lock(mutex_);
  const auto entry = sessions_.find(console);
  if (entry == sessions_.end()) return reopened;
  // Several loops can fail on the same socket. The first to lock replaces it; the others find a
  // different pointer here and take the replacement instead of opening one each.
  if (entry->second.socket.get() != broken) {
    reopened.socket = entry->second.socket;
    return reopened;
  }
  // Nothing has changed yet, so if this fails the session keeps its old socket and a later call
  // can try again.
  auto opened = open_socket();
  if (!opened) return std::unexpected(std::move(opened.error()));
  // `old` refers to the pointer inside the session, so the record and uncount must use it before
  // the assignment below replaces it and drops the table's reference. The limits are not checked:
  // one socket leaves the count and one enters it.
  auto& old = entry->second.socket;
  reaped_.insert_or_assign(old.get(), Reaped{.console = console,
                                             .socket = old,
                                             .last_active = entry->second.last_active,
                                             .ending = true,
                                             .replaced = true});
  uncount(old.get());
  count(opened->get(), unmapped(console.address()));
  old = *opened;
  reopened.socket = std::move(*opened);
  reopened.opened = true;
  return reopened;
}

std::optional<std::size_t> SessionTable::upstream_failure_line(const udp::endpoint& console,
                                                               Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  const auto entry = sessions_.find(console);
  if (entry == sessions_.end()) return sessionless_failures_.occur(now);
  return entry->second.upstream_failures.occur(now);
}

// The last guard against a forwarding loop: a datagram that one of the relay's own
// upstream sockets sent back to the listen port. The system call runs only for a sender
// whose port is one of those sockets' ports.
bool SessionTable::sender_is_own_upstream(const udp::endpoint& sender) const {
  if (!own_ports_.contains(sender.port())) return false;
  return is_this_host(sender.address());
}

std::shared_ptr<udp::socket> SessionTable::end_quietest_reaped(const asio::ip::address* console) {
  auto quietest = reaped_.end();
  for (auto record = reaped_.begin(); record != reaped_.end(); ++record) {
    // A session already ending was uncounted when it was marked, so choosing it again would free
    // no room.
    if (record->second.ending) continue;
    if (console != nullptr && unmapped(record->second.console.address()) != *console) continue;
    if (quietest == reaped_.end() || record->second.last_active < quietest->second.last_active)
      quietest = record;
  }
  if (quietest == reaped_.end()) return nullptr;
  auto socket = quietest->second.socket.lock();
  // The record stays, marked, so quiet_reaped repeats the cancel until the task has cleaned up.
  quietest->second.ending = true;
  uncount(quietest->first);
  if (!socket) reaped_.erase(quietest); // its task has ended already
  return socket;
}

// Can be called twice for one socket: ending a session uncounts it and remove_own does so again,
// but the second call finds no entry and returns. The pointer serves only as a key and is never
// dereferenced. Counts that reach 0 are erased, because sender_is_own_upstream takes a port's mere
// presence as a match.
void SessionTable::uncount(const udp::socket* socket) {
  const auto counted = counted_.find(socket);
  if (counted == counted_.end()) return;
  if (const auto entry = per_address_.find(counted->second.console);
      entry != per_address_.end() && --entry->second == 0)
    per_address_.erase(entry);
  if (const auto entry = own_ports_.find(counted->second.port);
      entry != own_ports_.end() && --entry->second == 0)
    own_ports_.erase(entry);
  counted_.erase(counted);
}

std::vector<udp::endpoint> SessionTable::retire_idle(Clock::time_point now,
                                                     Clock::duration idle_timeout) {
  std::vector<udp::endpoint> retired;
  const std::lock_guard lock(mutex_);
  for (auto entry = sessions_.begin(); entry != sessions_.end();) {
    // The limit is inclusive: with a timeout of 60 s, a session last active at 10 s is retired at
    // 70 s.
    if (now - entry->second.last_active < idle_timeout) {
      ++entry;
      continue;
    }
    retired.push_back(entry->first);
    // The record keeps only a weak pointer, so from here the return task's hold decides how long
    // the socket lives. Its clock restarts at `now`: retired at 70 s, it becomes quiet at 130 s
    // unless a reply refreshes it. It is not uncounted and still fills a place under the limits.
    reaped_.insert_or_assign(entry->second.socket.get(),
                             Reaped{entry->first, entry->second.socket, now});
    entry = sessions_.erase(entry);
  }
  return retired;
}

std::vector<std::shared_ptr<udp::socket>> SessionTable::quiet_reaped(Clock::time_point now,
                                                                     Clock::duration idle_timeout) {
  std::vector<std::shared_ptr<udp::socket>> quiet;
  const std::lock_guard lock(mutex_);
  for (auto record = reaped_.begin(); record != reaped_.end();) {
    // An ending record skips the time test, so it is listed however recently it relayed something.
    if (!record->second.ending && now - record->second.last_active < idle_timeout) {
      ++record;
    } else if (auto alive = record->second.socket.lock()) {
      quiet.push_back(std::move(alive));
      ++record;
    } else {
      record = reaped_.erase(record);
    }
  }
  return quiet;
}

std::vector<std::shared_ptr<udp::socket>> SessionTable::sockets_to_cancel() {
  std::vector<std::shared_ptr<udp::socket>> sockets;
  const std::lock_guard lock(mutex_);
  for (const auto& [console, session] : sessions_)
    sockets.push_back(session.socket);
  for (const auto& [key, record] : reaped_) {
    if (auto socket = record.socket.lock()) sockets.push_back(std::move(socket));
  }
  return sockets;
}

void SessionTable::touch_after_reply(const udp::endpoint& console, const udp::socket* own,
                                     Clock::time_point time) {
  const std::lock_guard lock(mutex_);
  const auto entry = sessions_.find(console);
  if (entry != sessions_.end()) {
    entry->second.last_active = time;
    // Past this point the task serves a session that is no longer current. If its console has
    // since opened a new one, a late reply refreshes both: the new session above, and the task's
    // own record below.
    if (entry->second.socket.get() == own) return;
  }
  if (const auto record = reaped_.find(own); record != reaped_.end()) {
    record->second.last_active = time;
  }
}

bool SessionTable::remove_own(const udp::endpoint& console, const udp::socket* own) {
  // Locals are destroyed in reverse order, so this must be declared before the lock guard for the
  // socket to be released after unlocking.
  std::shared_ptr<udp::socket> released; // dropped after the lock
  const std::lock_guard lock(mutex_);
  if (const auto entry = sessions_.find(console);
      entry != sessions_.end() && entry->second.socket.get() == own) {
    released = std::move(entry->second.socket);
    sessions_.erase(entry);
  }
  bool replaced = false;
  if (const auto record = reaped_.find(own); record != reaped_.end()) {
    replaced = record->second.replaced;
    reaped_.erase(record);
  }
  uncount(own);
  return !replaced;
}

std::vector<std::shared_ptr<udp::socket>>
SessionTable::set_upstream(const udp::endpoint& upstream) {
  std::vector<std::shared_ptr<udp::socket>> ended;
  const std::lock_guard lock(mutex_);
  upstream_ = upstream;
  for (auto& [console, session] : sessions_) {
    // The record must be made before the move below empties session.socket. The emptied entries
    // are never seen by others, as sessions_ is cleared under the same lock.
    reaped_.insert_or_assign(session.socket.get(),
                             Reaped{console, session.socket, session.last_active, true});
    ended.push_back(std::move(session.socket));
  }
  sessions_.clear();
  // Covers the records just added and the older ones. Live sockets are in `ended` already, hence
  // the search for duplicates: three live sessions and two reaped ones with living sockets give
  // five sockets.
  for (auto& [key, record] : reaped_) {
    record.ending = true;
    uncount(key);
    if (auto socket = record.socket.lock();
        socket && std::ranges::find(ended, socket) == ended.end())
      ended.push_back(std::move(socket));
  }
  return ended;
}

udp::endpoint SessionTable::upstream() {
  const std::lock_guard lock(mutex_);
  return upstream_;
}

void SessionTable::set_own_subnets(std::vector<net::Subnet> subnets) {
  const std::lock_guard lock(mutex_);
  // The swap leaves the old list in the parameter, which outlives the lock guard, so its memory is
  // freed after unlocking.
  own_subnets_.swap(subnets);
}

std::size_t SessionTable::size() {
  const std::lock_guard lock(mutex_);
  return sessions_.size();
}

} // namespace tesk::router

// The relay's session table: which console has which upstream socket, which sessions the
// reaper removed while their return tasks still wait, and the rules for opening one. It
// owns its lock; every lock of the table is taken in session_table.cpp, and no method
// starts a task, sends, receives or calls anything else that locks while holding it.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/net/local_network.hpp"
#include "tesk/router/line_limiter.hpp"
#include "tesk/router/relay_types.hpp"

#include <asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tesk::router {

struct EndpointHash {
  std::size_t operator()(const udp::endpoint& endpoint) const noexcept;
};

struct AddressHash {
  std::size_t operator()(const asio::ip::address& address) const noexcept;
};

// What the table says about a datagram from a sender.
struct Admission {
  enum class Kind {
    existing,     // the sender's session: send through `socket`
    opened,       // a new session: start its return task on `socket`, then send
    foreign,      // the sender is not on the local network
    own_upstream, // the sender is one of this relay's own upstream sockets
    not_admitted, // the relay admits one address only, and the sender has another
    capped,       // no room for another session (see SessionLimits)
    stopping,     // the relay is stopping
  };
  Kind kind = Kind::existing;
  std::shared_ptr<udp::socket> socket;
  // For `capped`: sessions refused since the last line about it, this one included, when a
  // line is due now (at most one every REFUSAL_LINE_PERIOD); 0 otherwise.
  std::size_t refusals_to_log = 0;
  bool per_address = false; // for `capped`: the sender's address is at its own limit
  std::size_t limit = 0;    // for `capped`: the limit reached
  // A reaped session ended to make room for this one: cancel it, after the lock.
  std::shared_ptr<udp::socket> to_end;
};

// What SessionTable::reopen did.
struct Reopened {
  // The session's socket now: the fresh one, or one another loop opened already; null when
  // the session is gone.
  std::shared_ptr<udp::socket> socket;
  bool opened = false; // `socket` is new: start its return task on it
};

class SessionTable {
public:
  static constexpr auto REFUSAL_LINE_PERIOD = LineLimiter::PERIOD;

  // Sessions connect upstream sockets to `upstream` on `executor`. `limits.total` must not
  // be 0.
  SessionTable(asio::any_io_executor executor, udp::endpoint upstream, SessionLimits limits);

  // Looks up the session of `sender`, refreshing it at `now`, or opens one: when the relay is
  // not stopping (`stopping` read under the lock), the sender is on the local network, is not
  // one of this relay's own upstream sockets and both limits leave room. To make room, a
  // reaped session that has gone quiet longest (of the sender's address when that is at its
  // limit) is ended first. Error: the socket could not be made ("bind upstream socket",
  // "connecting upstream {}").
  Result<Admission> admit(const udp::endpoint& sender, Clock::time_point now,
                          const std::atomic<bool>& stopping);

  // Removes sessions idle for at least `idle_timeout` at `now` and keeps them as reaped
  // while their return tasks wait; returns their console addresses.
  std::vector<udp::endpoint> retire_idle(Clock::time_point now, Clock::duration idle_timeout);

  // Gives the session of `console`, whose socket `broken` can no longer send (its source
  // address is gone), a fresh socket connected to the server. The broken socket's task is
  // ended like a reaped session's (quiet_reaped, sockets_to_cancel) and its clean-up logs
  // nothing. When the session has another socket already, that one is given back; when the
  // session is gone, nothing. Error: as admit's.
  Result<Reopened> reopen(const udp::endpoint& console, const udp::socket* broken);

  // Counts one failed send to the server for `console`'s session (or, when it has none, for
  // all such senders together) at `now`: when a line is due, how many failures it covers.
  std::optional<std::size_t> upstream_failure_line(const udp::endpoint& console,
                                                   Clock::time_point now);

  // The sockets of reaped sessions that have relayed nothing for `idle_timeout`, and of those
  // ended to make room or re-opened, to cancel.
  // Kept until the task's own clean-up, so a cancel that raced with the task's next wait is
  // repeated on the next pass.
  std::vector<std::shared_ptr<udp::socket>> quiet_reaped(Clock::time_point now,
                                                         Clock::duration idle_timeout);

  // Every upstream socket with a return task, live and reaped, to cancel when the relay
  // stops.
  std::vector<std::shared_ptr<udp::socket>> sockets_to_cancel();

  // After the return task of `own` relayed a server datagram, received at `time`, to
  // `console`: refreshes the console's entry, and the task's own record if its session
  // was reaped.
  void touch_after_reply(const udp::endpoint& console, const udp::socket* own,
                         Clock::time_point time);

  // The return task's clean-up: removes the console's entry only if it is the task's own
  // session (a newer session of the same console stays), and any record of it as reaped;
  // its socket no longer counts against the limits. False when the task's socket was
  // replaced by reopen (its session lives on).
  bool remove_own(const udp::endpoint& console, const udp::socket* own);

  // New sessions connect to `upstream` from now on; every session, live or reaped, ends (as one
  // ended to make room does): the live ones leave the table at once, so their consoles' next
  // datagrams open new sessions, and no longer count against the limits. Returns their sockets
  // to cancel.
  std::vector<std::shared_ptr<udp::socket>> set_upstream(const udp::endpoint& upstream);

  // Where new sessions connect.
  udp::endpoint upstream();

  // This PC's networks, for the sender filter.
  void set_own_subnets(std::vector<net::Subnet> subnets);

  // Live sessions (reaped ones not included).
  std::size_t size();

private:
  struct Session {
    std::shared_ptr<udp::socket> socket;
    Clock::time_point last_active; // of its last datagram in either direction
    LineLimiter upstream_failures; // the lines about failed sends to the server
  };
  // A session the reaper removed while its return task still waits on the socket.
  struct Reaped {
    udp::endpoint console;
    std::weak_ptr<udp::socket> socket;
    Clock::time_point last_active;
    bool ending = false;   // ended to make room: cancelled on every pass until its task ends
    bool replaced = false; // re-opened: the session lives on with another socket
  };
  // Every socket that counts against the limits: from its opening to its task's clean-up,
  // unless it was ended early to make room (its record stays in reaped_, marked ending).
  struct Counted {
    asio::ip::address console;
    unsigned short port = 0; // the socket's own local port
  };

  Result<std::shared_ptr<udp::socket>> open_socket() const;
  void count(const udp::socket* socket, const asio::ip::address& console);
  bool sender_is_own_upstream(const udp::endpoint& sender) const;
  // Ends the reaped session quiet longest, of `console` when given, and returns its socket;
  // null when there is none.
  std::shared_ptr<udp::socket> end_quietest_reaped(const asio::ip::address* console);
  void uncount(const udp::socket* socket);

  const asio::any_io_executor executor_;
  const SessionLimits limits_;

  std::mutex mutex_; // guards everything below
  udp::endpoint upstream_;
  std::unordered_map<udp::endpoint, Session, EndpointHash> sessions_;
  std::unordered_map<const udp::socket*, Reaped> reaped_;
  std::unordered_map<const udp::socket*, Counted> counted_;
  std::unordered_map<asio::ip::address, std::size_t, AddressHash> per_address_;
  std::unordered_map<unsigned short, std::size_t> own_ports_;
  std::vector<net::Subnet> own_subnets_;
  LineLimiter refusal_line_;
  LineLimiter sessionless_failures_; // failed sends of senders without a session
};

} // namespace tesk::router

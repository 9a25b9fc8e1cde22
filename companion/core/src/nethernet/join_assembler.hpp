// A console's connection offer gathered from its LAN signals: the CONNECTREQUEST and the
// CANDIDATEADDs that come before or after it (werift sends its candidates first, the game after),
// complete at once when the offer carries candidates of its own, else once the console has been
// quiet for a short while. Pure: the caller brings the clock.
#pragma once

#include "shared/bounded_table.hpp"
#include "tesk/core/timings.hpp"
#include "tesk/proto/signal.hpp"

#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tesk::core {

struct ConsoleOffer {
  std::uint64_t console_id = 0; // the console's network id: the Messages' sender
  std::uint64_t connection_id = 0;
  asio::ip::udp::endpoint from; // where its latest signal came from; the answer goes there
  std::uint64_t host_id = 0;    // the id of this host its signals name
  std::string sdp;              // the offer with every candidate that came on its own added
  std::size_t added_candidates = 0;
  std::string as_sent;                 // the offer as the console sent it
  std::vector<std::string> candidates; // and the candidates that came on their own
};

// What became of a signal given to the assembler.
enum class Gathered {
  kept,    // kept, or the attempt it ends dropped
  refused, // a second offer, too many candidates, an end of no attempt, or a host's signal
  full,    // a new attempt without room: its address (or the table) holds as many as it may and
           // none of them is a candidate still waiting for its offer
};

class JoinAssembler {
public:
  explicit JoinAssembler(AssemblerLimits limits = {}) : limits_(limits) {}

  // Keeps a CONNECTREQUEST or CANDIDATEADD; a CONNECTERROR drops the attempt. A new attempt
  // takes a slot: when its sender address has `per_address` of them, that address's oldest
  // attempt still without an offer makes room, else `full`; when the table has `attempts`, the
  // oldest attempt without an offer (any address) makes room, else `full`. Offers never make
  // room for anything, so one device's orphan candidates cannot keep another console's offer out.
  Gathered add(std::uint64_t console_id, const asio::ip::udp::endpoint& from, proto::Signal signal,
               Clock::time_point now, std::uint64_t host_id = 0);

  // The offers that carry candidates, and those whose console has been quiet for `quiet`; they
  // leave the assembler. Forgets the candidates whose offer has not come within `orphan_life`.
  std::vector<ConsoleOffer> take_ready(Clock::time_point now);

  // When take_ready has something to do next; nullopt while nothing waits.
  [[nodiscard]] std::optional<Clock::time_point> next_due() const;

  [[nodiscard]] std::size_t waiting() const { return gatherings_.size(); }

private:
  // One connection of one console: its offer (once it came) and the candidates around it.
  struct Gathering {
    asio::ip::udp::endpoint from;
    std::uint64_t host_id = 0;
    std::optional<std::string> offer;
    bool offer_has_candidates = false;
    std::vector<std::string> candidates;
    Clock::time_point first{};
    Clock::time_point last{};

    [[nodiscard]] Clock::time_point due(const AssemblerLimits& limits) const;
  };
  using Key = std::pair<std::uint64_t, std::uint64_t>; // console id, connection id

  AssemblerLimits limits_;
  using Gatherings = BoundedTable<Key, asio::ip::address, Gathering>;
  Gatherings gatherings_{TableCaps{.per_group = limits_.per_address, .total = limits_.attempts}};
};

} // namespace tesk::core

// A server's answer on its NetherNet LAN port gathered with its CANDIDATEADDs: those before the
// answer (werift sends its candidates first and inlines them too) and those after it (libwebrtc
// sets its answer before it gathers, so the answer comes without candidates and they follow).
// Complete at once when the answer or a CANDIDATEADD before it names a candidate a relay can send
// to (UDP, with an address); else once such a candidate has followed and the server has been quiet
// for a short while; an answer that no such candidate follows (a lost CANDIDATEADD is re-sent a
// second later) is given up, complete with what it has, after a longer wait. Pure: the caller
// brings the clock.
#pragma once

#include "tesk/core/timings.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tesk::core {

struct ServerAnswer {
  std::uint64_t connection_id = 0;
  std::string sdp;
  std::vector<std::string> candidates; // the CANDIDATEADDs' texts, before and after the answer
};

class AnswerAssembler {
public:
  explicit AnswerAssembler(AnswerLimits limits = {}) : limits_(limits) {}

  // Keeps a CANDIDATEADD's text; false when the cap is reached.
  bool add_candidate(std::string candidate, Clock::time_point now);

  // Keeps the answer; false for a second one.
  bool add_answer(std::uint64_t connection_id, std::string sdp, Clock::time_point now);

  // When the answer is complete; nullopt before it came.
  [[nodiscard]] std::optional<Clock::time_point> due() const;

  // The answer with every candidate, once `now` has reached due(); it leaves the assembler.
  std::optional<ServerAnswer> take(Clock::time_point now);

private:
  AnswerLimits limits_;
  std::optional<ServerAnswer> answer_;
  std::vector<std::string> candidates_;
  bool usable_ = false;           // a candidate a relay can send to came, in the answer or not
  bool complete_at_once_ = false; // the answer or a candidate before it named a usable one
  bool followed_ = false;         // a candidate came after the answer
  Clock::time_point answered_{};
  Clock::time_point last_{}; // the latest candidate after the answer
};

} // namespace tesk::core

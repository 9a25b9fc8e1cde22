// Gathering a server's LAN-port answer and the candidates around it.
#include "nethernet/answer_assembler.hpp"

#include "tesk/proto/sdp.hpp"

#include <algorithm>
#include <asio/ip/address.hpp>
#include <cctype>

namespace tesk::core {
namespace {

// A candidate a relay can send to: UDP, a port, and an address (not an mDNS name).
bool usable(const proto::IceCandidate& candidate) {
  std::string transport = candidate.transport;
  std::ranges::transform(transport, transport.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::error_code error;
  (void)asio::ip::make_address(candidate.address, error);
  return transport == "udp" && candidate.port != 0 && !error;
}

} // namespace

bool AnswerAssembler::add_candidate(std::string candidate, Clock::time_point now) {
  if (candidates_.size() >= limits_.candidates) return false;
  if (const auto parsed = proto::parse_candidate(candidate); parsed && usable(*parsed))
    usable_ = true;
  candidates_.push_back(std::move(candidate));
  if (answer_) {
    followed_ = true;
    last_ = now;
  }
  return true;
}

bool AnswerAssembler::add_answer(std::uint64_t connection_id, std::string sdp,
                                 Clock::time_point now) {
  if (answer_) return false;
  if (std::ranges::any_of(proto::sdp_candidates(sdp), usable)) usable_ = true;
  complete_at_once_ = usable_;
  answer_ = ServerAnswer{.connection_id = connection_id, .sdp = std::move(sdp), .candidates = {}};
  answered_ = now;
  return true;
}

std::optional<Clock::time_point> AnswerAssembler::due() const {
  if (!answer_) return std::nullopt;
  // Without a candidate a relay can send to, the answer waits (a lost CANDIDATEADD is re-sent).
  if (!usable_) return answered_ + limits_.candidate_wait;
  if (complete_at_once_) return answered_;
  return last_ + limits_.quiet;
}

std::optional<ServerAnswer> AnswerAssembler::take(Clock::time_point now) {
  const auto at = due();
  if (!at || now < *at) return std::nullopt;
  auto answer = std::move(*answer_);
  answer.candidates = std::move(candidates_);
  answer_.reset();
  candidates_.clear();
  followed_ = false;
  usable_ = false;
  return answer;
}

} // namespace tesk::core

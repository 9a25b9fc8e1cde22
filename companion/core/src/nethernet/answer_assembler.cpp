// Gathering a server's LAN-port answer and the candidates around it.
#include "nethernet/answer_assembler.hpp"

#include "tesk/proto/sdp.hpp"

namespace tesk::core {

bool AnswerAssembler::add_candidate(std::string candidate, time_point now) {
  if (candidates_.size() >= limits_.candidates) return false;
  candidates_.push_back(std::move(candidate));
  if (answer_) {
    followed_ = true;
    last_ = now;
  }
  return true;
}

bool AnswerAssembler::add_answer(std::uint64_t connection_id, std::string sdp, time_point now) {
  if (answer_) return false;
  complete_at_once_ = !candidates_.empty() || !proto::sdp_candidates(sdp).empty();
  answer_ = ServerAnswer{.connection_id = connection_id, .sdp = std::move(sdp), .candidates = {}};
  answered_ = now;
  return true;
}

std::optional<AnswerAssembler::time_point> AnswerAssembler::due() const {
  if (!answer_) return std::nullopt;
  if (complete_at_once_) return answered_;
  if (followed_) return last_ + limits_.quiet;
  return answered_ + limits_.candidate_wait;
}

std::optional<ServerAnswer> AnswerAssembler::take(time_point now) {
  const auto at = due();
  if (!at || now < *at) return std::nullopt;
  auto answer = std::move(*answer_);
  answer.candidates = std::move(candidates_);
  answer_.reset();
  candidates_.clear();
  followed_ = false;
  return answer;
}

} // namespace tesk::core

// The words of a join's outcome, and the verdict on a POSTed offer's reply.
#include "nethernet/join_verdict.hpp"

#include "tesk/base/remote_text.hpp"
#include "tesk/proto/join_reply.hpp"
#include "tesk/proto/sdp.hpp"
#include "tesk/proto/signal.hpp"

#include <fmt/format.h>

namespace tesk::core {

// Turns what became of a console's join into Activity text and, for a POSTed offer, into the code
// the console gets. judge_post sorts an outcome three ways: no response at all, a reply that holds
// an answer, and a refusal. It builds its lines with the formatters above it, which keep no state,
// so the result depends on the arguments alone.
std::string joining_line(const asio::ip::address& console) {
  return fmt::format("console {} joining over NetherNet", console.to_string());
}

std::string refused_line(const asio::ip::address& console, std::string_view reason,
                         std::uint32_t code) {
  return fmt::format("console {} refused by the server: {} ({})", console.to_string(), reason,
                     code);
}

std::string refused_line(const asio::ip::address& console, std::uint32_t code) {
  return fmt::format("console {} refused by the server: {}", console.to_string(),
                     proto::signal_error_words(code));
}

std::string not_joined_line(const asio::ip::address& console, std::string_view reason,
                            std::uint32_t code) {
  return fmt::format("console {} could not join over NetherNet: {} ({})", console.to_string(),
                     reason, code);
}

PostVerdict judge_post(const JoinPostOutcome& outcome, const asio::ip::address& console,
                       std::chrono::milliseconds timeout) {
  if (!outcome.response) {
    const auto reason = clean_remote_text(outcome.response.error().text());
    // A timeout gets its own code, because the server may be reachable but slow. The wait is cut
    // to whole seconds for the line: 1500 ms reads as "within 1 s".
    if (outcome.timed_out) {
      constexpr auto CODE = proto::NEGOTIATION_TIMEOUT_WAITING_FOR_RESPONSE;
      return {std::nullopt, CODE,
              not_joined_line(
                  console,
                  fmt::format("the server did not answer within {} s",
                              std::chrono::duration_cast<std::chrono::seconds>(timeout).count()),
                  CODE),
              reason};
    }
    constexpr auto CODE = proto::NO_SIGNALING_CHANNEL;
    return {std::nullopt, CODE,
            not_joined_line(
                console, fmt::format("the server's signalling is unreachable ({})", reason), CODE),
            reason};
  }
  const auto& response = *outcome.response;
  auto judged = proto::judge_join_reply(response.status, response.body, response.body_cut);
  if (judged.answer) {
    // Code 0 and an empty line mean that there is nothing to refuse or report. The summary is made
    // from response.body because judged.answer has been moved from by then.
    return {std::move(judged.answer),
            0,
            {},
            fmt::format("{}, {} bytes, answer: {}", response.status, response.body.size(),
                        proto::describe(proto::summarize_sdp(response.body)))};
  }
  // A body of "0" names no error: the console still needs one to end its attempt.
  if (judged.error == 0) judged.error = proto::SIGNALING_UNKNOWN_ERROR;
  const auto reason = clean_remote_text(judged.reason);
  // A reason that starts with "HTTP" is shown with the code after it; otherwise the code's own
  // words make the line and the reason goes only into the summary.
  return {std::nullopt, judged.error,
          judged.reason.starts_with("HTTP") ? refused_line(console, reason, judged.error)
                                            : refused_line(console, judged.error),
          fmt::format("{}, {} bytes, refusal: {}", response.status, response.body.size(), reason)};
}

} // namespace tesk::core

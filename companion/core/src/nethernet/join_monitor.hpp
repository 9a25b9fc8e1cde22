// Asking the server over HTTP whether it speaks NetherNet (`GET /v1/join`, HTTPS first, then plain
// HTTP, as the game does), on a thread of its own, so that no request ever delays the probe's
// schedule.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/core/join_target.hpp"
#include "tesk/core/service_state.hpp"
#include "tesk/core/timings.hpp"
#include "tesk/platform/http_client.hpp"
#include "tesk/proto/join_status.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace tesk::core {

// "https://host:port/v1/join" or "http://...", with brackets around an IPv6 address.
std::string join_url(const JoinTarget& target, bool secure);

// What one round found out.
struct JoinAnswer {
  bool nethernet = false;                  // a 2xx came back
  long http_status = 0;                    // the answer's status code; 0 without an answer
  std::optional<proto::JoinStatus> status; // its body's status, texts cleaned
  bool definite =
      false; // an answer (any status) or a refused connection: asked again after known_period
  bool secure = false;     // the answer came over HTTPS
  bool hidden = false;     // a 2xx with an empty body: the server hides its status
  std::string description; // for the log output, e.g. "over HTTPS: 200, status of \"A\""
};

// Judges the answer over HTTPS and, when that failed, over plain HTTP (nullopt when not asked).
JoinAnswer judge_join_round(const platform::HttpResult& https,
                            const std::optional<platform::HttpResult>& http);

// Writes one round's answer into the state, notes a status that the server now hides
// (note_hidden_status) and the transport (the caller holds the lock).
void record_join(ServiceState& state, const JoinAnswer& answer);

// The thread that asks, from its start until it is destroyed; the first round starts at once.
// Rounds start `unknown_period` apart until an answer is definite, then `known_period` apart. Each
// change of what a round found goes to the log output (target tesk_core), naming the scheme that
// answered.
class JoinMonitor {
public:
  static Result<std::unique_ptr<JoinMonitor>>
  start(JoinTarget target, std::shared_ptr<SharedState> state, JoinTiming timing = {});
  // Stops a request under way at once and joins the thread.
  ~JoinMonitor();
  JoinMonitor(const JoinMonitor&) = delete;
  JoinMonitor& operator=(const JoinMonitor&) = delete;

private:
  JoinMonitor() = default;
  std::jthread thread_;
};

} // namespace tesk::core

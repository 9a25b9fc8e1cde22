// The HTTP side of the monitor: one round of `GET /v1/join` after another on a thread of its own,
// each round's answer written into the state.
#include "nethernet/join_monitor.hpp"

#include "shared/plain_words.hpp"
#include "tesk/base/log.hpp"
#include "tesk/base/remote_text.hpp"
#include "tesk/core/transport.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

namespace tesk::core {

namespace {

using platform::HttpError;
using platform::HttpResponse;
using platform::HttpResult;

// A refused connection is the one failure that counts as a definite answer.
bool refused(const HttpError& error) {
  return error.kind() == HttpError::Kind::refused;
}

proto::JoinStatus cleaned(proto::JoinStatus status) {
  status.name = clean_remote_text(status.name);
  status.version = clean_remote_text(status.version);
  status.level = clean_remote_text(status.level);
  return status;
}

// Adds to the description the caller has begun, so the prefix must be set first. Any status is
// definite: a 404 gives definite true and nethernet false, and its body is not looked at.
void judge_response(JoinAnswer& answer, const HttpResponse& response) {
  answer.definite = true;
  answer.http_status = response.status;
  answer.nethernet = response.status >= 200 && response.status <= 299;
  answer.description += fmt::format("{}", response.status);
  if (!answer.nethernet) return;
  // A cut body is not decoded: the server still counts as speaking NetherNet, but status stays
  // empty and hidden stays false.
  if (response.body_cut) {
    answer.description += fmt::format(", body over {} bytes ignored", platform::HTTP_BODY_CAP);
    return;
  }
  // A server whose LAN visibility is off answers with an empty body.
  answer.hidden = response.body.find_first_not_of(" \t\r\n") == std::string::npos;
  auto status = proto::decode_join_status(response.body);
  // An unreadable body costs only the status; the 2xx has already settled that the server speaks
  // NetherNet.
  if (!status) {
    answer.description += ", no status: " + clean_remote_text(status.error());
    return;
  }
  answer.status = cleaned(std::move(*status));
  answer.description += fmt::format(", status of \"{}\"", answer.status->name);
}

} // namespace

std::string join_url(const JoinTarget& target, bool secure) {
  // A host name or an IPv4 address cannot contain a colon, so one is enough to tell an IPv6
  // address, which needs brackets to set it apart from the port.
  const bool v6 = target.host.find(':') != std::string::npos;
  return fmt::format("{}://{}{}{}:{}/v1/join", secure ? "https" : "http", v6 ? "[" : "",
                     target.host, v6 ? "]" : "", target.port);
}

// Any HTTPS answer decides the round, even an error status; plain HTTP counts only when HTTPS
// brought no answer at all.
JoinAnswer judge_join_round(const HttpResult& https, const std::optional<HttpResult>& http) {
  JoinAnswer answer;
  if (https) {
    answer.description = "over HTTPS: ";
    answer.secure = true;
    judge_response(answer, *https);
    return answer;
  }
  const auto https_failure = clean_remote_text(https.error().text());
  // Two tests in one: the plain request was made, and it got an answer. The secure flag keeps its
  // default of false here.
  if (http && *http) {
    answer.description = fmt::format("over plain HTTP (HTTPS: {}): ", https_failure);
    judge_response(answer, **http);
    return answer;
  }
  if (!http) {
    answer.description = fmt::format("no answer (HTTPS: {})", https_failure);
    answer.definite = refused(https.error());
    return answer;
  }
  answer.description = fmt::format("no answer (HTTPS: {}; HTTP: {})", https_failure,
                                   clean_remote_text(http->error().text()));
  // Both must be refused. If HTTPS is refused but HTTP times out, the server may just be slow or
  // unreachable, so the next round comes after unknown_period.
  answer.definite = refused(https.error()) && refused(http->error());
  return answer;
}

// Overwrites every join field, so a round without an answer also clears the last status. The two
// note functions get nothing but the state, so they must run after the fields are set.
void record_join(ServiceState& state, const JoinAnswer& answer) {
  state.nethernet = answer.nethernet;
  state.join_status = answer.status;
  state.join_secure = answer.nethernet ? std::optional(answer.secure) : std::nullopt;
  state.join_hidden = answer.hidden;
  note_hidden_status(state);
  note_transport(state);
}

Result<std::unique_ptr<JoinMonitor>>
JoinMonitor::start(JoinTarget target, std::shared_ptr<SharedState> state, JoinTiming timing) {
  // Created before the thread starts, so that a failure goes back to the caller.
  auto client =
      platform::HttpClient::create({.timeout = timing.request_timeout, .ca_file = target.ca_file});
  if (!client)
    return std::unexpected(std::move(client.error()).context("starting the HTTP client"));
  std::unique_ptr<JoinMonitor> monitor(new JoinMonitor());
  monitor->thread_ = std::jthread([target = std::move(target), state = std::move(state), timing,
                                   http = std::move(*client)](std::stop_token stop) mutable {
    const auto log = log::get("tesk_core");
    // The mutex guards no data; the condition variable needs one for a wait that a stop request
    // can end.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::string last_description;
    for (auto next = Clock::now();;) {
      {
        std::unique_lock lock(mutex);
        // The predicate is always false, so the wait ends only at the given time or on a stop. The
        // first time is now, which starts the first round without a delay.
        if (wake.wait_until(lock, stop, next, [] { return false; }), stop.stop_requested()) return;
      }
      const auto started = Clock::now();
      auto https = http.get(join_url(target, true), stop);
      std::optional<HttpResult> plain;
      if (!https)
        plain = http.get(join_url(target, false), stop); // as the game: HTTPS first, then HTTP
      // A stop can make a request fail, and that failure must not be written to the state as the
      // server's silence.
      if (stop.stop_requested()) return;
      const auto answer = judge_join_round(https, plain);
      state->update([&](ServiceState& s) { record_join(s, answer); });
      if (answer.description != last_description) {
        log->info("join status of {}:{} {}", clean_remote_text(target.host), target.port,
                  answer.description);
        last_description = answer.description;
      }
      // Counted from the start of the round: with a period of 10 s and a round of 4 s the wait is
      // 6 s, and a round longer than its period is followed by the next at once.
      next = started + (answer.definite ? timing.known_period : timing.unknown_period);
    }
  });
  return monitor;
}

JoinMonitor::~JoinMonitor() =
    default; // the jthread requests the stop, which ends a request under way, and joins

} // namespace tesk::core

// One thread per join request, each with a client of its own.
#include "nethernet/join_poster.hpp"

#include <optional>
#include <utility>

namespace tesk::core {

JoinPoster::~JoinPoster() {
  stop();
}

// The jobs leave the list under the lock but are joined outside it, since a callback still running
// may call post(), which needs the lock. All stops are requested before the first join, so the
// requests end side by side. Must not be called from a callback: its thread would join itself.
void JoinPoster::stop() {
  std::list<Job> jobs;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    jobs.swap(jobs_);
  }
  for (auto& job : jobs)
    job.thread.request_stop();
  jobs.clear(); // joins
}

// The flag is the last thing a job's thread sets, so the join hardly waits. Only post() calls
// this, so finished threads stay listed until the next post or stop().
void JoinPoster::forget_finished() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->finished->load(std::memory_order_acquire)) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

namespace {

// Asks `urls` in turn, as JoinPoster::post says, on the calling thread.
JoinPostOutcome post_in_turn(const JoinPosterOptions& options, const std::vector<std::string>& urls,
                             const std::string& body, const std::stop_token& stop) {
  using Kind = platform::HttpError::Kind;
  // With no URLs the outcome keeps its initial "not asked" error.
  JoinPostOutcome outcome;
  auto client =
      platform::HttpClient::create({.timeout = options.timeout, .ca_file = options.ca_file});
  if (!client) {
    outcome.response = std::unexpected(std::move(client.error()));
    return outcome;
  }
  for (const auto& url : urls) {
    outcome.url = url;
    auto response = client->post(url, "application/sdp", body, stop);
    // Any HTTP answer ends the round, error statuses included; judging the status is left to the
    // callback.
    if (response) {
      outcome.response = std::move(*response);
      outcome.timed_out = false;
      break;
    }
    // Read before the error is moved away below.
    const auto kind = response.error().kind();
    outcome.timed_out = kind == Kind::timeout;
    outcome.response = std::unexpected(Error(std::move(response.error())));
    if (kind == Kind::timeout || kind == Kind::stopped) break;
  }
  return outcome;
}

} // namespace

bool JoinPoster::post(std::vector<std::string> urls, std::string body, Done done) {
  // Held to the end, so that the count and the new entry are one step and two callers cannot both
  // take the last place.
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  forget_finished();
  if (jobs_.size() >= options_.at_once) return false;
  // Shared between the thread and its job, because the thread may run, or even finish, before the
  // job is in the list.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  jobs_.push_back({std::jthread([options = options_, urls = std::move(urls), body = std::move(body),
                                 done = std::move(done), finished](std::stop_token stop) {
                     auto outcome = post_in_turn(options, urls, body, stop);
                     // A stop that comes just after this test still lets the callback run; stop()
                     // then waits for it in the join.
                     if (!stop.stop_requested()) done(std::move(outcome));
                     finished->store(true, std::memory_order_release);
                   }),
                   finished});
  return true;
}

} // namespace tesk::core

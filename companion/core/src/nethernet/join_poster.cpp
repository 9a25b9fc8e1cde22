// One thread per join request, each with a client of its own.
#include "nethernet/join_poster.hpp"

namespace tesk::core {

JoinPoster::~JoinPoster() {
  stop();
}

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

bool JoinPoster::post(std::vector<std::string> urls, std::string body, Done done) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  forget_finished();
  if (jobs_.size() >= options_.at_once) return false;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  jobs_.push_back({std::jthread([options = options_, urls = std::move(urls), body = std::move(body),
                                 done = std::move(done), finished](std::stop_token stop) {
                     JoinPostOutcome outcome;
                     auto client = platform::HttpClient::create(
                         {.timeout = options.timeout, .ca_file = options.ca_file});
                     if (!client) {
                       outcome.response = std::unexpected(std::move(client.error()));
                     } else {
                       for (const auto& url : urls) {
                         const auto started = std::chrono::steady_clock::now();
                         outcome.url = url;
                         outcome.response = client->post(url, "application/sdp", body, stop);
                         outcome.timed_out =
                             !outcome.response &&
                             std::chrono::steady_clock::now() - started >= options.timeout * 9 / 10;
                         if (outcome.response || outcome.timed_out || stop.stop_requested()) break;
                       }
                     }
                     if (!stop.stop_requested()) done(std::move(outcome));
                     finished->store(true, std::memory_order_release);
                   }),
                   finished});
  return true;
}

} // namespace tesk::core

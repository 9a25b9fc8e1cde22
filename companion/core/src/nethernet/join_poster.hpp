// The HTTP side of NetherNet joins: each console's offer is POSTed to the server's
// `/v1/join/{id}` on a thread of its own, so that a slow server never holds up the service;
// the outcome goes to a callback on that thread.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/core/join_target.hpp"
#include "tesk/core/timings.hpp"
#include "tesk/platform/http_client.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tesk::core {

struct JoinPosterOptions {
  std::chrono::milliseconds timeout = JOIN_POST_TIMEOUT;
  std::string ca_file; // tests only, as JoinTarget's
  std::size_t at_once = 8;
};

struct JoinPostOutcome {
  Result<platform::HttpResponse> response = fail("not asked");
  std::string url;        // the last one asked
  bool timed_out = false; // the last request got no answer within the timeout
};

class JoinPoster {
public:
  using Done = std::function<void(JoinPostOutcome)>;

  explicit JoinPoster(JoinPosterOptions options = {}) : options_(std::move(options)) {}
  // Stops every request under way at once and joins their threads.
  ~JoinPoster();
  JoinPoster(const JoinPoster&) = delete;
  JoinPoster& operator=(const JoinPoster&) = delete;

  // POSTs `body` (application/sdp) to `urls` in order, the next one only when the one before
  // failed without an answer or a timeout; `done` gets the outcome on the request's thread. False
  // (and `done` is never called) when `at_once` requests are under way or after stop().
  bool post(std::vector<std::string> urls, std::string body, Done done);

  // As the destructor; post() refuses from then on.
  void stop();

private:
  struct Job {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void forget_finished(); // with the lock held

  JoinPosterOptions options_;
  std::mutex mutex_;
  bool stopped_ = false;
  std::list<Job> jobs_;
};

} // namespace tesk::core

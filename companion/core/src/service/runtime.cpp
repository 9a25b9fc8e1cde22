// The service's async runtime: its two contexts, each run by a worker thread of its own.
#include "service/runtime.hpp"

#include <system_error>

namespace tesk::core {

// Each context is run by one thread alone.
Runtime::Runtime() : relay_(std::in_place, 1), service_(std::in_place, 1) {}

Result<std::unique_ptr<Runtime>> Runtime::create() {
  std::unique_ptr<Runtime> runtime;
  try {
    runtime.reset(new Runtime());
    runtime->workers_.reserve(WORKERS);
    runtime->keep_relay_.emplace(runtime->relay_executor());
    runtime->keep_service_.emplace(runtime->service_executor());
    runtime->workers_.emplace_back([relay = &*runtime->relay_] { relay->run(); });
    runtime->workers_.emplace_back([service = &*runtime->service_] { service->run(); });
  } catch (const std::system_error& e) {
    return fail(e.code().message()); // ~Runtime stops and joins the workers already started
  }
  return runtime;
}

void Runtime::stop_and_join() {
  keep_relay_.reset();
  keep_service_.reset();
  relay_->stop();
  service_->stop();
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
  workers_.clear();
}

Runtime::~Runtime() {
  stop_and_join();
  for (auto& stop : at_stop_)
    stop();
  service_.reset();
  relay_.reset();
}

} // namespace tesk::core

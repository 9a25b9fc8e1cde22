// The service's async runtime: one io_context run by a fixed set of worker threads.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/core/service.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tesk::core {

class Runtime {
public:
  static Result<std::unique_ptr<Runtime>> create(unsigned worker_threads);

  // Stops the context, joins the workers, then destroys the context: every task still
  // waiting is dropped there, and the sockets and timers it owns close with it.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context::executor_type executor() { return context_.get_executor(); }

private:
  Runtime() : context_(static_cast<int>(WORKER_THREADS)) {}
  void stop_and_join();

  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running_;
  std::vector<std::thread> workers_;
};

} // namespace tesk::core

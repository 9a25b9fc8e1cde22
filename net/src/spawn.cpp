// Tasks that nobody waits for: started on their executor, with an escaping exception logged.
#include "tesk/base/log.hpp"
#include "tesk/base/remote_text.hpp"
#include "tesk/net/coroutine.hpp"

#include <asio/co_spawn.hpp>

#include <exception>
#include <utility>

namespace tesk::net {
namespace {

void log_escaped(const std::string& name, const std::exception_ptr& escaped) {
  std::string what = "an exception of unknown type";
  try {
    std::rethrow_exception(escaped);
  } catch (const std::exception& e) {
    what = clean_remote_text(e.what()); // may carry text from outside
  } catch (...) {
  }
  tesk::log::get("tesk_task")->error("task {} ended by an exception: {}", name, what);
}

} // namespace

void spawn(const asio::any_io_executor& executor, asio::awaitable<void> task, std::string name) {
  asio::co_spawn(executor, std::move(task),
                 [name = std::move(name)](const std::exception_ptr& escaped) {
                   if (escaped) log_escaped(name, escaped);
                 });
}

} // namespace tesk::net

// tesk-headless: the companion's service without a window. What the window would show goes
// to standard output as log lines; SIGINT or SIGTERM shut the service down and exit 0; SIGUSR1
// writes the report a player copies to standard output.
#include "tesk/base/log.hpp"
#include "tesk/core/check.hpp"
#include "tesk/core/report.hpp"
#include "tesk/core/service_handle.hpp"
#include "tesk/core/startup.hpp"
#include "tesk/core/status_lines.hpp"
#include "tesk/net/address.hpp"
#include "tesk/platform/arguments.hpp"
#include "tesk/platform/environment.hpp"
#include "tesk/platform/report_signal.hpp"
#include "tesk/platform/system_name.hpp"
#include "tesk/programs/version.hpp"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr auto POLL_PERIOD = std::chrono::milliseconds(200); // how often the state is read

constexpr std::string_view USAGE =
    "Usage: tesk-headless [HOST:PORT]\n"
    "       tesk-headless --check [HOST:PORT]\n"
    "       tesk-headless --version\n"
    "\n"
    "Relays UDP port 19132 on all IPv4 interfaces to a Minecraft Bedrock server, so that\n"
    "consoles on this network list it under LAN games, and reports the server's status\n"
    "on standard output.\n"
    "\n"
    "The server is the first argument, else TESK_SERVER, else the built-in default.\n"
    "SPDLOG_LEVEL filters the output (default info); NO_COLOR=1 turns colour off.\n"
    "SIGINT or SIGTERM stops the relay. SIGUSR1 (kill -USR1, not on Windows) writes a report\n"
    "to paste where you ask for help: no keys, tokens or addresses outside your network but\n"
    "the server's.\n"
    "\n"
    "--check checks once, in at most 15 s, whether consoles on this network can list and join\n"
    "the server through this PC: one line per step, then a verdict; exit status 0 when they\n"
    "can, 1 otherwise. It relays nothing and stores nothing.\n";

// Whether the first argument is `name` or `short_name`.
bool first_argument_is(int argc, char** argv, std::string_view name, std::string_view short_name) {
  // argv[0] is the program's name. With no argument argv[1] is null, which must not become a
  // string_view.
  if (argc < 2) return false;
  const std::string_view first = argv[1];
  return first == name || first == short_name;
}

// Reads the state every POLL_PERIOD and logs what changed since the last look.
class Reporter {
public:
  // Holds a reference to the service, not a copy, so the service must outlive the reporter.
  Reporter(asio::io_context& context, const tesk::core::ServiceHandle& service)
      : timer_(context), service_(service), log_(tesk::log::get("tesk_headless")) {}

  // Looks at once instead of after a first period; from then on each look arms the timer for the
  // next.
  void start() { look(); }
  // A wait cancelled here completes with an error, so its handler starts no further look and
  // context.run() loses that work.
  void stop() { timer_.cancel(); }

private:
  void look() {
    auto now = service_.snapshot();
    // Needs the old and the new state together, so last_ is replaced only after the lines are
    // made.
    const auto lines = tesk::core::status_lines(last_, now);
    for (const auto& line : lines.activity)
      log_->info("{}", line);
    if (lines.status) log_->info("{}", *lines.status);
    last_ = std::move(now);
    // The period counts from the end of the work, not from its start: a look that takes 5 ms is
    // followed by the next about 205 ms after it began.
    timer_.expires_after(POLL_PERIOD);
    timer_.async_wait([this](const asio::error_code& ec) {
      if (!ec) look();
    });
  }

  asio::steady_timer timer_;
  const tesk::core::ServiceHandle& service_;
  std::shared_ptr<spdlog::logger> log_;
  tesk::core::ServiceState last_;
};

// Writes the report a player copies to standard output whenever the report signal comes.
class ReportOnSignal {
public:
  // The signal set starts empty and the system's name is read once, here, for use in every report.
  ReportOnSignal(asio::io_context& context, const tesk::core::ServiceHandle& service,
                 std::string server)
      : signals_(context), service_(service), server_(std::move(server)),
        system_(tesk::platform::system_name()) {}

  void start() {
    const auto number = tesk::platform::report_signal();
    // Without a report signal on this platform nothing is registered and no wait is started, so
    // this object gives context.run() no work.
    if (!number) return;
    signals_.add(*number);
    wait();
  }
  void stop() { signals_.cancel(); }

private:
  static constexpr std::string_view KEEP_AWAKE = "off; tesk-headless leaves sleep to the system";

  // One wait completes for one signal only, so the handler arms the next after each report. Asio
  // queues a signal that comes while write() runs and hands it to that next wait. A cancelled wait
  // ends the chain.
  void wait() {
    signals_.async_wait([this](const asio::error_code& ec, int /*signal*/) {
      if (ec) return;
      write();
      wait();
    });
  }

  void write() const {
    const auto report =
        tesk::core::build_report(service_.snapshot(), {.version = tesk::programs::VERSION,
                                                       .system = system_,
                                                       .server = server_,
                                                       .keep_awake = KEEP_AWAKE,
                                                       .now = std::chrono::steady_clock::now()});
    // One write, so that no log line lands inside it.
    std::fwrite(report.data(), 1, report.size(), stdout);
    // Standard output is usually fully buffered when it goes to a pipe or a file; without the
    // flush the report could stay in the buffer while the program runs on.
    std::fflush(stdout);
  }

  asio::signal_set signals_;
  const tesk::core::ServiceHandle& service_;
  std::string server_;
  std::string system_;
};

} // namespace

// The options are recognised only as the first argument, and each returns before the signal set
// and the relay service are made. Otherwise control passes from settling the server, through
// starting the service, to context.run(), which holds the main thread until a stop signal.
int main(int argc, char** argv) {
  tesk::log::install(tesk::log::options_from_environment());
  if (first_argument_is(argc, argv, "--help", "-h")) {
    std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
    return EXIT_SUCCESS;
  }
  if (first_argument_is(argc, argv, "--version", "-V")) {
    // A string_view need not end in a null character, so the length is passed along, as the int
    // that %.*s requires.
    std::printf("tesk-headless %.*s\n", static_cast<int>(tesk::programs::VERSION.size()),
                tesk::programs::VERSION.data());
    return EXIT_SUCCESS;
  }

  // This option has no short form, so its one name fills both places.
  if (first_argument_is(argc, argv, "--check", "--check")) {
    auto arguments = tesk::platform::command_line_arguments(argc, argv);
    // What remains is what a plain start would be given, so the server is chosen from the same two
    // inputs: the arguments, then TESK_SERVER.
    arguments.erase(arguments.begin()); // "--check" itself
    return tesk::core::run_check(arguments, tesk::platform::environment_text("TESK_SERVER"));
  }

  // Signals are caught from here on, so a stop during start-up is a clean stop too.
  asio::io_context context;
  // Asio registers the signals on construction and queues one that comes before async_wait() is
  // called. A SIGINT while the service is starting is therefore delivered once context.run()
  // begins.
  asio::signal_set stop_signals(context, SIGINT, SIGTERM);

  const auto setting = tesk::core::settle_server(tesk::platform::command_line_arguments(argc, argv),
                                                 tesk::platform::environment_text("TESK_SERVER"));
  if (!setting) {
    tesk::core::report_failure(setting.error());
    return EXIT_FAILURE;
  }
  // Fetched outside the block below because the last line is logged after that block has destroyed
  // the service.
  const auto log = tesk::log::get("tesk_headless");
  {
    auto service = tesk::core::start_program_service(
        *setting, tesk::platform::environment_text(tesk::core::HINT_WAIT_VARIABLE));
    if (!service) {
      tesk::core::report_failure(service.error());
      return EXIT_FAILURE;
    }
    log->info("relaying {} to {} ({})", tesk::net::to_string(setting->listen), setting->server_text,
              tesk::net::to_string(setting->upstream));

    // Declared after the service, so both it and the report object are destroyed before the
    // service they refer to.
    Reporter reporter(context, *service);
    reporter.start();
    ReportOnSignal report(context, *service, setting->server_text);
    report.start();
    // Waits for one signal, then cancels the other two sources of work so that context.run() can
    // return. Both are stopped even if the wait itself failed. The captured locals stay valid
    // because run() returns inside their block.
    stop_signals.async_wait([&](const asio::error_code& ec, int signal) {
      if (!ec) log->info("stopping on signal {}", signal);
      reporter.stop();
      report.stop();
    });
    // The handlers all run on this thread, one at a time, so a status look and a report never
    // overlap and need no lock.
    context.run();
  } // the reporter, then the service: it shuts down here, before the last line
  log->info("stopped");
  return EXIT_SUCCESS;
}

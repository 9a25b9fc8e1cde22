// The service with its join monitor against a server of the test's own, for SECONDS: prints what
// tesk-headless would (Activity lines and the summary line, through status_lines) and the join
// monitor's log lines. Unlike tesk-headless it takes a CA file to trust for HTTPS and shorter
// periods. Usage: tesk-join-peer-probe HOST:PORT SECONDS [CA_FILE]
#include "tesk/base/log.hpp"
#include "tesk/core/join_target.hpp"
#include "tesk/core/server_address.hpp"
#include "tesk/core/service.hpp"
#include "tesk/core/status_lines.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc < 3) {
    std::fputs("usage: tesk-join-peer-probe HOST:PORT SECONDS [CA_FILE]\n", stderr);
    return 2;
  }
  auto options = tesk::log::options_from_environment();
  options.colour = false;
  tesk::log::install(options);
  const auto log = tesk::log::get("tesk_headless");

  const std::string server_text = argv[1];
  const auto upstream = tesk::core::resolve_server(server_text);
  const auto listen = tesk::core::listen_address();
  if (!upstream) {
    std::fprintf(stderr, "%s\n", upstream.error().report().c_str());
    return 1;
  }
  auto target = tesk::core::join_target(server_text, upstream->port());
  if (argc > 3) target.ca_file = argv[3];

  tesk::core::ServiceTiming timing;
  timing.monitor.interval = 2s;
  timing.monitor.probe_timeout = 1s;
  timing.join.unknown_period = 2s;
  timing.join.request_timeout = 1000ms;
  auto service = tesk::core::start_service(listen, *upstream, timing, target);
  if (!service) {
    std::fprintf(stderr, "%s\n", service.error().report().c_str());
    return 1;
  }
  tesk::core::ServiceState last;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  while (std::chrono::steady_clock::now() < end) {
    auto now = service->snapshot();
    const auto lines = tesk::core::status_lines(last, now);
    for (const auto& line : lines.activity)
      log->info("{}", line);
    if (lines.status) log->info("{}", *lines.status);
    last = std::move(now);
    std::this_thread::sleep_for(100ms);
  }
  return 0;
}

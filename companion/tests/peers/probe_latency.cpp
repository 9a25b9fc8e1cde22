// Probes a server a number of times and prints the round trips, in microseconds.
// Usage: tesk-probe-latency HOST:PORT COUNT
// Exits 1 when any probe fails.
#include "tesk/core/server_address.hpp"
#include "tesk/router/probe.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: tesk-probe-latency HOST:PORT COUNT\n", stderr);
    return 2;
  }
  const auto server = tesk::core::resolve_server(argv[1]);
  if (!server) {
    std::fputs((server.error().report() + "\n").c_str(), stderr);
    return 1;
  }
  // atoi gives 0 for text that is not a number; that and negative counts become 1. At least one
  // probe runs, so the figures printed below never read an empty vector.
  const int count = std::max(1, std::atoi(argv[2]));
  std::vector<long long> micros;
  for (int i = 0; i < count; ++i) {
    // A context whose run() has returned is stopped and would need a restart, so each probe gets
    // its own.
    asio::io_context context;
    const auto started = std::chrono::steady_clock::now();
    auto pending = asio::co_spawn(
        context, tesk::router::probe(*server, tesk::router::PROBE_TIMEOUT), asio::use_future);
    // Runs the probe to its end on this thread, so the future is ready when get() is called.
    context.run();
    const auto result = pending.get();
    const auto took = std::chrono::steady_clock::now() - started;
    if (!result) {
      fmt::print(stderr, "probe {} failed: {}\n", i, result.error().text());
      return 1;
    }
    micros.push_back(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
  }
  std::sort(micros.begin(), micros.end());
  // The median is the element at size / 2: index 2 of 5 samples is the middle one, index 2 of 4
  // the upper of the middle two.
  fmt::print("probe round trip over {} probes: min {} us, median {} us, max {} us\n", micros.size(),
             micros.front(), micros[micros.size() / 2], micros.back());
  return 0;
}

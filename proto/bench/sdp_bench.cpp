// The CPU cost of one join's signalling work: adding trickled candidates to an offer, summarizing
// it, judging the server's reply and rewriting the answer to one host candidate.
#include "sdp_fixtures.hpp"
#include "tesk/proto/join_reply.hpp"
#include "tesk/proto/sdp.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tesk::proto;

// Measures the text handling of a join in four separate steps, each on a fixed input built before
// its loop. The byte count is set after the loop, when the number of iterations is known, and
// turns the timing into a throughput. The steps do not feed each other, so a slowdown shows up in
// the one that caused it.
void bytes_per_iteration(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void parse_candidate_line(benchmark::State& state) {
  const std::string line = "a=candidate:c3f1a2b4 1 udp 1694498815 203.0.113.7 61000 typ srflx "
                           "raddr 192.168.1.20 rport 53187 generation 0 ufrag 9d3f\r\n";
  for (auto _ : state)
    benchmark::DoNotOptimize(parse_candidate(line));
  bytes_per_iteration(state, line.size());
}
BENCHMARK(parse_candidate_line);

void offer_with_trickled_candidates(benchmark::State& state) {
  const auto offer = fixtures::with_crlf(fixtures::VANILLA_OFFER);
  const std::vector<std::string> trickled{
      "candidate:1 1 udp 2122260223 192.168.1.30 59254 typ host generation 0 network-id 1",
      "candidate:2 1 udp 2122194687 10.0.0.30 59256 typ host generation 0 network-id 2",
      "candidate:3 1 udp 1686052607 203.0.113.30 59254 typ srflx raddr 192.168.1.30 rport 59254"};
  for (auto _ : state)
    benchmark::DoNotOptimize(sdp_with_candidates(offer, trickled));
  // Only the offer is counted, not the three added candidates, so the rate is per byte of offer.
  bytes_per_iteration(state, offer.size());
}
BENCHMARK(offer_with_trickled_candidates);

void summary_line(benchmark::State& state) {
  const auto offer = fixtures::with_crlf(fixtures::WERIFT_OFFER);
  for (auto _ : state)
    benchmark::DoNotOptimize(describe(summarize_sdp(offer)));
  bytes_per_iteration(state, offer.size());
}
BENCHMARK(summary_line);

void judge_and_rewrite_answer(benchmark::State& state) {
  const auto answer = fixtures::with_crlf(fixtures::SERVER_ANSWER);
  for (auto _ : state) {
    // Judging is inside the loop because the rewrite works on the answer it returns. That answer
    // is dereferenced unchecked, so the fixture and the status 200 must stay a pair that
    // judge_join_reply accepts.
    const auto reply = judge_join_reply(200, answer, false);
    benchmark::DoNotOptimize(sdp_with_one_host_candidate(*reply.answer, "192.168.1.2", 50123));
  }
  bytes_per_iteration(state, answer.size());
}
BENCHMARK(judge_and_rewrite_answer);

} // namespace

// Throughput of the probe's protocol work: building a ping, decoding a pong, parsing a status.
// The program's main; sdp_bench.cpp adds the signalling work of a join.
#include "tesk/proto/motd.hpp"
#include "tesk/proto/offline.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tesk::proto;

// Times single calls into the protocol code on inputs prepared before the loop, so that setup is
// not measured. STATUS is the common input: the pong benchmarks wrap it with pong_with, and the
// status benchmark stretches it. DoNotOptimize keeps the compiler from dropping a result nobody
// reads.
constexpr std::string_view STATUS =
    "MCPE;\xC2\xA7"
    "bSky Islands;686;1.21.2;57;200;11993382739493834214;Bedrock level;Survival;1;"
    "19132;19133;";

// The status length goes in as two bytes, high byte first: 300 becomes 0x01 0x2C. A status above
// 65535 bytes would not fit that field.
std::vector<std::uint8_t> pong_with(std::string_view status) {
  std::vector<std::uint8_t> out{0x1C};
  for (int i = 0; i < 16; ++i)
    out.push_back(static_cast<std::uint8_t>(i));
  out.insert(out.end(), OFFLINE_MAGIC.begin(), OFFLINE_MAGIC.end());
  out.push_back(static_cast<std::uint8_t>(status.size() >> 8U));
  out.push_back(static_cast<std::uint8_t>(status.size() & 0xFFU));
  out.insert(out.end(), status.begin(), status.end());
  return out;
}

// Call it after the timing loop, when the iteration count is final: 1000 iterations of 100 bytes
// report 100000 bytes.
void count_bytes(benchmark::State& state, std::size_t per_iteration) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(per_iteration));
}

void encode_ping(benchmark::State& state) {
  std::uint64_t time = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(encode_unconnected_ping(++time, PROBE_GUID));
}
BENCHMARK(encode_ping);

void decode_pong(benchmark::State& state) {
  const auto datagram = pong_with(STATUS);
  for (auto _ : state)
    benchmark::DoNotOptimize(decode_unconnected_pong(datagram));
  count_bytes(state, datagram.size());
}
BENCHMARK(decode_pong);

void decode_pong_invalid_utf8(benchmark::State& state) {
  std::string status(STATUS);
  // Index 6 is the second byte of the two-byte character after "MCPE;". Overwriting it breaks the
  // UTF-8 but keeps the length, so the result compares directly with decode_pong.
  status[6] = '\xFF';
  const auto datagram = pong_with(status);
  for (auto _ : state)
    benchmark::DoNotOptimize(decode_unconnected_pong(datagram));
  count_bytes(state, datagram.size());
}
BENCHMARK(decode_pong_invalid_utf8);

void parse_long_status(benchmark::State& state) {
  // A long world name: the parser walks and copies it.
  std::string status(STATUS);
  // The filler goes in front of the field's text, so that field grows and the number of fields
  // stays the same. Arg(0) is the baseline.
  status.insert(status.find("Bedrock level"), static_cast<std::size_t>(state.range(0)), 'w');
  for (auto _ : state)
    benchmark::DoNotOptimize(Motd::parse(status));
  count_bytes(state, status.size());
}
BENCHMARK(parse_long_status)->Arg(0)->Arg(60000);

void display_name(benchmark::State& state) {
  Motd motd;
  motd.name = " \"Dedicated Server\"\u3000";
  for (auto _ : state)
    benchmark::DoNotOptimize(motd.display_name());
}
BENCHMARK(display_name);

} // namespace

BENCHMARK_MAIN();

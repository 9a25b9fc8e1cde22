// libFuzzer target: arbitrary bytes through the NetherNet discovery decoder, read four ways
// (sealed datagram, plaintext, ServerData, signal text), checking what must hold for every input.
#include "invariant.hpp"
#include "tesk/proto/discovery.hpp"
#include "tesk/proto/server_data.hpp"
#include "tesk/proto/signal.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace {

using tesk::proto::fuzz::require;
using namespace tesk::proto;

// An input that does not parse is simply accepted; the invariants below bind only what
// parse_signal returned.
void check_signal(std::string_view text) {
  const auto signal = parse_signal(text);
  if (!signal) return;
  require(text.starts_with(signal_type_name(signal->type)), "type read from the front");
  require(text.ends_with(signal->data), "data runs to the end");
  require(parse_signal(format_signal(*signal)) == *signal, "signal survives format and parse");
  // The result is discarded because only the call matters here: it must cope with whatever data
  // the parser let through.
  if (signal->type == SignalType::ConnectError) (void)signal_error_code(signal->data);
}

void check_server_data(std::span<const std::uint8_t> bytes) {
  const auto data = decode_server_data(bytes);
  if (!data) return;
  // The emptiness test comes first, so bytes[0] is read only when it exists.
  require(!bytes.empty() && data->version == bytes[0], "version is the first byte");
  // encode_server_data writes version 7 whatever the record says, so a version 4 or 6 record could
  // not compare equal after the round trip.
  if (data->version != 7) return;
  const auto encoded = encode_server_data(*data);
  // The input may be longer because the decoder ignores bytes after the last field and the encoder
  // does not reproduce them.
  require(encoded.size() <= bytes.size(), "version 7 encodes no longer than it was read");
  require(decode_server_data(encoded) == *data, "version 7 survives encode and decode");
}

void check_plaintext(std::span<const std::uint8_t> plaintext) {
  const auto packet = read_discovery_plaintext(plaintext);
  // Only a failed read of at least 20 bytes has its error text checked; a shorter plaintext may
  // fail with any text.
  require(packet.has_value() || plaintext.size() < DISCOVERY_HEADER_SIZE ||
              packet.error().text().starts_with("discovery "),
          "plaintext errors are the codec's own");
  if (!packet) return;
  const auto written = write_discovery_plaintext(*packet);
  // Returning here also skips the sealing and body checks below for this input.
  if (!written) return; // a Response whose hex doubled past 65535 bytes
  require(written->size() >= DISCOVERY_HEADER_SIZE, "written plaintext has its header");
  // The length is little-endian: a capped 1172 is stored as 0x94, 0x04, which gives 148 + 4 * 256.
  require(std::size_t{(*written)[0]} + (std::size_t{(*written)[1]} << 8U) ==
              std::min<std::size_t>(written->size(), DISCOVERY_DECLARED_PACKET_MAX),
          "written length is inclusive, capped as the game caps it");
  // Offset 12 follows the 2-byte length, 2-byte packet id and 8-byte sender id.
  require((*written)[12] == 1, "written reliable flag is 1");
  require(read_discovery_plaintext(*written) == *packet, "packet survives write and read");
  // The same plaintext sealed decodes the same, and the sealed form round-trips.
  const auto sealed = seal_discovery(plaintext);
  require(sealed.has_value(), "any plaintext can be sealed");
  // The original plaintext was sealed, not the rewritten one, so this also covers lengths and
  // reserved bytes that the writer would have normalised.
  require(decode_discovery_packet(*sealed) == *packet, "sealing changes nothing");
  // At most one of these three branches runs, since the variant holds one body; a Request or an
  // Ack has nothing further to check.
  if (const auto* response = std::get_if<DiscoveryResponse>(&packet->body))
    check_server_data(response->server_data);
  if (const auto* message = std::get_if<DiscoveryMessage>(&packet->body))
    check_signal(message->text);
  if (const auto* reliable = std::get_if<DiscoveryReliable>(&packet->body))
    check_signal(reliable->message.text);
}

// Random bytes seldom carry a matching checksum, so this mostly exercises rejection;
// check_plaintext reaches the packet reader without that barrier.
void check_datagram(std::span<const std::uint8_t> datagram) {
  const auto packet = decode_discovery_packet(datagram);
  if (!packet) return;
  const auto plaintext = open_discovery(datagram);
  require(plaintext.has_value() && read_discovery_plaintext(*plaintext) == *packet,
          "decode is open then read");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check_datagram(bytes);
  check_plaintext(bytes);
  check_server_data(bytes);
  check_signal(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

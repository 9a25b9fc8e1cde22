// libFuzzer target: arbitrary datagrams through the pong decoder and arbitrary text through
// the status parser, checking what must hold for every input.
#include "invariant.hpp"
#include "tesk/base/utf8.hpp"
#include "tesk/proto/motd.hpp"
#include "tesk/proto/offline.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace {

using tesk::proto::Motd;
using tesk::proto::fuzz::require;

// The status string that holds exactly the record's twelve fields.
std::string twelve_fields(const Motd& motd) {
  using std::to_string;
  // The order is the wire order, because Motd::parse assigns fields by position. Printing
  // port_v4_value keeps a port such as 65537, which port_v4 alone would hold as 1.
  const std::string fields[] = {motd.edition,
                                motd.name,
                                to_string(motd.protocol),
                                motd.version,
                                to_string(motd.players),
                                to_string(motd.max_players),
                                to_string(motd.server_id),
                                motd.level_name,
                                motd.game_mode,
                                to_string(unsigned{motd.game_mode_id}),
                                to_string(motd.port_v4_value), // narrows to port_v4
                                to_string(unsigned{motd.port_v6})};
  // Starting from the first field puts separators only between fields, so twelve fields get eleven
  // semicolons.
  std::string text = fields[0];
  for (std::size_t i = 1; i < std::size(fields); ++i)
    text += ";" + fields[i];
  return text;
}

void check_motd(std::string_view text, const std::expected<Motd, std::string>& motd) {
  // Separators plus one gives the field count: "a;b" has 2 fields, and empty text still has 1.
  const auto fields = static_cast<std::size_t>(std::ranges::count(text, ';')) + 1;
  require(motd.has_value() == (fields >= 6), "parse fails exactly below six fields");
  if (!motd) {
    // The whole message is compared, so the unparsed text must be quoted unchanged, however odd
    // its bytes are.
    require(motd.error() == "MOTD has " + std::to_string(fields) +
                                " fields, need at least 6: " + std::string(text),
            "field count message");
    return;
  }
  // At least six fields exist here, so the name is certain to be followed by a semicolon.
  require(text.starts_with(motd->edition + ";" + motd->name + ";"), "text fields verbatim");
  const std::string shown = motd->display_name();
  require(shown.size() <= motd->name.size(), "display name no longer than name");
  require(motd->name.find(shown) != std::string::npos, "display name is a part of name");
  // A six-field text leaves later members at their defaults; printing them, such as port 19132,
  // and parsing again must give the same record.
  const auto again = Motd::parse(twelve_fields(*motd));
  require(again.has_value() && *again == *motd, "record survives printing and parsing");
}

void check_pong(std::span<const std::uint8_t> datagram) {
  const auto decoded = tesk::proto::decode_unconnected_pong(datagram);
  // The 35 bytes are id 1, time 8, GUID 8, magic 16 and length 2, which puts the magic at 17 and
  // the length at 33. The size test must stay first: it keeps the index and the subspan in range.
  const bool framed = datagram.size() >= 35 && datagram[0] == 0x1C &&
                      std::ranges::equal(datagram.subspan(17, 16), tesk::proto::OFFLINE_MAGIC);
  require(std::holds_alternative<tesk::proto::NotAPong>(decoded) == !framed,
          "not a pong exactly when id, magic or size are wrong");
  if (!framed) return;

  // Big-endian: bytes 0x01, 0x2C give 256 + 44 = 300.
  const std::size_t length = std::size_t{datagram[33]} << 8U | datagram[34];
  // With a length of 300 the datagram needs 335 bytes; 334 is an overrun, while extra bytes are
  // allowed.
  if (35 + length > datagram.size()) {
    const auto* error = std::get_if<tesk::proto::PongError>(&decoded);
    require(error != nullptr &&
                error->message == "MOTD length " + std::to_string(length) + " overruns " +
                                      std::to_string(datagram.size()) + " byte datagram",
            "overrun message");
    return;
  }
  const std::string_view raw(reinterpret_cast<const char*>(datagram.data()) + 35, length);
  const std::string text = tesk::replace_invalid_utf8(raw);
  require(tesk::is_valid_utf8(text), "repaired text is well-formed");
  require(tesk::replace_invalid_utf8(text) == text, "repair is idempotent");
  // Both sides are booleans, so this demands more than keeping valid text: invalid text must also
  // come out changed.
  require(tesk::is_valid_utf8(raw) == (text == raw), "valid text is kept as it is");

  // The expected result is built here from the repaired text, separately from the decoder, and
  // then compared with what the decoder returned.
  const auto motd = Motd::parse(text);
  check_motd(text, motd);
  if (const auto* pong = std::get_if<tesk::proto::Pong>(&decoded)) {
    require(motd.has_value() && pong->motd == *motd, "pong carries the parse of its status");
  } else {
    const auto* error = std::get_if<tesk::proto::PongError>(&decoded);
    // The !motd test guards motd.error(), which may be read only when the parse failed.
    require(error != nullptr && !motd && error->message == motd.error(),
            "pong error is the parse error");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check_pong(bytes);
  // The same bytes as status text, well-formed or not.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // This reaches the status parser without a valid pong frame, and with bytes that the pong path
  // would have repaired first.
  check_motd(text, Motd::parse(text));
  return 0;
}

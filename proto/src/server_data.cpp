// ServerData: version 7 writing, and reading of versions 4, 6 and 7 field by field.
#include "tesk/proto/server_data.hpp"

#include "byte_reader.hpp"

#include <fmt/format.h>

#include <optional>

namespace tesk::proto {
namespace {

// Reads the fields of one version in order; the first missing one names the failure.
class FieldReader {
public:
  // `bytes` starts after the version byte, which the caller has already taken off; `version` is
  // kept for the failure message and does not choose a layout.
  FieldReader(std::span<const std::uint8_t> bytes, std::uint8_t version)
      : reader_(bytes), version_(version) {}

  // Stores `value` unless an earlier read failed, so the first missing name stays in `failed_` and
  // later fields are left untouched. `name` is kept as a pointer and must outlive the reader; the
  // callers pass literals.
  template <class T> bool read(T& field, const char* name, std::optional<T> value) {
    if (failed_) return false;
    if (!value) {
      failed_ = name;
      return false;
    }
    field = std::move(*value);
    return true;
  }
  bool text8(std::string& field, const char* name) {
    const auto size = reader_.little_endian<std::uint8_t>();
    // A missing length and a missing text fail under the same field name.
    return read(field, name, size ? reader_.text(*size) : std::nullopt);
  }
  bool text(std::string& field, const char* name) {
    const auto size = reader_.varuint32();
    return read(field, name, size ? reader_.text(*size) : std::nullopt);
  }
  bool zigzag(std::int32_t& field, const char* name) {
    return read(field, name, reader_.zigzag32());
  }
  // One byte holding a zigzag value (version 4's game type, transport layer, connection type).
  bool zigzag8(std::int32_t& field, const char* name) {
    const auto byte = reader_.little_endian<std::uint8_t>();
    std::optional<std::int32_t> value;
    // The low bit is the sign: byte 4 gives 2 ^ 0 = 2, byte 3 gives 1 ^ 0xFFFFFFFF = 0xFFFFFFFE,
    // which is -2. One byte therefore covers -128 to 127.
    if (byte) value = static_cast<std::int32_t>((*byte >> 1U) ^ (0U - (*byte & 1U)));
    return read(field, name, value);
  }
  bool i32(std::int32_t& field, const char* name) {
    const auto raw = reader_.little_endian<std::uint32_t>();
    std::optional<std::int32_t> value;
    // The bits are kept, so 0xFFFFFFFF becomes -1.
    if (raw) value = static_cast<std::int32_t>(*raw);
    return read(field, name, value);
  }
  bool flag(bool& field, const char* name) {
    const auto byte = reader_.little_endian<std::uint8_t>();
    std::optional<bool> value;
    // Any nonzero byte counts as true, though encode_server_data writes just 0 or 1.
    if (byte) value = *byte != 0;
    return read(field, name, value);
  }

  [[nodiscard]] bool at_end() const { return reader_.remaining() == 0; }

  // Checks for a missing field, not for leftover bytes, so a record with extra bytes after its
  // last field is accepted. On failure the partly filled `data` is dropped.
  Result<ServerData> finish(ServerData data) const {
    if (failed_)
      return fail(fmt::format("ServerData version {} ends inside the {}", version_, failed_));
    return data;
  }

private:
  ByteReader reader_;
  std::uint8_t version_;
  // Null until a field is missing, so it also serves as the failure flag.
  const char* failed_ = nullptr;
};

bool read_v4(FieldReader& in, ServerData& d) {
  if (!(in.text8(d.server_name, "server name") && in.text8(d.level_name, "level name") &&
        in.zigzag8(d.game_type, "game type") && in.i32(d.players, "players") &&
        in.i32(d.max_players, "max players") && in.flag(d.editor, "editor flag") &&
        in.flag(d.hardcore, "hardcore flag")))
    return false;
  // Readers of this version tolerate a record without its last two fields.
  if (in.at_end()) return true;
  // Once a single byte is left, both fields are required: with exactly one, the transport layer is
  // read and the connection type is reported missing.
  return in.zigzag8(d.transport_layer, "transport layer") &&
         in.zigzag8(d.connection_type, "connection type");
}

// The order of the calls is the wire order, and && stops at the first missing field. Unlike
// version 4, no field is optional here; the player counts still take four fixed bytes.
bool read_v6(FieldReader& in, ServerData& d) {
  return in.text(d.server_name, "server name") && in.text(d.level_name, "level name") &&
         in.zigzag(d.game_type, "game type") && in.i32(d.players, "players") &&
         in.i32(d.max_players, "max players") && in.flag(d.editor, "editor flag") &&
         in.flag(d.hardcore, "hardcore flag") &&
         in.flag(d.accepts_online_auth, "online auth flag") &&
         in.flag(d.accepts_self_signed_auth, "self-signed auth flag") &&
         in.text(d.nonce, "nonce") && in.zigzag(d.transport_layer, "transport layer") &&
         in.zigzag(d.connection_type, "connection type");
}

// Must stay in step with encode_server_data. The game type comes after the player counts, which
// are zigzag here, and the transport layer is not read, so it keeps its default.
bool read_v7(FieldReader& in, ServerData& d) {
  return in.text(d.server_name, "server name") && in.zigzag(d.protocol, "protocol") &&
         in.text(d.game_version, "game version") && in.text(d.level_name, "level name") &&
         in.zigzag(d.players, "players") && in.zigzag(d.max_players, "max players") &&
         in.zigzag(d.game_type, "game type") && in.flag(d.editor, "editor flag") &&
         in.flag(d.hardcore, "hardcore flag") &&
         in.flag(d.accepts_online_auth, "online auth flag") &&
         in.flag(d.accepts_self_signed_auth, "self-signed auth flag") &&
         in.text(d.nonce, "nonce") && in.zigzag(d.connection_type, "connection type");
}

void put_string(std::vector<std::uint8_t>& out, const std::string& text) {
  put_varuint32(out, static_cast<std::uint32_t>(text.size()));
  put_text(out, text);
}

} // namespace

// Writes the current version whatever `d.version` holds, and leaves out `d.transport_layer`, so a
// record read from version 4 or 6 loses that field when written again.
std::vector<std::uint8_t> encode_server_data(const ServerData& d) {
  std::vector<std::uint8_t> out{SERVER_DATA_VERSION};
  put_string(out, d.server_name);
  put_zigzag32(out, d.protocol);
  put_string(out, d.game_version);
  put_string(out, d.level_name);
  put_zigzag32(out, d.players);
  put_zigzag32(out, d.max_players);
  put_zigzag32(out, d.game_type);
  // The list order is the wire order that read_v7 expects.
  for (const bool flag : {d.editor, d.hardcore, d.accepts_online_auth, d.accepts_self_signed_auth})
    out.push_back(flag ? 1 : 0);
  put_string(out, d.nonce);
  put_zigzag32(out, d.connection_type);
  return out;
}

Result<ServerData> decode_server_data(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("ServerData is empty");
  ServerData data;
  data.version = bytes[0];
  // The check for empty input above makes bytes[0] and subspan(1) valid; a lone version byte
  // leaves an empty span, and the first field is then reported missing.
  FieldReader in(bytes.subspan(1), data.version);
  // The readers' results are discarded because `in` remembers the failure and finish() turns it
  // into the error.
  switch (data.version) {
  case 4:
    (void)read_v4(in, data);
    break;
  case 6:
    (void)read_v6(in, data);
    break;
  case 7:
    (void)read_v7(in, data);
    break;
  default:
    return fail(fmt::format("ServerData version {} is not supported", data.version));
  }
  return in.finish(std::move(data));
}

} // namespace tesk::proto

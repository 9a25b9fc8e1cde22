// The 64-bit id of the server on the local network: one id on both transports, so that a
// console that sees the server over RakNet and over NetherNet lists it once.
#pragma once

#include <cstdint>
#include <optional>

namespace tesk::core {

// The server's RakNet GUID (from its pong) while the server speaks both transports, else
// `random_id`, which the caller makes once with random_network_id and keeps for the
// program's life.
std::uint64_t advertised_network_id(std::optional<std::uint64_t> raknet_guid,
                                    std::uint64_t random_id);

// A random id from the system's random source; never 0 (0 means "no sender" on the wire).
std::uint64_t random_network_id();

} // namespace tesk::core

// The choice of the server's network id on the local network.
#include "nethernet/network_id.hpp"

#include <random>

namespace tesk::core {

std::uint64_t advertised_network_id(std::optional<std::uint64_t> raknet_guid,
                                    std::uint64_t random_id) {
  return raknet_guid.value_or(random_id);
}

std::uint64_t random_network_id() {
  std::random_device source;
  std::uint64_t id = 0;
  while (id == 0)
    id = std::uint64_t{source()} << 32U | source();
  return id;
}

} // namespace tesk::core

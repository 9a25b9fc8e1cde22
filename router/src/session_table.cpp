#include "session_table.hpp"

#include <functional>

namespace tesk::router {

std::size_t EndpointHash::operator()(const udp::endpoint& endpoint) const noexcept {
  std::size_t seed = std::hash<unsigned short>{}(endpoint.port());
  const auto mix = [&seed](std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  const auto address = endpoint.address();
  if (address.is_v4()) {
    mix(address.to_v4().to_uint());
  } else {
    const auto v6 = address.to_v6();
    for (const auto byte : v6.to_bytes())
      mix(byte);
    mix(v6.scope_id());
  }
  return seed;
}

void SessionTable::touch_after_reply(const udp::endpoint& console, const udp::socket* own,
                                     Clock::time_point time) {
  const std::lock_guard lock(mutex);
  const auto entry = sessions.find(console);
  if (entry != sessions.end()) {
    entry->second.last_active = time;
    if (entry->second.socket.get() == own) return;
  }
  if (const auto record = retired.find(own); record != retired.end()) {
    record->second.last_active = time;
  }
}

void SessionTable::remove_own(const udp::endpoint& console, const udp::socket* own) {
  std::shared_ptr<udp::socket> released; // dropped after the lock
  const std::lock_guard lock(mutex);
  if (const auto entry = sessions.find(console);
      entry != sessions.end() && entry->second.socket.get() == own) {
    released = std::move(entry->second.socket);
    sessions.erase(entry);
  }
  retired.erase(own);
}

} // namespace tesk::router

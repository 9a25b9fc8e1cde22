// receive_datagram() where the system has no batch calls but POSIX sockets: a datagram longer
// than the room fills it, cut, without an error.
#include "datagram_batch.hpp"

namespace tesk::router {

std::size_t receive_datagram(udp::socket& socket, std::span<std::byte> room, udp::endpoint& from,
                             std::error_code& error) {
  return socket.receive_from(asio::buffer(room.data(), room.size()), from, 0, error);
}

} // namespace tesk::router

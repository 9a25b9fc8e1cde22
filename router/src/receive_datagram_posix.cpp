// receive_datagram() where the system has no batch calls but POSIX sockets: a datagram longer
// than the room fills it, cut, without an error.
//
// Implemented features:
//  [X] one datagram with its sender, without blocking; would_block when nothing is queued
//  [X] a datagram longer than the room: the room full, its size room.size()
// Missing features:
//  [ ] the datagram's true length (MSG_TRUNC is not portable): a cut datagram is known only by
//      filling its room, which is why the room is one byte longer than any datagram relayed
#include "datagram_batch.hpp"

namespace tesk::router {

std::size_t receive_datagram(udp::socket& socket, std::span<std::byte> room, udp::endpoint& from,
                             std::error_code& error) {
  return socket.receive_from(asio::buffer(room.data(), room.size()), from, 0, error);
}

} // namespace tesk::router

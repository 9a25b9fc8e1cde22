// receive_datagram() on Windows, through recvfrom itself: for a datagram longer than the
// buffer Windows fills the buffer and fails with WSAEMSGSIZE, which Asio reports as a success
// of unknown size (0 under Wine), so a cut datagram could not be told from an empty one.
//
// Implemented features:
//  [X] one datagram with its sender, without blocking; would_block (WSAEWOULDBLOCK) when nothing
//      is queued, other failures with the system's code
//  [X] a datagram longer than the room (WSAEMSGSIZE): the room full, its size room.size()
// Missing features:
//  [ ] the datagram's true length: Windows does not report it
#include "datagram_batch.hpp"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

namespace tesk::router {

std::size_t receive_datagram(udp::socket& socket, std::span<std::byte> room, udp::endpoint& from,
                             std::error_code& error) {
  int length = static_cast<int>(from.capacity());
  const int received = ::recvfrom(socket.native_handle(), reinterpret_cast<char*>(room.data()),
                                  static_cast<int>(room.size()), 0, from.data(), &length);
  if (received == SOCKET_ERROR) {
    const int code = ::WSAGetLastError();
    if (code != WSAEMSGSIZE) {
      // Asio's error values on Windows are these codes: would_block is WSAEWOULDBLOCK.
      error = std::error_code(code, asio::error::get_system_category());
      return 0;
    }
    from.resize(static_cast<std::size_t>(length));
    error.clear();
    return room.size(); // cut: it fills its room
  }
  from.resize(static_cast<std::size_t>(length));
  error.clear();
  return static_cast<std::size_t>(received);
}

} // namespace tesk::router

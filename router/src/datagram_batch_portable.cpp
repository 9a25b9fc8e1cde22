// Datagram bursts where the system has no batch calls: one datagram per call.

#include "datagram_batch.hpp"

namespace tesk::router {

std::size_t receive_batch(udp::socket& socket, DatagramBatch& batch, std::error_code& error) {
  const std::size_t size = receive_datagram(socket, batch.buffers[0], batch.peers[0], error);
  if (error) return 0;
  batch.sizes[0] = size;
  return 1;
}

// One datagram says nothing about what else is queued.
bool burst_drained_queue(std::size_t) {
  return false;
}

std::size_t send_batch(udp::socket& socket, const DatagramBatch& batch, std::size_t first,
                       std::size_t last, const udp::endpoint* to, std::error_code& error) {
  std::size_t sent = 0;
  for (std::size_t i = first; i < last; ++i) {
    const auto datagram = asio::buffer(batch.buffers[i].data(), batch.sizes[i]);
    if (to != nullptr) {
      socket.send_to(datagram, *to, 0, error);
    } else {
      socket.send(datagram, 0, error);
    }
    if (error) return sent;
    ++sent;
  }
  return sent;
}

} // namespace tesk::router

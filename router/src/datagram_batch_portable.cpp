// Datagram bursts where the system has no batch calls: one datagram per call.
//
// Implemented features:
//  [X] receive_batch and send_batch over receive_datagram and one send per datagram, in order
//  [X] a datagram longer than DATAGRAM_BUFFER found by its size (receive_datagram_*.cpp)
// Missing features:
//  [ ] batch calls: Windows has none for UDP that Asio can use (WSARecvMsg reads one), and
//      macOS's recvmsg_x and sendmsg_x are private
//  [ ] burst_drained_queue: one datagram says nothing about what else is queued, so the loop
//      always reads once more before it waits

#include "datagram_batch.hpp"

namespace tesk::router {

// One datagram per call needs nothing kept between bursts.
struct ReceivePlan {};

void ReceivePlanDeleter::operator()(ReceivePlan* plan) const {
  delete plan;
}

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

// Datagram bursts on Linux: recvmmsg and sendmmsg.

#include "datagram_batch.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace tesk::router {
namespace {

std::error_code last_error() {
  if (errno == EAGAIN || errno == EWOULDBLOCK) return asio::error::would_block;
  return {errno, std::system_category()};
}

} // namespace

std::size_t receive_batch(udp::socket& socket, DatagramBatch& batch, std::error_code& error) {
  std::array<iovec, BATCH_CAPACITY> vectors{};
  std::array<mmsghdr, BATCH_CAPACITY> messages{};
  for (std::size_t i = 0; i < BATCH_CAPACITY; ++i) {
    vectors[i] = {batch.buffers[i].data(), batch.buffers[i].size()};
    messages[i].msg_hdr.msg_name = batch.peers[i].data();
    messages[i].msg_hdr.msg_namelen = static_cast<socklen_t>(batch.peers[i].capacity());
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const int received =
      ::recvmmsg(socket.native_handle(), messages.data(), BATCH_CAPACITY, MSG_DONTWAIT, nullptr);
  if (received < 0) {
    error = last_error();
    return 0;
  }
  const auto count = static_cast<std::size_t>(received);
  for (std::size_t i = 0; i < count; ++i) {
    batch.sizes[i] = messages[i].msg_len;
    batch.peers[i].resize(messages[i].msg_hdr.msg_namelen);
  }
  error.clear();
  return count;
}

bool burst_drained_queue(std::size_t count) {
  return count < BATCH_CAPACITY;
}

std::size_t send_batch(udp::socket& socket, const DatagramBatch& batch, std::size_t first,
                       std::size_t last, const udp::endpoint* to, std::error_code& error) {
  const std::size_t count = last - first;
  if (count == 1) { // the usual case at game rates: a plain send is the cheaper call
    const auto& buffer = batch.buffers[first];
    const ssize_t n =
        to != nullptr
            ? ::sendto(socket.native_handle(), buffer.data(), batch.sizes[first],
                       MSG_DONTWAIT | MSG_NOSIGNAL, to->data(), static_cast<socklen_t>(to->size()))
            : ::send(socket.native_handle(), buffer.data(), batch.sizes[first],
                     MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      error = last_error();
      return 0;
    }
    error.clear();
    return 1;
  }
  std::array<iovec, BATCH_CAPACITY> vectors{};
  std::array<mmsghdr, BATCH_CAPACITY> messages{};
  for (std::size_t i = 0; i < count; ++i) {
    // sendmmsg only reads the buffers and the address.
    vectors[i] = {const_cast<std::byte*>(batch.buffers[first + i].data()), batch.sizes[first + i]};
    if (to != nullptr) {
      messages[i].msg_hdr.msg_name = const_cast<sockaddr*>(to->data());
      messages[i].msg_hdr.msg_namelen = static_cast<socklen_t>(to->size());
    }
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  std::size_t sent = 0;
  while (sent < count) {
    const int n = ::sendmmsg(socket.native_handle(), messages.data() + sent,
                             static_cast<unsigned>(count - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      error = last_error();
      return sent;
    }
    sent += static_cast<std::size_t>(n);
  }
  error.clear();
  return sent;
}

} // namespace tesk::router

// Datagram bursts on Linux: recvmmsg, and sendmmsg or UDP segmentation offload.
//
// Implemented features:
//  [X] a burst of up to BATCH_CAPACITY datagrams read in one recvmmsg, cut ones marked by size
//  [X] the recvmmsg descriptions of a batch's slots made once and kept (ReceivePlan): a burst
//      sets back only what the kernel wrote
//  [X] a run of datagrams of one size sent in one sendmsg with UDP_SEGMENT, in order
//  [X] any other run sent in one sendmmsg; a single datagram by a plain send
//  [X] a kernel that refuses UDP_SEGMENT (before 4.18, IPsec, a datagram over the MTU): sendmmsg
//  [X] a short burst proves the queue empty (burst_drained_queue), saving one read
// Missing features:
//  [ ] UDP_GRO on receive: each datagram still takes a slot of its own

#include "datagram_batch.hpp"

#include <linux/udp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tesk::router {
namespace {

constexpr int SEND_FLAGS = MSG_DONTWAIT | MSG_NOSIGNAL;

std::error_code last_error() {
  if (errno == EAGAIN || errno == EWOULDBLOCK) return asio::error::would_block;
  return {errno, std::system_category()};
}

iovec payload(const DatagramBatch& batch, std::size_t slot) {
  // The send calls only read the buffers.
  return {const_cast<std::byte*>(batch.buffers[slot].data()), batch.sizes[slot]};
}

void address_to(msghdr& header, const udp::endpoint* to) {
  if (to == nullptr) return; // the connected peer
  header.msg_name = const_cast<sockaddr*>(to->data());
  header.msg_namelen = static_cast<socklen_t>(to->size());
}

// Slots [first, last), one datagram each.
std::size_t send_each(udp::socket& socket, const DatagramBatch& batch, std::size_t first,
                      std::size_t last, const udp::endpoint* to, std::error_code& error) {
  const std::size_t count = last - first;
  if (count == 1) { // the usual case at game rates: a plain send is the cheaper call
    const auto& buffer = batch.buffers[first];
    const ssize_t n =
        to != nullptr
            ? ::sendto(socket.native_handle(), buffer.data(), batch.sizes[first], SEND_FLAGS,
                       to->data(), static_cast<socklen_t>(to->size()))
            : ::send(socket.native_handle(), buffer.data(), batch.sizes[first], SEND_FLAGS);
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
    vectors[i] = payload(batch, first + i);
    address_to(messages[i].msg_hdr, to);
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  std::size_t sent = 0;
  while (sent < count) {
    const int n = ::sendmmsg(socket.native_handle(), messages.data() + sent,
                             static_cast<unsigned>(count - sent), SEND_FLAGS);
    if (n < 0) {
      error = last_error();
      return sent;
    }
    sent += static_cast<std::size_t>(n);
  }
  error.clear();
  return sent;
}

// How many slots from `first` one segmented send can carry: datagrams of one size, then at
// most one shorter but not empty one, within the room of one IP packet.
std::size_t segment_run(const DatagramBatch& batch, std::size_t first, std::size_t last) {
  constexpr std::size_t PACKET_ROOM = 65'000;
  const std::size_t size = batch.sizes[first];
  if (size == 0) return 1;
  std::size_t end = first + 1;
  std::size_t total = size;
  for (; end < last && batch.sizes[end] == size && total + size <= PACKET_ROOM; ++end)
    total += size;
  if (end < last && batch.sizes[end] > 0 && batch.sizes[end] < size &&
      total + batch.sizes[end] <= PACKET_ROOM)
    ++end;
  return end - first;
}

enum class Segmented { sent, would_block, refused };

// Slots [first, first + count) in one sendmsg with UDP_SEGMENT: the kernel cuts the payload
// at the first datagram's size again, so the receiver gets every datagram on its own,
// unchanged and in order, for the cost of one trip through the stack. It is all or nothing.
Segmented send_segmented(udp::socket& socket, const DatagramBatch& batch, std::size_t first,
                         std::size_t count, const udp::endpoint* to) {
  std::array<iovec, BATCH_CAPACITY> vectors{};
  for (std::size_t i = 0; i < count; ++i)
    vectors[i] = payload(batch, first + i);
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> control{};
  msghdr message{};
  address_to(message, to);
  message.msg_iov = vectors.data();
  message.msg_iovlen = count;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_UDP;
  header->cmsg_type = UDP_SEGMENT;
  header->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
  const auto segment = static_cast<std::uint16_t>(batch.sizes[first]);
  std::memcpy(CMSG_DATA(header), &segment, sizeof segment);
  if (::sendmsg(socket.native_handle(), &message, SEND_FLAGS) >= 0) return Segmented::sent;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return Segmented::would_block;
  // Kernels before 4.18, datagrams larger than the route's MTU, routes through IPsec, ...
  return Segmented::refused;
}

} // namespace

// The recvmmsg description of every slot, pointing at the slot's buffer and sender. The kernel
// writes only the lengths and flags of the messages it fills, so after a burst only those
// messages' name lengths are set back.
struct ReceivePlan {
  std::array<iovec, BATCH_CAPACITY> vectors{};
  std::array<mmsghdr, BATCH_CAPACITY> messages{};
};

void ReceivePlanDeleter::operator()(ReceivePlan* plan) const {
  delete plan;
}

namespace {

std::unique_ptr<ReceivePlan, ReceivePlanDeleter> plan_for(DatagramBatch& batch) {
  std::unique_ptr<ReceivePlan, ReceivePlanDeleter> plan(new ReceivePlan);
  for (std::size_t i = 0; i < BATCH_CAPACITY; ++i) {
    plan->vectors[i] = {batch.buffers[i].data(), batch.buffers[i].size()};
    auto& header = plan->messages[i].msg_hdr;
    header.msg_name = batch.peers[i].data();
    header.msg_namelen = static_cast<socklen_t>(batch.peers[i].capacity());
    header.msg_iov = &plan->vectors[i];
    header.msg_iovlen = 1;
  }
  return plan;
}

} // namespace

std::size_t receive_batch(udp::socket& socket, DatagramBatch& batch, std::error_code& error) {
  if (!batch.plan) batch.plan = plan_for(batch);
  auto& messages = batch.plan->messages;
  const int received =
      ::recvmmsg(socket.native_handle(), messages.data(), BATCH_CAPACITY, MSG_DONTWAIT, nullptr);
  if (received < 0) {
    error = last_error();
    return 0;
  }
  const auto count = static_cast<std::size_t>(received);
  for (std::size_t i = 0; i < count; ++i) {
    auto& header = messages[i].msg_hdr;
    // A cut datagram fills its slot, one byte more than any datagram relayed.
    const bool cut = (header.msg_flags & MSG_TRUNC) != 0;
    batch.sizes[i] = cut ? SLOT_ROOM : messages[i].msg_len;
    batch.peers[i].resize(header.msg_namelen);
    header.msg_namelen = static_cast<socklen_t>(batch.peers[i].capacity()); // for the next burst
  }
  error.clear();
  return count;
}

bool burst_drained_queue(std::size_t count) {
  return count < BATCH_CAPACITY;
}

std::size_t send_batch(udp::socket& socket, const DatagramBatch& batch, std::size_t first,
                       std::size_t last, const udp::endpoint* to, std::error_code& error) {
  std::size_t next = first;
  while (next < last) {
    // Datagrams that no segmented send can carry, such as a run of different sizes, go out
    // together in one sendmmsg.
    std::size_t plain_end = next;
    std::size_t run = 1;
    while (plain_end < last && (run = segment_run(batch, plain_end, last)) == 1)
      ++plain_end;
    if (plain_end > next) {
      const std::size_t sent = send_each(socket, batch, next, plain_end, to, error);
      if (sent < plain_end - next) return next - first + sent;
      next = plain_end;
      continue;
    }
    const auto segmented = send_segmented(socket, batch, next, run, to);
    if (segmented == Segmented::would_block) {
      error = asio::error::would_block;
      return next - first;
    }
    if (segmented == Segmented::refused) {
      const std::size_t sent = send_each(socket, batch, next, next + run, to, error);
      if (sent < run) return next - first + sent;
    }
    next += run;
  }
  error.clear();
  return next - first;
}

} // namespace tesk::router

// Bursts of datagrams with one system call where the platform has one (recvmmsg and
// sendmmsg on Linux), one datagram per call elsewhere. Order and contents are kept.
#pragma once

#include "tesk/router/relay_types.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

namespace tesk::router {

inline constexpr std::size_t BATCH_CAPACITY = 32; // datagrams per burst
// One byte more than the largest datagram relayed: a datagram that fills it was longer and
// arrives cut, on every platform (Windows reports a cut datagram as a full buffer).
inline constexpr std::size_t SLOT_ROOM = DATAGRAM_BUFFER + 1;

// What a platform's receive_batch keeps between bursts (datagram_batch_*.cpp): on Linux the
// system call's description of every slot, made once rather than at every burst.
struct ReceivePlan;
struct ReceivePlanDeleter {
  void operator()(ReceivePlan* plan) const;
};

// Room for one burst; every slot holds a whole datagram. Neither copied nor moved: its receive
// plan points into its slots.
struct DatagramBatch {
  DatagramBatch() = default;
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  std::array<std::array<std::byte, SLOT_ROOM>, BATCH_CAPACITY> buffers{};
  std::array<std::size_t, BATCH_CAPACITY> sizes{};
  std::array<udp::endpoint, BATCH_CAPACITY> peers{};
  std::unique_ptr<ReceivePlan, ReceivePlanDeleter> plan; // made by the first receive_batch
};

// Reads the datagrams queued on `socket`, up to a full batch, without blocking, and
// returns how many. With nothing queued it returns 0 and `error` is would_block. A datagram
// longer than DATAGRAM_BUFFER has a size above DATAGRAM_BUFFER and only a cut prefix in its
// slot; see drop_oversize.
std::size_t receive_batch(udp::socket& socket, DatagramBatch& batch, std::error_code& error);

// Reads one datagram from `socket` into `room` without blocking, with its sender in `from`,
// and returns its size; a datagram longer than `room` fills it, cut, and its size is
// room.size(). With nothing queued `error` is would_block. One file per platform
// (receive_datagram_*.cpp), for the systems without batch calls.
std::size_t receive_datagram(udp::socket& socket, std::span<std::byte> room, udp::endpoint& from,
                             std::error_code& error);

// Removes from slots [0, count) every datagram longer than DATAGRAM_BUFFER, keeping the
// order of the others, calls `dropped(peer)` for each one removed, and returns how many
// remain.
template <typename OnDrop>
std::size_t drop_oversize(DatagramBatch& batch, std::size_t count, OnDrop&& dropped) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (batch.sizes[i] > DATAGRAM_BUFFER) {
      dropped(batch.peers[i]);
      continue;
    }
    if (kept != i) {
      batch.buffers[kept] = batch.buffers[i];
      batch.sizes[kept] = batch.sizes[i];
      batch.peers[kept] = batch.peers[i];
    }
    ++kept;
  }
  return kept;
}

// True when a burst of `count` datagrams proves the queue was empty after it, so the
// caller may wait for readiness without reading once more.
bool burst_drained_queue(std::size_t count);

// Sends slots [first, last) in order without blocking, each to `to`, or on the connected
// socket when `to` is null. Returns how many went out; on a shortfall `error` says why
// (would_block when the socket has no room).
std::size_t send_batch(udp::socket& socket, const DatagramBatch& batch, std::size_t first,
                       std::size_t last, const udp::endpoint* to, std::error_code& error);

// Batches lent to return tasks for one burst at a time: only tasks that run at the same
// moment need one, so a few serve every session.
class BatchPool {
public:
  BatchPool() { free_.reserve(16); }

  std::unique_ptr<DatagramBatch> acquire() {
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        auto batch = std::move(free_.back());
        free_.pop_back();
        return batch;
      }
    }
    return std::make_unique<DatagramBatch>();
  }

  void release(std::unique_ptr<DatagramBatch> batch) {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(batch));
  }

private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<DatagramBatch>> free_;
};

} // namespace tesk::router

/*
 * Puts a counter in front of glibc's allocator. Each allocating entry point calls note_allocation,
 * which adds one while counting is on, and then forwards to its __libc_ counterpart; free only
 * forwards. The total survives stop_counting_allocations and is cleared by the next start.
 */
#include "counting_allocator.hpp"

#include <atomic>
#include <cerrno>

namespace tesk::router::testing {
namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> counted{0};

} // namespace

// Must not allocate itself: it runs inside malloc and would recurse.
void note_allocation() {
  if (counting.load(std::memory_order_relaxed)) counted.fetch_add(1, std::memory_order_relaxed);
}

void start_counting_allocations() {
  // Cleared before the switch goes on; the other way round, an allocation another thread made in
  // between would be lost.
  counted = 0;
  counting = true;
}

void stop_counting_allocations() {
  counting = false;
}

std::size_t allocations_counted() {
  return counted.load();
}

} // namespace tesk::router::testing

using tesk::router::testing::note_allocation;

// glibc's own implementations, which the definitions below forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* pointer);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept {
  note_allocation();
  return __libc_malloc(size);
}
void free(void* pointer) noexcept {
  __libc_free(pointer);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  note_allocation();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) noexcept {
  note_allocation();
  return __libc_realloc(pointer, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  note_allocation();
  return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  note_allocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  note_allocation();
  void* pointer = __libc_memalign(alignment, size);
  // The error goes back as the return value, and `*out` keeps its old value. The failed attempt
  // has been counted all the same.
  if (pointer == nullptr) return ENOMEM;
  *out = pointer;
  return 0;
}
}

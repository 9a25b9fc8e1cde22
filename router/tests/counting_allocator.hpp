// Counts the process's heap allocations by standing in for glibc's allocator entry
// points (malloc, calloc, realloc, aligned_alloc, memalign, posix_memalign). Link the
// .cpp into an executable that is built without sanitizers.
#pragma once

#include <cstddef>

namespace tesk::router::testing {

// Counting is off until started; the count covers every thread.
void start_counting_allocations();
void stop_counting_allocations();
std::size_t allocations_counted();

} // namespace tesk::router::testing

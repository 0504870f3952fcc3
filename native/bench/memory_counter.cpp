/*
 * Replaces the global new and delete operators so each allocation through them adds its usable
 * block size to a running total and each free subtracts it, while a peak follows the highest total
 * reached; a reset moves the baseline to the current total so later peaks are measured from there.
 */
#include "memory_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> held{0};
std::atomic<std::uint64_t> peak{0};
std::atomic<std::uint64_t> base{0};

void* counted_alloc(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  // Counts malloc_usable_size rather than the requested size, so a free subtracts exactly what its
  // allocation added.
  const std::uint64_t now = held.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::uint64_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return p;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  held.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  return counted_alloc(size);
}
void* operator new[](std::size_t size) {
  return counted_alloc(size);
}
void operator delete(void* p) noexcept {
  counted_free(p);
}
void operator delete[](void* p) noexcept {
  counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  counted_free(p);
}

namespace ambertide::bench {

void reset_peak_bytes() {
  base = held.load();
  peak = base.load();
}

std::uint64_t peak_bytes_since_reset() {
  return peak.load() - base.load();
}

}  // namespace ambertide::bench

#include "tests/support/counting/new_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// GCC cannot see that these operators pair with the malloc below.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> calls{0};
}  // namespace

namespace testsupport::newops {

void Start() noexcept { counting.store(true); }
void Stop() noexcept { counting.store(false); }
long Take() noexcept { return calls.exchange(0); }

}  // namespace testsupport::newops

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) calls.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

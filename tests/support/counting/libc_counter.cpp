#include "tests/support/counting/libc_counter.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> locks{0};

void countAllocation() noexcept {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
void countLock() noexcept {
  if (counting.load(std::memory_order_relaxed)) locks.fetch_add(1, std::memory_order_relaxed);
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace testsupport::libc {

void Start() noexcept { counting.store(true); }
void Stop() noexcept { counting.store(false); }
Counts Take() noexcept { return {allocations.exchange(0), locks.exchange(0)}; }

}  // namespace testsupport::libc

extern "C" {
[[gnu::visibility("default")]] void* malloc(size_t n) {
  countAllocation();
  return __libc_malloc(n);
}
[[gnu::visibility("default")]] void free(void* p) {
  if (p != nullptr) countAllocation();
  __libc_free(p);
}
[[gnu::visibility("default")]] void* calloc(size_t n, size_t size) {
  countAllocation();
  return __libc_calloc(n, size);
}
[[gnu::visibility("default")]] void* realloc(void* p, size_t n) {
  countAllocation();
  return __libc_realloc(p, n);
}
[[gnu::visibility("default")]] void* memalign(size_t alignment, size_t n) {
  countAllocation();
  return __libc_memalign(alignment, n);
}
[[gnu::visibility("default")]] void* aligned_alloc(size_t alignment, size_t n) {
  countAllocation();
  return __libc_memalign(alignment, n);
}
[[gnu::visibility("default")]] int posix_memalign(void** out, size_t alignment, size_t n) {
  countAllocation();
  void* p = __libc_memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

[[gnu::visibility("default")]] int pthread_mutex_lock(pthread_mutex_t* m) {
  countLock();
  static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  return real(m);
}
[[gnu::visibility("default")]] int pthread_mutex_trylock(pthread_mutex_t* m) {
  countLock();
  static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
  return real(m);
}
[[gnu::visibility("default")]] int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  countLock();
  static auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
  return real(l);
}
[[gnu::visibility("default")]] int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  countLock();
  static auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
  return real(l);
}
}

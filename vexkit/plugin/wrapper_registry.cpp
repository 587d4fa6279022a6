#include "vexkit/plugin/wrapper_registry.hpp"

#include <bit>
#include <mutex>
#include <new>

#include "vexkit/plugin/wrapper.hpp"

namespace vexkit::plugin {
namespace registry {
namespace {

constexpr uint64_t kRetired = uint64_t{1} << 63;
constexpr uint64_t kCountMask = kRetired - 1;
constexpr int kChunks = 64;

// chunk k: 2^k slots for handles [2^k, 2^(k+1)). Published once, never freed.
std::atomic<slot*> chunks[kChunks];
std::mutex componentsMu;
uintptr_t nextID = 1;  // guarded by componentsMu

int chunkOf(uintptr_t handle) noexcept { return 63 - std::countl_zero(static_cast<uint64_t>(handle)); }

slot* find(uintptr_t handle) noexcept {
  if (handle == 0) return nullptr;
  const int k = chunkOf(handle);
  slot* chunk = chunks[k].load(std::memory_order_acquire);
  if (chunk == nullptr) return nullptr;
  return &chunk[handle - (uintptr_t{1} << k)];
}

// Writer side: the slot of `handle`, allocating its chunk when needed. Under componentsMu.
slot* findOrGrow(uintptr_t handle) {
  const int k = chunkOf(handle);
  slot* chunk = chunks[k].load(std::memory_order_relaxed);
  if (chunk == nullptr) {
    chunk = new slot[size_t{1} << k];
    chunks[k].store(chunk, std::memory_order_release);
  }
  return &chunk[handle - (uintptr_t{1} << k)];
}

// When the module is unloaded (or the process ends) no reader is left: give back the
// chunks whose instances are all gone. A chunk still holding an instance the host never
// released stays, together with that instance, rather than running its destructor this late.
struct chunkReclaimer {
  ~chunkReclaimer() {
    for (int k = 0; k < kChunks; ++k) {
      slot* chunk = chunks[k].load(std::memory_order_acquire);
      if (chunk == nullptr) continue;
      bool empty = true;
      for (size_t i = 0; i < (size_t{1} << k) && empty; ++i) empty = chunk[i].wrapper == nullptr;
      if (!empty) continue;
      chunks[k].store(nullptr, std::memory_order_release);
      delete[] chunk;
    }
  }
} reclaimer;

void drop(slot* s) noexcept {
  const uint64_t before = s->state.fetch_sub(1, std::memory_order_acq_rel);
  if ((before & kCountMask) == 1) {
    // Last reference: nobody can take a new one (count 0 fails every acquire).
    s->wrapper.reset();
  }
}

}  // namespace

void lease::reset() noexcept {
  if (slot_ != nullptr) {
    drop(slot_);
    slot_ = nullptr;
  }
}

lease acquire(uintptr_t handle) noexcept {
  slot* s = find(handle);
  if (s == nullptr) return {};
  uint64_t cur = s->state.load(std::memory_order_acquire);
  for (;;) {
    if ((cur & kRetired) != 0 || (cur & kCountMask) == 0) return {};
    if (s->state.compare_exchange_weak(cur, cur + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      return lease(s);
  }
}

}  // namespace registry

uintptr_t registerComponent(std::shared_ptr<componentWrapper> wrapper) {
  std::lock_guard lock(registry::componentsMu);
  const uintptr_t handle = registry::nextID;
  registry::slot* s = registry::findOrGrow(handle);  // may throw bad_alloc: nothing changed yet
  registry::nextID++;
  wrapper->id = handle;
  s->wrapper = std::move(wrapper);
  // The registry's own reference; the release store publishes the wrapper pointer.
  s->state.store(1, std::memory_order_release);
  return handle;
}

std::shared_ptr<componentWrapper> unregisterComponent(uintptr_t handle) {
  std::lock_guard lock(registry::componentsMu);
  registry::slot* s = registry::find(handle);
  if (s == nullptr) return nullptr;
  // Take our own reference first so the wrapper cannot vanish while we copy it.
  registry::lease self = registry::acquire(handle);
  if (!self) return nullptr;
  std::shared_ptr<componentWrapper> w = self.share();
  // Retire and drop the registry's reference in one step (count stays >= 1: ours).
  s->state.fetch_add(registry::kRetired - 1, std::memory_order_acq_rel);
  return w;
}

std::shared_ptr<componentWrapper> retainComponent(uintptr_t handle) {
  registry::lease l = registry::acquire(handle);
  return l.share();
}

}  // namespace vexkit::plugin

// The process-wide instance registry: handles to componentWrappers.
//
// Handles start at 1, only grow and are never reused; 0 never names an instance.
//
// Lookups are lock-free and allocation-free, so the audio thread may make one per
// block. How that is safe without freeing anything a reader might still touch:
//
//  * Each handle owns one `slot` for the life of the process. Slots live in chunks:
//    chunk k holds the 2^k slots of handles [2^k, 2^(k+1)). A writer allocates a chunk
//    once, publishes its pointer with a release store, and never frees or moves it, so a
//    reader's acquire load of a chunk pointer can never see freed memory. (The chunks are
//    the table of the registry; growth adds a chunk instead of copying, so there is
//    nothing to retire. Memory: at most two slots of 24 bytes per handle ever issued.)
//  * A slot's `state` word holds a reference count in bits 0..62 and a retired flag in
//    bit 63. The registry holds one reference from registration until unregistration.
//    A reader takes a reference with a compare-and-swap that fails when the slot is
//    retired or its count is 0, so it either holds a reference on a live wrapper or
//    sees the handle as stale; it never increments a count that already reached 0.
//  * The slot's shared_ptr to the wrapper is written by the registering writer before the
//    registry's reference is published, and reset only by whoever drops the count to 0;
//    while a reader holds a reference, nobody writes it. Readers on the audio path use the
//    raw pointer only (no shared_ptr copy); the UI thread may copy the shared_ptr to keep
//    an instance alive beyond one call (an open plug view).
//  * Unregistration sets the retired flag and drops the registry's reference in one
//    atomic step: later lookups fail at once, calls already inside keep a valid object,
//    and the last of them releases the wrapper.
//
// Writers (registerComponent, unregisterComponent) serialise on one mutex; they run on
// the host's UI thread, never on the audio path.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace vexkit::plugin {

class componentWrapper;

namespace registry {

struct slot {
  std::atomic<uint64_t> state{0};
  std::shared_ptr<componentWrapper> wrapper;
};

// A reader's reference on one registered wrapper, released on destruction. Empty when the
// handle was stale. Move-only; any thread; never allocates or locks.
class lease {
 public:
  lease() noexcept = default;
  ~lease() { reset(); }
  lease(lease&& o) noexcept : slot_(o.slot_) { o.slot_ = nullptr; }
  lease& operator=(lease&& o) noexcept {
    if (this != &o) {
      reset();
      slot_ = o.slot_;
      o.slot_ = nullptr;
    }
    return *this;
  }
  lease(const lease&) = delete;
  lease& operator=(const lease&) = delete;

  explicit operator bool() const noexcept { return slot_ != nullptr; }
  componentWrapper* get() const noexcept { return slot_ != nullptr ? slot_->wrapper.get() : nullptr; }
  componentWrapper* operator->() const noexcept { return get(); }
  componentWrapper& operator*() const noexcept { return *get(); }
  // A shared owner, for keeping the instance beyond this call (UI thread only: copying
  // a shared_ptr is an atomic increment, but releasing the copy may free the instance).
  std::shared_ptr<componentWrapper> share() const { return slot_ != nullptr ? slot_->wrapper : nullptr; }

  void reset() noexcept;

 private:
  friend lease acquire(uintptr_t handle) noexcept;
  explicit lease(slot* s) noexcept : slot_(s) {}
  slot* slot_ = nullptr;
};

// A lease on the wrapper of `handle`; empty for 0, a handle never issued, or a retired one.
lease acquire(uintptr_t handle) noexcept;

}  // namespace registry

// Issues the next handle, stores it in the wrapper and publishes the wrapper under it.
// UI thread.
uintptr_t registerComponent(std::shared_ptr<componentWrapper> wrapper);

// Retires `handle` and returns its wrapper (shared with any call still inside); null for
// 0, an unknown or an already retired handle. UI thread.
std::shared_ptr<componentWrapper> unregisterComponent(uintptr_t handle);

// A lease on the wrapper of `handle` (see registry::lease). Any thread, lock-free.
inline registry::lease lookupComponent(uintptr_t handle) noexcept { return registry::acquire(handle); }

// A shared owner of the wrapper of `handle`, or null when stale. UI thread.
std::shared_ptr<componentWrapper> retainComponent(uintptr_t handle);

}  // namespace vexkit::plugin

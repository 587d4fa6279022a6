// The parameters of one component, in registration order.
//
// Lookups never lock or allocate: every Add publishes a complete, immutable index through one
// atomic pointer, and readers take one atomic load. Registration happens while the component is
// built, before any other thread sees the registry; earlier indexes stay alive until the registry
// goes, so a reader holding one is never left with freed memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/error.hpp"
#include "vexkit/framework/param/parameter.hpp"

namespace vexkit::param {

class Registry {
 public:
  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Registers the parameters in order; stops at the first duplicate ID ("%w: %d"), keeping the
  // ones before it. Any thread, but normally only during construction.
  base::Status Add(const std::vector<std::shared_ptr<Parameter>>& params);

  // Lock-free and allocation-free; safe on the audio thread.
  Parameter* GetOK(uint32_t id, bool* found) const noexcept;
  Parameter* Get(uint32_t id) const noexcept { return GetOK(id, nullptr); }
  // (0, false) when absent.
  double GetNormalized(uint32_t id, bool* found = nullptr) const noexcept;
  // Null when index < 0 or index >= Count().
  Parameter* GetByIndex(int32_t index) const noexcept;
  int32_t Count() const noexcept;

  // A new list of all parameters in registration order (allocates; not for the audio thread).
  std::vector<std::shared_ptr<Parameter>> All() const;

 private:
  struct Index;
  std::atomic<const Index*> current_;
  std::mutex writeMu_;
  std::vector<std::unique_ptr<const Index>> indexes_;  // every index ever published, under writeMu_
};

inline std::shared_ptr<Registry> NewRegistry() { return std::make_shared<Registry>(); }

}  // namespace vexkit::param

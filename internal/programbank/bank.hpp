// Factory programs that behave as memory slots: selecting a program first stores the
// current parameter values into the slot being left, then loads the chosen slot, so edits
// made under a program are still there when the user comes back to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.hpp"
#include "internal/programbank/codec.hpp"
#include "vexkit/framework/param/parameter.hpp"
#include "vexkit/framework/state/stream.hpp"

namespace programbank {

using vexkit::param::Parameter;

// Initial normalized value of control `index` in slot `slot`.
using DefaultFor = std::function<double(int slot, int index)>;

class Bank {
 public:
  // Any thread, before the bank is shared. `controls` are in parameter-ID order and must
  // outlive the bank; `count` is the number of slots (at least 1).
  static std::unique_ptr<Bank> New(std::vector<std::shared_ptr<Parameter>> controls, int count,
                                   const DefaultFor& defaultFor);
  ~Bank();
  Bank(const Bank&) = delete;
  Bank& operator=(const Bank&) = delete;

  // Setup thread: the program-change parameter whose plain value names the program being
  // left when Select runs (null unbinds). The parameter must outlive the bank.
  void BindSelector(Parameter* selector) noexcept;

  // Audio thread (program change in a block) or host thread while processing is off; one
  // thread at a time. Lock-free and allocation-free. Out-of-range indices do nothing.
  void Select(int32_t index) noexcept;

  // Host thread: the whole payload in one write.
  base::Status Save(vexkit::state::Writer& writer) const;
  // Host thread: replaces the slot contents when the payload is valid; an empty stream
  // changes nothing; anything malformed is errInvalidState and keeps the current slots.
  base::Status Load(vexkit::state::Reader& reader);

  int Count() const noexcept { return count_; }
  int Controls() const noexcept { return static_cast<int>(controls_.size()); }
  int32_t Active() const noexcept { return active_.load(); }
  // Stored normalized value of control `index` in slot `slot` (for inspection).
  double SlotValue(int slot, int index) const noexcept;

 private:
  struct slotValues {
    explicit slotValues(std::size_t n);
    std::atomic<uint64_t> revision{0};
    std::unique_ptr<std::atomic<uint64_t>[]> values;
  };

  Bank(std::vector<std::shared_ptr<Parameter>> controls, int count);
  std::size_t valueCount() const noexcept;
  // Readers of `slots_` announce themselves so that Load can free a replaced record once
  // nobody can still hold it; readers never wait.
  slotValues* acquire() const noexcept;
  void releaseRecord() const noexcept;

  std::vector<std::shared_ptr<Parameter>> controls_;
  int count_ = 0;
  std::atomic<Parameter*> selector_{nullptr};
  std::atomic<int32_t> active_{0};
  std::atomic<slotValues*> slots_{nullptr};
  mutable std::atomic<int> readers_{0};
};

}  // namespace programbank

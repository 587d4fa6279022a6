// Factory programs: the program-change parameter and the hand-over of program selections between
// the host's controller thread and the audio thread.
//
// While processing runs, a controller selection is only recorded (one compare-and-swap on
// `selection_`) and the audio thread applies it at the start of its next block, so programs are
// applied on one thread at a time; while processing is off it is applied at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/error.hpp"
#include "vexkit/framework/param/registry.hpp"
#include "vexkit/framework/process/context.hpp"
#include "vexkit/plugin/component.hpp"

namespace vexkit::plugin {

class factoryPrograms {
 public:
  // Host thread creating the instance: validates the effect's list and registers the
  // program-change parameter ("Program") in `registry`.
  friend base::Result<std::unique_ptr<factoryPrograms>> newFactoryPrograms(FactoryProgramProvider& provider,
                                                                           param::Registry* registry);

  const FactoryProgramList& list() const noexcept { return list_; }
  param::Parameter& parameter() const noexcept { return *parameter_; }
  uint32_t parameterID() const noexcept { return list_.ParameterID; }

  // The program a normalized value selects; nothing for non-finite input.
  std::optional<int32_t> index(double normalized) const noexcept;
  // The current program: the parameter's plain value, truncated.
  int32_t current() const noexcept;
  // Applies `program` unless it is the current one, then moves the parameter to it; true when
  // it was applied. Audio thread while processing runs, otherwise the selecting host thread.
  bool applyIndex(int32_t program);
  // Host controller thread: the host set the program-change parameter. `appliedNow` (when
  // given) tells whether a program was applied during this call rather than left pending.
  base::Status selectFromController(double normalized, bool* appliedNow = nullptr);
  // Audio thread, once per block after the block's changes were collected.
  void applyPending(std::span<const process::ParameterChange> changes);

  // Processing switched on (before `processing` is set) or off (after it is cleared); a pending
  // selection survives either.
  void setProcessing(bool on) noexcept;
  // A state was loaded: any pending selection is void.
  void clearPending() noexcept;
  // The pending program, if any (for inspection).
  std::optional<int32_t> pending() const noexcept;

  static constexpr uint32_t kProcessingBit = 0x80000000u;

 private:
  factoryPrograms() = default;

  FactoryProgramList list_;
  std::shared_ptr<param::Parameter> parameter_;
  FactoryProgramProvider* apply_ = nullptr;
  // Bit 31: processing on. Bits 0..30: pending controller selection as index + 1 (0 = none).
  std::atomic<uint32_t> selection_{0};
};

base::Result<std::unique_ptr<factoryPrograms>> newFactoryPrograms(FactoryProgramProvider& provider,
                                                                  param::Registry* registry);

}  // namespace vexkit::plugin

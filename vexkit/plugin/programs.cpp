/*
 * Turns a provider's program list into one choice parameter and carries selections of it from the
 * controller side to the audio path. The two sides share selection_: kProcessingBit tells whether
 * processing is on, and the other bits hold a waiting program plus one, or zero for none.
 * selectFromController applies a program at once while the bit is clear and otherwise leaves it
 * waiting for applyPending.
 */
#include "vexkit/plugin/programs.hpp"

#include <cmath>
#include <limits>

#include "base/format.hpp"
#include "vexkit/vst3/error.hpp"

namespace vexkit::plugin {

base::Result<std::unique_ptr<factoryPrograms>> newFactoryPrograms(FactoryProgramProvider& provider,
                                                                  param::Registry* registry) {
  FactoryProgramList list = provider.FactoryPrograms();
  const size_t count = list.Names.size();
  // An empty list fails too, since no default index is below a count of zero.
  const bool valid = registry != nullptr && list.ID >= 0 && !list.Name.empty() &&
                     count <= static_cast<size_t>(std::numeric_limits<int32_t>::max()) && list.DefaultIndex >= 0 &&
                     static_cast<size_t>(list.DefaultIndex) < count;
  if (!valid) return base::Fail(base::Errorf("invalid factory program list: %w", vst3::ErrInvalidArgument));
  std::vector<param::ChoiceOption> options;
  options.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (list.Names[i].empty()) {
      return base::Fail(base::Errorf("empty name for factory program %d: %w", i, vst3::ErrInvalidArgument));
    }
    // The option's value is its index, so the parameter's plain value can serve directly as the
    // program number.
    options.push_back(param::ChoiceOption{static_cast<double>(i), list.Names[i], {}});
  }

  // A one-name list gives Min = Max = 0, which fails validation but stays usable: everything
  // normalizes to 0 and denormalizes to program 0.
  base::Error ignored;
  std::shared_ptr<param::Parameter> parameter = param::Builder::Choice(list.ParameterID, "Program", options)
                                                    .Default(list.DefaultIndex)
                                                    .AddFlags(param::kIsProgramChange)
                                                    .TryBuild(&ignored);
  if (base::Status st = registry->Add({parameter}); !st) {
    return base::Fail(base::Errorf("register factory program parameter: %w", st.error()));
  }

  std::unique_ptr<factoryPrograms> programs(new factoryPrograms());
  programs->list_ = std::move(list);
  programs->parameter_ = std::move(parameter);
  // Only the address is kept, so the provider must outlive this object.
  programs->apply_ = &provider;
  return programs;
}

std::optional<int32_t> factoryPrograms::index(double normalized) const noexcept {
  if (!std::isfinite(normalized)) return std::nullopt;
  return static_cast<int32_t>(parameter_->Denormalize(normalized));
}

int32_t factoryPrograms::current() const noexcept { return static_cast<int32_t>(parameter_->GetPlain()); }

// Returns false, without calling the provider, when the program is already current. The parameter
// is set last, so it still names the old program while the provider works.
bool factoryPrograms::applyIndex(int32_t program) {
  if (program == current()) return false;
  apply_->ApplyFactoryProgram(program);
  parameter_->SetPlain(static_cast<double>(program));
  return true;
}

base::Status factoryPrograms::selectFromController(double normalized, bool* appliedNow) {
  if (appliedNow != nullptr) *appliedNow = false;
  const std::optional<int32_t> program = index(normalized);
  if (!program) return base::Fail(vst3::ErrInvalidArgument);
  uint32_t seen = selection_.load();
  for (;;) {
    if (seen & kProcessingBit) {
      // Stored plus one because zero means none: program 3 waits as 4. A later selection replaces
      // one still waiting.
      const uint32_t next = kProcessingBit | (static_cast<uint32_t>(*program + 1) & ~kProcessingBit);
      if (selection_.compare_exchange_weak(seen, next)) return {};
      continue;
    }
    // Succeeds only if processing has not started since the load, and discards an older waiting
    // selection. On failure `seen` holds the new word and the loop decides again.
    if (selection_.compare_exchange_weak(seen, 0)) break;
  }
  const bool applied = applyIndex(*program);
  if (appliedNow != nullptr) *appliedNow = applied;
  return {};
}

void factoryPrograms::applyPending(std::span<const process::ParameterChange> changes) {
  uint32_t seen = selection_.load();
  const uint32_t slot = seen & ~kProcessingBit;
  if (slot == 0) return;
  const int32_t wanted = static_cast<int32_t>(slot) - 1;
  bool hostSelects = false;
  for (const process::ParameterChange& c : changes) {
    if (c.ParamID != list_.ParameterID) continue;
    const std::optional<int32_t> program = index(c.Value);
    if (!program) continue;
    if (*program == wanted) {
      // The host delivers the same selection itself; it is applied through its change.
      selection_.compare_exchange_strong(seen, seen & kProcessingBit);
      return;
    }
    hostSelects = true;
  }
  if (hostSelects) return;  // the host's own selection wins; ours waits
  // If a newer selection arrived meanwhile, the exchange fails and nothing is applied; the newer
  // one stays for a later call.
  if (selection_.compare_exchange_strong(seen, seen & kProcessingBit)) applyIndex(wanted);
}

// Changes only the bit, so a waiting selection survives both start and stop.
void factoryPrograms::setProcessing(bool on) noexcept {
  if (on) {
    selection_.fetch_or(kProcessingBit);
  } else {
    selection_.fetch_and(~kProcessingBit);
  }
}

void factoryPrograms::clearPending() noexcept { selection_.fetch_and(kProcessingBit); }

std::optional<int32_t> factoryPrograms::pending() const noexcept {
  const uint32_t slot = selection_.load() & ~kProcessingBit;
  if (slot == 0) return std::nullopt;
  return static_cast<int32_t>(slot) - 1;
}

}  // namespace vexkit::plugin

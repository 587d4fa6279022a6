// The program bank's payload, straight into a bank of either slot count: a payload is
// either rejected whole or loaded, and a loaded one saves back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "internal/programbank/bank.hpp"
#include "plugins/filter/quelbrand/parameters.hpp"
#include "vexkit/framework/state/stream.hpp"

namespace {

std::unique_ptr<programbank::Bank> NewBank(const quelbrand::controlList& controls, int slots) {
  std::vector<std::shared_ptr<vexkit::param::Parameter>> list(controls.begin(), controls.end());
  return programbank::Bank::New(list, slots, [&controls](int slot, int index) {
    return controls[static_cast<size_t>(index)]->DefaultValue * (1.0 - 0.125 * slot);
  });
}

std::vector<uint8_t> Saved(const programbank::Bank& bank) {
  vexkit::state::BufferWriter out;
  if (!bank.Save(out)) __builtin_trap();
  return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const quelbrand::controlList controls = quelbrand::newControls();
  static const auto current = NewBank(controls, 3);
  static const auto archive = NewBank(controls, 1);
  programbank::Bank& bank = (data[0] & 1) ? *archive : *current;
  const std::vector<uint8_t> payload(data + 1, data + size);

  const std::vector<uint8_t> before = Saved(bank);
  vexkit::state::MemoryReader reader(payload);
  const bool loaded = bank.Load(reader).has_value();
  const std::vector<uint8_t> after = Saved(bank);
  if (!loaded || payload.empty()) {
    if (after != before) __builtin_trap();  // rejected whole
  } else if (after != payload) {
    __builtin_trap();
  }
  return 0;
}

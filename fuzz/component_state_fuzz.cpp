// Component and controller state loading from arbitrary bytes. Properties: no crash or
// leak; a rejected state changes nothing; an accepted state saves back to a state that
// loads to the same bytes again.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_instance.hpp"

using namespace fuzzhost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int edition = data[0] & 1;
  const int entry = (data[0] >> 1) & 3;  // 0: component, 1: controller setState, 2: setComponentState
  Instance inst(edition);
  FUZZ_CHECK(inst.Ok());

  const std::vector<uint8_t> before = inst.State();
  vexkit::host::MemoryStream in(std::vector<uint8_t>(data + 1, data + size));
  abi::tresult r;
  if (entry == 1)
    r = vt(inst.controller)->setState(inst.controller, in.Interface());
  else if (entry == 2)
    r = vt(inst.controller)->setComponentState(inst.controller, in.Interface());
  else
    r = vt(inst.component)->setState(inst.component, in.Interface());
  FUZZ_CHECK(r == abi::kResultOk || r == abi::kResultFalse);

  const std::vector<uint8_t> after = inst.State();
  if (r != abi::kResultOk) {
    FUZZ_CHECK(after == before);
    return 0;
  }
  Instance again(edition);
  vexkit::host::MemoryStream reload(after);
  FUZZ_CHECK(vt(again.component)->setState(again.component, reload.Interface()) == abi::kResultOk);
  FUZZ_CHECK(again.State() == after);
  return 0;
}

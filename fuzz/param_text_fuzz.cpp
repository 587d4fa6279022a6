// Typed parameter text: getParamValueByString with any ID and any 16-bit text. A value it
// accepts is a normalized value in [0, 1] that the parameter can display again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_instance.hpp"

using namespace fuzzhost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static Instance current(0);
  static Instance archive(1);
  Instance& inst = (data[0] & 1) ? archive : current;
  FUZZ_CHECK(inst.Ok());
  // Mostly real IDs, sometimes any.
  abi::ParamID id = (data[0] & 0x80) ? abi::ParamID(data[1]) * 0x01010101u : abi::ParamID(data[1] % 10);

  abi::String128 text{};
  const size_t units = std::min<size_t>((size - 2) / 2, 128);
  std::memcpy(text, data + 2, units * 2);  // may fill all 128 units with no terminator

  double value = -1;
  const abi::tresult r = vt(inst.controller)->getParamValueByString(inst.controller, id, text, &value);
  FUZZ_CHECK(r == abi::kResultOk || r == abi::kResultFalse);
  if (r != abi::kResultOk) return 0;
  FUZZ_CHECK(std::isfinite(value) && value >= 0 && value <= 1);
  abi::String128 shown{};
  FUZZ_CHECK(vt(inst.controller)->getParamStringByValue(inst.controller, id, value, shown) == abi::kResultOk);
  bool terminated = false;
  for (auto u : shown) terminated = terminated || u == 0;
  FUZZ_CHECK(terminated);
  return 0;
}

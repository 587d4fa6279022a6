// LV2 state restore from arbitrary bytes, through the module's LV2 entry point. The first
// byte picks the class and whether a port record comes along. Properties: no crash or leak;
// a refused state changes nothing and gets one of the documented results; an accepted state
// saves back to bytes that another instance restores to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/lv2/host.hpp"

#define FUZZ_CHECK(cond)                                              \
  do {                                                                \
    if (!(cond)) {                                                    \
      std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                   \
    }                                                                 \
  } while (0)

namespace {

const std::string kURIs[] = {lv2host::kCurrentStereo, lv2host::kCurrentMono, lv2host::kArchiveStereo,
                             lv2host::kArchiveMono};

std::vector<uint8_t> stateBytes(lv2host::Plugin& p, const std::string& key) {
  lv2host::SavedState s;
  FUZZ_CHECK(p.Save(s) == LV2_STATE_SUCCESS);
  return s.values[p.map().Map(key.c_str())].second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& uri = kURIs[data[0] & 3];
  const bool withPorts = (data[0] & 4) != 0;
  const std::string key = uri.substr(0, uri.rfind('/')) + "#state";
  const uint32_t channels = uri.ends_with("/mono") ? 1 : 2;

  lv2host::Plugin p(uri, 44100);
  FUZZ_CHECK(p.Ok());
  p.ConnectAll(2 * channels + 9, channels, 64);
  // The ports (all 0, out of range for some) are applied by the first block; the state before
  // the restore is taken after it, so that only the restore can change it.
  p.Activate();
  p.Run(64);
  const std::vector<uint8_t> before = stateBytes(p, key);

  lv2host::SavedState in;
  in.values[p.map().Map(key.c_str())] = {p.map().Map(LV2_ATOM__Chunk), std::vector<uint8_t>(data + 1, data + size)};
  if (withPorts) {
    // The tail, read as the port record: any length and any floats, NaN included.
    const size_t tail = std::min<size_t>(size - 1, 64);
    in.values[p.map().Map((uri.substr(0, uri.rfind('/')) + "#ports").c_str())] = {
        p.map().Map(LV2_ATOM__Chunk), std::vector<uint8_t>(data + size - tail, data + size)};
  }
  const LV2_State_Status st = p.Restore(in);
  // An empty value comes back from the test host as no value at all.
  FUZZ_CHECK(st == LV2_STATE_SUCCESS || st == LV2_STATE_ERR_UNKNOWN || (size == 1 && st == LV2_STATE_ERR_NO_PROPERTY));
  p.Run(64);
  const std::vector<uint8_t> after = stateBytes(p, key);
  if (st != LV2_STATE_SUCCESS) {
    FUZZ_CHECK(after == before);
    return 0;
  }
  lv2host::Plugin again(uri, 44100);
  lv2host::SavedState reload;
  reload.values[again.map().Map(key.c_str())] = {again.map().Map(LV2_ATOM__Chunk), after};
  FUZZ_CHECK(again.Restore(reload) == LV2_STATE_SUCCESS);
  FUZZ_CHECK(stateBytes(again, key) == after);
  return 0;
}

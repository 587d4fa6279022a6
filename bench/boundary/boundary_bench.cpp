// Cost of the module boundary on the audio path: the lock-free instance lookup alone, and a
// whole stereo process call of the test module (through its interface table, lookup, guard and the
// framework's block loop) against the same gain written inline.
#include <benchmark/benchmark.h>

#include "tests/host/host.hpp"
#include "tests/testeffect/testeffect.hpp"
#include "vexkit/plugin/component.hpp"
#include "vexkit/plugin/wrapper.hpp"
#include "vexkit/plugin/wrapper_registry.hpp"

namespace {

namespace core = vexkit::plugin;
namespace abi = vexkit::abi;

class idleComponent final : public core::Component {
 public:
  base::Status Initialize(void*) override { return {}; }
  base::Status Terminate() override { return {}; }
  base::Status SetIOMode(int32_t) override { return {}; }
  int32_t GetBusCount(int32_t, int32_t) override { return 0; }
  base::Result<core::BusInfo> GetBusInfo(int32_t, int32_t, int32_t) override { return core::BusInfo{}; }
  base::Status ActivateBus(int32_t, int32_t, int32_t, bool) override { return {}; }
  base::Status SetActive(bool) override { return {}; }
  base::Status SetState(std::span<const uint8_t>) override { return {}; }
  base::Result<std::vector<uint8_t>> GetState() override { return std::vector<uint8_t>{}; }
  base::Status SetBusArrangements(std::span<const uint64_t>, std::span<const uint64_t>) override { return {}; }
  base::Result<uint64_t> GetBusArrangement(int32_t, int32_t) override { return 0; }
  base::Status CanProcessSampleSize(int32_t) override { return {}; }
  uint32_t GetLatencySamples() override { return 0; }
  uint32_t GetTailSamples() override { return 0; }
  base::Status SetupProcessing(const core::ProcessSetup*) override { return {}; }
  base::Status SetProcessing(bool) override { return {}; }
  base::Status Process(abi::ProcessData*) override { return {}; }
  int32_t GetParameterCount() override { return 0; }
  base::Result<core::ParameterInfo> GetParameterInfo(int32_t) override { return core::ParameterInfo{}; }
  base::Result<std::string> GetParamStringByValue(uint32_t, double) override { return std::string(); }
  base::Result<double> GetParamValueByString(uint32_t, std::string_view) override { return 0.0; }
  double NormalizedParamToPlain(uint32_t, double v) override { return v; }
  double PlainParamToNormalized(uint32_t, double v) override { return v; }
  double GetParamNormalized(uint32_t) override { return 0; }
  base::Status SetParamNormalized(uint32_t, double) override { return {}; }
};

void BM_RegistryLease(benchmark::State& state) {
  const uintptr_t h =
      core::registerComponent(std::make_shared<core::componentWrapper>(std::make_unique<idleComponent>()));
  for (auto _ : state) {
    core::registry::lease l = core::lookupComponent(h);
    benchmark::DoNotOptimize(l.get());
  }
  core::unregisterComponent(h);
}
BENCHMARK(BM_RegistryLease);

void BM_InlineGain(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<float> in[2] = {std::vector<float>(n, 0.5f), std::vector<float>(n, 0.5f)};
  std::vector<float> out[2] = {std::vector<float>(n), std::vector<float>(n)};
  float g = 0.75f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(g);
    for (int c = 0; c < 2; ++c)
      for (size_t i = 0; i < n; ++i) out[c][i] = in[c][i] * g;
    benchmark::DoNotOptimize(out[0].data());
    benchmark::DoNotOptimize(out[1].data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_InlineGain)->Arg(64)->Arg(256);

void BM_ModuleProcess(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  auto module = testhost::Module::Load(VEXKIT_TEST_BUNDLE);
  auto inst = module->Create(testeffect::kPlainClass);
  inst->Start(48000, n);
  testhost::AudioBlock block(n);  // stereo, as the inline loop
  block.Fill(0.5f);
  inst->Process(block, n);
  if (block.out[1][static_cast<size_t>(n) - 1] != 0.5f) state.SkipWithError("the module did not process");
  for (auto _ : state) {
    benchmark::DoNotOptimize(inst->Process(block, n));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ModuleProcess)->Arg(64)->Arg(256);

}  // namespace

BENCHMARK_MAIN();

// Cost of the module boundary on the audio path: the lock-free instance lookup alone, and a
// whole stereo process call of the test module (through its interface table, lookup, guard and the
// framework's block loop) against the same gain written inline.
#include <benchmark/benchmark.h>

#include "tests/boundary/idle_component.hpp"
#include "tests/host/host.hpp"
#include "tests/testeffect/testeffect.hpp"
#include "vexkit/plugin/component.hpp"
#include "vexkit/plugin/wrapper.hpp"
#include "vexkit/plugin/wrapper_registry.hpp"

namespace {

namespace core = vexkit::plugin;
namespace abi = vexkit::abi;

using boundarytest::idleComponent;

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

// What the framework's audio path costs around an effect: one block through Process, against
// the same effect called directly on a ready context (the baseline, same process).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "vexkit/abi/abi.hpp"
#include "vexkit/host/buffers.hpp"
#include "vexkit/host/changes.hpp"
#include "vexkit/plugin/component_impl.hpp"

namespace {

using namespace vexkit;
namespace abi = vexkit::abi;

constexpr int32_t kBlock = 512;

// Copies input to output: about the least an effect can do per sample.
class copyEffect : public plugin::Processor {
 public:
  copyEffect() {
    for (uint32_t id = 0; id < 8; ++id) {
      params_.push_back(param::Builder::New(id, "P").Range(0, 1).Logarithmic(3).Build());
    }
    (void)registry_.Add(params_);
  }
  bus::Configuration* GetBuses() override { return &buses_; }
  int32_t GetLatencySamples() override { return 0; }
  param::Registry* GetParameters() override { return &registry_; }
  int32_t GetTailSamples() override { return 0; }
  base::Status Initialize(double, int32_t) override { return {}; }
  void ProcessAudio(process::Context& ctx) override {
    const size_t channels = std::min(ctx.Input.size(), ctx.Output.size());
    for (size_t c = 0; c < channels; ++c) std::copy(ctx.Input[c].begin(), ctx.Input[c].end(), ctx.Output[c].begin());
    benchmark::DoNotOptimize(ctx.Params()->GetNormalized(3));
  }
  base::Status SetActive(bool) override { return {}; }

 private:
  param::Registry registry_;
  std::vector<std::shared_ptr<param::Parameter>> params_;
  bus::Configuration buses_ = bus::Stereo();
};

// Host buffers of one block, input at a quarter.
struct hostBlock : host::AudioBuffers {
  abi::ProcessData data;
  hostBlock() : AudioBuffers(kBlock), data(Data(kBlock)) {
    for (auto& c : in) std::fill(c.begin(), c.end(), 0.25f);
  }
};

void BM_DirectBaseline(benchmark::State& state) {
  copyEffect fx;
  hostBlock b;
  process::ContextSizes sizes;
  sizes.params = fx.GetParameters();
  process::Context ctx(sizes);
  std::vector<process::Channel> in = {b.in[0], b.in[1]}, out = {b.out[0], b.out[1]};
  ctx.Input = in;
  ctx.Output = out;
  ctx.SetNumSamples(kBlock);
  for (auto _ : state) fx.ProcessAudio(ctx);
}
BENCHMARK(BM_DirectBaseline);

// state.range(0): parameter changes per block, each at its own offset (so as many extra chunks).
void BM_Process(benchmark::State& state) {
  auto c = plugin::newComponent(std::make_unique<copyEffect>());
  (void)c->Initialize(nullptr);
  plugin::ProcessSetup setup{0, 0, kBlock, 48000};
  (void)c->SetupProcessing(&setup);
  (void)c->SetProcessing(true);
  hostBlock b;
  host::ParameterChanges changes(0);
  for (int64_t i = 0; i < state.range(0); ++i) {
    changes.AddQueue(host::ParamValueQueue(static_cast<abi::ParamID>(i % 8),
                                           {{static_cast<int32_t>((kBlock - 1 - i * 37) % kBlock), 0.5}}));
  }
  b.data.inputParameterChanges = changes.Interface();
  for (auto _ : state) benchmark::DoNotOptimize(c->Process(&b.data));
}
BENCHMARK(BM_Process)->Arg(0)->Arg(8)->Arg(64);

}  // namespace

BENCHMARK_MAIN();

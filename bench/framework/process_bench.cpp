// What the framework's audio path costs around an effect: one block through Process, against
// the same effect called directly on a ready context (the baseline, same process).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "vexkit/abi/abi.hpp"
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

struct pointQueue {
  abi::IParamValueQueue iface{&table};
  abi::ParamID id;
  int32_t offset;
  static pointQueue* of(void* self) { return static_cast<pointQueue*>(self); }
  static inline const abi::IParamValueQueueVtbl table = {
      nullptr, nullptr, nullptr, [](void* self) { return of(self)->id; }, [](void*) { return int32_t{1}; },
      [](void* self, int32_t, int32_t* offset, abi::ParamValue* value) -> abi::tresult {
        *offset = of(self)->offset;
        *value = 0.5;
        return abi::kResultOk;
      },
      nullptr};
};

struct changeList {
  abi::IParameterChanges iface{&table};
  std::vector<pointQueue> queues;
  static changeList* of(void* self) { return static_cast<changeList*>(self); }
  static inline const abi::IParameterChangesVtbl table = {
      nullptr, nullptr, nullptr, [](void* self) { return static_cast<int32_t>(of(self)->queues.size()); },
      [](void* self, int32_t i) -> abi::IParamValueQueue* { return &of(self)->queues[static_cast<size_t>(i)].iface; },
      nullptr};
};

struct hostBlock {
  std::vector<float> in[2], out[2];
  float* inPtrs[2];
  float* outPtrs[2];
  abi::AudioBusBuffers inBus{}, outBus{};
  abi::ProcessData data{};
  hostBlock() {
    for (int c = 0; c < 2; ++c) {
      in[c].assign(kBlock, 0.25f);
      out[c].assign(kBlock, 0.0f);
      inPtrs[c] = in[c].data();
      outPtrs[c] = out[c].data();
    }
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = inPtrs;
    outBus.channelBuffers32 = outPtrs;
    data.numSamples = kBlock;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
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
  changeList changes;
  for (int64_t i = 0; i < state.range(0); ++i) {
    changes.queues.push_back(pointQueue{{&pointQueue::table}, static_cast<abi::ParamID>(i % 8),
                                        static_cast<int32_t>((kBlock - 1 - i * 37) % kBlock)});
  }
  b.data.inputParameterChanges = &changes.iface;
  for (auto _ : state) benchmark::DoNotOptimize(c->Process(&b.data));
}
BENCHMARK(BM_Process)->Arg(0)->Arg(8)->Arg(64);

}  // namespace

BENCHMARK_MAIN();

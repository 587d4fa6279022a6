// The effect's block loop on ordinary input, on single-precision subnormal input, and in the
// long silent tail after a signal, where the filter states decay through the subnormal range.
// Blocks run with subnormals flushed, so the tail should cost what ordinary input costs; the
// last argument also sets flush-to-zero around the timed loop from outside, which then makes
// no difference (it made the tail about twice as slow before the block loop flushed itself).
#include <benchmark/benchmark.h>

#include <xmmintrin.h>
#include <cmath>
#include <random>
#include <vector>

#include "plugins/filter/quelbrand/processor.hpp"
#include "vexkit/framework/process/context.hpp"

namespace {

using namespace quelbrand;

constexpr int kFrames = 512;

struct rig {
  explicit rig(int highpassType) : p(false) {
    p.controls()[kHighpassType]->SetPlain(highpassType);
    p.controls()[kHighpassOrder]->SetPlain(16);
    (void)p.Initialize(44100, kFrames);
    ctx = std::make_unique<vexkit::process::Context>(
        vexkit::process::ContextSizes{.maxBlockSize = kFrames, .params = p.GetParameters()});
    for (auto& c : in) c.assign(kFrames, 0.0f);
    for (auto& c : out) c.assign(kFrames, 0.0f);
    for (int c = 0; c < 2; ++c) {
      inViews[c] = in[c];
      outViews[c] = out[c];
    }
    ctx->Input = inViews;
    ctx->Output = outViews;
    ctx->SetNumSamples(kFrames);
  }
  void fill(double scale) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(-1, 1);
    for (auto& c : in)
      for (float& x : c) x = static_cast<float>(d(gen) * scale);
  }
  void run() { p.ProcessAudio(*ctx); }

  processor p;
  std::unique_ptr<vexkit::process::Context> ctx;
  std::vector<float> in[2], out[2];
  vexkit::process::Channel inViews[2], outViews[2];
};

void BM_Process(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  rig r(type);
  if (mode == 0) r.fill(0.5);    // ordinary signal
  if (mode == 1) r.fill(1e-40);  // single-precision subnormals at the input
  if (mode == 2) {               // a burst, then a long silence: states decay towards zero
    r.fill(0.5);
    r.run();
    r.fill(0);
    const int seconds = static_cast<int>(state.range(2));
    for (int i = 0; i < seconds * 44100 / kFrames; ++i) r.run();
  }
  const unsigned saved = _mm_getcsr();
  if (state.range(3) != 0) _mm_setcsr(saved | 0x8040);  // flush-to-zero and denormals-are-zero
  for (auto _ : state) {
    r.run();
    benchmark::DoNotOptimize(r.out[0].data());
  }
  _mm_setcsr(saved);
  state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

// Arguments: high-pass type (0 Butterworth, 1 Chebyshev I, 2 Chebyshev II), input mode, and for
// the silent tail the seconds of silence run before timing, and
// whether the timed blocks run with flush-to-zero and denormals-are-zero.
BENCHMARK(BM_Process)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0}, {0, 1}})
    ->ArgsProduct({{0, 1, 2}, {2}, {10, 200}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// Throughput of the hum engine, stereo at 48 kHz, against the sample-by-sample chain as a
// baseline in the same process; and the cost of long silence after loud input (filter
// states decaying into subnormal numbers), with and without flush-to-zero.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/filter/quelbrand/hum_engine.hpp"
#include "tests/quelbrand_engine/default_settings.hpp"

namespace {

using quelbrand::humChannel;
using quelbrand::humEngine;
using quelbrand::settings;

constexpr double kRate = 48000;
constexpr int kBlock = 512;

using enginetest::defaults;

settings heaviest() {
  settings s = defaults();
  s.highpassType = 2;
  s.highpassOrder = 16;
  s.capture = true;
  return s;
}

// Biquads each channel runs per sample (a first-order stage counts as one).
int biquadsPerChannel(const settings& s) {
  const int hp = s.highpassActive ? s.highpassOrder / 2 + s.highpassOrder % 2 : 0;
  return hp + quelbrand::kHarmonics;
}

std::unique_ptr<humEngine> makeEngine(const settings& s) {
  auto detector = quelbrand::newHumDetector();
  auto e = std::make_unique<humEngine>(kRate, quelbrand::captureFramesForRate(kRate),
                                       std::move(*detector));
  e->update(s, true);
  return e;
}

struct stereoBuffers {
  std::vector<float> in[2], out[2];
  explicit stereoBuffers(float amplitude) {
    uint64_t state = 1;
    for (int c = 0; c < 2; ++c) {
      out[c].assign(kBlock, 0);
      for (int i = 0; i < kBlock; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        in[c].push_back(amplitude * (static_cast<float>(state >> 40) / (1 << 23) - 1.0f));
      }
    }
  }
  void silence() {
    for (auto& v : in) v.assign(kBlock, 0);
  }
  void run(humEngine& e) {
    const float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    e.process(ins, outs, 2, kBlock, nullptr);
  }
};

void report(benchmark::State& state, const settings& s) {
  const double frames = static_cast<double>(state.iterations()) * kBlock;
  state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  // Per biquad and per sample of one channel (a stereo frame is two such samples).
  state.counters["ns_per_biquad_channel_sample"] = benchmark::Counter(
      frames * 2 * biquadsPerChannel(s),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ns_per_biquad_stereo_frame"] = benchmark::Counter(
      frames * biquadsPerChannel(s),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["realtime_x"] =
      benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

void engineBlocks(benchmark::State& state, const settings& s) {
  auto e = makeEngine(s);
  stereoBuffers b(0.5f);
  for (auto _ : state) {
    b.run(*e);
    benchmark::DoNotOptimize(b.out[0].data());
    benchmark::ClobberMemory();
  }
  report(state, s);
}

// The baseline: both chains sample by sample, as the plain definition runs them.
void chainSamples(benchmark::State& state, const settings& s) {
  auto e = makeEngine(s);
  std::array<humChannel, 2> chains = {e->channel(0), e->channel(1)};
  stereoBuffers b(0.5f);
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) {
      b.out[0][i] = chains[0].process(s, b.in[0][i]);
      b.out[1][i] = chains[1].process(s, b.in[1][i]);
    }
    benchmark::DoNotOptimize(b.out[0].data());
    benchmark::ClobberMemory();
  }
  report(state, s);
}

void BM_EngineDefault(benchmark::State& state) { engineBlocks(state, defaults()); }
void BM_EngineNotchesOnly(benchmark::State& state) {
  settings s = defaults();
  s.highpassActive = false;
  engineBlocks(state, s);
}
void BM_EngineHeaviest(benchmark::State& state) { engineBlocks(state, heaviest()); }
void BM_ChainDefault(benchmark::State& state) { chainSamples(state, defaults()); }
void BM_ChainHeaviest(benchmark::State& state) {
  settings s = heaviest();
  s.capture = false;  // the chain has no detector; compare with the engine below
  chainSamples(state, s);
}
void BM_EngineHeaviestNoCapture(benchmark::State& state) {
  settings s = heaviest();
  s.capture = false;
  engineBlocks(state, s);
}

// Loud noise for a second, then range(0) seconds of digital silence (untimed), then one
// timed second of silence. range(1) = 1 sets flush-to-zero and denormals-are-zero around
// the run. Without them the notch states (64-bit, poles close to the unit circle) decay
// into subnormal numbers after about a minute of silence.
void BM_SilenceAfterLoud(benchmark::State& state) {
  const settings s = defaults();
  auto e = makeEngine(s);
  stereoBuffers b(1.0f);
  const bool ftz = state.range(1) != 0;
  const unsigned saved = _mm_getcsr();
  if (ftz) _mm_setcsr(saved | 0x8040);
  for (int i = 0; i < 48000 / kBlock; ++i) b.run(*e);
  b.silence();
  const long silentBlocks = state.range(0) * 48000 / kBlock;
  for (long i = 0; i < silentBlocks; ++i) b.run(*e);
  for (auto _ : state) {
    b.run(*e);
    benchmark::DoNotOptimize(b.out[0].data());
  }
  if (ftz) _mm_setcsr(saved);
  report(state, s);
}

}  // namespace

BENCHMARK(BM_EngineDefault);
BENCHMARK(BM_EngineNotchesOnly);
BENCHMARK(BM_ChainDefault);
BENCHMARK(BM_EngineHeaviest);
BENCHMARK(BM_EngineHeaviestNoCapture);
BENCHMARK(BM_ChainHeaviest);
BENCHMARK(BM_SilenceAfterLoud)
    ->ArgsProduct({{0, 30, 50, 60, 70, 80, 100, 150, 300}, {0, 1}})
    ->ArgNames({"silent_s", "ftz"})
    ->Iterations(48000 / kBlock);

BENCHMARK_MAIN();

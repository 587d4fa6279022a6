// Throughput of the hum engine, stereo at 48 kHz in 512-frame blocks, per kernel path
// this processor runs. Each comparison times, iteration by iteration in the same run, the
// engine, a plain double-precision cascade of the same sections written the obvious way,
// and the sample-by-sample chain, and reports the engine's real-time factor with both
// ratios. Repetitions give min, median and max. Also the cost of long silence after loud
// input (filter states decaying into subnormal numbers), with and without flush-to-zero.
//
// Run: taskset -c <quiet core> engine_bench --benchmark_repetitions=9
//      --benchmark_report_aggregates_only=true   (QB_FORCE_KERNEL picks a path for the rest)
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/kernel/dispatch.hpp"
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
  auto e = std::make_unique<humEngine>(kRate, quelbrand::captureFramesForRate(kRate), std::move(*detector));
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

// The sections of one channel of `e` in the order a sample passes them, from silence.
std::vector<dsp::biquad::Section> sectionsOf(const humEngine& e, const settings& s, int c) {
  std::vector<dsp::biquad::Section> out;
  const humChannel& ch = e.channel(c);
  if (s.highpassActive && s.highpassType == 0) {
    for (int p = ch.butter.Order() / 2 - 1; p >= 0; --p) out.push_back(ch.butter.Sections()[p]);
    if (ch.butter.Order() % 2 != 0) out.push_back(ch.butter.Sections()[ch.butter.Order() / 2]);
  } else if (s.highpassActive) {
    if (ch.cheby.order % 2 != 0 && ch.cheby.kind != 1) out.push_back(ch.cheby.real);
    for (int p = ch.cheby.order / 2 - 1; p >= 0; --p) out.push_back(ch.cheby.poles[p]);
    if (ch.cheby.order % 2 != 0 && ch.cheby.kind == 1) out.push_back(ch.cheby.real);
  }
  for (const auto& n : ch.notches) out.push_back(n);
  for (auto& sec : out) sec.Reset();
  return out;
}

// The reference every fast cascade is measured against: 64-bit all the way, channel by
// channel, sample by sample, section by section.
void plainCascade(std::vector<dsp::biquad::Section>* chains, const stereoBuffers& b, stereoBuffers& out) {
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kBlock; ++i) {
      double x = b.in[c][static_cast<size_t>(i)];
      for (auto& sec : chains[c]) x = sec.ProcessSample(x);
      out.out[c][static_cast<size_t>(i)] = static_cast<float>(x);
    }
  }
}

// One comparison: the engine on `path` is the timed work; the plain cascade and the
// sample-by-sample chain run in the same iterations, timed alongside.
void compare(benchmark::State& state, settings s, dsp::kernel::Path path) {
  using clock = std::chrono::steady_clock;
  auto e = makeEngine(s);
  e->setKernelPath(path);
  std::vector<dsp::biquad::Section> plain[2] = {sectionsOf(*e, s, 0), sectionsOf(*e, s, 1)};
  settings chainSettings = s;
  chainSettings.capture = false;  // the chain has no detector
  std::array<humChannel, 2> chains = {e->channel(0), e->channel(1)};
  stereoBuffers b(0.5f), plainOut(0.5f), chainOut(0.5f);
  double plainSeconds = 0, chainSeconds = 0, engineSeconds = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    b.run(*e);
    benchmark::DoNotOptimize(b.out[0].data());
    benchmark::ClobberMemory();
    const auto t1 = clock::now();
    plainCascade(plain, b, plainOut);
    benchmark::DoNotOptimize(plainOut.out[0].data());
    benchmark::ClobberMemory();
    const auto t2 = clock::now();
    for (int i = 0; i < kBlock; ++i) {
      chainOut.out[0][i] = chains[0].process(chainSettings, b.in[0][i]);
      chainOut.out[1][i] = chains[1].process(chainSettings, b.in[1][i]);
    }
    benchmark::DoNotOptimize(chainOut.out[0].data());
    benchmark::ClobberMemory();
    const auto t3 = clock::now();
    const double engine = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(engine);
    engineSeconds += engine;
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
    chainSeconds += std::chrono::duration<double>(t3 - t2).count();
  }
  const double frames = static_cast<double>(state.iterations()) * kBlock;
  const double sectionSamples = frames * 2 * biquadsPerChannel(s);
  state.counters["realtime_x"] = frames / kRate / engineSeconds;
  state.counters["ns_engine"] = 1e9 * engineSeconds / sectionSamples;  // per section, channel-sample
  state.counters["ns_plain"] = 1e9 * plainSeconds / sectionSamples;
  state.counters["ns_chain"] = 1e9 * chainSeconds / sectionSamples;
  state.counters["plain_over_engine"] = plainSeconds / engineSeconds;
  state.counters["chain_over_engine"] = chainSeconds / engineSeconds;
}

void report(benchmark::State& state, const settings& s) {
  const double frames = static_cast<double>(state.iterations()) * kBlock;
  state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  // Per biquad and per sample of one channel (a stereo frame is two such samples).
  state.counters["ns_per_biquad_channel_sample"] =
      benchmark::Counter(frames * 2 * biquadsPerChannel(s), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ns_per_biquad_stereo_frame"] =
      benchmark::Counter(frames * biquadsPerChannel(s), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["realtime_x"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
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

BENCHMARK(BM_SilenceAfterLoud)
    ->ArgsProduct({{0, 30, 50, 60, 70, 80, 100, 150, 300}, {0, 1}})
    ->ArgNames({"silent_s", "ftz"})
    ->Iterations(48000 / kBlock);

}  // namespace

double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maxOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

int main(int argc, char** argv) {
  struct named {
    const char* name;
    settings s;
  };
  settings notchesOnly = defaults();
  notchesOnly.highpassActive = false;
  settings heaviestNoCapture = heaviest();
  heaviestNoCapture.capture = false;
  const named settingsList[] = {{"default", defaults()},
                                {"notches_only", notchesOnly},
                                {"heaviest", heaviest()},
                                {"heaviest_no_capture", heaviestNoCapture}};
  for (const named& n : settingsList) {
    for (dsp::kernel::Path path : dsp::kernel::SupportedPaths()) {
      const std::string name = std::string("BM_Compare/") + n.name + "/" + dsp::kernel::Name(path);
      benchmark::RegisterBenchmark(name.c_str(), compare, n.s, path)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond)
          ->ComputeStatistics("min", minOf)
          ->ComputeStatistics("max", maxOf);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Throughput of the Studio engine at 48 kHz stereo with the defaults (Follow on), against the
// default engine of the classic edition in the same run. Two inputs: music-like content with a
// 50 Hz buzz (the tracker locked and all lines cancelling) and noise (nothing to lock on: the
// coarse search runs every hop); and the locked case with Track Off, the line remover without
// the tracker, to show how the time splits. The CPU's vector extensions are printed with the
// figures: the engine picks its AVX2 code where the CPU has it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "plugins/filter/quelbrand/hum_engine.hpp"
#include "plugins/filter/studio/studio_engine.hpp"
#include "tests/quelbrand_engine/default_settings.hpp"

namespace {

constexpr double kRate = 48000;
constexpr int kBlock = 512;
constexpr int kLoopSeconds = 8;  // input cycles through this much material

std::vector<float> Material(bool hum, int channel) {
  const long frames = static_cast<long>(kLoopSeconds * kRate);
  std::vector<float> x(frames);
  uint64_t state = 12345 + channel;
  for (long n = 0; n < frames; ++n) {
    const double t = n / kRate;
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double noise = static_cast<double>(state >> 40) / (1 << 24) - 0.5;
    double y = 0.05 * noise;
    if (hum) {
      y += 0.2 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 331 * t);
      for (int k = 1; k <= 16; ++k) y += 0.004 * std::cos(2 * std::numbers::pi * k * 50.2 * t + k);
    } else {
      y *= 10;
    }
    x[n] = static_cast<float>(y);
  }
  return x;
}

struct Input {
  std::vector<float> ch[2];
  explicit Input(bool hum) : ch{Material(hum, 0), Material(hum, 1)} {}
};

void Report(benchmark::State& state) {
  const double frames = static_cast<double>(state.iterations()) * kBlock;
  state.counters["realtime_x"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

void StudioDefault(benchmark::State& state, bool hum, studio::TrackMode track = studio::TrackMode::kFollow) {
  auto created = studio::Engine::New(kRate, kBlock, 2);
  auto& e = *created;
  studio::Settings settings;
  settings.track = track;
  e->SetSettings(settings);
  const Input in(hum);
  std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
  const long frames = static_cast<long>(in.ch[0].size());
  long at = 0;
  // Past the acquisition, so the measured state is the steady one.
  for (long n = 0; n < 4 * static_cast<long>(kRate); n += kBlock) {
    const float* ins[2] = {in.ch[0].data() + at, in.ch[1].data() + at};
    float* outs[2] = {out[0].data(), out[1].data()};
    e->Process(ins, outs, kBlock);
    at = (at + kBlock) % (frames - kBlock);
  }
  for (auto _ : state) {
    const float* ins[2] = {in.ch[0].data() + at, in.ch[1].data() + at};
    float* outs[2] = {out[0].data(), out[1].data()};
    e->Process(ins, outs, kBlock);
    at = (at + kBlock) % (frames - kBlock);
    benchmark::DoNotOptimize(out[0].data());
    benchmark::ClobberMemory();
  }
  Report(state);
}

void ClassicDefault(benchmark::State& state, bool hum) {
  auto detector = quelbrand::newHumDetector();
  quelbrand::humEngine e(kRate, quelbrand::captureFramesForRate(kRate), std::move(*detector));
  e.update(enginetest::defaults(), true);
  const Input in(hum);
  std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
  const long frames = static_cast<long>(in.ch[0].size());
  long at = 0;
  for (auto _ : state) {
    const float* ins[2] = {in.ch[0].data() + at, in.ch[1].data() + at};
    float* outs[2] = {out[0].data(), out[1].data()};
    e.process(ins, outs, 2, kBlock, nullptr);
    at = (at + kBlock) % (frames - kBlock);
    benchmark::DoNotOptimize(out[0].data());
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_StudioLocked(benchmark::State& s) { StudioDefault(s, true); }
void BM_StudioSearching(benchmark::State& s) { StudioDefault(s, false); }
void BM_StudioTrackOff(benchmark::State& s) { StudioDefault(s, true, studio::TrackMode::kOff); }
void BM_ClassicDefault(benchmark::State& s) { ClassicDefault(s, true); }

}  // namespace

BENCHMARK(BM_ClassicDefault)->Repetitions(5);
BENCHMARK(BM_StudioLocked)->Repetitions(5);
BENCHMARK(BM_StudioSearching)->Repetitions(5);
BENCHMARK(BM_StudioTrackOff)->Repetitions(5);

namespace {

// Keeps every repetition's × real time per benchmark, to print min, median and ratios.
class Collect : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> realtime;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      const auto it = r.counters.find("realtime_x");
      if (it != r.counters.end()) realtime[r.run_name.function_name].push_back(it->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collect collect;
  benchmark::RunSpecifiedBenchmarks(&collect);
  std::printf("cpu: avx2 %s, fma %s, avx512f %s\n", __builtin_cpu_supports("avx2") ? "yes" : "no",
              __builtin_cpu_supports("fma") ? "yes" : "no", __builtin_cpu_supports("avx512f") ? "yes" : "no");
  const auto& rt = collect.realtime;
  const auto reference = rt.find("BM_ClassicDefault");
  for (const auto& [name, values] : rt) {
    if (values.empty()) continue;
    const double median = Median(values), low = *std::min_element(values.begin(), values.end());
    std::printf("%-22s x real time: min %.0f, median %.0f", name.c_str(), low, median);
    if (reference != rt.end() && name != reference->first && !reference->second.empty())
      std::printf("; median ratio to the classic edition's default engine %.3f", median / Median(reference->second));
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}

// The hum detector bank: per-sample stepping against the grouped block form.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/spectrum/goertzel.hpp"

namespace {

dsp::spectrum::GoertzelBank humBank() {
  std::vector<double> bins;
  for (int f = 45; f <= 65; ++f) bins.push_back(f);
  return *dsp::spectrum::NewGoertzelBank(bins, {}, 44100);
}

std::vector<double> signal() {
  std::vector<double> x(256);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * static_cast<double>(i));
  return x;
}

void BM_GoertzelPerSample(benchmark::State& state) {
  auto bank = humBank();
  const auto x = signal();
  for (auto _ : state) {
    for (double v : x) bank.ProcessSample(v);
    benchmark::ClobberMemory();
    if (bank.Bin(0).DB() > 1e6) bank.Reset();  // keep the states finite
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(x.size()));
}

void BM_GoertzelBlock(benchmark::State& state) {
  auto bank = humBank();
  const auto x = signal();
  for (auto _ : state) {
    bank.ProcessBlock(x.data(), static_cast<int>(x.size()));
    benchmark::ClobberMemory();
    if (bank.Bin(0).DB() > 1e6) bank.Reset();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(x.size()));
}

}  // namespace

BENCHMARK(BM_GoertzelPerSample);
BENCHMARK(BM_GoertzelBlock);

BENCHMARK_MAIN();

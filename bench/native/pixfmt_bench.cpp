// Converting an editor frame (396 x 350) to the server's layout: the byte-shuffle path of
// the usual 32-bit screen against the per-pixel path of other layouts, and a partial
// repaint of a few rows against the whole frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "vexkit/ui/native/pixfmt/pixfmt.hpp"

namespace {

using vexkit::native::pixfmt::Image;
using vexkit::native::pixfmt::Visual;

constexpr int kW = 396;
constexpr int kH = 350;

const Visual kBGRX{24, 32, 32, false, 0xff0000, 0xff00, 0xff};
const Visual kRGBX{24, 32, 32, false, 0xff, 0xff00, 0xff0000};
const Visual kRGB565{16, 16, 32, false, 0xf800, 0x7e0, 0x1f};

std::vector<uint8_t> frame() {
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
  return px;
}

void convert(benchmark::State& state, const Visual& v, int rows) {
  const auto src = frame();
  const Image image{.Pix = src, .Stride = kW * 4, .Rect = {{0, 0}, {kW, kH}}};
  std::vector<uint8_t> dst(static_cast<size_t>(v.Stride(kW)) * kH);
  for (auto _ : state) {
    auto st = v.Convert(dst, image, kW, kH, 0, rows);
    benchmark::DoNotOptimize(st);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(kW) * rows);
}

void BM_FastLayoutFrame(benchmark::State& state) { convert(state, kBGRX, kH); }
void BM_FastLayoutTenRows(benchmark::State& state) { convert(state, kBGRX, 10); }
void BM_SwappedMasksFrame(benchmark::State& state) { convert(state, kRGBX, kH); }
void BM_RGB565Frame(benchmark::State& state) { convert(state, kRGB565, kH); }

}  // namespace

BENCHMARK(BM_FastLayoutFrame);
BENCHMARK(BM_FastLayoutTenRows);
BENCHMARK(BM_SwappedMasksFrame);
BENCHMARK(BM_RGB565Frame);

BENCHMARK_MAIN();

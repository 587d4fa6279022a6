// The editor's render at 1x and 2x (targets: under 10 ms and under 30 ms), with the pieces
// it is made of measured beside it so a slow render shows where the time goes.
#include <benchmark/benchmark.h>

#include <cmath>

#include "plugins/filter/quelbrand/editor_paint.hpp"
#include "plugins/filter/quelbrand/parameters.hpp"

namespace {

using quelbrand::editorSnapshot;

editorSnapshot defaults() {
  static const quelbrand::controlList controls = quelbrand::newControls();
  editorSnapshot s;
  for (int i = 0; i < quelbrand::kParameterCount; ++i) s.normalized[i] = controls[i]->GetNormalized();
  return s;
}

// Arguments: scale in percent, archive edition.
void BM_Render(benchmark::State& state) {
  const double scale = state.range(0) / 100.0;
  const bool archive = state.range(1) != 0;
  const vexkit::plugin::EditorSize size{static_cast<int32_t>(396 * scale + 0.5),
                                        static_cast<int32_t>(350 * scale + 0.5)};
  editorSnapshot s = defaults();
  (void)quelbrand::render(s, size, quelbrand::editionFor(archive));  // caption faces are built on first use
  int i = 0;
  for (auto _ : state) {
    // A different value every time, as while a dial is dragged.
    s.normalized[quelbrand::kFundamental] = (i++ % 100) / 100.0;
    benchmark::DoNotOptimize(quelbrand::render(s, size, quelbrand::editionFor(archive)));
  }
  state.SetLabel(archive ? "archive" : "current");
}
BENCHMARK(BM_Render)->ArgsProduct({{100, 125, 150, 200}, {0, 1}})->Unit(benchmark::kMillisecond);

// The labels alone, painted into a buffer.
void BM_PaintLabels(benchmark::State& state) {
  const double scale = state.range(0) / 100.0;
  const vexkit::plugin::EditorSize size{static_cast<int32_t>(396 * scale + 0.5),
                                        static_cast<int32_t>(350 * scale + 0.5)};
  const auto labels = quelbrand::editorLabels(quelbrand::graphSettings(defaults()), quelbrand::currentLook());
  std::vector<uint8_t> pixels(static_cast<std::size_t>(size.Width) * size.Height * 4);
  quelbrand::paintLabels(pixels, labels, size);
  for (auto _ : state) {
    quelbrand::paintLabels(pixels, labels, size);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_PaintLabels)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The response curve alone: designs plus 1508 evaluations (the archive edition's count).
void BM_ResponseCurve(benchmark::State& state) {
  const editorSnapshot s = defaults();
  for (auto _ : state) {
    const quelbrand::settings v = quelbrand::graphSettings(s);
    const quelbrand::responseCurve level = quelbrand::responseAt(v, quelbrand::graphTuning(s, v));
    double sum = 0;
    for (int i = 0; i < 1508; ++i) sum += level(4 * std::pow(400.0, i / 4.0 / 377));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ResponseCurve)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

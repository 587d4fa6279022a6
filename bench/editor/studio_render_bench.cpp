// The Studio editor's full frame against the current edition's editor, in the same run: each
// iteration renders both (the Studio one with a live hum spectrum, a value changing every time
// as while dragging) and the counters give their times and ratio. Targets: at most 2.5 times
// the current editor's 1x render at the default size, at most 1.5 times its 2x render at 2x.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "plugins/filter/quelbrand/editor_paint.hpp"
#include "plugins/filter/quelbrand/parameters.hpp"
#include "plugins/filter/studio/editor/analysis.hpp"
#include "plugins/filter/studio/editor/paint.hpp"

namespace {

namespace ed = studio::editor;

quelbrand::editorSnapshot currentDefaults() {
  static const quelbrand::controlList controls = quelbrand::newControls();
  quelbrand::editorSnapshot s;
  for (int i = 0; i < quelbrand::kParameterCount; ++i) s.normalized[i] = controls[i]->GetNormalized();
  return s;
}

// An analyzer that has seen a second of a 16-line hum under a tone.
ed::SpectrumAnalyzer makeAnalyzer() {
  {
    ed::AnalysisTap tap;
    tap.Prepare(48000, 1, 480);
    ed::SpectrumAnalyzer a;
    std::vector<float> in(480), out(480);
    for (int b = 0; b < 100; ++b) {
      for (int i = 0; i < 480; ++i) {
        const double t = (b * 480 + i) / 48000.0;
        double h = 0;
        for (int k = 1; k <= 16; ++k) h += 0.05 / k * std::sin(2 * std::numbers::pi * 50 * k * t);
        in[i] = static_cast<float>(h + 0.1 * std::sin(2 * std::numbers::pi * 440 * t));
        out[i] = static_cast<float>(0.01 * h + 0.1 * std::sin(2 * std::numbers::pi * 440 * t));
      }
      const float* ip[] = {in.data()};
      const float* op[] = {out.data()};
      tap.CaptureInput(ip, 1, 480);
      tap.CaptureOutput(op, 480, false);
      a.Drain(tap);
    }
    a.Analyse();
    return a;
  }
}

const ed::SpectrumAnalyzer& liveAnalyzer() {
  static const ed::SpectrumAnalyzer analyzer = makeAnalyzer();
  return analyzer;
}

// Argument: scale in percent (100 or 200), the same for both editors.
void BM_StudioFrameVsCurrentEditor(benchmark::State& state) {
  const double scale = state.range(0) / 100.0;
  const vexkit::plugin::EditorSize currentSize{static_cast<int32_t>(396 * scale + 0.5),
                                               static_cast<int32_t>(350 * scale + 0.5)};
  const int w = static_cast<int>(ed::kDefaultWidth * scale), h = static_cast<int>(ed::kDefaultHeight * scale);
  quelbrand::editorSnapshot current = currentDefaults();
  ed::Frame frame;
  frame.rate = 48000;
  frame.detectedHz = 50.02;
  frame.confidence = 0.93;
  frame.removedDb = -31.4;
  const ed::Layout layout = ed::LayoutFor(w / scale, h / scale);
  // Caption faces and glyph caches are built on first use in both.
  (void)quelbrand::render(current, currentSize, quelbrand::currentEdition());
  ed::Renderer renderer;  // as the editor keeps one
  std::vector<uint8_t> pixels;
  renderer.Render(frame, w, h, scale, pixels);
  using clock = std::chrono::steady_clock;
  clock::duration studioTime{}, currentTime{};
  int i = 0;
  for (auto _ : state) {
    const double v = (i++ % 100) / 100.0;
    current.normalized[quelbrand::kFundamental] = v;
    frame.settings.depthDb = 20 + 40 * v;
    const auto t0 = clock::now();
    ed::FillSpectrum(frame, liveAnalyzer(), layout, scale);  // the editor redoes the columns too
    renderer.Render(frame, w, h, scale, pixels);
    benchmark::DoNotOptimize(pixels.data());
    const auto t1 = clock::now();
    benchmark::DoNotOptimize(quelbrand::render(current, currentSize, quelbrand::currentEdition()));
    const auto t2 = clock::now();
    studioTime += t1 - t0;
    currentTime += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double studioMs = std::chrono::duration<double, std::milli>(studioTime).count() / n;
  const double currentMs = std::chrono::duration<double, std::milli>(currentTime).count() / n;
  state.counters["studio_ms"] = studioMs;
  state.counters["current_ms"] = currentMs;
  state.counters["ratio"] = studioMs / currentMs;
  state.SetLabel(scale == 1 ? "820x480 vs 396x350, target ratio <= 2.5" : "1640x960 vs 792x700, target ratio <= 1.5");
}
BENCHMARK(BM_StudioFrameVsCurrentEditor)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

// The editor thread's analysis of one tick: an FFT frame of input and output.
void BM_StudioAnalyse(benchmark::State& state) {
  ed::SpectrumAnalyzer a = makeAnalyzer();
  for (auto _ : state) {
    a.Analyse();
    benchmark::DoNotOptimize(a.Input().data());
  }
}
BENCHMARK(BM_StudioAnalyse)->Unit(benchmark::kMillisecond);

}  // namespace

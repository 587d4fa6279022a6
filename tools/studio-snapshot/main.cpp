// studio-snapshot: the Studio editor with a live hum, as PNGs.
//
//   studio-snapshot [--scale F ...] [--size WxH] [--rate HZ] [--hum HZ] [--track off|learn|follow]
//                   [--output] [--bypass] [--hum-only] PREFIX
//
// Synthesises two seconds of a hum (16 harmonics falling off with harmonic number) under a few
// tones and a bass line, takes it through the editor's analysis tap as the input and the same
// signal with the lines pulled down as the output, and writes PREFIX-<scale>x.png for every
// --scale (default 1 and 2) at the default size (or --size, logical units).
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.hpp"
#include "base/number.hpp"
#include "draw2d/png.hpp"
#include "plugins/filter/studio/editor/analysis.hpp"
#include "plugins/filter/studio/editor/paint.hpp"

namespace {

using namespace studio::editor;

int usage(const char* why) {
  std::fprintf(stderr,
               "studio-snapshot: %s\n"
               "usage: studio-snapshot [--scale F ...] [--size WxH] [--rate HZ] [--hum HZ]\n"
               "                       [--track off|learn|follow] [--output] [--bypass] [--hum-only] PREFIX\n",
               why);
  return 2;
}

bool number(std::string_view text, double& out) {
  const std::optional<double> v = base::ParseNumber(text);
  if (v) out = *v;
  return v.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> scales;
  double width = kDefaultWidth, height = kDefaultHeight, rate = 48000, hum = 49.93;
  Frame frame;
  std::string prefix;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    double v = 0;
    if (arg == "--scale" && i + 1 < argc) {
      if (!number(argv[++i], v) || v < 0.5 || v > 4) return usage("--scale wants 0.5 to 4");
      scales.push_back(v);
    } else if (arg == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%lfx%lf", &width, &height) != 2 || width < kMinWidth || height < kMinHeight ||
          width > kMaxWidth || height > kMaxHeight) {
        return usage("--size wants WxH within 640x400 to 2400x1600");
      }
    } else if (arg == "--rate" && i + 1 < argc) {
      if (!number(argv[++i], rate) || rate < 8000 || rate > 384000) return usage("--rate wants 8000 to 384000");
    } else if (arg == "--hum" && i + 1 < argc) {
      if (!number(argv[++i], hum) || hum < 15 || hum > 480) return usage("--hum wants 15 to 480");
    } else if (arg == "--track" && i + 1 < argc) {
      const std::string_view t = argv[++i];
      if (t == "off") {
        frame.settings.track = studio::TrackMode::kOff;
      } else if (t == "learn") {
        frame.settings.track = studio::TrackMode::kLearn;
      } else if (t == "follow") {
        frame.settings.track = studio::TrackMode::kFollow;
      } else {
        return usage("--track wants off, learn or follow");
      }
    } else if (arg == "--output") {
      frame.showOutput = true;
    } else if (arg == "--bypass") {
      frame.settings.bypass = true;
    } else if (arg == "--hum-only") {
      frame.settings.output = studio::OutputMode::kHumOnly;
    } else if (!arg.starts_with("--") && prefix.empty()) {
      prefix = arg;
    } else {
      return usage("unexpected argument");
    }
  }
  if (prefix.empty()) return usage("no output prefix");
  if (scales.empty()) scales = {1, 2};

  // The signal: hum lines at -26 dBFS falling 3 dB per octave of harmonic number, tones at
  // 330, 440 and 1250 Hz, a bass line walking 41 to 82 Hz, and a little noise.
  const int frames = static_cast<int>(rate * 2);
  std::vector<float> input(frames), output(frames);
  uint32_t noise = 12345;
  for (int i = 0; i < frames; ++i) {
    const double t = i / rate;
    double h = 0;
    for (int k = 1; k <= 16; ++k) h += 0.05 / std::sqrt(k) * std::sin(2 * std::numbers::pi * k * hum * t + 0.7 * k);
    const double bass = 0.12 * std::sin(2 * std::numbers::pi * (i < frames / 2 ? 41.2 : 73.4) * t);
    const double tones = 0.1 * std::sin(2 * std::numbers::pi * 330 * t) +
                         0.06 * std::sin(2 * std::numbers::pi * 440 * t) +
                         0.04 * std::sin(2 * std::numbers::pi * 1250 * t);
    noise = noise * 1664525u + 1013904223u;
    const double n = (static_cast<double>(noise) / 4294967296.0 - 0.5) * 2e-3;
    input[i] = static_cast<float>(h + bass + tones + n);
    output[i] = static_cast<float>(0.003 * h + bass + tones + n);
  }

  AnalysisTap tap;
  constexpr int kBlock = 512;
  tap.Prepare(rate, 1, kBlock);
  SpectrumAnalyzer analyzer;
  for (int at = 0; at < frames; at += kBlock) {
    const int n = std::min(kBlock, frames - at);
    const float* in[] = {input.data() + at};
    const float* out[] = {output.data() + at};
    tap.CaptureInput(in, 1, n);
    tap.CaptureOutput(out, n, false);
    analyzer.Drain(tap);
  }
  analyzer.Analyse();
  frame.rate = rate;
  frame.detectedHz = frame.settings.track == studio::TrackMode::kOff ? 0 : hum;
  frame.confidence = frame.settings.track == studio::TrackMode::kOff ? 0 : 0.92;
  frame.removedDb = tap.RemovedDb();
  if (frame.settings.track == studio::TrackMode::kOff) frame.settings.fundamentalHz = hum;

  for (double scale : scales) {
    const int w = static_cast<int>(std::lround(width * scale)), h = static_cast<int>(std::lround(height * scale));
    FillSpectrum(frame, analyzer, LayoutFor(w / scale, h / scale), scale);
    const std::vector<uint8_t> pixels = Render(frame, w, h, scale);
    const std::string path = base::Sprintf("%s-%gx.png", prefix, scale);
    if (auto st = draw2d::WritePNGFile(path, pixels, w, h); !st) {
      std::fprintf(stderr, "studio-snapshot: %s\n", st.error().Message().c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

// The hum remover on real material, as cases that run through any `Runner`: speech (espeak-ng)
// and instruments (fluidsynth with a General MIDI soundfont), with a 16-line buzz whose exact
// waveform the test keeps, and the recording quelbrand-batch's demonstration makes, with its own
// hum; against a fixed chain of notches (Q 30) at the true frequency. The material is made once
// per kind and rate in a process.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/studio_support/figures.hpp"
#include "tests/studio_support/material.hpp"
#include "tools/quelbrand-batch/signal.hpp"

namespace studiotest {

// kDemo: quelbrand-batch's demonstration recording (plucked notes over bass notes near the
// lines, its left channel) with the exact 50 Hz hum of 8 lines it is made with.
enum class Material { kSpeech, kInstruments, kDemo };

struct MaterialCase {
  Material material;
  double rate;
  double startHz, endHz;      // the buzz glides over the whole take
  double lockBySeconds = 0;   // when set: locked (confidence 0.5) this early, the fundamental within 5 mHz from then on
  double bandChangeDb = 0.5;  // the most any third-octave band of the content may change
};

inline const char* MaterialName(Material m) {
  switch (m) {
    case Material::kSpeech:
      return "speech";
    case Material::kInstruments:
      return "instruments";
    case Material::kDemo:
      break;
  }
  return "demo";
}

inline std::string CaseName(const MaterialCase& c) {
  char b[96];
  std::snprintf(b, sizeof b, "%s_%.0fHz_%.2f_to_%.2f", MaterialName(c.material), c.rate, c.startHz, c.endHz);
  std::string s = b;
  for (char& ch : s)
    if (ch == '.' || ch == '-') ch = '_';
  return s;
}

inline void PrintTo(const MaterialCase& c, std::ostream* os) { *os << CaseName(c); }

inline const std::vector<MaterialCase> kMaterialCases = {
    MaterialCase{Material::kSpeech, 44100, 49.85, 50.15},
    MaterialCase{Material::kSpeech, 48000, 59.72, 59.72},
    MaterialCase{Material::kSpeech, 96000, 60.1, 59.85},
    MaterialCase{Material::kInstruments, 44100, 50.27, 50.27},
    MaterialCase{Material::kInstruments, 48000, 49.8, 50.1},
    MaterialCase{Material::kInstruments, 96000, 59.75, 60.05},
    MaterialCase{Material::kSpeech, 48000, 50.15, 50.35},
    MaterialCase{Material::kInstruments, 44100, 59.65, 59.8},
    // The lines the hum lacks (h9-h16 of the default Harmonics) take 0.77 dB off the plucked
    // D5 and E5 in the 635 Hz band at 44.1 kHz even with Track Off at exactly 50 Hz: a matter
    // of the lines' widths, not of tracking.
    MaterialCase{Material::kDemo, 44100, 50, 50, 1.25, 1.0},
    MaterialCase{Material::kDemo, 48000, 50, 50, 1.25},
};

inline constexpr double kMaterialSeconds = 10;

// The demonstration recording's hum: 50 Hz, line h of sin(2π h 50 t + 0.7 (h - 1)).
inline Hum DemoHum() {
  Hum h;
  h.startHz = h.endHz = 50;
  for (const auto& s : quelbrand_batch::Hum(50, {0.035, 0.012, 0.02, 0.006, 0.009, 0.003, 0.004, 0.002})) {
    h.amplitudes.push_back(s.amplitude);
    h.phases.push_back(s.phase - 0.5 * std::numbers::pi);
  }
  return h;
}

// The demonstration recording's left channel less its hum: what the hum sits on.
inline std::optional<Audio> MakeDemoContent(double rate, double seconds) {
  const auto rec = quelbrand_batch::DemoRecording(rate, seconds);
  const Hum hum = DemoHum();
  Audio a;
  a.rate = rate;
  a.mono.resize(static_cast<size_t>(rec.frames));
  for (size_t n = 0; n < a.mono.size(); ++n) a.mono[n] = double{rec.data[0][n]} - hum.Sample(n / rate);
  return a;
}

// The material, made once per kind and rate.
inline const Audio* GetMaterial(Material m, double rate) {
  static TempDir dir;
  static std::map<std::pair<int, int>, std::unique_ptr<Audio>> made;
  auto& slot = made[{static_cast<int>(m), static_cast<int>(rate)}];
  if (!slot) {
    auto a = m == Material::kSpeech        ? MakeSpeech(dir.path, rate, kMaterialSeconds)
             : m == Material::kInstruments ? MakeInstruments(dir.path, rate, kMaterialSeconds)
                                           : MakeDemoContent(rate, kMaterialSeconds);
    if (!a) return nullptr;
    slot = std::make_unique<Audio>(std::move(*a));
  }
  return slot.get();
}

// Notches of Q 30 at lines 1..16 of `hz` (those below 0.45 × rate), in cascade.
inline std::vector<double> NotchChain(const std::vector<double>& x, double rate, double hz) {
  std::vector<double> y = x;
  for (int k = 1; k <= 16 && k * hz < 0.45 * rate; ++k) {
    const double w = 2 * std::numbers::pi * k * hz / rate, alpha = std::sin(w) / (2 * 30.0);
    const double a0 = 1 + alpha, b0 = 1 / a0, b1 = -2 * std::cos(w) / a0, b2 = 1 / a0, a1 = b1, a2 = (1 - alpha) / a0;
    double s1 = 0, s2 = 0;
    for (double& v : y) {
      const double out = b0 * v + s1;
      s1 = b1 * v - a1 * out + s2;
      s2 = b2 * v - a2 * out;
      v = out;
    }
  }
  return y;
}

struct MaterialFigures {
  double worstLow = 0, mean = 0, bandChange = 0, bandHz = 0;
};

// Lines along the hum's known phase in what is left of it, bands of what became of the content.
inline MaterialFigures MeasureMaterial(const Hum& hum, double rate, const Split& split,
                                       const std::vector<double>& content) {
  const long from = static_cast<long>(3 * rate), to = static_cast<long>(content.size());
  const auto db = LineReductionWindowedDb(hum, rate, split.hum, from, to, static_cast<long>(0.5 * rate));
  if (std::getenv("STUDIO_LINES")) PrintLines("  lines", db);
  MaterialFigures f;
  f.worstLow = 1e9;
  const int lines = hum.Harmonics();
  for (int k = 0; k < lines; ++k) {
    if (k < 8) f.worstLow = std::min(f.worstLow, db[k]);
    f.mean += db[k] / lines;
  }
  size_t size = 1;
  while (size < rate / 1.5) size *= 2;
  const auto pc = PowerSpectrum(content, from, to, size), po = PowerSpectrum(split.content, from, to, size);
  f.bandChange = WorstBandChangeDb(pc, po, rate, size, hum, 3, std::min(16000.0, 0.45 * rate), &f.bandHz);
  return f;
}

// The notch chain behind the same seam.
inline RunResult RunNotches(const Channels& in, double rate, double hz) {
  RunResult r;
  r.out.push_back(ToFloat(NotchChain(std::vector<double>(in[0].begin(), in[0].end()), rate, hz)));
  return r;
}

// Whether the tool a case's material needs is here (scripts/install-deps.sh installs them).
inline bool HaveMaterialTools(Material m) {
  if (m == Material::kDemo) return true;
  if (m == Material::kSpeech) return HaveTool("espeak-ng");
  return HaveTool("fluidsynth") && std::filesystem::exists(kSoundfont);
}

// Defaults untouched, after 3 s: the worst of h1-h8 25 dB down, the dB mean of the hum's
// lines (h1-h16 of a buzz) 30 dB, the content within the case's limit in every third-octave
// band (±3 Hz around the lines left out); and better than the notch chain on both. With the
// case's lock time: locked by then and the fundamental within 5 mHz from then on.
inline void CheckRealMaterial(const MaterialCase& c, const Runner& run) {
  const bool speech = c.material == Material::kSpeech, demo = c.material == Material::kDemo;
  if (!HaveMaterialTools(c.material)) GTEST_SKIP() << "material tool missing (scripts/install-deps.sh installs it)";
  const Audio* a = GetMaterial(c.material, c.rate);
  ASSERT_NE(a, nullptr) << "could not make the material";
  std::vector<double> content = a->mono;
  const long frames = static_cast<long>(content.size());
  Hum hum;
  std::vector<double> buzz;
  if (demo) {
    hum = DemoHum();  // at its own level
    buzz = hum.Render(c.rate, frames);
  } else {
    double peak = 0;
    for (double v : content) peak = std::max(peak, std::abs(v));
    ASSERT_GT(peak, 0);
    for (double& v : content) v *= 0.5 / peak;
    hum = MakeHum(c.startHz, c.endHz, kMaterialSeconds, 16, 1.0, speech ? 21 : 22);
    const auto raw = hum.Render(c.rate, frames);
    double humPeak = 0;
    for (double v : raw) humPeak = std::max(humPeak, std::abs(v));
    const double scale = 0.5 * std::pow(10.0, -20 / 20.0) / humPeak;
    for (auto& amp : hum.amplitudes) amp *= scale;
    buzz.resize(frames);
    for (long n = 0; n < frames; ++n) buzz[n] = raw[n] * scale;
  }
  if (c.lockBySeconds > 0) {
    // The take itself, hum and content together.
    std::vector<double> x(frames);
    for (long n = 0; n < frames; ++n) x[n] = content[n] + buzz[n];
    const RunResult r = run({ToFloat(x)}, c.rate, 512, studio::Settings{}, {});
    ASSERT_FALSE(r.out.empty());
    double lockedAt = -1, worstError = 0, lowestAfter = 1;
    for (const auto& [frame, rep] : r.reports) {
      const double t = frame / c.rate;
      if (lockedAt < 0 && rep.confidence >= 0.5) lockedAt = t;
      if (t >= c.lockBySeconds) {
        worstError = std::max(worstError, std::abs(rep.detectedHz - hum.FrequencyAt(t)));
        lowestAfter = std::min(lowestAfter, rep.confidence);
      }
    }
    std::printf("locked at %.2f s; after %.2f s the fundamental within %.4f Hz, lowest confidence %.3f\n", lockedAt,
                c.lockBySeconds, worstError, lowestAfter);
    EXPECT_GE(lockedAt, 0) << "never locked";
    EXPECT_LE(lockedAt, c.lockBySeconds);
    EXPECT_LE(worstError, 0.005);
  }

  const Split studio = RunSplit(run, content, buzz, c.rate, 512, studio::Settings{});
  ASSERT_FALSE(studio.hum.empty());
  const MaterialFigures ours = MeasureMaterial(hum, c.rate, studio, content);
  const double trueHz = hum.FrequencyAt(0.65 * kMaterialSeconds);  // the middle of the measured span
  const Runner notches = [&](const Channels& in, double rate, int, const studio::Settings&, const SettingsAt&) {
    return RunNotches(in, rate, trueHz);
  };
  const MaterialFigures notch =
      MeasureMaterial(hum, c.rate, RunSplit(notches, content, buzz, c.rate, 512, {}), content);
  std::printf("studio: worst h1-h8 %.1f dB, mean h1-h16 %.1f dB, worst band change %.2f dB (at %.0f Hz)\n",
              ours.worstLow, ours.mean, ours.bandChange, ours.bandHz);
  std::printf(
      "notches Q30 at %.3f Hz: worst h1-h8 %.1f dB, mean h1-h16 %.1f dB, worst band change %.2f dB (at %.0f Hz)\n",
      trueHz, notch.worstLow, notch.mean, notch.bandChange, notch.bandHz);
  EXPECT_GE(ours.worstLow, 25);
  EXPECT_GE(ours.mean, 30);
  EXPECT_LE(ours.bandChange, c.bandChangeDb);
  // A fixed chain sits exactly on a steady hum, so there it is bound to win on the lines; on
  // a drifting one it is not.
  if (c.startHz != c.endHz) {
    EXPECT_GT(ours.mean, notch.mean);
  }
  EXPECT_LT(ours.bandChange, notch.bandChange);
}

// Real music with a bass line on the mains lines and no hum, at `rate`: nothing locks,
// confidence stays under 0.3 and the output is the input within 0.1 dB in every band.
inline void CheckInstrumentsWithoutHum(double rate, const Runner& run) {
  if (!HaveMaterialTools(Material::kInstruments))
    GTEST_SKIP() << "material tool missing (scripts/install-deps.sh installs it)";
  const Audio* a = GetMaterial(Material::kInstruments, rate);
  ASSERT_NE(a, nullptr);
  std::vector<double> x = a->mono;
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  for (double& v : x) v *= 0.5 / peak;
  const RunResult r = run({ToFloat(x)}, rate, 512, studio::Settings{}, {});
  ASSERT_FALSE(r.out.empty()) << rate;
  double worst = 0;
  for (const auto& [frame, rep] : r.reports) worst = std::max(worst, rep.confidence);
  std::printf("instruments without hum at %.0f Hz: highest confidence %.3f\n", rate, worst);
  EXPECT_LT(worst, 0.3) << rate;
  size_t size = 1;
  while (size < rate / 1.5) size *= 2;
  const Hum none;
  const auto pin = PowerSpectrum(x, 0, static_cast<long>(x.size()), size);
  const auto pout = PowerSpectrum(r.out[0], 0, static_cast<long>(x.size()), size);
  EXPECT_LE(WorstBandChangeDb(pin, pout, rate, size, none, 0, 16000), 0.1) << rate;
}

}  // namespace studiotest

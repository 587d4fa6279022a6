// The hum remover's figures as cases that run through any `Runner`: the engine directly here,
// a loaded bundle elsewhere. Each check states the figure it holds the output to.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/studio_support/signals.hpp"

namespace studiotest {

// Steady or drifting sine hum under tones and a bass line, defaults untouched.
struct SineCase {
  double rate;
  double startHz, endHz, glideSeconds;
  double humBelowPeakDb;  // the hum's peak this far below the content's
  double seconds;
};

inline std::string Name(const SineCase& c) {
  char b[96];
  std::snprintf(b, sizeof b, "%.0fHz_%.2f_to_%.2f_%.0fdB", c.rate, c.startHz, c.endHz, c.humBelowPeakDb);
  std::string s = b;
  for (char& ch : s)
    if (ch == '.' || ch == '-') ch = '_';
  return s;
}

// Tones between the lines (each at least 20 Hz from every line of the glide) and far above.
inline std::vector<Tone> ContentTones(const SineCase& c) {
  const double lo = std::min(c.startHz, c.endHz), hi = std::max(c.startHz, c.endHz);
  std::vector<Tone> tones;
  int i = 0;
  for (double k : {1.5, 2.5, 3.5, 5.5, 9.5, 15.5}) {
    const double hz = k * 0.5 * (lo + hi);
    double nearest = 1e9;
    for (int h = 1; h <= 17; ++h) nearest = std::min({nearest, std::abs(hz - h * lo), std::abs(hz - h * hi)});
    if (nearest >= 20) tones.push_back({hz, 0.08, 0.7 * ++i});
  }
  for (double hz : {1250.0, 2500.0, 6100.0}) tones.push_back({hz, 0.08, 0.7 * ++i});
  return tones;
}

// Bass notes (D1 to E2) whose first three partials keep 8 Hz from every line: the coherent
// line measurement cannot tell content right beside a line from what is left of the line.
inline std::vector<int> BassNotesClearOf(const SineCase& c) {
  const double lo = std::min(c.startHz, c.endHz), hi = std::max(c.startHz, c.endHz);
  std::vector<int> notes;
  for (int note : {28, 33, 31, 36, 35, 26, 29, 38, 40, 30, 34}) {
    const double hz = 440 * std::pow(2.0, (note - 69) / 12.0);
    bool clear = true;
    for (int p = 1; p <= 3; ++p)
      for (int h = 1; h <= 16; ++h) clear = clear && (p * hz < h * lo - 8 || p * hz > h * hi + 8);
    if (clear) notes.push_back(note);
  }
  return notes;
}

struct SineSignal {
  Hum hum;
  std::vector<double> content, input;
  std::vector<Tone> tones;
};

inline SineSignal MakeSineSignal(const SineCase& c, uint64_t seed) {
  SineSignal s;
  const long frames = static_cast<long>(c.seconds * c.rate);
  s.content.assign(frames, 0.0);
  s.tones = ContentTones(c);
  AddTones(s.content, c.rate, s.tones);
  AddBassLine(s.content, c.rate, BassNotesClearOf(c), 1.0, 0.4);
  double peak = 0;
  for (double v : s.content) peak = std::max(peak, std::abs(v));
  s.hum = MakeHum(c.startHz, c.endHz, c.glideSeconds, 16, 1.0, seed);
  const auto raw = s.hum.Render(c.rate, frames);
  double humPeak = 0;
  for (double v : raw) humPeak = std::max(humPeak, std::abs(v));
  const double scale = peak * std::pow(10.0, -c.humBelowPeakDb / 20) / humPeak;
  for (auto& a : s.hum.amplitudes) a *= scale;
  s.input.resize(frames);
  for (long n = 0; n < frames; ++n) s.input[n] = s.content[n] + raw[n] * scale;
  return s;
}

struct SineFigures {
  double worstFreqErrorHz = 0;  // after 2 s
  std::vector<double> lineDb;   // after 3 s
  double worstLowToneDb = 0, worstMidToneDb = 0, worstFarToneDb = 0;
};

inline SineFigures MeasureSines(const SineCase& c, const Runner& run, int lines = 16) {
  const SineSignal s = MakeSineSignal(c, 7);
  const RunResult r = run({ToFloat(s.input)}, c.rate, 512, studio::Settings{}, {});
  SineFigures f;
  if (r.out.empty()) return f;
  for (const auto& [frame, rep] : r.reports)
    if (frame >= 2 * c.rate) {
      const double truth = s.hum.FrequencyAt(frame / c.rate);
      f.worstFreqErrorHz = std::max(f.worstFreqErrorHz, std::abs(rep.detectedHz - truth));
    }
  const long from = static_cast<long>(3 * c.rate), to = static_cast<long>(s.input.size());
  f.lineDb = LineReductionDb(s.hum, c.rate, r.out[0], s.content, from, to);
  f.lineDb.resize(lines);
  const double top = 16 * std::max(c.startHz, c.endHz);
  for (const Tone& t : s.tones) {
    const double g = std::abs(ToneGainDb(s.content, r.out[0], c.rate, t.hz, from, to));
    if (t.hz < 200)
      f.worstLowToneDb = std::max(f.worstLowToneDb, g);
    else if (t.hz < top + 50)
      f.worstMidToneDb = std::max(f.worstMidToneDb, g);
    else
      f.worstFarToneDb = std::max(f.worstFarToneDb, g);
  }
  return f;
}

// Follow: a mains hum gliding 49.8 -> 50.3 Hz over 20 s under content; the worst of h1-h8's
// reductions in dB over 2 s windows after the first 2 s.
inline double DriftWorstDb(const Runner& run) {
  const double rate = 48000;
  const SineCase c{rate, 49.8, 50.3, 20, 25, 20};
  const SineSignal s = MakeSineSignal(c, 11);
  const RunResult r = run({ToFloat(s.input)}, rate, 512, studio::Settings{}, {});
  if (r.out.empty()) return 0;
  double worst = 1e9;
  for (double from = 2; from + 2 <= 20; from += 2) {
    auto db = LineReductionDb(s.hum, rate, r.out[0], s.content, static_cast<long>(from * rate),
                              static_cast<long>((from + 2) * rate));
    db.resize(8);
    const double w = *std::min_element(db.begin(), db.end());
    std::printf("  window from %.0f s: worst of h1-h8 %.1f dB\n", from, w);
    worst = std::min(worst, w);
  }
  return worst;
}

// Music with a bass line and no hum (MusicWithoutHum), defaults untouched: nothing is reported
// found, confidence stays under 0.3, the output is the input within 0.1 dB in every band.
inline void CheckMusicWithoutHum(double rate, double seconds, const Runner& run) {
  const std::vector<double> x = MusicWithoutHum(rate, seconds);
  const long frames = static_cast<long>(x.size());
  const RunResult r = run({ToFloat(x)}, rate, 512, studio::Settings{}, {});
  ASSERT_FALSE(r.out.empty()) << rate;
  double worst = 0;
  for (const auto& [frame, rep] : r.reports) {
    worst = std::max(worst, rep.confidence);
    EXPECT_EQ(rep.detectedHz, 0) << rate << " Hz, at frame " << frame;
  }
  EXPECT_LT(worst, 0.3) << rate;
  const Hum none;
  const auto pin = PowerSpectrum(x, 0, frames, 16384), pout = PowerSpectrum(r.out[0], 0, frames, 16384);
  EXPECT_LE(WorstBandChangeDb(pin, pout, rate, 16384, none, 0, 16000), 0.1) << rate;
  std::printf("no hum at %.0f Hz: highest confidence %.3f\n", rate, worst);
}

// Track Off, a 1 kHz tone and the Fundamental moved from 50 to 50.5 Hz in 10 ms steps over
// 0.1 s: the highest level in dBFS outside 1 kHz ± 20 Hz around the move (a click spreads).
inline double RetuneWorstDbfs(const Runner& run, double rate, double* worstHz) {
  const long frames = static_cast<long>(3 * rate);
  std::vector<double> x(frames, 0.0);
  AddTones(x, rate, {{1000, 0.5, 0}});
  studio::Settings st;
  st.track = studio::TrackMode::kOff;
  std::vector<studio::Settings> steps(11, st);
  for (int i = 0; i <= 10; ++i) steps[i].fundamentalHz = 50 + 0.05 * i;
  const long start = static_cast<long>(1.5 * rate);
  const RunResult r = run({ToFloat(x)}, rate, 64, st, [&](long frame) -> const studio::Settings* {
    if (frame < start || frame > start + 0.1 * rate) return nullptr;
    return &steps[std::min<long>(10, static_cast<long>((frame - start) / (0.01 * rate)))];
  });
  if (r.out.empty()) return 0;
  const size_t size = 65536;
  const auto db = SpectrumDbfs(r.out[0], start - static_cast<long>(size / 3), size);
  double worst = -300;
  for (size_t b = 1; b < db.size(); ++b) {
    const double hz = b * rate / size;
    if (std::abs(hz - 1000) <= 20 || hz < 10) continue;
    if (db[b] > worst) {
      worst = db[b];
      *worstHz = hz;
    }
  }
  return worst;
}

inline void PrintLines(const char* what, const std::vector<double>& db) {
  std::printf("%s:", what);
  for (double v : db) std::printf(" %.1f", v);
  std::printf("\n");
}

// Defaults untouched: the fundamental within 5 mHz after 2 s, every line 30 dB down after 3 s,
// content 20 Hz or more from the lines within 0.25 dB below 200 Hz and 0.2 dB above, content
// 50 Hz or more above the top line within 0.1 dB.
inline void CheckSines(const SineCase& c, const Runner& run) {
  const SineFigures f = MeasureSines(c, run);
  ASSERT_EQ(f.lineDb.size(), 16u);
  PrintLines("line reduction dB", f.lineDb);
  std::printf("frequency error %.4f Hz, tones: low %.3f mid %.3f far %.3f dB\n", f.worstFreqErrorHz, f.worstLowToneDb,
              f.worstMidToneDb, f.worstFarToneDb);
  EXPECT_LE(f.worstFreqErrorHz, 0.005);
  for (size_t k = 0; k < f.lineDb.size(); ++k) EXPECT_GE(f.lineDb[k], 30) << "line " << k + 1;
  EXPECT_LE(f.worstLowToneDb, 0.25);
  EXPECT_LE(f.worstMidToneDb, 0.2);
  EXPECT_LE(f.worstFarToneDb, 0.1);
}

}  // namespace studiotest

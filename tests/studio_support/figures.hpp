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

inline void PrintLines(const char* what, const std::vector<double>& db) {
  std::printf("%s:", what);
  for (double v : db) std::printf(" %.1f", v);
  std::printf("\n");
}

}  // namespace studiotest

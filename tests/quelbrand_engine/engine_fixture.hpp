// Engines with known settings, and helpers that run signals through them in blocks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "plugins/filter/quelbrand/hum_engine.hpp"
#include "tests/quelbrand_engine/default_settings.hpp"

namespace enginetest {

inline std::unique_ptr<quelbrand::humEngine> makeEngine(double rate, const quelbrand::settings& s) {
  auto detector = quelbrand::newHumDetector();
  EXPECT_TRUE(detector.has_value());
  auto e = std::make_unique<quelbrand::humEngine>(rate, quelbrand::captureFramesForRate(rate), std::move(*detector));
  e->update(s, true);
  return e;
}

// Every 64-bit state word of a channel: Butterworth sections, Chebyshev stages, then notches.
inline std::vector<double> statesOf(const quelbrand::humChannel& ch) {
  std::vector<double> w;
  for (const auto& s : ch.butter.Sections()) w.insert(w.end(), {s.d0, s.d1});
  for (const auto& s : ch.cheby.poles) w.insert(w.end(), {s.d0, s.d1});
  w.insert(w.end(), {ch.cheby.real.d0, ch.cheby.real.d1});
  for (const auto& s : ch.notches) w.insert(w.end(), {s.d0, s.d1});
  return w;
}

// Runs a stereo signal through `e` in blocks of `block` frames; `source(n, c)` gives input
// sample n of channel c, `sink(n, c, y)` receives the output.
inline void runStereo(quelbrand::humEngine& e, long frames, int block, const std::function<float(long, int)>& source,
                      const std::function<void(long, int, float)>& sink, quelbrand::captureTarget* target = nullptr) {
  std::vector<float> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].resize(static_cast<size_t>(block));
    out[c].resize(static_cast<size_t>(block));
  }
  for (long start = 0; start < frames; start += block) {
    const int n = static_cast<int>(std::min<long>(block, frames - start));
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < n; ++i) in[c][static_cast<size_t>(i)] = source(start + i, c);
    }
    const float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    e.process(ins, outs, 2, n, target);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < n; ++i) sink(start + i, c, out[c][static_cast<size_t>(i)]);
    }
  }
}

// Steady-state gain (dB) of a sine at `freq` through channel 0 of `e`.
inline double sineGainDB(quelbrand::humEngine& e, double freq, double rate, double settle, double span = 1) {
  const double w = 2 * M_PI * freq / rate;
  const long settleN = std::lround(settle * rate);
  const double cycles = std::max(1.0, std::round(span * freq));
  const long spanN = std::lround(cycles * rate / freq);
  double re = 0, im = 0;
  runStereo(
      e, settleN + spanN, 1024,
      [&](long n, int) { return static_cast<float>(0.5 * std::sin(w * static_cast<double>(n))); },
      [&](long n, int c, float y) {
        if (c != 0 || n < settleN) return;
        re += y * std::cos(w * static_cast<double>(n));
        im -= y * std::sin(w * static_cast<double>(n));
      });
  return 20 * std::log10(2 * std::hypot(re, im) / static_cast<double>(spanN) / 0.5);
}

}  // namespace enginetest

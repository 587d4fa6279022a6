#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "plugins/filter/quelbrand/hum_engine.hpp"
#include "tests/quelbrand_engine/engine_fixture.hpp"

namespace {

using enginetest::defaults;
using enginetest::makeEngine;
using quelbrand::settings;

struct decision {
  long frame;
  double plain;
};

struct recorder final : quelbrand::captureTarget {
  long* clock = nullptr;
  std::vector<decision> decisions;
  void fundamentalCaptured(double plain) noexcept override { decisions.push_back({*clock, plain}); }
};

// A hum at `hum` Hz with its third harmonic, or silence for 0.
float humSample(double hum, double rate, long n) {
  if (hum == 0) return 0;
  const double t = static_cast<double>(n) / rate;
  return static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * hum * t) +
                            0.05 * std::sin(2 * std::numbers::pi * 3 * hum * t));
}

// Runs `seconds` of hum in blocks; returns the decisions with the frame count at which each
// arrived (frames processed before the block that made it, plus the block).
std::vector<decision> capture(quelbrand::humEngine& e, double hum, double rate, double seconds, int block) {
  recorder r;
  long processed = 0;
  r.clock = &processed;
  const long frames = std::lround(seconds * rate);
  std::vector<float> in(static_cast<size_t>(block)), out(static_cast<size_t>(block));
  for (long start = 0; start < frames; start += block) {
    const int n = static_cast<int>(std::min<long>(block, frames - start));
    for (int i = 0; i < n; ++i) in[static_cast<size_t>(i)] = humSample(hum, rate, start + i);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    processed = start + n;
    e.process(ins, outs, 2, n, &r);
  }
  return r.decisions;
}

TEST(Capture, PicksTheStrongestWholeHertzEveryHalfSecond) {
  struct Case {
    double rate;
    double hum;
    double want;
  } cases[] = {
      {44100, 60, 60},
      {44100, 50, 50},
      {44100, 0, 45},  // silence: every bin at the floor, the first one wins
      // The bins are designed for 44100 Hz: at 48000 Hz a 50 Hz hum looks like
      // 50 * 44100 / 48000 = 45.9 Hz to them, and the notches (also designed for 44100 Hz)
      // tuned to 46 Hz then sit at 46 * 48000 / 44100 = 50.07 Hz, on the real hum.
      {48000, 50, 46},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.hum << " Hz at " << k.rate);
    settings s = defaults();
    s.capture = true;
    auto e = makeEngine(k.rate, s);
    const long half = quelbrand::captureFramesForRate(k.rate);
    const auto got = capture(*e, k.hum, k.rate, 1.2, 1000);
    ASSERT_EQ(got.size(), 2u);
    // The first decision comes within the first half second (in the block holding that frame).
    EXPECT_LE(got[0].frame, half + 1000);
    EXPECT_GE(got[0].frame, half);
    for (const decision& d : got) EXPECT_EQ(d.plain, k.want);
    EXPECT_EQ(e->currentSettings().fundamental, k.want);
    settings tuned = s;
    tuned.fundamental = k.want;
    for (int h = 0; h < 8; ++h) {
      EXPECT_EQ(e->channel(0).notches[h].coefficients, quelbrand::harmonicCoefficients(tuned, h));
      EXPECT_EQ(e->channel(1).notches[h].coefficients, quelbrand::harmonicCoefficients(tuned, h));
    }
  }
}

TEST(Capture, DecisionsFallEveryCaptureFramesWhateverTheBlocks) {
  for (int block : {1, 441, 4096, 30000}) {
    settings s = defaults();
    s.capture = true;
    auto e = makeEngine(44100, s);
    const auto got = capture(*e, 60, 44100, 1.6, block);
    ASSERT_EQ(got.size(), 3u) << block;
    EXPECT_EQ(e->captured(), 70560 - 3 * 22050);
    for (size_t i = 0; i < got.size(); ++i) {
      const long due = 22050 * static_cast<long>(i + 1);
      EXPECT_GE(got[i].frame, due) << block;
      EXPECT_LT(got[i].frame, due + block) << block;
    }
  }
}

// A decision inside a block retunes the notches for the frames after it in that block.
TEST(Capture, ADecisionRetunesTheRestOfItsBlock) {
  settings s = defaults();
  s.capture = true;
  auto e = makeEngine(44100, s);
  std::array<quelbrand::humChannel, 2> reference = {e->channel(0), e->channel(1)};
  constexpr int kDue = 22050, kFrames = kDue + 300;
  std::vector<float> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kFrames; ++i) in[c].push_back(humSample(60, 44100, i) * (c == 0 ? 1.0f : -0.5f));
    out[c].assign(kFrames, 0);
  }
  const float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {out[0].data(), out[1].data()};
  e->process(ins, outs, 2, kFrames, nullptr);
  ASSERT_EQ(e->currentSettings().fundamental, 60);
  settings tuned = s;
  tuned.fundamental = 60;
  for (int c = 0; c < 2; ++c) {
    int mismatches = 0;
    for (int i = 0; i < kFrames; ++i) {
      if (i == kDue) {
        for (int h = 0; h < quelbrand::kHarmonics; ++h) {
          reference[c].notches[h].coefficients = quelbrand::harmonicCoefficients(tuned, h);
        }
      }
      const float want = reference[c].process(s, in[c][static_cast<size_t>(i)]);
      mismatches += std::memcmp(&want, &out[c][static_cast<size_t>(i)], sizeof want) != 0 ? 1 : 0;
    }
    EXPECT_EQ(mismatches, 0) << "channel " << c;
    EXPECT_EQ(enginetest::statesOf(e->channel(c)), enginetest::statesOf(reference[c])) << "channel " << c;
  }
}

TEST(Capture, SwitchingResetsTheDetectorButNotTheNotches) {
  settings s = defaults();
  auto e = makeEngine(44100, s);
  settings on = s;
  on.capture = true;
  e->update(on, false);
  capture(*e, 60, 44100, 0.3, 512);
  EXPECT_GT(e->captured(), 0);
  EXPECT_GT(e->detector().Bin(15).DB(), -3000);
  const auto notch = e->channel(0).notches[0];

  e->update(s, false);
  EXPECT_EQ(e->captured(), 0);
  for (int b = 0; b < e->detector().Len(); ++b) EXPECT_EQ(e->detector().Bin(b).DB(), -3000);
  EXPECT_EQ(e->channel(0).notches[0].d0, notch.d0);
  EXPECT_EQ(e->channel(0).notches[0].coefficients, notch.coefficients);

  // Off: no detector work, no decisions.
  EXPECT_TRUE(capture(*e, 60, 44100, 1, 512).empty());
  EXPECT_EQ(e->detector().Bin(15).DB(), -3000);

  // On again: the count starts afresh from the switch.
  e->update(on, false);
  const auto got = capture(*e, 55, 44100, 0.6, 100);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_GE(got[0].frame, 22050);
  EXPECT_LT(got[0].frame, 22150);
  EXPECT_EQ(got[0].plain, 55);
}

// Two finite samples near the float limit add up to infinity in single precision. That sum
// must not stay in the detector: capture goes on hearing the hum that follows.
TEST(Capture, InputThatOverflowsTheSumLeavesTheDetectorUsable) {
  settings s = defaults();
  s.capture = true;
  auto e = makeEngine(44100, s);
  recorder r;
  long processed = 0;
  r.clock = &processed;
  constexpr float kLoud = std::numeric_limits<float>::max();
  std::vector<float> in(64), out0(64), out1(64);
  for (int i = 0; i < 64; ++i) in[static_cast<size_t>(i)] = i % 2 == 0 ? kLoud : -kLoud;
  const float* ins[2] = {in.data(), in.data()};
  float* outs[2] = {out0.data(), out1.data()};
  e->process(ins, outs, 2, 64, &r);
  for (int b = 0; b < e->detector().Len(); ++b) ASSERT_TRUE(std::isfinite(e->detector().Bin(b).DB())) << b;

  const auto got = capture(*e, 60, 44100, 0.6, 512);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].plain, 60);
}

}  // namespace

#include "plugins/filter/quelbrand/hum_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/quelbrand_engine/engine_fixture.hpp"

namespace {

using enginetest::defaults;
using enginetest::makeEngine;
using enginetest::statesOf;
using quelbrand::humChannel;
using quelbrand::humEngine;
using quelbrand::settings;

// Deterministic noise in [-amplitude, amplitude).
struct noise {
  uint64_t state;
  float next(float amplitude) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return amplitude * (static_cast<float>(state >> 40) / static_cast<float>(1 << 23) - 1.0f);
  }
};

settings withHighpass(bool active, int type, int order) {
  settings s = defaults();
  s.highpassActive = active;
  s.highpassType = type;
  s.highpassOrder = order;
  s.highpassFrequency = 120;
  s.bandwidth = 0.2;
  return s;
}

// The block kernel runs both channels side by side; it must give exactly what the
// sample-by-sample chain gives, for every high-pass kind and order.
TEST(HumEngine, BlockProcessingIsBitIdenticalToTheChain) {
  struct Case {
    settings s;
    float amplitude;
  } cases[] = {
      {withHighpass(false, 0, 2), 0.5f}, {withHighpass(true, 0, 1), 0.5f},
      {withHighpass(true, 0, 2), 0.5f},  {withHighpass(true, 0, 5), 0.5f},
      {withHighpass(true, 0, 16), 0.5f}, {withHighpass(true, 0, 4), 3e4f},  // guard trips
      {withHighpass(true, 1, 1), 0.5f},  {withHighpass(true, 1, 4), 0.5f},
      {withHighpass(true, 1, 7), 0.5f},  {withHighpass(true, 1, 16), 0.5f},
      {withHighpass(true, 2, 1), 0.5f},  {withHighpass(true, 2, 3), 0.5f},
      {withHighpass(true, 2, 8), 0.5f},  {withHighpass(true, 2, 15), 0.5f},
  };
  const int blocks[] = {1, 7, 64, 500, 1, 2000, 333};
  for (const bool wide : {false, true})
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "type " << k.s.highpassType << " order " << k.s.highpassOrder << " active "
                                      << k.s.highpassActive << " wide " << wide);
      auto e = makeEngine(48000, k.s);
      e->setWideKernel(wide);
      if (wide && !e->wideKernel()) GTEST_SKIP() << "no AVX on this processor";
      std::array<humChannel, 2> reference = {e->channel(0), e->channel(1)};
      noise gen{42};
      long n = 0;
      int mismatches = 0;
      for (int block : blocks) {
        std::vector<float> in[2], out[2];
        for (int c = 0; c < 2; ++c) {
          out[c].assign(static_cast<size_t>(block), 0);
          for (int i = 0; i < block; ++i) in[c].push_back(gen.next(k.amplitude));
        }
        const float* ins[2] = {in[0].data(), in[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        e->process(ins, outs, 2, block, nullptr);
        for (int i = 0; i < block; ++i, ++n) {
          for (int c = 0; c < 2; ++c) {
            const float want = reference[c].process(k.s, in[c][static_cast<size_t>(i)]);
            const float got = out[c][static_cast<size_t>(i)];
            if (std::memcmp(&want, &got, sizeof want) != 0 && ++mismatches < 5) {
              ADD_FAILURE() << "frame " << n << " channel " << c << ": " << got << " != " << want;
            }
          }
        }
      }
      EXPECT_EQ(mismatches, 0);
      // The 64-bit states show any difference the single-precision output rounds away.
      for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(statesOf(e->channel(c)), statesOf(reference[c])) << "channel " << c;
      }
    }
}

TEST(HumEngine, InPlaceBuffersGiveTheSameResult) {
  settings s = withHighpass(true, 1, 5);
  s.capture = true;
  auto separate = makeEngine(44100, s);
  auto inPlace = makeEngine(44100, s);
  noise gen{7};
  std::vector<float> in[2], out[2], shared[2];
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 30000; ++i) in[c].push_back(gen.next(0.5f));
    out[c].assign(in[c].size(), 0);
    shared[c] = in[c];
  }
  const float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {out[0].data(), out[1].data()};
  separate->process(ins, outs, 2, 30000, nullptr);
  const float* sharedIn[2] = {shared[0].data(), shared[1].data()};
  float* sharedOut[2] = {shared[0].data(), shared[1].data()};
  inPlace->process(sharedIn, sharedOut, 2, 30000, nullptr);
  EXPECT_EQ(out[0], shared[0]);
  EXPECT_EQ(out[1], shared[1]);
  // The detector heard the unfiltered input in both cases.
  for (int b = 0; b < separate->detector().Len(); ++b) {
    EXPECT_EQ(separate->detector().Bin(b).DB(), inPlace->detector().Bin(b).DB());
  }
  EXPECT_EQ(separate->currentSettings().fundamental, inPlace->currentSettings().fundamental);
}

TEST(HumEngine, FewerOrMoreChannelsThanTwo) {
  const settings s = withHighpass(true, 0, 3);
  auto e = makeEngine(44100, s);
  humChannel reference = e->channel(0);
  noise gen{3};
  std::vector<float> in0, in1, in2;
  for (int i = 0; i < 256; ++i) {
    in0.push_back(gen.next(0.5f));
    in1.push_back(gen.next(0.5f));
    in2.push_back(gen.next(0.5f));
  }
  std::vector<float> out0(256, 0), sentinel2(256, 9.0f);
  {
    const float* ins[1] = {in0.data()};
    float* outs[1] = {out0.data()};
    e->process(ins, outs, 1, 256, nullptr);
  }
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(out0[static_cast<size_t>(i)], reference.process(s, in0[static_cast<size_t>(i)]));
  }
  // Channel 1 never ran: its state is still zero.
  EXPECT_EQ(e->channel(1).notches[0].d0, 0);
  EXPECT_EQ(e->channel(1).butter.Sections()[0].d0, 0);

  std::vector<float> out1(256, 0);
  const float* ins[3] = {in0.data(), in1.data(), in2.data()};
  float* outs[3] = {out0.data(), out1.data(), sentinel2.data()};
  e->process(ins, outs, 3, 256, nullptr);
  for (float v : sentinel2) ASSERT_EQ(v, 9.0f);
  EXPECT_NE(out1, std::vector<float>(256, 0));
}

// Notch h takes (8 - h)/8 of the attenuation at harmonic h + 1.
TEST(HumEngine, NotchDepthAtEachHarmonic) {
  settings s = defaults();
  s.highpassActive = false;
  auto e = makeEngine(44100, s);
  for (int h = 0; h < 8; ++h) {
    const double depth = -48.0 * (8 - h) / 8;
    EXPECT_NEAR(enginetest::sineGainDB(*e, 50.0 * (h + 1), 44100, 2), depth, 0.1) << h;
  }
  // Between the harmonics the signal passes.
  EXPECT_NEAR(enginetest::sineGainDB(*e, 1500, 44100, 1), 0, 0.05);
}

TEST(HumEngine, DefaultNotchIsNarrowAndDeep) {
  settings s = defaults();
  s.highpassActive = false;
  auto e = makeEngine(44100, s);
  // Two hertz off the fundamental the default notch cuts far less than a wide one.
  settings wide = s;
  wide.bandwidth = 0.3;
  auto narrowEngine = makeEngine(44100, s);
  auto wideEngine = makeEngine(44100, wide);
  const double narrowCut = enginetest::sineGainDB(*narrowEngine, 52, 44100, 2);
  const double wideCut = enginetest::sineGainDB(*wideEngine, 52, 44100, 2);
  EXPECT_GT(narrowCut, -3);
  EXPECT_LT(wideCut, narrowCut - 10);
  // Bandwidths up to sqrt(0.001) octaves all give one and the same notch.
  settings narrow = s;
  narrow.bandwidth = 0.03;
  settings floor = s;
  floor.bandwidth = 0.0316;
  for (int h = 0; h < 8; ++h) {
    EXPECT_EQ(quelbrand::harmonicCoefficients(narrow, h), quelbrand::harmonicCoefficients(floor, h));
    EXPECT_NE(quelbrand::harmonicCoefficients(narrow, h), quelbrand::harmonicCoefficients(s, h));
  }
}

TEST(HumEngine, NotchesSitAtTheirDesignRateWhateverTheHostRate) {
  settings s = defaults();
  s.highpassActive = false;
  auto e = makeEngine(48000, s);
  EXPECT_NEAR(enginetest::sineGainDB(*e, 50.0 * 48000 / 44100, 48000, 2), -48, 0.1);
  EXPECT_GT(enginetest::sineGainDB(*e, 50.0, 48000, 4), -30);
}

TEST(HumEngine, FlatWithoutHighpassOrAttenuation) {
  settings s = defaults();
  s.highpassActive = false;
  s.attenuation = 0;
  auto e = makeEngine(44100, s);
  noise gen{11};
  std::vector<float> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 20000; ++i) in[c].push_back(gen.next(1));
    out[c].assign(in[c].size(), 0);
  }
  const float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {out[0].data(), out[1].data()};
  e->process(ins, outs, 2, 20000, nullptr);
  double worst = 0;
  for (int c = 0; c < 2; ++c) {
    for (size_t i = 0; i < in[c].size(); ++i) {
      worst = std::max(worst, std::fabs(static_cast<double>(out[c][i]) - in[c][i]));
    }
  }
  EXPECT_LT(worst, 1e-6);
}

struct stateWords {
  std::vector<double> highpass;
  std::vector<double> notches;
};

stateWords statesOf(const humEngine& e) {
  stateWords w;
  for (int c = 0; c < 2; ++c) {
    const std::vector<double> all = statesOf(e.channel(c));
    const auto notches = all.end() - static_cast<std::ptrdiff_t>(2 * e.channel(c).notches.size());
    w.highpass.insert(w.highpass.end(), all.begin(), notches);
    w.notches.insert(w.notches.end(), notches, all.end());
  }
  return w;
}

bool allZero(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double d) { return d == 0; });
}

TEST(HumEngine, IncrementalRedesignKeepsOrClearsState) {
  enum class hp { kept, cleared };
  struct Case {
    const char* name;
    int startType;
    void (*change)(settings&);
    hp highpass;
  } cases[] = {
      {"frequency", 0, [](settings& s) { s.highpassFrequency = 90; }, hp::kept},
      {"chebyshev frequency", 2, [](settings& s) { s.highpassFrequency = 90; }, hp::kept},
      {"order", 0, [](settings& s) { s.highpassOrder = 3; }, hp::cleared},
      {"chebyshev order", 1, [](settings& s) { s.highpassOrder = 5; }, hp::cleared},
      {"type", 0, [](settings& s) { s.highpassType = 1; }, hp::cleared},
      {"fundamental", 0, [](settings& s) { s.fundamental = 60; }, hp::kept},
      {"bandwidth", 1, [](settings& s) { s.bandwidth = 0.2; }, hp::kept},
      {"attenuation", 2, [](settings& s) { s.attenuation = 20; }, hp::kept},
      {"switched off", 0, [](settings& s) { s.highpassActive = false; }, hp::kept},
      {"capture on", 0, [](settings& s) { s.capture = true; }, hp::kept},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    settings s = defaults();
    s.highpassType = k.startType;
    auto e = makeEngine(44100, s);
    noise gen{5};
    enginetest::runStereo(*e, 4000, 256, [&](long, int) { return gen.next(0.5f); }, [](long, int, float) {});
    const stateWords before = statesOf(*e);
    ASSERT_FALSE(allZero(before.highpass));
    settings next = s;
    k.change(next);
    const auto notchBefore = e->channel(0).notches[3].coefficients;
    const auto hpBefore = e->channel(0).butter.Sections()[0].coefficients;
    e->update(next, false);
    const stateWords after = statesOf(*e);
    EXPECT_EQ(after.notches, before.notches);  // notch states survive any retuning
    if (k.highpass == hp::kept) {
      EXPECT_EQ(after.highpass, before.highpass);
    } else {
      EXPECT_TRUE(allZero(after.highpass));
    }
    const bool notchRetuned =
        next.fundamental != s.fundamental || next.bandwidth != s.bandwidth || next.attenuation != s.attenuation;
    EXPECT_EQ(e->channel(0).notches[3].coefficients != notchBefore, notchRetuned);
    if (std::string(k.name) == "frequency") {
      EXPECT_NE(e->channel(0).butter.Sections()[0].coefficients, hpBefore);
    }
    EXPECT_EQ(e->currentSettings(), next);
  }
}

// The engine keeps its kernel's view of the stages between blocks: whatever a change
// redesigns must be what the very next block runs, bit for bit as the sample-by-sample
// chain, also when the channel count changes with it (or alone). A channel a block does
// not run keeps its state.
TEST(HumEngine, AChangeReachesTheNextBlock) {
  struct Case {
    const char* name;
    settings start;
    void (*change)(settings&);
  } cases[] = {
      {"nothing", withHighpass(true, 0, 3), [](settings&) {}},
      {"frequency", withHighpass(true, 0, 4), [](settings& s) { s.highpassFrequency = 90; }},
      {"chebyshev frequency", withHighpass(true, 2, 7), [](settings& s) { s.highpassFrequency = 90; }},
      {"order", withHighpass(true, 0, 4), [](settings& s) { s.highpassOrder = 5; }},
      {"type", withHighpass(true, 0, 4), [](settings& s) { s.highpassType = 1; }},
      {"switched off", withHighpass(true, 1, 3), [](settings& s) { s.highpassActive = false; }},
      {"switched on", withHighpass(false, 2, 6), [](settings& s) { s.highpassActive = true; }},
      {"fundamental", withHighpass(true, 0, 2), [](settings& s) { s.fundamental = 60; }},
      {"bandwidth", withHighpass(false, 0, 2), [](settings& s) { s.bandwidth = 0.5; }},
      {"attenuation", withHighpass(true, 1, 2), [](settings& s) { s.attenuation = 20; }},
  };
  for (const int before : {2, 1})
    for (const int after : {2, 1})
      for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.name << ", " << before << " then " << after << " channel(s)");
        auto e = makeEngine(48000, k.start);
        noise gen{13};
        std::vector<float> in[2], out[2];
        auto block = [&](int channels, int frames) {
          for (int c = 0; c < 2; ++c) {
            in[c].clear();
            for (int i = 0; i < frames; ++i) in[c].push_back(gen.next(0.5f));
            out[c].assign(static_cast<size_t>(frames), 0);
          }
          const float* ins[2] = {in[0].data(), in[1].data()};
          float* outs[2] = {out[0].data(), out[1].data()};
          e->process(ins, outs, channels, frames, nullptr);
        };
        block(before, 700);
        settings next = k.start;
        k.change(next);
        e->update(next, false);
        std::array<humChannel, 2> reference = {e->channel(0), e->channel(1)};
        block(after, 64);
        for (int c = 0; c < after; ++c) {
          for (size_t i = 0; i < 64; ++i) {
            const float want = reference[c].process(next, in[c][i]);
            ASSERT_EQ(std::memcmp(&want, &out[c][i], sizeof want), 0) << "channel " << c << " frame " << i;
          }
        }
        for (int c = 0; c < 2; ++c) EXPECT_EQ(statesOf(e->channel(c)), statesOf(reference[c])) << "channel " << c;
      }
}

TEST(HumEngine, SwitchedOffHighpassIsFrozen) {
  settings s = defaults();
  auto e = makeEngine(44100, s);
  noise gen{9};
  enginetest::runStereo(*e, 1000, 100, [&](long, int) { return gen.next(0.5f); }, [](long, int, float) {});
  settings off = s;
  off.highpassActive = false;
  e->update(off, false);
  const stateWords before = statesOf(*e);
  enginetest::runStereo(*e, 1000, 100, [&](long, int) { return gen.next(0.5f); }, [](long, int, float) {});
  const stateWords after = statesOf(*e);
  EXPECT_EQ(after.highpass, before.highpass);
  EXPECT_NE(after.notches, before.notches);
}

TEST(HumEngine, TypeChangeDesignsAtTheDesignRateWithThePreviousAttenuation) {
  settings s = defaults();
  s.attenuation = 30;
  auto e = makeEngine(48000, s);
  EXPECT_EQ(e->highpassRate(), 48000);
  EXPECT_EQ(e->stopband(), 30);
  auto g = e->readGraph();
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->type, 0);
  EXPECT_EQ(g->rate, 48000);
  EXPECT_EQ(g->stopband, 30);
  EXPECT_EQ(g->attenuation, 30);

  // Type and attenuation change in the same block: the stopband takes the old figure.
  settings next = s;
  next.highpassType = 2;
  next.attenuation = 60;
  e->update(next, false);
  EXPECT_EQ(e->highpassRate(), 44100);
  EXPECT_EQ(e->stopband(), 30);
  quelbrand::chebyshevCut want;
  want.configure(2, next.highpassOrder, next.highpassFrequency, 44100, 30);
  EXPECT_EQ(e->channel(1).cheby.poles[0].coefficients, want.poles[0].coefficients);
  EXPECT_EQ(e->channel(1).cheby.gain, want.gain);
  g = e->readGraph();
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->type, 2);
  EXPECT_EQ(g->rate, 44100);
  EXPECT_EQ(g->stopband, 30);
  EXPECT_EQ(g->attenuation, 60);

  // Later attenuation moves reach the graph but not the stopband.
  settings later = next;
  later.attenuation = 12;
  e->update(later, false);
  EXPECT_EQ(e->stopband(), 30);
  g = e->readGraph();
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->attenuation, 12);
  EXPECT_EQ(g->stopband, 30);
}

TEST(HumEngine, BuildsFromSilence) {
  auto e = makeEngine(44100, defaults());
  const stateWords w = statesOf(*e);
  EXPECT_TRUE(allZero(w.highpass));
  EXPECT_TRUE(allZero(w.notches));
  EXPECT_EQ(e->captured(), 0);
  EXPECT_EQ(quelbrand::captureFramesForRate(48000), 24000);
  EXPECT_EQ(quelbrand::captureFramesForRate(1), 1);
  EXPECT_EQ(quelbrand::captureFramesForRate(3), 2);
  EXPECT_EQ(quelbrand::captureFramesForRate(5), 2);
  EXPECT_EQ(quelbrand::captureFramesForRate(1e30), std::numeric_limits<int>::max());
}

}  // namespace

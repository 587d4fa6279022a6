// The effect processor without a host: editions, set-up, the block loop, capture write-back,
// programs and the program bank's defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include <xmmintrin.h>

#include "plugins/filter/quelbrand/processor.hpp"
#include "tests/quelbrand_engine/engine_fixture.hpp"
#include "vexkit/framework/process/context.hpp"
#include "vexkit/framework/state/stream.hpp"

namespace {

using namespace quelbrand;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs blocks of a processor over caller-owned channel buffers.
struct block {
  explicit block(processor& p, int channels, int frames)
      : ctx(vexkit::process::ContextSizes{.maxBlockSize = frames, .params = p.GetParameters()}),
        in(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames))),
        out(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), 7.0f)) {
    for (auto& c : in) inViews.emplace_back(c);
    for (auto& c : out) outViews.emplace_back(c);
    ctx.Input = inViews;
    ctx.Output = outViews;
    ctx.SetNumSamples(frames);
  }
  vexkit::process::Context ctx;
  std::vector<std::vector<float>> in, out;
  std::vector<vexkit::process::Channel> inViews, outViews;
};

std::vector<uint8_t> customState(processor& p) {
  vexkit::state::BufferWriter w;
  EXPECT_TRUE(p.SaveCustomState(w).has_value());
  return w.Take();
}

double payloadValue(const std::vector<uint8_t>& bytes, size_t index) {
  uint64_t bits = 0;
  for (int b = 0; b < 8; ++b) bits |= static_cast<uint64_t>(bytes[4 + 8 * index + b]) << (8 * b);
  return std::bit_cast<double>(bits);
}

// Class names, class IDs, the program lists and the parameters as a host sees them are pinned
// in host_test.cpp. Here what a host does not see: the archive ID is the current one's with
// ".2009", both records carry the same version, vendor and category, and each class makes a
// processor of its own edition whose program bank follows its list.
TEST(QuelbrandEditions, ClassInfoAndProcessors) {
  humRemoval current(false), archive(true);
  const auto a = current.GetInfo();
  const auto b = archive.GetInfo();
  EXPECT_FALSE(a.ID.empty());
  EXPECT_EQ(b.ID, a.ID + ".2009");
  for (const auto& info : {a, b}) {
    EXPECT_EQ(info.Version, "1.0.0");
    EXPECT_EQ(info.Vendor, "Kestrun");
    EXPECT_EQ(info.Category, "Fx|Filter");
  }

  for (bool edition : {false, true}) {
    auto made = (edition ? archive : current).CreateProcessor();
    auto* p = dynamic_cast<processor*>(made.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->archive(), edition);
    const auto list = p->FactoryPrograms();
    EXPECT_EQ(list.ParameterID, static_cast<uint32_t>(kProgramChange));
    EXPECT_EQ(list.DefaultIndex, 0);
    EXPECT_EQ(p->programs().Count(), static_cast<int>(list.Names.size()));
    EXPECT_EQ(p->GetBuses()->GetBusCount(0, 0), 1);
    EXPECT_EQ(p->GetBuses()->GetBusCount(0, 1), 1);
    EXPECT_EQ(p->GetLatencySamples(), 0);
    EXPECT_EQ(p->GetTailSamples(), 0);
  }
}

TEST(QuelbrandEditions, FactorySlotsDifferOnlyInTheSixtyHertzFundamental) {
  processor p(false);
  const auto bytes = customState(p);
  ASSERT_EQ(bytes.size(), 196u);
  EXPECT_EQ(std::memcmp(bytes.data(), "PB01", 4), 0);
  const auto& fundamental = *p.controls()[kFundamental];
  for (int slot = 0; slot < 3; ++slot) {
    for (int i = 0; i < kParameterCount; ++i) {
      const double want = slot == 2 && i == kFundamental ? fundamental.Normalize(60) : p.controls()[i]->DefaultValue;
      EXPECT_EQ(payloadValue(bytes, static_cast<size_t>(slot * 8 + i)), want) << slot << "," << i;
    }
  }
  EXPECT_EQ(payloadValue(bytes, 2 * 8 + 4), std::log1p(3.0 * 20 / 80) / std::log(4.0));

  processor old(true);
  EXPECT_EQ(customState(old).size(), 68u);
}

TEST(QuelbrandEditions, ProgramsSelectSlots) {
  processor p(false);
  p.ApplyFactoryProgram(2);
  EXPECT_EQ(p.currentSettings().fundamental, 60.0);
  p.controls()[kAttenuation]->SetPlain(12);
  p.ApplyFactoryProgram(0);
  EXPECT_EQ(p.currentSettings().fundamental, 50.0);
  EXPECT_EQ(p.currentSettings().attenuation, 48.0);
  p.ApplyFactoryProgram(2);
  EXPECT_EQ(p.currentSettings().attenuation, 12.0);

  // The archive edition has one slot: nothing to switch to.
  processor old(true);
  old.controls()[kAttenuation]->SetPlain(12);
  for (int index : {2, 0, -1}) old.ApplyFactoryProgram(index);
  EXPECT_EQ(old.currentSettings().attenuation, 12.0);
}

TEST(QuelbrandEditions, OnlyTheArchiveCountsCaptureWrites) {
  for (bool archive : {false, true}) {
    processor p(archive);
    p.ControllerParameterChanged(kCapture, 1);
    p.AutomationParameterChanged(kCapture, 0);
    p.ControllerParameterChanged(kAttenuation, 0.3);
    p.AutomationParameterChanged(kFundamental, 0.3);
    EXPECT_EQ(p.captureWrites(), archive ? 2u : 0u) << archive;
  }
}

TEST(QuelbrandProcessor, InvalidSampleRatesFailAndKeepTheEngine) {
  const struct {
    double rate;
    const char* message;
  } cases[] = {
      {0, "Quelbrand: invalid sample rate 0"},
      {-44100, "Quelbrand: invalid sample rate -44100"},
      {kNaN, "Quelbrand: invalid sample rate NaN"},
      {kInf, "Quelbrand: invalid sample rate +Inf"},
      {-kInf, "Quelbrand: invalid sample rate -Inf"},
      {1e300, "Quelbrand: invalid sample rate +Inf"},  // not representable in single precision
      {1e-50, "Quelbrand: invalid sample rate 0"},
  };
  for (const auto& c : cases) {
    processor fresh(false);
    auto err = fresh.Initialize(c.rate, 512);
    ASSERT_FALSE(err.has_value()) << c.rate;
    EXPECT_EQ(err.error().Message(), c.message);
    EXPECT_EQ(fresh.engine(), nullptr);
    // Still no engine: the block stays silent.
    block b(fresh, 2, 64);
    b.in[0].assign(64, 0.5f);
    fresh.ProcessAudio(b.ctx);
    for (const auto& ch : b.out) EXPECT_EQ(ch, std::vector<float>(64, 0.0f));

    processor running(false);
    ASSERT_TRUE(running.Initialize(48000, 512).has_value());
    const humEngine* before = running.engine();
    EXPECT_FALSE(running.Initialize(c.rate, 512).has_value());
    EXPECT_EQ(running.engine(), before);
    EXPECT_EQ(running.engine()->highpassRate(), 48000.0);
  }
}

TEST(QuelbrandProcessor, InitializeBuildsAFreshEngineForTheRate) {
  const struct {
    double rate;
    int captureFrames;
    double highpassRate;
  } cases[] = {
      {48000, 24000, 48000},
      {44100, 22050, 44100},
      {1, 1, 1},
      {3, 2, 3},
      {44100.3, 22050, static_cast<double>(44100.3f)},
  };
  for (const auto& c : cases) {
    processor p(false);
    ASSERT_TRUE(p.Initialize(c.rate, 0).has_value()) << c.rate;
    ASSERT_NE(p.engine(), nullptr);
    EXPECT_EQ(p.engine()->captureFrames(), c.captureFrames) << c.rate;
    EXPECT_EQ(p.engine()->highpassRate(), c.highpassRate) << c.rate;
    EXPECT_EQ(p.engine()->currentSettings(), p.currentSettings());
    const auto graph = p.graph();
    ASSERT_TRUE(graph.has_value());
    EXPECT_EQ(graph->rate, c.highpassRate);
    EXPECT_EQ(graph->attenuation, 48.0);
  }
}

// Every set-up starts from silence: the filter tails of the previous engine are gone.
TEST(QuelbrandProcessor, RepeatedInitializeDropsTheFilterStates) {
  for (bool again : {false, true}) {
    processor p(false);
    ASSERT_TRUE(p.Initialize(44100, 128).has_value());
    block b(p, 2, 128);
    for (auto& ch : b.in) ch.assign(128, 0.8f);
    p.ProcessAudio(b.ctx);
    if (again) {
      ASSERT_TRUE(p.Initialize(44100, 128).has_value());
    }
    for (auto& ch : b.in) ch.assign(128, 0.0f);
    p.ProcessAudio(b.ctx);
    const bool silent = b.out[0] == std::vector<float>(128, 0.0f) && b.out[1] == std::vector<float>(128, 0.0f);
    EXPECT_EQ(silent, again);
  }
}

TEST(QuelbrandProcessor, FlatSettingsPassTheSignal) {
  processor p(false);
  p.controls()[kHighpassActive]->SetNormalized(0);
  p.controls()[kAttenuation]->SetPlain(0);
  ASSERT_TRUE(p.Initialize(44100, 256).has_value());
  block b(p, 2, 256);
  for (int i = 0; i < 256; ++i) {
    b.in[0][i] = static_cast<float>(std::sin(0.05 * i));
    b.in[1][i] = static_cast<float>(0.25 * std::cos(0.3 * i));
  }
  p.ProcessAudio(b.ctx);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(b.out[c][i], b.in[c][i], 1e-6) << c << "," << i;
  }
}

TEST(QuelbrandProcessor, ChannelsBeyondTwoAreLeftAlone) {
  processor p(false);
  ASSERT_TRUE(p.Initialize(44100, 128).has_value());
  block b(p, 3, 128);
  for (auto& ch : b.in) ch.assign(128, 0.25f);
  p.ProcessAudio(b.ctx);
  EXPECT_NE(b.out[0], std::vector<float>(128, 7.0f));
  EXPECT_NE(b.out[1], std::vector<float>(128, 7.0f));
  EXPECT_EQ(b.out[2], std::vector<float>(128, 7.0f));

  // Mono: only channel 0 is run.
  block mono(p, 1, 128);
  mono.in[0].assign(128, 0.25f);
  p.ProcessAudio(mono.ctx);
  EXPECT_NE(mono.out[0], std::vector<float>(128, 7.0f));
}

// Capture decides every half second from what it heard; the decision lands in the
// "Fundamental Frequency" parameter and in the notches at once.
TEST(QuelbrandProcessor, CaptureWritesTheDetectedFundamental) {
  const struct {
    const char* name;
    double rate;
    double hum;  // Hz, 0 for silence
    double expect;
  } cases[] = {
      {"60 Hz at 44100", 44100, 60, 60},
      {"silence", 44100, 0, 45},
      {"50 Hz at 48000", 48000, 50, 46},
  };
  for (const auto& c : cases) {
    processor p(false);
    p.controls()[kCapture]->SetNormalized(1);
    ASSERT_TRUE(p.Initialize(c.rate, 512).has_value());
    const int half = static_cast<int>(c.rate / 2);
    block b(p, 2, 512);
    int t = 0;
    while (t < half) {
      const int n = std::min(512, half - t);
      b.ctx.SetNumSamples(n);
      for (int i = 0; i < n; ++i, ++t) {
        const float x = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * c.hum * t / c.rate));
        b.in[0][i] = b.in[1][i] = x;
      }
      p.ProcessAudio(b.ctx);
      if (t < half) {
        EXPECT_EQ(p.controls()[kFundamental]->GetPlain(), 50.0) << c.name << " decided early at " << t;
      }
    }
    EXPECT_NEAR(p.controls()[kFundamental]->GetPlain(), c.expect, 1e-9) << c.name;
    EXPECT_EQ(p.engine()->currentSettings().fundamental, c.expect) << c.name;
  }
}

template <class T>
bool isSubnormal(T x) {
  return std::fpclassify(x) == FP_SUBNORMAL;
}

// The block reads subnormal operands as zero because the host's input may carry them (the
// tail of an effect before this one that does not flush): they then cost nothing and leave
// the filters exactly as digital silence does. Flushing results alone would not do: a
// subnormal sample is a normal number in the filters' 64-bit arithmetic.
TEST(QuelbrandProcessor, SubnormalInputIsSilence) {
  const float tiny = std::numeric_limits<float>::denorm_min() * 1000;
  ASSERT_TRUE(isSubnormal(tiny));
  for (int type : {0, 1, 2}) {  // Butterworth, Chebyshev I, Chebyshev II
    processor p(false);
    p.controls()[kHighpassType]->SetPlain(type);
    ASSERT_TRUE(p.Initialize(44100, 64).has_value());
    block b(p, 2, 64);
    for (auto& ch : b.in)
      for (size_t i = 0; i < ch.size(); ++i) ch[i] = i % 3 == 0 ? -tiny : tiny;
    for (int n = 0; n < 20; ++n) p.ProcessAudio(b.ctx);
    for (int c = 0; c < 2; ++c) {
      const std::vector<double> w = enginetest::statesOf(p.engine()->channel(c));
      EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](double x) { return x == 0; })) << "high-pass type " << type;
      EXPECT_EQ(b.out[static_cast<size_t>(c)], std::vector<float>(64, 0.0f)) << "high-pass type " << type;
    }
  }
}

// The block runs with subnormals flushed, but the host's floating-point mode is its own: it
// must come back exactly as it was, whatever it was.
TEST(QuelbrandProcessor, BlockRestoresTheCallersFloatingPointMode) {
  processor p(false);
  ASSERT_TRUE(p.Initialize(44100, 64).has_value());
  block b(p, 2, 64);
  const unsigned original = _mm_getcsr();
  for (unsigned mode : {original & ~0x8040u, original | 0x8040u, (original & ~0x8040u) | 0x6000u}) {
    _mm_setcsr(mode);
    p.ProcessAudio(b.ctx);
    const unsigned after = _mm_getcsr();
    _mm_setcsr(original);
    // The exception flags (low six bits) are sticky status, not mode.
    EXPECT_EQ(after & ~0x3Fu, mode & ~0x3Fu) << std::hex << mode;
  }
}

// A host that runs its thread in a directed rounding mode gets the same samples as one in
// the default mode: the redesign and the filters round to nearest, as they are meant to.
TEST(QuelbrandProcessor, OutputIgnoresTheCallersRoundingMode) {
  const unsigned original = _mm_getcsr();
  auto run = [&](unsigned rounding) {
    const unsigned directed = (original & ~0x6000u) | rounding;
    processor p(false);
    p.controls()[kHighpassType]->SetPlain(1);
    p.controls()[kHighpassOrder]->SetPlain(5);
    _mm_setcsr(directed);
    const bool initialized = p.Initialize(44100, 256).has_value();
    _mm_setcsr(original);
    EXPECT_TRUE(initialized);
    block b(p, 2, 256);
    std::vector<float> out;
    for (int n = 0; n < 8; ++n) {
      for (int i = 0; i < 256; ++i) {
        const double t = (n * 256 + i) / 44100.0;
        b.in[0][static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 50 * t) +
                                                             0.1 * std::sin(2 * std::numbers::pi * 1234 * t));
        b.in[1][static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 150 * t));
      }
      if (n == 4) p.controls()[kHighpassFrequency]->SetPlain(90);  // a redesign inside a block
      _mm_setcsr(directed);
      p.ProcessAudio(b.ctx);
      _mm_setcsr(original);
      for (const auto& ch : b.out) out.insert(out.end(), ch.begin(), ch.end());
    }
    return out;
  };
  const std::vector<float> nearest = run(0);
  for (unsigned rounding : {0x2000u, 0x4000u, 0x6000u}) {  // down, up, toward zero
    const std::vector<float> directed = run(rounding);
    ASSERT_EQ(directed.size(), nearest.size());
    size_t differing = 0;
    for (size_t i = 0; i < nearest.size(); ++i) differing += directed[i] != nearest[i];
    EXPECT_EQ(differing, 0u) << "rounding control " << std::hex << rounding;
  }
}

// In the silent tail after a signal the filter states decay into the subnormal range and
// would linger there (limit cycles around the smallest subnormals, each step slow), and the
// tail would reach the host as subnormal samples. Results are flushed to zero, so no state
// word and no output sample is ever subnormal, checked after every block; reading subnormal
// operands as zero alone would not do: the states would still hold them between blocks.
TEST(QuelbrandProcessor, SilentTailLeavesNoSubnormalState) {
  const struct {
    const char* name;
    int type;
    int order;
  } cases[] = {{"Butterworth order 16", 0, 16}, {"Chebyshev I order 16", 1, 16}};
  for (const auto& c : cases) {
    processor p(false);
    p.controls()[kHighpassType]->SetPlain(c.type);
    p.controls()[kHighpassOrder]->SetPlain(c.order);
    ASSERT_TRUE(p.Initialize(44100, 64).has_value());
    block b(p, 2, 64);
    for (auto& ch : b.in) ch.assign(64, 0.5f);
    for (int i = 0; i < 8; ++i) p.ProcessAudio(b.ctx);
    for (auto& ch : b.in) ch.assign(64, 0.0f);
    int blocksWithSubnormalStates = 0;
    int subnormalSamples = 0;
    for (int i = 0; i < 30 * 44100 / 64; ++i) {
      p.ProcessAudio(b.ctx);
      for (int ch = 0; ch < 2; ++ch) {
        const std::vector<double> w = enginetest::statesOf(p.engine()->channel(ch));
        blocksWithSubnormalStates += std::any_of(w.begin(), w.end(), isSubnormal<double>);
      }
      for (const auto& ch : b.out) subnormalSamples += std::count_if(ch.begin(), ch.end(), isSubnormal<float>);
    }
    EXPECT_EQ(blocksWithSubnormalStates, 0) << c.name;
    EXPECT_EQ(subnormalSamples, 0) << c.name;
  }
}

// A NaN or infinity from the host reaches the filters as silence: the poisoned block gives
// exactly what the same block with a zero in that place gives, and later blocks go on from
// unpoisoned states, in place or not. With capture on, the detector is not poisoned either.
TEST(QuelbrandProcessor, NonFiniteInputIsFilteredAsSilence) {
  const float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
  const float kFloatInf = std::numeric_limits<float>::infinity();
  for (float bad : {kFloatNaN, kFloatInf, -kFloatInf}) {
    for (bool inPlace : {false, true}) {
      for (int highpassType : {0, 1, 2}) {
        processor poisoned(false), clean(false);
        for (processor* p : {&poisoned, &clean}) {
          p->controls()[kHighpassType]->SetPlain(highpassType);
          p->controls()[kCapture]->SetNormalized(1);
          ASSERT_TRUE(p->Initialize(44100, 300).has_value());
        }
        block a(poisoned, 2, 256), b(clean, 2, 256);
        if (inPlace) {
          a.ctx.Output = a.inViews;
          b.ctx.Output = b.inViews;
        }
        for (int n = 0; n < 22050 / 256 + 2; ++n) {
          for (int i = 0; i < 256; ++i) {
            const float x = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 60 * (n * 256 + i) / 44100));
            a.in[0][i] = a.in[1][i] = b.in[0][i] = b.in[1][i] = x;
          }
          if (n == 3) {
            a.in[0][17] = bad;
            b.in[0][17] = 0;
          }
          poisoned.ProcessAudio(a.ctx);
          clean.ProcessAudio(b.ctx);
          const auto& ya = inPlace ? a.in : a.out;
          const auto& yb = inPlace ? b.in : b.out;
          ASSERT_EQ(ya, yb) << bad << " in place " << inPlace << " type " << highpassType << " block " << n;
        }
        EXPECT_EQ(poisoned.controls()[kFundamental]->GetPlain(), 60.0) << bad;
      }
    }
  }
}

}  // namespace

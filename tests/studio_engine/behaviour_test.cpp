// What the Studio engine promises besides the headline figures: tracking semantics, search
// ranges, line gains and widths, rumble, bypass, retuning, determinism and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/studio_support/figures.hpp"

namespace {

using namespace studiotest;
using studio::SearchRange;
using studio::Settings;
using studio::TrackMode;

Channels Mono(const std::vector<double>& x) { return {ToFloat(x)}; }

// A steady comb plus tones 25 Hz off its lines, at `rate`, `seconds` long.
struct Steady {
  Hum hum;
  std::vector<double> content, input;
};
Steady MakeSteady(double rate, double hz, double seconds, int harmonics = 16, double lineAmp = 0.01) {
  Steady s;
  const long frames = static_cast<long>(seconds * rate);
  s.content.assign(frames, 0.0);
  AddTones(s.content, rate, {{2.5 * hz, 0.1, 0.3}, {1234.5, 0.1, 1.1}});
  s.hum = MakeHum(hz, hz, 1, harmonics, lineAmp, 3);
  const auto h = s.hum.Render(rate, frames);
  s.input.resize(frames);
  for (long n = 0; n < frames; ++n) s.input[n] = s.content[n] + h[n];
  return s;
}

double Worst(const std::vector<double>& v, size_t upTo) {
  double w = 1e9;
  for (size_t i = 0; i < std::min(upTo, v.size()); ++i) w = std::min(w, v[i]);
  return w;
}

TEST(StudioEngine, RefusesRatesAndChannelCountsOutsideItsRange) {
  for (double rate : {7999.0, 384001.0, 0.0, std::numeric_limits<double>::quiet_NaN()}) {
    auto e = studio::Engine::New(rate, 512, 2);
    ASSERT_FALSE(e.has_value()) << rate;
    EXPECT_NE(e.error().Message().find("rate"), std::string::npos) << e.error().Message();
  }
  EXPECT_FALSE(studio::Engine::New(48000, 512, 3).has_value());
  EXPECT_TRUE(studio::Engine::New(8000, 512, 1).has_value());
  EXPECT_TRUE(studio::Engine::New(384000, 512, 2).has_value());
}

// The ends of the rate range track and remove like the middle.
TEST(StudioEngine, WorksAtTheEndsOfTheRateRange) {
  for (double rate : {8000.0, 384000.0}) {
    const Steady s = MakeSteady(rate, 50.2, 6);
    const RunResult r = RunEngine(Mono(s.input), rate, 1024, Settings{}, {});
    EXPECT_NEAR(r.reports.back().second.detectedHz, 50.2, 0.005) << rate;
    const auto db =
        LineReductionDb(s.hum, rate, r.out[0], s.content, static_cast<long>(3 * rate), static_cast<long>(6 * rate));
    EXPECT_GE(Worst(db, 16), 30) << rate;
  }
}

// Follow: a mains hum gliding 49.8 -> 50.3 Hz over 20 s keeps h1-h8 30 dB down after 2 s.
TEST(StudioEngine, FollowsADriftingHum) {
  const double worst = DriftWorstDb(RunEngine);
  std::printf("drift: worst of h1-h8 over 2 s windows after 2 s: %.1f dB\n", worst);
  EXPECT_GE(worst, 30);
}

// Music with a bass line and no hum: nothing locks, confidence stays under 0.3 and the
// output is the input.
TEST(StudioEngine, LeavesMusicWithoutHumAlone) {
  for (double rate : {44100.0, 48000.0}) CheckMusicWithoutHum(rate, 12, RunEngine);
}

// Track Off: lines at Fundamental; each line's depth is Depth + Slope * log2(k).
TEST(StudioEngine, LineDepthFollowsDepthAndSlope) {
  const double rate = 48000;
  const Steady s = MakeSteady(rate, 50, 8);
  struct Case {
    double depth, slope;
  };
  for (const Case c : {Case{40, 0}, Case{20, -6}, Case{12, 3}}) {
    Settings st;
    st.track = TrackMode::kOff;
    st.fundamentalHz = 50;
    st.depthDb = c.depth;
    st.slopeDbPerOctave = c.slope;
    const RunResult r = RunEngine(Mono(s.input), rate, 256, st, {});
    const auto db = LineReductionDb(s.hum, rate, r.out[0], s.content, 5 * 48000, 8 * 48000);
    for (int k : {1, 2, 4, 8, 16}) {
      const double expected = std::max(0.0, c.depth + c.slope * std::log2(k));
      EXPECT_NEAR(db[k - 1], expected, 1.0) << "depth " << c.depth << " slope " << c.slope << " line " << k;
    }
  }
}

// Line k is k × Width wide, its canceller's 3 dB bandwidth 0.7 of that: a tone 0.35 k Width off
// the line loses about 3 dB.
TEST(StudioEngine, LineWidthGrowsWithTheHarmonic) {
  const double rate = 48000;
  for (double width : {0.5, 2.0}) {
    for (int k : {1, 4, 12}) {
      const double hz = k * 60 + 0.35 * k * width;
      std::vector<double> x(static_cast<long>(12 * rate), 0.0);
      AddTones(x, rate, {{hz, 0.1, 0}});
      Settings st;
      st.track = TrackMode::kOff;
      st.fundamentalHz = 60;
      st.depthDb = 80;
      st.widthHz = width;
      const RunResult r = RunEngine(Mono(x), rate, 512, st, {});
      const double g = ToneGainDb(x, r.out[0], rate, hz, 8 * 48000, 12 * 48000);
      // Wide lines sit in the skirts of their neighbours, which narrow them a little.
      EXPECT_NEAR(g, -3.0, width > 1 ? 1.2 : 0.6) << "width " << width << " line " << k;
    }
  }
}

// Lines above 0.45 × rate are left out; those below are taken down.
TEST(StudioEngine, LeavesOutLinesAboveTheTopOfTheBand) {
  const double rate = 8000;
  std::vector<double> x(static_cast<long>(6 * rate), 0.0);
  AddTones(x, rate, {{7 * 480.0, 0.05, 0}, {8 * 480.0, 0.05, 1}});
  Settings st;
  st.track = TrackMode::kOff;
  st.fundamentalHz = 480;
  const RunResult r = RunEngine(Mono(x), rate, 512, st, {});
  EXPECT_LE(ToneGainDb(x, r.out[0], rate, 7 * 480.0, 3 * 8000, 6 * 8000), -30);
  EXPECT_NEAR(ToneGainDb(x, r.out[0], rate, 8 * 480.0, 3 * 8000, 6 * 8000), 0, 0.1);
}

// Learn finds the hum, hands the value over once and then holds it; Follow never does.
TEST(StudioEngine, LearnHandsOverTheFundamentalOnceAndHolds) {
  const double rate = 44100;
  const Steady s = MakeSteady(rate, 60.23, 8);
  Settings learn;
  learn.track = TrackMode::kLearn;
  const RunResult r = RunEngine(Mono(s.input), rate, 512, learn, {});
  ASSERT_EQ(r.learned.size(), 1u);
  EXPECT_NEAR(r.learned[0], 60.23, 0.005);
  EXPECT_NEAR(r.reports.back().second.detectedHz, r.learned[0], 1e-12);
  EXPECT_GE(r.reports.back().second.confidence, 0.5);
  const auto db = LineReductionDb(s.hum, rate, r.out[0], s.content, 4 * 44100, 8 * 44100);
  EXPECT_GE(Worst(db, 16), 30);

  const RunResult follow = RunEngine(Mono(s.input), rate, 512, Settings{}, {});
  EXPECT_TRUE(follow.learned.empty());
  EXPECT_NEAR(follow.reports.back().second.detectedHz, 60.23, 0.005);
}

// Where the tracker looks: Narrow is ±2 % of Fundamental, Mains 40-70 Hz, Wide 15-480 Hz; in
// Wide a comb is reported at its own fundamental, not at a sub-multiple.
TEST(StudioEngine, SearchesOnlyItsRange) {
  const double rate = 48000;
  struct Case {
    const char* what;
    double humHz;
    int harmonics;
    SearchRange search;
    double fundamental;
    double expected;  // 0: nothing found
  };
  const Case cases[] = {
      {"narrow inside", 50.6, 16, SearchRange::kNarrow, 50, 50.6},
      {"narrow outside", 52.5, 16, SearchRange::kNarrow, 50, 0},
      {"mains", 52.5, 16, SearchRange::kMains, 50, 52.5},
      {"mains misses railway", 16.7, 16, SearchRange::kMains, 50, 0},
      {"wide comb at 50", 50.0, 16, SearchRange::kWide, 50, 50.0},
      {"wide railway", 16.7, 16, SearchRange::kWide, 50, 16.7},
      {"wide aircraft", 400.0, 3, SearchRange::kWide, 50, 400.0},
  };
  for (const Case& c : cases) {
    const Steady s = MakeSteady(rate, c.humHz, 7, c.harmonics, 0.02);
    Settings st;
    st.search = c.search;
    st.fundamentalHz = c.fundamental;
    const RunResult r = RunEngine(Mono(s.input), rate, 512, st, {});
    double worstConfidence = 0;
    for (const auto& [frame, rep] : r.reports) worstConfidence = std::max(worstConfidence, rep.confidence);
    if (c.expected == 0) {
      EXPECT_EQ(r.reports.back().second.detectedHz, 0) << c.what;
    } else {
      EXPECT_NEAR(r.reports.back().second.detectedHz, c.expected, 0.01) << c.what;
    }
  }
}

// Per channel: one tracker each, so two different hums are both taken out; Linked follows one.
TEST(StudioEngine, PerChannelFollowsEachChannelsHum) {
  const double rate = 48000;
  const Steady left = MakeSteady(rate, 50.12, 7), right = MakeSteady(rate, 59.91, 7);
  Settings st;
  st.linked = false;
  const RunResult r = RunEngine({ToFloat(left.input), ToFloat(right.input)}, rate, 512, st, {});
  const auto dbl = LineReductionDb(left.hum, rate, r.out[0], left.content, 4 * 48000, 7 * 48000);
  const auto dbr = LineReductionDb(right.hum, rate, r.out[1], right.content, 4 * 48000, 7 * 48000);
  EXPECT_GE(Worst(dbl, 16), 30);
  EXPECT_GE(Worst(dbr, 16), 30);

  // Linked, one tracker hears both and follows at most one of them.
  const RunResult linked = RunEngine({ToFloat(left.input), ToFloat(right.input)}, rate, 512, Settings{}, {});
  const auto l2 = LineReductionDb(left.hum, rate, linked.out[0], left.content, 4 * 48000, 7 * 48000);
  const auto r2 = LineReductionDb(right.hum, rate, linked.out[1], right.content, 4 * 48000, 7 * 48000);
  EXPECT_LT(std::min(Worst(l2, 16), Worst(r2, 16)), 10);
}

// A hum that jumps to another fundamental (the source switched, a take spliced from two
// recordings), Follow with defaults: within 1.5 s of the jump the new fundamental is reported
// within 5 mHz and locked, and stays so; 2 s after the jump every line of the new hum is 30 dB down.
struct JumpCase {
  double rate, fromHz, toHz;
};

void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.rate << " Hz: " << c.fromHz << " -> " << c.toHz; }

class HumJumps : public testing::TestWithParam<JumpCase> {};

TEST_P(HumJumps, FollowsTheNewHumWithinASecondAndAHalf) {
  const JumpCase& c = GetParam();
  constexpr double kJump = 5, kSeconds = 9, kRelockBy = 1.5;
  const Steady before = MakeSteady(c.rate, c.fromHz, kSeconds), after = MakeSteady(c.rate, c.toHz, kSeconds);
  const long frames = static_cast<long>(kSeconds * c.rate), jump = static_cast<long>(kJump * c.rate);
  std::vector<double> x(frames), content(frames);
  for (long n = 0; n < frames; ++n) {
    const Steady& s = n < jump ? before : after;
    x[n] = s.input[n];
    content[n] = s.content[n];
  }
  const RunResult r = RunEngine(Mono(x), c.rate, 512, Settings{}, {});
  // The first block from which on the report holds the new hum.
  double heldFrom = -1;
  for (const auto& [frame, rep] : r.reports) {
    if (frame <= jump) continue;
    const bool holds = rep.confidence >= 0.5 && std::abs(rep.detectedHz - c.toHz) <= 0.005;
    if (!holds) heldFrom = -1;
    if (holds && heldFrom < 0) heldFrom = frame / c.rate - kJump;
  }
  std::printf("the new hum held from %.2f s after the jump\n", heldFrom);
  EXPECT_GE(heldFrom, 0) << "never held the new hum to the end";
  EXPECT_LE(heldFrom, kRelockBy);
  const auto db = LineReductionDb(after.hum, c.rate, r.out[0], content, jump + static_cast<long>(2 * c.rate), frames);
  EXPECT_GE(Worst(db, 16), 30);
}

INSTANTIATE_TEST_SUITE_P(Jumps, HumJumps,
                         testing::Values(JumpCase{48000, 50.2, 59.9}, JumpCase{44100, 59.9, 50.2},
                                         JumpCase{96000, 49.7, 50.6}));

// Rumble: Butterworth high-pass of 12, 24 or 48 dB per octave at Rumble Frequency.
TEST(StudioEngine, RumbleFilterHasButterworthSlopes) {
  const double rate = 96000;
  struct Case {
    studio::RumbleSlope slope;
    int order;
  };
  for (const Case c :
       {Case{studio::RumbleSlope::k12, 2}, Case{studio::RumbleSlope::k24, 4}, Case{studio::RumbleSlope::k48, 8}}) {
    for (double ratio : {0.5, 1.0, 4.0}) {
      const double corner = 80, hz = corner * ratio;
      std::vector<double> x(static_cast<long>(3 * rate), 0.0);
      AddTones(x, rate, {{hz, 0.1, 0}});
      Settings st;
      st.track = TrackMode::kOff;
      st.depthDb = 0;
      st.rumble = c.slope;
      st.rumbleHz = corner;
      const RunResult r = RunEngine(Mono(x), rate, 512, st, {});
      const double expected = -10 * std::log10(1 + std::pow(1 / ratio, 2 * c.order));
      EXPECT_NEAR(ToneGainDb(x, r.out[0], rate, hz, 1 * 96000, 3 * 96000), expected, 0.05)
          << "order " << c.order << " at " << hz << " Hz";
    }
  }
}

// Retuning while audio runs: a -6 dBFS 1 kHz sine while Fundamental moves 50 -> 50.5 Hz within
// 100 ms (Track Off) leaves nothing above -90 dBFS outside 1 kHz ± 20 Hz.
TEST(StudioEngine, RetuningDoesNotClick) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    double worstHz = 0;
    const double worst = RetuneWorstDbfs(RunEngine, rate, &worstHz);
    std::printf("retune at %.0f Hz: highest outside 1 kHz ± 20 Hz: %.1f dBFS at %.1f Hz\n", rate, worst, worstHz);
    EXPECT_LT(worst, -90) << rate;
  }
}

// "Hum only" is exactly the input minus the clean output.
TEST(StudioEngine, HumOnlyAndCleanAddUpToTheInput) {
  const double rate = 48000;
  const Steady s = MakeSteady(rate, 50.2, 5);
  Settings clean, humOnly;
  humOnly.output = studio::OutputMode::kHumOnly;
  for (auto rumble : {studio::RumbleSlope::kOff, studio::RumbleSlope::k24}) {
    clean.rumble = humOnly.rumble = rumble;
    const RunResult a = RunEngine(Mono(s.input), rate, 512, clean, {});
    const RunResult b = RunEngine(Mono(s.input), rate, 512, humOnly, {});
    double worst = 0, energy = 0;
    for (size_t n = 0; n < s.input.size(); ++n) {
      const float in = static_cast<float>(s.input[n]);
      worst = std::max(worst, std::abs(double{a.out[0][n]} + b.out[0][n] - in));
      energy = std::max(energy, std::abs(double{b.out[0][n]}));
    }
    EXPECT_LE(worst, 2 * std::numeric_limits<float>::epsilon());
    EXPECT_GT(energy, 0.01);  // the hum is really there
  }
}

// The same input gives the same output in every run and at every block size.
TEST(StudioEngine, OutputIsTheSameAtEveryBlockSize) {
  const double rate = 48000;
  const SineCase c{rate, 49.8, 50.2, 4, 25, 6};
  const SineSignal s = MakeSineSignal(c, 5);
  Channels in = {ToFloat(s.input), ToFloat(s.content)};
  for (const bool linked : {true, false}) {
    Settings st;
    st.linked = linked;
    const RunResult a = RunEngine(in, rate, 64, st, {});
    const RunResult b = RunEngine(in, rate, 64, st, {});
    const RunResult c4096 = RunEngine(in, rate, 4096, st, {});
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(0, std::memcmp(a.out[ch].data(), b.out[ch].data(), a.out[ch].size() * sizeof(float)));
      EXPECT_EQ(0, std::memcmp(a.out[ch].data(), c4096.out[ch].data(), a.out[ch].size() * sizeof(float)));
    }
  }
}

// 64-bit buffers go the same way as 32-bit ones.
TEST(StudioEngine, DoublePrecisionBuffersGiveTheFloatResult) {
  const double rate = 44100;
  const Steady s = MakeSteady(rate, 59.9, 4);
  const RunResult f = RunEngine(Mono(s.input), rate, 256, Settings{}, {});
  auto created = studio::Engine::New(rate, 256, 1);
  ASSERT_TRUE(created.has_value());
  auto& e = *created;
  e->SetSettings(Settings{});
  std::vector<double> in(s.input.begin(), s.input.end()), out(in.size());
  for (auto& v : in) v = static_cast<float>(v);
  for (size_t at = 0; at < in.size(); at += 256) {
    const double* ins[1] = {in.data() + at};
    double* outs[1] = {out.data() + at};
    e->Process(ins, outs, static_cast<int>(std::min<size_t>(256, in.size() - at)));
  }
  double worst = 0;
  for (size_t n = 0; n < in.size(); ++n) worst = std::max(worst, std::abs(out[n] - f.out[0][n]));
  EXPECT_LE(worst, 1e-7);
  EXPECT_GE(Worst(LineReductionDb(s.hum, rate, out, s.content, 3 * 44100, 4 * 44100), 16), 30);
}

// NaN, infinities and huge samples: the output stays finite, and from one block after them the
// lines are taken out as deeply as before.
TEST(StudioEngine, RecoversFromBadSamplesWithinABlock) {
  const double rate = 48000;
  const Steady s = MakeSteady(rate, 50.2, 6);
  const int block = 512;
  const long at = 4 * 48000, after = at + 100 + block;
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f}) {
    Channels in = Mono(s.input);
    for (long n = at; n < at + 100; ++n) in[0][n] = bad;
    const RunResult r = RunEngine(in, rate, block, Settings{}, {});
    for (size_t n = 0; n < r.out[0].size(); ++n) ASSERT_TRUE(std::isfinite(r.out[0][n])) << "sample " << n;
    const auto db = LineReductionDb(s.hum, rate, r.out[0], s.content, after, after + 48000);
    EXPECT_GE(Worst(db, 16), 30) << bad;
    EXPECT_GE(r.reports.back().second.confidence, 0.5) << bad;
    EXPECT_NEAR(r.reports.back().second.detectedHz, 50.2, 0.005) << bad;
  }
}

// Bypass crossfades within 10 ms, without a step.
TEST(StudioEngine, BypassCrossfadesWithinTenMilliseconds) {
  const double rate = 48000;
  const Steady s = MakeSteady(rate, 50.0, 3, 16, 0.05);
  Settings on, off;
  on.track = off.track = TrackMode::kOff;
  off.bypass = true;
  const long at = 2 * 48000;
  const RunResult r = RunEngine(Mono(s.input), rate, 64, on, [&](long frame) { return frame == at ? &off : nullptr; });
  const RunResult clean = RunEngine(Mono(s.input), rate, 64, on, {});
  for (long n = at - 64; n < at; ++n) EXPECT_EQ(r.out[0][n], clean.out[0][n]);
  for (long n = at + 480; n < at + 2000; ++n) EXPECT_EQ(r.out[0][n], static_cast<float>(s.input[n]));
  double worstStep = 0, worstInputStep = 0;
  for (long n = at - 100; n < at + 600; ++n) {
    worstStep = std::max(worstStep, std::abs(double{r.out[0][n + 1]} - r.out[0][n]));
    worstInputStep = std::max(worstInputStep, std::abs(s.input[n + 1] - s.input[n]));
  }
  EXPECT_LE(worstStep, 1.05 * worstInputStep);
}

}  // namespace

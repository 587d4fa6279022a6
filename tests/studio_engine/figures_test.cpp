// The hum remover's figures, run on the engine itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/studio_support/figures.hpp"

namespace {

using namespace studiotest;

class Sines : public testing::TestWithParam<SineCase> {};

// The figures CheckSines states, on the engine itself.
TEST_P(Sines, FollowsAndRemovesTheHumAndLeavesTheContent) { CheckSines(GetParam(), RunEngine); }

// Two cases run at each of the four rates, one hum near 50 Hz and one near 60 Hz. Name supplies
// the suffix of each test, and gtest needs those suffixes to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Rates, Sines,
                         testing::Values(SineCase{44100, 50.3, 50.3, 1, 20, 5}, SineCase{44100, 59.7, 59.7, 1, 30, 5},
                                         SineCase{48000, 49.7, 49.7, 1, 25, 5}, SineCase{48000, 60.25, 60.25, 1, 20, 5},
                                         SineCase{96000, 50.1, 50.1, 1, 30, 5}, SineCase{96000, 60.3, 60.3, 1, 25, 5},
                                         SineCase{192000, 49.75, 49.75, 1, 20, 5},
                                         SineCase{192000, 59.8, 59.8, 1, 30, 5}),
                         [](const auto& info) { return Name(info.param); });

// Hums with fewer lines than the Harmonics setting predicts (a pure fundamental, odd lines,
// half the comb) and the full comb, levels falling as 1/k, nothing else: locked (confidence
// 0.5 or more) within 2 s and staying locked, the fundamental within 5 mHz from then on.
struct PartialCase {
  // Becomes the gtest suffix as it stands, so it has to be unique in the list and hold only
  // letters, digits and underscores.
  const char* name;
  double rate, hz;
  // Harmonic numbers counted from 1 (the fundamental). The list must not be empty, because the
  // test dereferences its largest element.
  std::vector<int> lines;
  // Zero means no tone is added.
  double faintToneHz = 0;  // a tone 40 dB under the fundamental, between the lines
};

// gtest calls this when it prints the parameter; without it the case would be shown as raw bytes.
void PrintTo(const PartialCase& c, std::ostream* os) { *os << c.name; }

class PartialCombs : public testing::TestWithParam<PartialCase> {};

// Renders the hum, runs it through the engine once, then judges the lock only from the
// time-stamped reports; the audio output is not looked at.
TEST_P(PartialCombs, LockQuicklyOnTheLinesThatArePresent) {
  const PartialCase& c = GetParam();
  constexpr double kSeconds = 3.5, kLockBy = 2.0;
  const long frames = static_cast<long>(kSeconds * c.rate);
  Hum hum;
  hum.startHz = hum.endHz = c.hz;
  const int top = *std::max_element(c.lines.begin(), c.lines.end());
  // A place in the list stands for a harmonic, so absent lines get amplitude 0 instead of being
  // left out. Lines {1, 3, 5} give 0.05, 0, 0.0167, 0, 0.01.
  for (int k = 1; k <= top; ++k) {
    const bool present = std::find(c.lines.begin(), c.lines.end(), k) != c.lines.end();
    hum.amplitudes.push_back(present ? 0.05 / k : 0.0);
    hum.phases.push_back(0.9 * k);
  }
  std::vector<double> x = hum.Render(c.rate, frames);
  // 0.0005 against the fundamental's 0.05 is the 40 dB. At 59.7 Hz the 1000 Hz tone falls between
  // the 16th multiple (955.2) and the 17th (1014.9).
  if (c.faintToneHz > 0) AddTones(x, c.rate, {{c.faintToneHz, 0.0005, 0.3}});
  const RunResult r = RunEngine({ToFloat(x)}, c.rate, 512, studio::Settings{}, {});
  double lockedAt = -1, worstError = 0, lowestAfter = 1;
  for (const auto& [frame, rep] : r.reports) {
    const double t = frame / c.rate;
    // Only the first crossing is kept; a later loss of lock shows in lowestAfter instead.
    if (lockedAt < 0 && rep.confidence >= 0.5) lockedAt = t;
    if (t >= kLockBy) {
      lowestAfter = std::min(lowestAfter, rep.confidence);
      worstError = std::max(worstError, std::abs(rep.detectedHz - c.hz));
    }
  }
  std::printf("locked at %.2f s, lowest confidence after %.1f s %.3f, frequency error %.4f Hz\n", lockedAt, kLockBy,
              lowestAfter, worstError);
  // The start value -1 would satisfy the time limit below, so this check is the one that catches a
  // run without a lock.
  EXPECT_GE(lockedAt, 0) << "never locked";
  EXPECT_LE(lockedAt, kLockBy);
  EXPECT_GE(lowestAfter, 0.5);
  EXPECT_LE(worstError, 0.005);
}

const std::vector<int> kAll16 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::vector<int> kFirst8 = {1, 2, 3, 4, 5, 6, 7, 8};

INSTANTIATE_TEST_SUITE_P(Hums, PartialCombs,
                         testing::Values(PartialCase{"fundamental_50_3_at_44k", 44100, 50.3, {1}},
                                         PartialCase{"fundamental_59_7_at_48k", 48000, 59.7, {1}},
                                         PartialCase{"fundamental_60_3_at_96k", 96000, 60.3, {1}},
                                         PartialCase{"odd_49_7_at_48k", 48000, 49.7, {1, 3, 5}},
                                         PartialCase{"odd_60_3_at_44k", 44100, 60.3, {1, 3, 5}},
                                         PartialCase{"odd_50_3_at_96k", 96000, 50.3, {1, 3, 5}},
                                         PartialCase{"eight_59_83_at_48k", 48000, 59.83, kFirst8},
                                         PartialCase{"eight_49_7_at_44k", 44100, 49.7, kFirst8},
                                         PartialCase{"eight_59_7_faint_tone_at_48k", 48000, 59.7, kFirst8, 1000},
                                         PartialCase{"sixteen_50_3_at_48k", 48000, 50.3, kAll16},
                                         PartialCase{"sixteen_59_7_at_96k", 96000, 59.7, kAll16},
                                         PartialCase{"sixteen_60_at_44k", 44100, 60.0, kAll16}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The hum remover's figures, run on the engine itself.
#include <gtest/gtest.h>

#include "tests/studio_support/figures.hpp"

namespace {

using namespace studiotest;

class Sines : public testing::TestWithParam<SineCase> {};

// Defaults untouched: the fundamental within 5 mHz after 2 s, every line 30 dB down after 3 s,
// content 20 Hz or more from the lines within 0.25 dB below 200 Hz and 0.2 dB above, content
// 50 Hz or more above the top line within 0.1 dB.
TEST_P(Sines, FollowsAndRemovesTheHumAndLeavesTheContent) {
  const SineCase& c = GetParam();
  const SineFigures f = MeasureSines(c, RunEngine);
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

INSTANTIATE_TEST_SUITE_P(Rates, Sines,
                         testing::Values(SineCase{44100, 50.3, 50.3, 1, 20, 5}, SineCase{44100, 59.7, 59.7, 1, 30, 5},
                                         SineCase{48000, 49.7, 49.7, 1, 25, 5}, SineCase{48000, 60.25, 60.25, 1, 20, 5},
                                         SineCase{96000, 50.1, 50.1, 1, 30, 5}, SineCase{96000, 60.3, 60.3, 1, 25, 5},
                                         SineCase{192000, 49.75, 49.75, 1, 20, 5},
                                         SineCase{192000, 59.8, 59.8, 1, 30, 5}),
                         [](const auto& info) { return Name(info.param); });

}  // namespace

// The hum remover on real material, the engine run directly: speech, instruments and
// quelbrand-batch's demonstration recording under a buzz whose waveform the test keeps
// (tests/studio_support/real_material.hpp holds the cases and the figures).
#include <gtest/gtest.h>

#include "tests/studio_support/real_material.hpp"

namespace {

using namespace studiotest;

class RealMaterial : public testing::TestWithParam<MaterialCase> {};

// Defaults untouched, after 3 s: the worst of h1-h8 25 dB down, the dB mean of the hum's
// lines 30 dB, the content within 0.5 dB in every third-octave band; and better than a notch
// chain (Q 30) at the true frequency on both.
TEST_P(RealMaterial, TakesTheBuzzOutAndLeavesTheContent) { CheckRealMaterial(GetParam(), RunEngine); }

// Real music with a bass line on the mains lines and no hum: nothing locks, confidence stays
// under 0.3 and the output is the input.
TEST(RealMaterialWithoutHum, NothingLocks) {
  for (double rate : {44100.0, 48000.0, 96000.0}) CheckInstrumentsWithoutHum(rate, RunEngine);
}

INSTANTIATE_TEST_SUITE_P(Takes, RealMaterial, testing::ValuesIn(kMaterialCases),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace

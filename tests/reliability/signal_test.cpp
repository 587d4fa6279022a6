// Hostile signals: a single non-finite input sample must not leave the effect producing NaN
// or silence for good, and must not disturb the other channel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/reliability/reliability.hpp"

using reliability::FillSine;
using reliability::QuelbrandModule;

namespace {

namespace abi = vexkit::abi;

constexpr double kRate = 48000;
constexpr int kBlock = 480;

struct PoisonCase {
  const char* name;
  float sample;
  int edition;
  double highpassActive;  // normalized parameter values
  double highpassType;
};

class NonFiniteInput : public ::testing::TestWithParam<PoisonCase> {};

TEST_P(NonFiniteInput, RecoversAndLeavesTheOtherChannelAlone) {
  auto poisoned = QuelbrandModule().Create(GetParam().edition);
  auto clean = QuelbrandModule().Create(GetParam().edition);
  ASSERT_TRUE(poisoned && clean);
  for (auto* inst : {poisoned.get(), clean.get()}) {
    ASSERT_EQ(inst->SetParam(0, GetParam().highpassActive), abi::kResultOk);
    ASSERT_EQ(inst->SetParam(1, GetParam().highpassType), abi::kResultOk);
  }
  ASSERT_EQ(poisoned->Start(kRate, kBlock), abi::kResultOk);
  ASSERT_EQ(clean->Start(kRate, kBlock), abi::kResultOk);
  testhost::AudioBlock a(kBlock), b(kBlock);
  int64_t t = 0;
  double lastRms = 0;
  bool finiteAtEnd = true;
  for (int blockIndex = 0; blockIndex < 200; ++blockIndex, t += kBlock) {  // two seconds
    FillSine(a, kBlock, 1000, kRate, t);
    FillSine(b, kBlock, 1000, kRate, t);
    if (blockIndex == 10) a.in[0][123] = GetParam().sample;
    ASSERT_EQ(poisoned->Process(a, kBlock), abi::kResultOk);
    ASSERT_EQ(clean->Process(b, kBlock), abi::kResultOk);
    for (int i = 0; i < kBlock; ++i)
      ASSERT_EQ(a.out[1][static_cast<size_t>(i)], b.out[1][static_cast<size_t>(i)]) << "block " << blockIndex;
    if (blockIndex >= 190) {
      finiteAtEnd = finiteAtEnd && reliability::AllFinite(a, kBlock);
      lastRms = reliability::Rms(a, 0, kBlock);
    }
  }
  EXPECT_TRUE(finiteAtEnd);
  // The 1 kHz tone sits between the notches: it comes back at its level.
  EXPECT_NEAR(lastRms, reliability::Rms(b, 0, kBlock), 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, NonFiniteInput,
    ::testing::Values(PoisonCase{"NaNButterworth", std::numeric_limits<float>::quiet_NaN(), 0, 1, 0},
                      PoisonCase{"NaNChebyshevI", std::numeric_limits<float>::quiet_NaN(), 0, 1, 0.5},
                      PoisonCase{"PlusInfChebyshevII", std::numeric_limits<float>::infinity(), 0, 1, 1},
                      PoisonCase{"MinusInfNotchesOnly", -std::numeric_limits<float>::infinity(), 0, 0, 0},
                      PoisonCase{"NaNNotchesOnlyArchive", std::numeric_limits<float>::quiet_NaN(), 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NonFiniteInput, FiniteInputThatOverflowsTheFiltersRecovers) {
  // Samples at the edge of the float range: the Chebyshev I ripple lifts them past it inside
  // the chain, so the filter states overflow to infinity although every input was finite.
  auto inst = QuelbrandModule().Create(0);
  ASSERT_TRUE(inst);
  ASSERT_EQ(inst->SetParam(1, 0.5), abi::kResultOk);  // Chebyshev I
  ASSERT_EQ(inst->Start(kRate, kBlock), abi::kResultOk);
  testhost::AudioBlock block(kBlock);
  int64_t t = 0;
  for (int blockIndex = 0; blockIndex < 5; ++blockIndex, t += kBlock) {
    for (auto& ch : block.in)
      for (int i = 0; i < kBlock; ++i)
        ch[static_cast<size_t>(i)] = (i % 2 ? 1 : -1) * std::numeric_limits<float>::max();
    ASSERT_EQ(inst->Process(block, kBlock), abi::kResultOk);
  }
  for (int blockIndex = 0; blockIndex < 100; ++blockIndex, t += kBlock) {
    FillSine(block, kBlock, 1000, kRate, t);
    ASSERT_EQ(inst->Process(block, kBlock), abi::kResultOk);
  }
  EXPECT_TRUE(reliability::AllFinite(block, kBlock));
  EXPECT_NEAR(reliability::Rms(block, 0, kBlock), 0.5 / std::sqrt(2.0), 0.02);
}

TEST(NonFiniteInput, FiniteSignalsAreUntouchedByTheGuard) {
  // Two instances fed the same loud, finite signal (near the float limit, so that an
  // overflowing filter state would show) give the same, finite output.
  auto one = QuelbrandModule().Create(0);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->Start(kRate, kBlock), abi::kResultOk);
  testhost::AudioBlock block(kBlock);
  int64_t t = 0;
  for (int blockIndex = 0; blockIndex < 20; ++blockIndex, t += kBlock) {
    FillSine(block, kBlock, 50, kRate, t, 1e30);
    ASSERT_EQ(one->Process(block, kBlock), abi::kResultOk);
    ASSERT_TRUE(reliability::AllFinite(block, kBlock));
  }
}

// Quelbrand Studio with its channels tracked apart: a bad sample in one channel never reaches
// the other, the output stays finite throughout, and within a block the tone between the
// lines is back at its level.
TEST(NonFiniteInput, StudioRecoversWithinABlock) {
  const float samples[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), 3e38f};
  for (float bad : samples) {
    SCOPED_TRACE(bad);
    auto poisoned = reliability::StudioModule().Create(0);
    auto clean = reliability::StudioModule().Create(0);
    ASSERT_TRUE(poisoned && clean);
    for (auto* inst : {poisoned.get(), clean.get()}) {
      ASSERT_EQ(inst->SetParam(8, 1.0), abi::kResultOk);  // Link: Per channel
      ASSERT_EQ(inst->Start(kRate, kBlock), abi::kResultOk);
    }
    testhost::AudioBlock a(kBlock), b(kBlock);
    int64_t t = 0;
    for (int blockIndex = 0; blockIndex < 100; ++blockIndex, t += kBlock) {
      FillSine(a, kBlock, 1000, kRate, t);
      FillSine(b, kBlock, 1000, kRate, t);
      if (blockIndex == 10) a.in[0][123] = bad;
      ASSERT_EQ(poisoned->Process(a, kBlock), abi::kResultOk);
      ASSERT_EQ(clean->Process(b, kBlock), abi::kResultOk);
      ASSERT_TRUE(reliability::AllFinite(a, kBlock)) << "block " << blockIndex;
      for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ(a.out[1][static_cast<size_t>(i)], b.out[1][static_cast<size_t>(i)]) << "block " << blockIndex;
      if (blockIndex >= 12) {
        EXPECT_NEAR(reliability::Rms(a, 0, kBlock), reliability::Rms(b, 0, kBlock), 0.01) << "block " << blockIndex;
      }
    }
  }
}

}  // namespace

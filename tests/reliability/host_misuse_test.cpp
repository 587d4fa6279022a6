// Host misuse that real hosts commit. Each case must leave the instance usable and never
// crash; the tests run under the address and undefined-behaviour sanitizers in CI.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/reliability/reliability.hpp"

using reliability::AllFinite;
using reliability::FillSine;
using reliability::QuelbrandModule;

namespace {

namespace abi = vexkit::abi;

constexpr double kRate = 48000;

class HostMisuse : public ::testing::TestWithParam<int> {
 protected:
  std::unique_ptr<testhost::Instance> inst = reliability::CreateClass(GetParam());
};

TEST_P(HostMisuse, ProcessBeforeSetupProcessing) {
  ASSERT_TRUE(inst);
  ASSERT_EQ(inst->Initialize(), abi::kResultOk);
  EXPECT_EQ(inst->SetActive(true), abi::kResultOk);
  inst->SetProcessing(true);
  testhost::AudioBlock block(256);
  block.Fill(0.25f);
  const abi::tresult r = inst->Process(block, 256);
  EXPECT_TRUE(r == abi::kResultOk || r == abi::kResultFalse) << r;
  // Whatever it answered, it did not write garbage into the host's buffers.
  for (const auto& ch : block.out)
    for (float s : ch) EXPECT_TRUE(std::isfinite(s));
  // Setting up afterwards makes it work normally.
  inst->SetProcessing(false);
  inst->SetActive(false);
  ASSERT_EQ(inst->Setup(kRate, 256), abi::kResultOk);
  ASSERT_EQ(inst->SetActive(true), abi::kResultOk);
  inst->SetProcessing(true);
  FillSine(block, 256, 1000, kRate, 0);
  EXPECT_EQ(inst->Process(block, 256), abi::kResultOk);
  EXPECT_TRUE(AllFinite(block, 256));
}

TEST_P(HostMisuse, ProcessAfterDeactivationAndZeroSampleBlocks) {
  ASSERT_TRUE(inst);
  ASSERT_EQ(inst->Start(kRate, 512), abi::kResultOk);
  testhost::AudioBlock block(512);
  FillSine(block, 512, 1000, kRate, 0);
  EXPECT_EQ(inst->Process(block, 0), abi::kResultOk);
  // A 0-sample block touches no sample.
  for (const auto& ch : block.out)
    for (float s : ch) EXPECT_EQ(s, block.out[0][0]);
  EXPECT_EQ(inst->Process(block, 512), abi::kResultOk);
  inst->SetActive(false);  // processing still on, as some hosts leave it
  const abi::tresult r = inst->Process(block, 512);
  EXPECT_TRUE(r == abi::kResultOk || r == abi::kResultFalse);
  EXPECT_TRUE(AllFinite(block, 512));
  EXPECT_EQ(inst->SetActive(true), abi::kResultOk);
  EXPECT_EQ(inst->Process(block, 512), abi::kResultOk);
}

TEST_P(HostMisuse, SetupAndSampleRateChangeWhileProcessing) {
  ASSERT_TRUE(inst);
  // The Studio with Track Off, so that its lines sit at Fundamental whatever it hears.
  const bool studio = GetParam() == reliability::kStudio;
  if (studio) {
    ASSERT_EQ(inst->SetParam(6, 0.0), abi::kResultOk);
  }
  ASSERT_EQ(inst->Start(44100, 256), abi::kResultOk);
  testhost::AudioBlock block(1024);
  FillSine(block, 256, 1000, 44100, 0);
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  // No deactivation, no setProcessing(false): a new rate and a larger block.
  const abi::tresult r = inst->Setup(96000, 1024);
  ASSERT_TRUE(r == abi::kResultOk || r == abi::kResultFalse);
  const double rate = r == abi::kResultOk ? 96000 : 44100;
  // The classic editions' notches are designed for 44100 Hz, so at another rate the first one
  // sits at 50 * rate / 44100 Hz; the Studio's at 50 Hz at any rate (its canceller takes a few
  // seconds to settle fully).
  const double hum = studio ? 50 : 50 * rate / 44100;
  int64_t t = 0;
  for (int b = 0; b < (studio ? 400 : 80); ++b, t += 1024) {
    FillSine(block, 1024, hum, rate, t);
    ASSERT_EQ(inst->Process(block, 1024), abi::kResultOk);
    ASSERT_TRUE(AllFinite(block, 1024));
  }
  // The first notch still works at whichever rate is in use.
  EXPECT_LT(reliability::Rms(block, 0, 1024), 0.5 / std::sqrt(2.0) * 0.1);
}

TEST_P(HostMisuse, BlocksLargerThanAnnouncedMatchSmallBlocks) {
  ASSERT_TRUE(inst);
  auto reference = reliability::CreateClass(GetParam());
  ASSERT_TRUE(reference);
  ASSERT_EQ(inst->Start(kRate, 64), abi::kResultOk);
  ASSERT_EQ(reference->Start(kRate, 64), abi::kResultOk);
  constexpr int kBig = 4096;
  testhost::AudioBlock big(kBig);
  testhost::AudioBlock small(64);
  FillSine(big, kBig, 50, kRate, 0);
  ASSERT_EQ(inst->Process(big, kBig), abi::kResultOk);
  for (int start = 0; start < kBig; start += 64) {
    FillSine(small, 64, 50, kRate, start);
    ASSERT_EQ(reference->Process(small, 64), abi::kResultOk);
    for (size_t c = 0; c < 2; ++c)
      for (int i = 0; i < 64; ++i)
        ASSERT_EQ(big.out[c][static_cast<size_t>(start + i)], small.out[c][static_cast<size_t>(i)])
            << "channel " << c << " sample " << start + i;
  }
}

TEST_P(HostMisuse, StateLoadedWhileProcessing) {
  ASSERT_TRUE(inst);
  ASSERT_EQ(inst->Start(kRate, 256), abi::kResultOk);
  ASSERT_EQ(inst->SetParam(4, 0.75), abi::kResultOk);
  const std::vector<uint8_t> saved = inst->SaveState();
  ASSERT_EQ(inst->SetParam(4, 0.25), abi::kResultOk);
  testhost::AudioBlock block(256);
  FillSine(block, 256, 60, kRate, 0);
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  EXPECT_EQ(inst->LoadState(saved), abi::kResultOk);
  EXPECT_EQ(inst->GetParam(4), 0.75);
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  EXPECT_TRUE(AllFinite(block, 256));
  // A corrupt state in the middle of processing changes nothing.
  std::vector<uint8_t> corrupt = saved;
  corrupt.resize(corrupt.size() / 2);
  EXPECT_EQ(inst->LoadState(corrupt), abi::kResultFalse);
  EXPECT_EQ(inst->GetParam(4), 0.75);
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
}

TEST_P(HostMisuse, TerminateWhileProcessingThenReleaseIsQuiet) {
  ASSERT_TRUE(inst);
  ASSERT_EQ(inst->Start(kRate, 256), abi::kResultOk);
  testhost::AudioBlock block(256);
  FillSine(block, 256, 1000, kRate, 0);
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  // The host forgets setProcessing(false) and setActive(false) before terminating.
  EXPECT_EQ(inst->component->vtbl->terminate(inst->component), abi::kResultOk);
  const abi::tresult r = inst->Process(block, 256);
  EXPECT_TRUE(r == abi::kResultOk || r == abi::kResultFalse);
  inst->Release();
}

INSTANTIATE_TEST_SUITE_P(EveryClass, HostMisuse, ::testing::Values(0, 1, reliability::kStudio), [](const auto& info) {
  return info.param == 0 ? "Current" : info.param == 1 ? "Archive" : "Studio";
});

}  // namespace

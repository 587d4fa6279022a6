// Cost of silence: after loud input the filter states decay towards zero. If they pass
// through subnormal numbers the processor gets many times slower exactly when nothing is
// playing. The cost per block of digital silence must stay flat.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <vector>

#include "tests/reliability/reliability.hpp"

using reliability::FillSine;
using reliability::QuelbrandModule;

namespace {

namespace abi = vexkit::abi;

constexpr double kRate = 48000;
constexpr int kBlock = 512;

// Median wall time of `count` blocks of the block's current input.
double MedianBlockNanos(testhost::Instance& inst, testhost::AudioBlock& block, int count) {
  std::vector<double> times;
  times.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    inst.Process(block, kBlock);
    times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + count / 2, times.end());
  return times[static_cast<size_t>(count / 2)];
}

struct Setting {
  const char* name;
  double type;   // normalized "Highpass Type"
  double order;  // normalized "Highpass Order", or below 0 to keep the default
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

class Silence : public ::testing::TestWithParam<Setting> {};

TEST_P(Silence, TenMinutesAfterLoudInputCostsNoMoreThanMusic) {
  auto inst = QuelbrandModule().Create(0);
  ASSERT_TRUE(inst);
  ASSERT_EQ(inst->SetParam(1, GetParam().type), abi::kResultOk);
  if (GetParam().order >= 0) {
    ASSERT_EQ(inst->SetParam(3, GetParam().order), abi::kResultOk);
  }
  ASSERT_EQ(inst->Start(kRate, kBlock), abi::kResultOk);
  testhost::AudioBlock block(kBlock);

  int64_t t = 0;
  for (int i = 0; i < 200; ++i, t += kBlock) {
    FillSine(block, kBlock, 440, kRate, t, 0.9);
    inst->Process(block, kBlock);
  }
  const double music = MedianBlockNanos(*inst, block, 300);

  block.Fill(0.0f);
  const int tenMinutes = static_cast<int>(600 * kRate / kBlock);
  std::vector<double> checkpoints;
  int64_t subnormalOutputs = 0;
  for (int done = 0; done < tenMinutes;) {
    const int n = std::min(tenMinutes - done, 5000);
    for (int i = 0; i < n; ++i) {
      inst->Process(block, kBlock);
      for (const auto& ch : block.out)
        for (float s : ch) subnormalOutputs += std::fpclassify(s) == FP_SUBNORMAL;
    }
    done += n;
    checkpoints.push_back(MedianBlockNanos(*inst, block, 300));
  }
  const double worst = *std::max_element(checkpoints.begin(), checkpoints.end());
  std::printf("%s: music %.0f ns per block, worst silence %.0f ns per block\n", GetParam().name, music, worst);
  // Subnormal arithmetic costs tens of times more; a flat cost stays near the music figure.
  EXPECT_LT(worst, 3 * music + 2000) << "music " << music << " ns, worst silence " << worst << " ns";
  // The decaying tail never reaches the host as subnormal numbers either: it is flushed.
  EXPECT_EQ(subnormalOutputs, 0);
}

INSTANTIATE_TEST_SUITE_P(HighpassDesigns, Silence,
                         ::testing::Values(Setting{"ButterworthDefault", 0.0, -1},
                                           Setting{"ChebyshevIIOrder16", 1.0, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

/*
 * Checks single Goertzel detectors and banks of them, first how construction validates its
 * arguments and words its errors, then the numbers they produce. Construction returns either a
 * value or an error, so each test asserts which one it got before touching it. The numeric tests
 * feed samples, read levels in dB and compare them with a directly summed DFT term, with a second
 * bank stepped differently, or with neighbouring bins. A fresh or reset detector holds no power
 * and reads its floor, which is how the tests observe both the floor setting and Reset.
 */
#include "dsp/spectrum/goertzel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using dsp::spectrum::GoertzelOption;
using dsp::spectrum::NewGoertzel;
using dsp::spectrum::NewGoertzelBank;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Goertzel, RejectsBadRates) {
  struct Case {
    // Messages are compared in full, so wording and number format are part of the contract: six
    // decimals for finite values, NaN and +Inf spelled out. The limit itself is excluded: 22050 at
    // 44100 fails because the frequency must be strictly below half the rate.
    double freq, rate;
    std::string message;
  } cases[] = {
      {50, 0, "goertzel sample rate must be > 0 and finite: 0.000000"},
      {50, -44100, "goertzel sample rate must be > 0 and finite: -44100.000000"},
      {50, kNaN, "goertzel sample rate must be > 0 and finite: NaN"},
      {50, kInf, "goertzel sample rate must be > 0 and finite: +Inf"},
      {kNaN, 0, "goertzel sample rate must be > 0 and finite: 0.000000"},  // rate checked first
      {0, 44100, "goertzel frequency must be > 0 and finite: 0.000000"},
      {-5, 44100, "goertzel frequency must be > 0 and finite: -5.000000"},
      {kInf, 44100, "goertzel frequency must be > 0 and finite: +Inf"},
      {22050, 44100, "goertzel frequency must be < sampleRate/2 (22050): 22050.000000"},
      {30000, 48000, "goertzel frequency must be < sampleRate/2 (24000): 30000.000000"},
  };
  for (const Case& c : cases) {
    auto g = NewGoertzel({}, c.freq, c.rate);
    ASSERT_FALSE(g.has_value()) << c.message;
    EXPECT_EQ(g.error().Message(), c.message);
  }
}

TEST(GoertzelBank, BuildsTheHumBinsAndReportsBadOnes) {
  std::vector<double> bins;
  // Both ends are included, giving 65 - 45 + 1 = 21 bins, with 65 Hz at index 20.
  for (int f = 45; f <= 65; ++f) bins.push_back(f);
  auto bank = NewGoertzelBank(bins, {}, 44100);
  ASSERT_TRUE(bank.has_value()) << bank.error().Message();
  EXPECT_EQ(bank->Len(), 21);
  EXPECT_EQ(bank->SampleRate(), 44100);
  EXPECT_EQ(bank->Bin(20).Frequency(), 65);
  EXPECT_EQ(bank->Bin(0).SampleRate(), 44100);

  auto empty = NewGoertzelBank({}, {}, 44100);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Message(), "goertzel bank requires at least one frequency");

  // The number in the message is the zero-based position of the offending frequency, followed by
  // the single detector's own error text.
  auto bad = NewGoertzelBank({45, 46, 22050}, {}, 44100);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(),
            "goertzel bank frequency 2: goertzel frequency must be < sampleRate/2 (22050): "
            "22050.000000");
}

TEST(Goertzel, OptionsEditTheFloorOrFail) {
  const GoertzelOption floor = [](dsp::spectrum::goertzelConfig& c) -> base::Status {
    c.powerFloor = 1e-10;
    return {};
  };
  auto g = NewGoertzel({floor}, 50, 44100);
  ASSERT_TRUE(g.has_value());
  // With no samples the power is zero, so the level is the floor: 10 * log10(1e-10) = -100.
  EXPECT_DOUBLE_EQ(g->DB(), -100);

  const base::Error refused = base::Error::New("refused");
  const GoertzelOption failing = [&](dsp::spectrum::goertzelConfig&) -> base::Status { return base::Fail(refused); };
  // An option that succeeds must not hide a later one that refuses, and the refusal must stay
  // recognisable to base::Is.
  auto bad = NewGoertzel({floor, failing}, 50, 44100);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(base::Is(bad.error(), refused));
  auto badBank = NewGoertzelBank({50}, {failing}, 44100);
  ASSERT_FALSE(badBank.has_value());
  EXPECT_EQ(badBank.error().Message(), "goertzel bank frequency 0: refused");
}

TEST(Goertzel, PowerIsTheRunningDftTerm) {
  const double rate = 44100;
  for (double f : {45.0, 50.0, 61.0}) {
    auto g = NewGoertzel({}, f, rate);
    ASSERT_TRUE(g.has_value());
    EXPECT_DOUBLE_EQ(g->DB(), 10 * std::log10(1e-300));
    std::complex<double> dft = 0;
    const double w = 2 * std::numbers::pi * f / rate;
    for (int n = 0; n < 30000; ++n) {
      // The added term steps through -0.6 to 0.6 in tenths, so the input has energy far away from
      // the 52.5 Hz tone too.
      const double x = std::sin(2 * std::numbers::pi * 52.5 * n / rate) + 0.1 * ((n * 7919) % 13 - 6);
      g->ProcessSample(x);
      // The angle is computed afresh from n, so the reference gathers no rotation error over 30000
      // steps.
      dft += x * std::polar(1.0, -w * n);
    }
    // std::norm is the squared magnitude, hence the factor 10 and not 20. The two sums round
    // differently, so they agree only within a tolerance.
    EXPECT_NEAR(g->DB(), 10 * std::log10(std::norm(dft)), 1e-6) << f;
    g->Reset();
    EXPECT_DOUBLE_EQ(g->DB(), 10 * std::log10(1e-300));
  }
}

// The grouped block form must leave every bin exactly where per-sample steps leave it.
TEST(GoertzelBank, BlockStepsMatchSampleSteps) {
  for (int bins : {1, 2, 21, 22, 23, 30}) {
    std::vector<double> freqs;
    for (int i = 0; i < bins; ++i) freqs.push_back(40.0 + 7.5 * i);
    auto one = NewGoertzelBank(freqs, {}, 44100);
    auto block = NewGoertzelBank(freqs, {}, 44100);
    ASSERT_TRUE(one.has_value() && block.has_value());
    std::vector<double> x;
    for (int n = 0; n < 1000; ++n) x.push_back(std::sin(0.013 * n) + 0.25 * ((n * 31) % 17 - 8));
    for (double v : x) one->ProcessSample(v);
    // The calls cover 1 + 600 + 0 + 399 = 1000 samples. State has to carry over from call to call,
    // and the empty block must change nothing.
    block->ProcessBlock(x.data(), 1);
    block->ProcessBlock(x.data() + 1, 600);
    block->ProcessBlock(x.data() + 601, 0);
    block->ProcessBlock(x.data() + 601, 399);
    for (int i = 0; i < bins; ++i) ASSERT_EQ(one->Bin(i).DB(), block->Bin(i).DB()) << bins << " bin " << i;
  }
}

TEST(GoertzelBank, ASineWinsItsBin) {
  auto bank = NewGoertzelBank({45, 50, 55}, {}, 44100);
  ASSERT_TRUE(bank.has_value());
  // One second holds whole cycles of 45, 50 and 55 Hz alike, so the sine almost cancels in the
  // outer bins.
  for (int n = 0; n < 44100; ++n) bank->ProcessSample(std::sin(2 * std::numbers::pi * 50 * n / 44100));
  EXPECT_GT(bank->Bin(1).DB(), bank->Bin(0).DB());
  EXPECT_GT(bank->Bin(1).DB(), bank->Bin(2).DB());
  bank->Reset();
  for (int i = 0; i < bank->Len(); ++i) EXPECT_DOUBLE_EQ(bank->Bin(i).DB(), -3000);
}

}  // namespace

#include "dsp/filter/biquad/biquad.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/dsp/measure.hpp"

namespace {

using dsp::biquad::Coefficients;
using dsp::biquad::Section;

// Direct form I, written independently of the section's transposed form.
std::vector<double> directFormI(const Coefficients& c, const std::vector<double>& x) {
  std::vector<double> y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    y[n] = c.B0 * x[n] + c.B1 * x1 + c.B2 * x2 - c.A1 * y1 - c.A2 * y2;
    x2 = x1;
    x1 = x[n];
    y2 = y1;
    y1 = y[n];
  }
  return y;
}

const Coefficients kSets[] = {
    {0.2, 0.4, 0.2, -0.5, 0.25},         // low-pass-like
    {0.9, -1.8, 0.9, -1.78, 0.81},       // high-pass-like
    {0.995, -1.97, 0.99, -1.97, 0.985},  // resonant, poles near the circle
    {0.5, -0.5, 0, -0.2, 0},             // first order
};

TEST(Section, MatchesTheDifferenceEquation) {
  std::vector<double> x;
  for (int n = 0; n < 400; ++n) x.push_back(std::sin(0.3 * n) + (n % 7 == 0 ? 0.5 : -0.1));
  for (const Coefficients& c : kSets) {
    Section s{c};
    const std::vector<double> want = directFormI(c, x);
    for (size_t n = 0; n < x.size(); ++n) {
      ASSERT_NEAR(s.ProcessSample(x[n]), want[n], 1e-10 * (1 + std::fabs(want[n]))) << "sample " << n;
    }
  }
}

TEST(Section, ImpulseAfterResetStartsWithB0ThenB1MinusA1B0) {
  Section s{kSets[1]};
  for (int n = 0; n < 10; ++n) s.ProcessSample(0.7);
  s.Reset();
  EXPECT_EQ(s.State().d0, 0);
  EXPECT_EQ(s.State().d1, 0);
  EXPECT_EQ(s.coefficients, kSets[1]);
  const Coefficients& c = kSets[1];
  EXPECT_EQ(s.ProcessSample(1), c.B0);
  EXPECT_EQ(s.ProcessSample(0), c.B1 - c.A1 * c.B0);
}

TEST(Section, IdentityPassesAndZeroSectionIsSilent) {
  Section identity{Coefficients::Identity()};
  Section zero;
  for (double x : {1.0, -3.5, 1e-20, 12345.0}) {
    EXPECT_EQ(identity.ProcessSample(x), x);
    EXPECT_EQ(identity.d0, 0);
    EXPECT_EQ(identity.d1, 0);
    EXPECT_EQ(zero.ProcessSample(x), 0);
  }
}

TEST(Section, NewCoefficientsKeepTheState) {
  Section s{kSets[0]};
  for (int n = 0; n < 5; ++n) s.ProcessSample(1);
  const auto before = s.State();
  s.coefficients = kSets[2];
  EXPECT_EQ(s.State().d0, before.d0);
  EXPECT_EQ(s.State().d1, before.d1);
  s.SetState(0.25, -0.5);
  EXPECT_EQ(s.State().d0, 0.25);
  EXPECT_EQ(s.State().d1, -0.5);
}

TEST(Coefficients, MagnitudeSquaredAgreesWithAMeasuredSine) {
  const double rate = 44100;
  for (const Coefficients& c : kSets) {
    for (double f : {100.0, 1000.0, 5000.0, 15000.0}) {
      Section s{c};
      const double measured = measure::sineGainDB([&](double x) { return s.ProcessSample(x); }, f, rate, 0.2, 0.2);
      EXPECT_NEAR(measured, 10 * std::log10(c.MagnitudeSquared(f, rate)), 0.01) << f << " Hz";
    }
  }
}

TEST(Coefficients, MagnitudeSquaredOfKnownSets) {
  for (double f : {0.0, 50.0, 11025.0, 22050.0}) {
    EXPECT_DOUBLE_EQ(Coefficients::Identity().MagnitudeSquared(f, 44100), 1);
  }
  EXPECT_EQ((Coefficients{1, -2, 1, 0, 0}).MagnitudeSquared(0, 44100), 0);
  EXPECT_DOUBLE_EQ((Coefficients{1, -2, 1, 0, 0}).MagnitudeSquared(22050, 44100), 16);
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/filter/design/design.hpp"
#include "dsp/filter/design/pass/butterworth.hpp"
#include "dsp/filter/design/pass/chebyshev.hpp"
#include "tests/dsp/measure.hpp"

namespace {

using dsp::biquad::Coefficients;
using dsp::biquad::Section;
using dsp::design::Peak;
using dsp::design::pass::ButterworthCut;
using dsp::design::pass::ButterworthHP;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Peak, InvalidInputsGiveTheIdentity) {
  struct Case {
    double freq, rate;
  } cases[] = {{22050, 44100}, {30000, 44100}, {0, 44100},   {-50, 44100}, {kNaN, 44100},
               {kInf, 44100},  {50, 0},        {50, -44100}, {50, kNaN},   {50, kInf}};
  for (const Case& c : cases) {
    const auto d = Peak(c.freq, -12, 2, c.rate);
    EXPECT_FALSE(d.ok) << c.freq << " Hz at " << c.rate;
    EXPECT_EQ(d.coefficients, Coefficients::Identity());
  }
}

TEST(Peak, BadQualityFallsBackToButterworthQ) {
  const auto want = Peak(1000, -12, 1 / std::numbers::sqrt2, 44100);
  for (double q : {0.0, -1.0, kNaN, kInf}) {
    const auto d = Peak(1000, -12, q, 44100);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.coefficients, want.coefficients) << q;
  }
}

TEST(Peak, ZeroGainIsFlat) {
  const auto d = Peak(1000, 0, 3, 44100);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.coefficients.B0, 1);
  EXPECT_EQ(d.coefficients.B1, d.coefficients.A1);
  EXPECT_EQ(d.coefficients.B2, d.coefficients.A2);
  Section s{d.coefficients};
  for (double f : {50.0, 1000.0, 10000.0}) {
    EXPECT_NEAR(measure::sineGainDB([&](double x) { return s.ProcessSample(x); }, f, 44100), 0, 1e-6);
  }
}

TEST(Peak, CutsItsDepthAtTheCentreAndNothingFarAway) {
  const auto d = Peak(50, -48, 10, 44100);
  ASSERT_TRUE(d.ok);
  Section s{d.coefficients};
  auto filter = [&](double x) { return s.ProcessSample(x); };
  EXPECT_NEAR(measure::sineGainDB(filter, 50, 44100, 3, 2), -48, 0.05);
  s.Reset();
  EXPECT_NEAR(measure::sineGainDB(filter, 5000, 44100), 0, 0.01);
  // DC and Nyquist: a constant and an alternating signal pass at unity.
  s.Reset();
  double y = 0;
  for (int n = 0; n < 200000; ++n) y = s.ProcessSample(1);
  EXPECT_NEAR(y, 1, 1e-9);
  s.Reset();
  for (int n = 0; n < 200000; ++n) y = s.ProcessSample(n % 2 == 0 ? 1 : -1);
  EXPECT_NEAR(std::fabs(y), 1, 1e-9);
}

// |H|^2 of the bilinear Butterworth high-pass with pre-warping.
double butterworthHighpassDB(int order, double f, double fc, double rate) {
  const double ratio = std::tan(std::numbers::pi * fc / rate) / std::tan(std::numbers::pi * f / rate);
  return -10 * std::log10(1 + std::pow(ratio, 2 * order));
}

TEST(ButterworthCut, HighpassMeetsTheButterworthMagnitude) {
  const double rate = 44100;
  struct Case {
    int order;
    double cutoff;
  } cases[] = {{1, 75}, {2, 75}, {3, 200}, {4, 1000}, {7, 1000}, {8, 150}, {16, 1000}, {15, 2000}};
  for (const Case& c : cases) {
    ButterworthCut cut;
    cut.Configure(c.order, true, c.cutoff, rate);
    const auto h = measure::impulseResponse([&](double x) { return cut.ProcessSample(x); }, 1 << 16);
    SCOPED_TRACE(testing::Message() << "order " << c.order << " cutoff " << c.cutoff);
    EXPECT_NEAR(measure::levelDB(h, c.cutoff, rate), -3.0103, 0.01);
    for (double m : {0.25, 0.5, 0.8, 1.25, 2.0, 8.0}) {
      const double f = c.cutoff * m;
      const double want = butterworthHighpassDB(c.order, f, c.cutoff, rate);
      if (want < -200) continue;
      EXPECT_NEAR(measure::levelDB(h, f, rate), want, 0.01 + std::fabs(want) * 1e-3) << f << " Hz";
    }
  }
}

TEST(ButterworthCut, LowpassHasItsCornerAtTheCutoff) {
  for (int order : {1, 2, 5, 8}) {
    ButterworthCut cut;
    cut.Configure(order, false, 1000, 44100);
    const auto h = measure::impulseResponse([&](double x) { return cut.ProcessSample(x); }, 1 << 14);
    EXPECT_NEAR(measure::levelDB(h, 1000, 44100), -3.0103, 0.01) << order;
    for (double f : {100.0, 500.0, 2000.0, 4000.0}) {
      const double ratio = std::tan(std::numbers::pi * f / 44100) / std::tan(std::numbers::pi * 1000 / 44100);
      EXPECT_NEAR(measure::levelDB(h, f, 44100), -10 * std::log10(1 + std::pow(ratio, 2 * order)), 0.01)
          << order << " at " << f;
    }
  }
}

TEST(ButterworthCut, CutoffAtOrAboveNyquist) {
  ButterworthCut hp;
  hp.Configure(4, true, 30000, 44100);
  ButterworthCut lp;
  lp.Configure(4, false, 22050, 44100);
  for (double x : {1.0, -0.5, 0.25, 3.0}) {
    EXPECT_EQ(hp.ProcessSample(x), 0);
    EXPECT_EQ(lp.ProcessSample(x), x);
  }
}

void fillState(ButterworthCut& cut, double marker) {
  for (auto& s : cut.Sections()) s.SetState(marker, -marker);
}

TEST(ButterworthCut, NewCutoffKeepsStateNewOrderClearsIt) {
  ButterworthCut cut;
  cut.Configure(4, true, 75, 44100);
  fillState(cut, 0.125);
  cut.Configure(4, true, 90, 44100);
  for (const auto& s : cut.Sections()) EXPECT_EQ(s.d0, 0.125);
  cut.Configure(5, true, 90, 44100);
  for (const auto& s : cut.Sections()) {
    EXPECT_EQ(s.d0, 0);
    EXPECT_EQ(s.d1, 0);
  }
}

TEST(ButterworthCut, RunsOnlyTheSectionsOfItsOrder) {
  ButterworthCut cut;
  cut.Configure(16, true, 75, 44100);
  fillState(cut, 0.5);
  for (int n = 0; n < 8; ++n) cut.ProcessSample(0);
  for (int i = 0; i < ButterworthCut::kSections; ++i) {
    if (i < 8) {
      EXPECT_NE(cut.Sections()[i].d0, 0.5) << i;
    } else {
      EXPECT_EQ(cut.Sections()[i].d0, 0.5) << i;
    }
  }
  cut.Configure(3, true, 75, 44100);
  EXPECT_EQ(cut.Sections()[1].coefficients.B2, 0);  // the first-order stage
  EXPECT_EQ(cut.Sections()[1].coefficients.A2, 0);
  EXPECT_NE(cut.Sections()[0].coefficients.B2, 0);
}

TEST(ButterworthCut, OutputGuard) {
  ButterworthCut pass;
  pass.Configure(0, true, 75, 44100);
  EXPECT_EQ(pass.ProcessSample(1e-31), 0);
  EXPECT_EQ(pass.ProcessSample(-1e-31), 0);
  EXPECT_EQ(pass.ProcessSample(2e-30), 2e-30);
  EXPECT_EQ(pass.ProcessSample(10000), 10000);

  ButterworthCut cut;
  cut.Configure(2, true, 75, 44100);
  fillState(cut, 3);
  EXPECT_EQ(cut.ProcessSample(1e6), 0);
  for (const auto& s : cut.Sections()) {
    EXPECT_EQ(s.d0, 0);
    EXPECT_EQ(s.d1, 0);
  }
  EXPECT_EQ(cut.ProcessSample(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(ButterworthHP, ListsTheSectionsTheCascadeRuns) {
  EXPECT_TRUE(ButterworthHP(0, 75, 44100).empty());
  const auto five = ButterworthHP(5, 75, 44100);
  ASSERT_EQ(five.size(), 3u);
  EXPECT_EQ(five[2].B2, 0);
  EXPECT_EQ(five[2].A2, 0);
  // Stage index 1 (Q 0.618, the wider pole pair) comes before index 0 (Q 1.618).
  EXPECT_LT(five[0].A2, five[1].A2);
  for (int order = 1; order <= 16; ++order) {
    ButterworthCut cut;
    cut.Configure(order, true, 120, 48000);
    const auto h = measure::impulseResponse([&](double x) { return cut.ProcessSample(x); }, 1 << 16);
    const auto list = ButterworthHP(order, 120, 48000);
    for (double f : {40.0, 100.0, 120.0, 300.0, 5000.0}) {
      double power = 1;
      for (const auto& c : list) power *= c.MagnitudeSquared(f, 48000);
      EXPECT_NEAR(10 * std::log10(power), measure::levelDB(h, f, 48000), 0.01)
          << "order " << order << " at " << f << " Hz";
    }
  }
}

// Level in dB of a design at f, from its coefficients alone (what the graph draws).
double designDB(const dsp::design::pass::CascadeDesign& d, double f, double rate) {
  double power = d.gain * d.gain;
  for (int i = 0; i < d.Pairs(); ++i) power *= d.pairs[static_cast<size_t>(i)].MagnitudeSquared(f, rate);
  if (d.HasFirstOrder()) power *= d.firstOrder.MagnitudeSquared(f, rate);
  return 10 * std::log10(power);
}

TEST(ButterworthDesign, CornerAtTheCutoffForBothDirectionsAndNyquistFallbacks) {
  struct Case {
    int order;
    bool highpass;
  } cases[] = {{1, true}, {2, true}, {5, true}, {16, true}, {3, false}, {8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " highpass " << c.highpass);
    const auto d = dsp::design::pass::Butterworth(c.order, c.highpass, 300, 48000);
    EXPECT_EQ(d.order, c.order);
    EXPECT_FALSE(d.firstOrderOpens);
    EXPECT_NEAR(designDB(d, 300, 48000), -3.0103, 1e-3);
    const double far = c.highpass ? 10000 : 30;
    EXPECT_NEAR(designDB(d, far, 48000), 0, 0.01);
  }
  const auto muted = dsp::design::pass::Butterworth(4, true, 24000, 48000);
  EXPECT_EQ(muted.order, 0);
  EXPECT_EQ(muted.gain, 0);
  const auto open = dsp::design::pass::Butterworth(4, false, 24000, 48000);
  EXPECT_EQ(open.order, 0);
  EXPECT_EQ(open.gain, 1);
  EXPECT_EQ(dsp::design::pass::Butterworth(99, true, 100, 48000).order, 64);
}

TEST(ChebyshevDesign, RippleStopbandAndWhereTheFirstOrderStageRuns) {
  using dsp::design::pass::ChebyshevKind;
  const double rate = 44100, cutoff = 500;
  for (int order : {1, 2, 5, 8, 16}) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    // Type I: 0 dB at the cutoff (where the ripple band ends), never above the ripple.
    const auto one = dsp::design::pass::ChebyshevHighpass(ChebyshevKind::I, order, cutoff, rate, 0.5);
    EXPECT_EQ(one.order, order);
    EXPECT_FALSE(one.firstOrderOpens);
    EXPECT_NEAR(designDB(one, cutoff, rate), 0, 1e-6);
    for (double f : {600.0, 1000.0, 4000.0, 15000.0}) EXPECT_LE(designDB(one, f, rate), 0.5 + 1e-9) << f;
    // Type II: half power near the cutoff, nothing louder than the stopband figure below its edge.
    const auto two = dsp::design::pass::ChebyshevHighpass(ChebyshevKind::II, order, cutoff, rate, 60);
    EXPECT_TRUE(two.firstOrderOpens);
    EXPECT_NEAR(designDB(two, cutoff, rate), -3, 0.1);
    EXPECT_NEAR(designDB(two, 20 * cutoff, rate), 0, 0.05);
    const double edge = cutoff / std::cosh(std::acosh(std::sqrt(1e6 - 1)) / order);
    for (double m = 0.05; m < 0.999; m += 0.05) {
      EXPECT_LE(designDB(two, m * edge, rate), -60 + 1e-6) << m * edge;
    }
  }
  EXPECT_EQ(dsp::design::pass::ChebyshevHighpass(ChebyshevKind::II, 80, 100, rate, 48).order, 64);
}

}  // namespace

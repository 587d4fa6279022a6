#include "plugins/filter/quelbrand/chebyshev.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/dsp/measure.hpp"

namespace {

using quelbrand::chebyshevCut;

constexpr double kRate = 44100;

std::vector<double> impulse(chebyshevCut& c, int length = 1 << 16) {
  return measure::impulseResponse([&](double x) { return static_cast<double>(c.process(static_cast<float>(x))); },
                                  length);
}

// Chebyshev polynomial of the first kind, any x >= 0.
double chebyshevT(int n, double x) { return x <= 1 ? std::cos(n * std::acos(x)) : std::cosh(n * std::acosh(x)); }

TEST(ChebyshevI, RipplesByItsDesignFigureAndFallsLikeTheChebyshevPolynomial) {
  const double r = std::pow(10.0, 0.01);
  const double epsilon2 = r * r - 1;
  const double rippleDB = 10 * std::log10(1 + epsilon2);  // 0.2 dB
  for (int order : {1, 2, 3, 4, 7, 8, 15, 16}) {
    for (double cutoff : {1000.0, 3000.0}) {
      SCOPED_TRACE(testing::Message() << "order " << order << " cutoff " << cutoff);
      chebyshevCut c;
      c.configure(1, order, cutoff, kRate, 48);
      const auto h = impulse(c);
      const size_t size = 1 << 17;
      const auto spectrum = measure::spectrumDB(h, size);
      double top = -1e9, bottom = 1e9;
      for (size_t k = 0; k < spectrum.size(); ++k) {
        const double f = static_cast<double>(k) * kRate / size;
        if (f < cutoff || f > 0.4 * kRate) continue;
        top = std::max(top, spectrum[k]);
        bottom = std::min(bottom, spectrum[k]);
      }
      EXPECT_NEAR(top - bottom, rippleDB, 0.005);
      EXPECT_NEAR(top, rippleDB, 0.005);
      EXPECT_NEAR(bottom, 0, 0.005);
      // Below the cutoff: |H|^2 = r^2 / (1 + eps^2 T_N^2(K / tan(pi f / fs))).
      const double K = std::tan(std::numbers::pi * cutoff / kRate);
      for (double m : {0.9, 0.7, 0.5, 0.3}) {
        const double f = cutoff * m;
        const double T = chebyshevT(order, K / std::tan(std::numbers::pi * f / kRate));
        const double want = rippleDB - 10 * std::log10(1 + epsilon2 * T * T);
        if (want < -120) continue;
        EXPECT_NEAR(measure::levelDB(h, f, kRate), want, 0.02 + std::fabs(want) * 1e-3) << f;
      }
    }
  }
}

TEST(ChebyshevII, ReachesItsStopbandAttenuationAndHalfPowerAtTheCutoff) {
  struct Case {
    int order;
    double attenuation;
  } cases[] = {{2, 48}, {3, 48}, {4, 30}, {7, 60}, {8, 48}, {15, 40}, {16, 96}};
  const double cutoff = 1000;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "order " << k.order << " stopband " << k.attenuation);
    chebyshevCut c;
    c.configure(2, k.order, cutoff, kRate, k.attenuation);
    const auto h = impulse(c);
    // The cutoff is the half-power point (approximately: it is divided before pre-warping).
    EXPECT_NEAR(measure::levelDB(h, cutoff, kRate), -3, 0.1);
    // The stopband edge, where the equiripple stopband begins.
    const double P = std::pow(10.0, k.attenuation / 10);
    const double edge = cutoff / std::cosh(std::acosh(std::sqrt(P - 1)) / k.order);
    const size_t size = 1 << 17;
    const auto spectrum = measure::spectrumDB(h, size);
    double loudest = -1e9;
    for (size_t k = 1; k < spectrum.size(); ++k) {
      const double f = static_cast<double>(k) * kRate / size;
      if (f < edge * 0.999) loudest = std::max(loudest, spectrum[k]);
    }
    EXPECT_LE(loudest, -k.attenuation + 0.05);
    EXPECT_GE(loudest, -k.attenuation - 0.5);  // the ripple peaks touch the figure
    for (double m : {4.0, 10.0}) EXPECT_NEAR(measure::levelDB(h, cutoff * m, kRate), 0, 0.05);
  }
}

TEST(ChebyshevII, NoAttenuationIsFlooredToAHairOfAFilter) {
  for (int order : {1, 2, 5}) {
    chebyshevCut c;
    c.configure(2, order, 100, kRate, 0);
    EXPECT_TRUE(std::isfinite(c.gain)) << order;
    const auto h = impulse(c);
    for (double f : {10.0, 100.0, 1000.0}) {
      const double level = measure::levelDB(h, f, kRate);
      EXPECT_LE(level, 0.01) << order << " at " << f;
      EXPECT_GT(level, -0.5) << order << " at " << f;
    }
  }
}

TEST(Chebyshev, OddOrdersAndTheirFirstOrderStage) {
  for (int kind : {1, 2}) {
    chebyshevCut c;
    c.configure(kind, 3, 75, kRate, 48);
    const auto h = impulse(c, 1 << 17);
    EXPECT_NEAR(measure::levelDB(h, 75, kRate), kind == 1 ? 0.0 : -3.0, 0.05) << kind;
    // The first-order stage puts a zero at DC: a constant input dies away.
    c.real.Reset();
    for (auto& p : c.poles) p.Reset();
    float y = 1;
    for (int n = 0; n < 200000; ++n) y = c.process(1);
    EXPECT_NEAR(y, 0, 1e-6) << kind;
  }
}

// For odd orders the first-order stage opens the Chebyshev II cascade and closes the
// Chebyshev I one, behind the gain and around the second-order stages taken from the
// highest index down. Only the roundings show the order: the outputs must match a cascade
// run in that order bit for bit, and the 64-bit stage states must tell the other order apart.
TEST(Chebyshev, StagesRunInTheirCascadeOrder) {
  auto states = [](const chebyshevCut& f) {
    std::vector<double> w{f.real.d0, f.real.d1};
    for (const auto& p : f.poles) w.insert(w.end(), {p.d0, p.d1});
    return w;
  };
  for (int kind : {1, 2}) {
    for (int order : {3, 5}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " order " << order);
      chebyshevCut c;
      c.configure(kind, order, 75, kRate, 48);
      chebyshevCut ours = c, swapped = c;
      auto cascade = [order](chebyshevCut& f, bool realFirst, float x) {
        double v = static_cast<double>(x) * f.gain;
        if (realFirst) v = f.real.ProcessSample(v);
        for (int i = order / 2 - 1; i >= 0; --i) v = f.poles[i].ProcessSample(v);
        if (!realFirst) v = f.real.ProcessSample(v);
        return static_cast<float>(v);
      };
      for (int n = 0; n < 4000; ++n) {
        const float x = static_cast<float>(std::sin(0.01 * n) + 0.3 * std::sin(0.37 * n));
        ASSERT_EQ(c.process(x), cascade(ours, kind == 2, x)) << "sample " << n;
        cascade(swapped, kind != 2, x);
      }
      EXPECT_EQ(states(c), states(ours));
      EXPECT_NE(states(c), states(swapped));
    }
  }
}

TEST(Chebyshev, NewCutoffKeepsTheStageStates) {
  chebyshevCut c;
  c.configure(2, 5, 75, kRate, 48);
  for (int n = 0; n < 1000; ++n) c.process(n % 3 == 0 ? 0.5f : -0.25f);
  const auto before = c;
  c.configure(2, 5, 110, kRate, 48);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(c.poles[i].d0, before.poles[i].d0);
    EXPECT_EQ(c.poles[i].d1, before.poles[i].d1);
    EXPECT_NE(c.poles[i].coefficients, before.poles[i].coefficients);
  }
  EXPECT_EQ(c.real.d0, before.real.d0);
}

TEST(Chebyshev, ZeroInitialisedIsSilent) {
  chebyshevCut c;
  for (float x : {1.0f, -0.5f, 100.0f}) EXPECT_EQ(c.process(x), 0);
}

}  // namespace

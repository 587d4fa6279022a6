// Butterworth low- and high-pass sections designed at the running sample rate (bilinear
// transform with pre-warping), run in double as transposed direct form II.
#pragma once

#include <array>
#include <cmath>
#include <numbers>

namespace studio::engine {

struct Section {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double s1 = 0, s2 = 0;

  double Run(double x) noexcept {
    const double y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
  void Clear() noexcept { s1 = s2 = 0; }
  bool Finite() const noexcept { return std::isfinite(s1) && std::isfinite(s2); }
};

// One second-order section of quality q at corner `hz`.
inline Section DesignSection(double hz, double rate, double q, bool highPass) noexcept {
  const double k = std::tan(std::numbers::pi * hz / rate);
  const double norm = 1 / (1 + k / q + k * k);
  Section s;
  if (highPass) {
    s.b0 = norm;
    s.b1 = -2 * norm;
  } else {
    s.b0 = k * k * norm;
    s.b1 = 2 * k * k * norm;
  }
  s.b2 = s.b0;
  s.a1 = 2 * (k * k - 1) * norm;
  s.a2 = (1 - k / q + k * k) * norm;
  return s;
}

// Butterworth of even order 2 * sections: each pole pair's quality from its angle.
template <size_t N>
void DesignButterworth(std::array<Section, N>& out, int sections, double hz, double rate, bool highPass) noexcept {
  const int order = 2 * sections;
  for (int i = 0; i < sections; ++i) {
    const double theta = std::numbers::pi * (2 * i + 1) / (2.0 * order);
    const double q = 1 / (2 * std::cos(theta));
    Section s = DesignSection(hz, rate, q, highPass);
    s.s1 = out[i].s1;
    s.s2 = out[i].s2;
    out[i] = s;
  }
}

}  // namespace studio::engine

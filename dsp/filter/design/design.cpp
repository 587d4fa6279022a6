#include "dsp/filter/design/design.hpp"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace dsp::design {

bool ValidSampleRate(double sampleRate) noexcept { return sampleRate > 0 && std::isfinite(sampleRate); }

bool ValidFrequency(double freq, double sampleRate) noexcept {
  return std::isfinite(freq) && freq > 0 && freq < sampleRate / 2;
}

double ValidQ(double q) noexcept {
  if (!(q > 0) || !std::isfinite(q)) return 1 / std::numbers::sqrt2;
  return q;
}

Designed Peak(double freq, double gainDB, double q, double sampleRate) noexcept {
  if (!ValidSampleRate(sampleRate) || !ValidFrequency(freq, sampleRate)) {
    return {biquad::Coefficients::Identity(), false};
  }
  const double w0 = 2 * std::numbers::pi * freq / sampleRate;
  const double A = std::pow(10.0, gainDB / 40);
  const double alpha = std::sin(w0) / (2 * ValidQ(q));
  const double cosW = std::cos(w0);
  const double b0 = 1 + alpha * A;
  const double b1 = -2 * cosW;
  const double b2 = 1 - alpha * A;
  const double a0 = 1 + alpha / A;
  const double a1 = -2 * cosW;
  const double a2 = 1 - alpha / A;
  if (a0 == 0 || !std::isfinite(a0)) return {biquad::Coefficients::Identity(), false};
  const biquad::Coefficients c{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
  for (double v : {c.B0, c.B1, c.B2, c.A1, c.A2}) {
    if (!std::isfinite(v)) return {biquad::Coefficients::Identity(), false};
  }
  return {c, true};
}

}  // namespace dsp::design

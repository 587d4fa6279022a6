#include "dsp/filter/biquad/biquad.hpp"

#include <cmath>
#include <numbers>

namespace dsp::biquad {

double Coefficients::MagnitudeSquared(double freqHz, double sampleRate) const noexcept {
  const double w = 2 * std::numbers::pi * freqHz / sampleRate;
  const double c = 2 * std::cos(w);
  const double numerator = (B2 * B0 * c + (B2 + B0) * B1) * c + (B1 * B1 + (B0 - B2) * (B0 - B2));
  const double denominator = (A2 * c + (1 + A2) * A1) * c + (A1 * A1 + (1 - A2) * (1 - A2));
  return numerator / denominator;
}

}  // namespace dsp::biquad

/*
 * Turns the dB figure into the ellipse parameter a and the cutoff into K, then derives the stages
 * from both, folding each stage's scale into the one shared gain so that its B0 stays 1.
 */
#include "dsp/filter/design/pass/chebyshev.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp::design::pass {

CascadeDesign ChebyshevHighpass(ChebyshevKind kind, int order, double cutoff, double sampleRate,
                                double figureDB) noexcept {
  CascadeDesign d;
  const int N = std::clamp(order, 0, 2 * CascadeDesign::kMaxPairs);
  const bool typeI = kind == ChebyshevKind::I;
  d.order = N;
  d.firstOrderOpens = !typeI;
  d.gain = 1;

  // The operations and their order fix the roundings the running filters reproduce.
  double r;
  double a;
  if (typeI) {
    r = std::pow(10.0, figureDB / 20);
    const double epsilon = std::sqrt(r * r - 1);
    a = std::asinh(1 / epsilon) / N;
  } else {
    r = 0;
    const double P = std::pow(10.0, std::max(figureDB, 0.001) / 10);
    a = std::asinh(std::sqrt(P - 1)) / N;
    // The floor of 2 keeps acosh's argument at 1 or more: at 3 dB or less the divisor is cosh(0) =
    // 1 and the cutoff stays put.
    cutoff = cutoff / std::cosh(std::acosh(std::sqrt(std::max(P, 2.0) - 1)) / N);
  }
  const double sh = std::sinh(a);
  const double ch = std::cosh(a);
  const double K = std::tan(std::numbers::pi * cutoff / sampleRate);
  const double K2 = K * K;

  if (N % 2 != 0) {
    const double t = typeI ? K / sh : K * sh;
    if (typeI) d.gain = d.gain * r;
    d.gain = d.gain / (1 + t);
    d.firstOrder = {1, -1, 0, (t - 1) / (1 + t), 0};
  }
  for (int i = 0; i < N / 2; ++i) {
    // The odd-order term steps past the real pole: N = 4 gives pi/8 and 3pi/8, N = 5 gives pi/5
    // and 2pi/5.
    const double theta = (N - 2 * (N / 2) + 2 * i + 1) * std::numbers::pi / (2 * N);
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    double t = ch * ch - c * c;  // |pole|^2 of the prototype pair
    if (typeI) t = 1 / t;
    double b = 2 * K * c * sh;
    if (typeI) b = b * t;
    const double T = t * K2;
    const double scale = 1 / (1 + b + T);
    const double n = typeI ? 1 : 1 + K2 * (s * s);  // the type II zero pair
    d.gain = n * scale * d.gain;
    d.pairs[static_cast<size_t>(i)] = {1, 2 * (n - 2) / n, 1, -2 * (1 - T) * scale, (T + 1 - b) * scale};
  }
  return d;
}

}  // namespace dsp::design::pass

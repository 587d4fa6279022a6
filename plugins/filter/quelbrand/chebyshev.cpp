#include "plugins/filter/quelbrand/chebyshev.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quelbrand {

void chebyshevCut::configure(int kindIn, int orderIn, double cutoff, double rate,
                             double attenuation) noexcept {
  const int N = std::clamp(orderIn, 0, kMaxOrder);
  order = N;
  kind = kindIn;
  gain = 1;

  double r;
  double a;
  if (kind == 1) {
    r = std::pow(10.0, 0.01);
    const double epsilon = std::sqrt(r * r - 1);
    a = std::asinh(1 / epsilon) / N;
  } else {
    r = 0;
    const double P = std::pow(10.0, std::max(attenuation, 0.001) / 10);
    a = std::asinh(std::sqrt(P - 1)) / N;
    cutoff = cutoff / std::cosh(std::acosh(std::sqrt(std::max(P, 2.0) - 1)) / N);
  }
  const double sh = std::sinh(a);
  const double ch = std::cosh(a);
  const double K = std::tan(std::numbers::pi * cutoff / rate);
  const double K2 = K * K;

  if (N % 2 != 0) {
    const double t = kind == 1 ? K / sh : K * sh;
    if (kind == 1) gain = gain * r;
    gain = gain / (1 + t);
    real.coefficients = {1, -1, 0, (t - 1) / (1 + t), 0};
  }
  for (int i = 0; i < N / 2; ++i) {
    const double theta = (N - 2 * (N / 2) + 2 * i + 1) * std::numbers::pi / (2 * N);
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    double t = ch * ch - c * c;
    if (kind == 1) t = 1 / t;
    double b = 2 * K * c * sh;
    if (kind == 1) b = b * t;
    const double T = t * K2;
    const double scale = 1 / (1 + b + T);
    const double n = kind == 1 ? 1 : 1 + K2 * (s * s);
    gain = n * scale * gain;
    poles[i].coefficients = {1, 2 * (n - 2) / n, 1, -2 * (1 - T) * scale, (T + 1 - b) * scale};
  }
}

}  // namespace quelbrand

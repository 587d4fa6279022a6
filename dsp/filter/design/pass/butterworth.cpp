#include "dsp/filter/design/pass/butterworth.hpp"

#include <algorithm>
#include <numbers>

#include "dsp/filter/design/design.hpp"

namespace dsp::design::pass {

CascadeDesign Butterworth(int order, bool highpass, double cutoff, double sampleRate) noexcept {
  CascadeDesign d;
  d.order = std::clamp(order, 0, 2 * CascadeDesign::kMaxPairs);
  if (d.order == 0) return d;
  if (cutoff >= sampleRate / 2) {
    d.order = 0;
    if (highpass) d.gain = 0;
    return d;
  }
  const double K = std::tan(std::numbers::pi * cutoff / sampleRate);
  const double K2 = K * K;
  const double sign = highpass ? -1 : 1;
  for (int i = 0; i < d.order / 2; ++i) {
    const double s = std::sin((2 * i + 1) * std::numbers::pi / (2 * d.order));
    const double w = 2 * K * s;
    const double c = 1 / (1 + w + K2);
    const double g = highpass ? c : K2 * c;
    d.pairs[static_cast<size_t>(i)] = {g, 2 * sign * g, g, 2 * (K2 - 1) * c, (1 + K2 - w) * c};
  }
  if (d.order % 2 != 0) {
    const double c = 1 / (1 + K);
    const double g = highpass ? c : K * c;
    d.firstOrder = {g, sign * g, 0, (K - 1) * c, 0};
  }
  return d;
}

void ButterworthCut::Configure(int order, bool highpass, double cutoff, double sampleRate) noexcept {
  order = std::clamp(order, 0, kMaxOrder);
  if (order != order_) Reset();
  const CascadeDesign d = Butterworth(order, highpass, cutoff, sampleRate);
  gain_ = d.gain;
  order_ = d.order;
  // Coefficients only: the sections keep their state words.
  for (int i = 0; i < d.Pairs(); ++i) pairs_[i].coefficients = d.pairs[static_cast<size_t>(i)];
  if (d.HasFirstOrder()) pairs_[d.Pairs()].coefficients = d.firstOrder;
}

void ButterworthCut::Reset() noexcept {
  for (auto& s : pairs_) s.Reset();
}

void ButterworthCut::Clear() noexcept {
  pairs_ = {};
  order_ = 0;
  gain_ = 0;
}

double butterworthQ(int order, int i) noexcept {
  const double s = std::sin((2 * i + 1) * std::numbers::pi / (2 * order));
  if (s == 0) return 1 / std::numbers::sqrt2;
  return 1 / (2 * s);
}

biquad::Coefficients HighpassRBJ(double freq, double q, double sampleRate) noexcept {
  if (!design::ValidSampleRate(sampleRate) || !design::ValidFrequency(freq, sampleRate)) {
    return biquad::Coefficients::Identity();
  }
  q = design::ValidQ(q);
  const double w = 2 * std::numbers::pi * freq / sampleRate;
  const double cosW = std::cos(w);
  const double alpha = std::sin(w) / (2 * q);
  const double a0 = 1 + alpha;
  if (a0 == 0) return biquad::Coefficients::Identity();
  const double b0 = (1 + cosW) / 2 / a0;
  return {b0, -(1 + cosW) / a0, b0, -2 * cosW / a0, (1 - alpha) / a0};
}

biquad::Coefficients butterworthFirstOrderHP(double freq, double sampleRate) noexcept {
  if (!design::ValidSampleRate(sampleRate) || !design::ValidFrequency(freq, sampleRate)) {
    return biquad::Coefficients::Identity();
  }
  const double K = std::tan(std::numbers::pi * freq / sampleRate);
  const double g = 1 / (1 + K);
  return {g, -g, 0, (K - 1) * g, 0};
}

std::vector<biquad::Coefficients> ButterworthHP(int order, double freq, double sampleRate) {
  std::vector<biquad::Coefficients> out;
  if (order <= 0) return out;
  out.reserve(order / 2 + 1);
  for (int i = order / 2 - 1; i >= 0; --i) {
    out.push_back(HighpassRBJ(freq, butterworthQ(order, i), sampleRate));
  }
  if (order % 2 != 0) out.push_back(butterworthFirstOrderHP(freq, sampleRate));
  return out;
}

}  // namespace dsp::design::pass

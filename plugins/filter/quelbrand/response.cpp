#include "plugins/filter/quelbrand/response.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/filter/design/pass/butterworth.hpp"
#include "plugins/filter/quelbrand/chebyshev.hpp"
#include "plugins/filter/quelbrand/hum_engine.hpp"

namespace quelbrand {

responseCurve responseAt(const settings& s, const filterResponse& tuning) {
  responseCurve curve;
  if (s.highpassActive) {
    if (s.highpassType == 0) {
      for (const auto& c : dsp::design::pass::ButterworthHP(s.highpassOrder, s.highpassFrequency, tuning.rate)) {
        curve.sections_.push_back({c, tuning.rate});
      }
    } else {
      const dsp::design::pass::CascadeDesign d =
          chebyshevDesign(s.highpassType, s.highpassOrder, s.highpassFrequency, tuning.rate, tuning.stopband);
      curve.gainSquared_ = d.gain * d.gain;
      for (int i = 0; i < d.Pairs(); ++i) {
        curve.sections_.push_back({d.pairs[static_cast<size_t>(i)], tuning.rate});
      }
      if (d.HasFirstOrder()) curve.sections_.push_back({d.firstOrder, tuning.rate});
    }
  }
  for (int h = 0; h < kHarmonics; ++h) {
    curve.sections_.push_back({harmonicCoefficients(s, h), kDesignRate});
  }
  return curve;
}

double responseCurve::operator()(double freqHz) const noexcept {
  double power = gainSquared_;
  for (const rated& r : sections_) power *= r.c.MagnitudeSquared(freqHz, r.rate);
  return 10 * std::log10(std::max(power, 1e-30));
}

}  // namespace quelbrand

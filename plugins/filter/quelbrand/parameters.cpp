#include "plugins/filter/quelbrand/parameters.hpp"

#include <cmath>
#include <string>

#include "base/format.hpp"

namespace quelbrand {

using vexkit::param::Builder;
using vexkit::param::ChoiceOption;

namespace {

// Half to even, as the DSP rounds the order.
int64_t roundOrder(double plain) { return static_cast<int64_t>(std::nearbyint(plain)); }

}  // namespace

controlList newControls() {
  controlList c;
  c[kHighpassActive] = Builder::New(kHighpassActive, "Highpass Active").Toggle().Default(1).Build();
  c[kHighpassType] = Builder::Choice(kHighpassType, "Highpass Type",
                                     {ChoiceOption{0, "Butterworth", {}}, ChoiceOption{1, "Chebyshev I", {}},
                                      ChoiceOption{2, "Chebyshev II", {}}})
                         .Build();
  c[kHighpassFrequency] = Builder::New(kHighpassFrequency, "Highpass Frequency")
                              .Range(2, 200)
                              .Default(75)
                              .Unit("Hz")
                              .Logarithmic(kFrequencyCurve)
                              .Build();
  // Continuous on purpose: it becomes a whole number only when the settings are derived.
  // No parser, so typed text is read as a plain number.
  c[kHighpassOrder] = Builder::New(kHighpassOrder, "Highpass Order")
                          .Range(1, 16)
                          .Default(2)
                          .Logarithmic(kOrderCurve)
                          .Formatter([](double plain) { return base::Sprintf("%d", roundOrder(plain)); }, nullptr)
                          .Build();
  c[kFundamental] = Builder::New(kFundamental, "Fundamental Frequency")
                        .Range(40, 120)
                        .Default(50)
                        .Unit("Hz")
                        .Logarithmic(kFundamentalCurve)
                        .Build();
  c[kBandwidth] = Builder::New(kBandwidth, "Bandwidth")
                      .Range(kBandwidthMin, kBandwidthMax)
                      .Default(kBandwidthDefault)
                      .Unit("Oct")
                      .Logarithmic(kBandwidthCurve)
                      .Build();
  c[kAttenuation] = Builder::New(kAttenuation, "Attenuation").Range(0, 96).Default(48).Unit("dB").Build();
  c[kCapture] = Builder::New(kCapture, "Capture Hum Profile").Toggle().Default(0).Build();
  return c;
}

double releaseValue(const vexkit::param::Parameter& p, double k) noexcept {
  auto single = [](double x) { return static_cast<double>(static_cast<float>(x)); };
  double u = single(p.GetNormalized());
  if (k != 0) u = single(std::expm1(std::log1p(k) * u) / k);
  return single(p.Min + (p.Max - p.Min) * u);
}

settings deriveSettings(const controlList& controls) noexcept {
  settings s;
  s.highpassActive = controls[kHighpassActive]->GetPlain() != 0;
  s.capture = controls[kCapture]->GetPlain() != 0;
  s.highpassType = static_cast<int>(std::trunc(controls[kHighpassType]->GetPlain()));
  s.highpassFrequency = releaseValue(*controls[kHighpassFrequency], kFrequencyCurve);
  s.highpassOrder = static_cast<int>(roundOrder(releaseValue(*controls[kHighpassOrder], kOrderCurve)));
  s.fundamental = releaseValue(*controls[kFundamental], kFundamentalCurve);
  s.bandwidth = releaseValue(*controls[kBandwidth], kBandwidthCurve);
  s.attenuation = releaseValue(*controls[kAttenuation], 0);
  return s;
}

}  // namespace quelbrand

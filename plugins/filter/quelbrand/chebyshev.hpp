// Chebyshev I and II high-pass cascades: up to eight second-order stages and one
// first-order stage for odd orders, with one input gain normalising the pass band. The
// design itself is dsp::design::pass::ChebyshevHighpass; this is the running filter's state.
#pragma once

#include <array>

#include "dsp/filter/biquad/biquad.hpp"
#include "dsp/filter/design/pass/chebyshev.hpp"

namespace quelbrand {

// Chebyshev I's pass-band ripple: 10^0.01 in amplitude.
inline constexpr double kChebyshevRippleDB = 0.2;

// The design the filter below runs: kind 1 is Chebyshev I with the ripple above, any other
// kind Chebyshev II with `attenuation` (dB) as its stopband; orders clamped to 0..16.
// Any thread; no allocation.
dsp::design::pass::CascadeDesign chebyshevDesign(int kind, int order, double cutoff, double rate,
                                                 double attenuation) noexcept;

struct chebyshevCut {
  static constexpr int kMaxOrder = 16;

  int order = 0;
  int kind = 0;     // 1 Chebyshev I (0.2 dB pass-band ripple), 2 Chebyshev II
  double gain = 0;  // a zero-initialised filter outputs silence
  std::array<dsp::biquad::Section, 8> poles{};
  dsp::biquad::Section real{};

  // Audio thread (engine owner). Overwrites every stage's coefficients and keeps their
  // state words. `attenuation` (dB) is the stopband depth, used by kind 2 only. Orders
  // outside 0..16 are clamped: the stages hold no more.
  void configure(int kind, int order, double cutoff, double rate, double attenuation) noexcept;

  // Audio thread: one sample, 64-bit inside, single precision out.
  float process(float x) noexcept {
    double v = static_cast<double>(x) * gain;
    const bool odd = order % 2 != 0;
    if (kind != 1 && odd) v = real.ProcessSample(v);
    for (int i = order / 2 - 1; i >= 0; --i) v = poles[i].ProcessSample(v);
    if (kind == 1 && odd) v = real.ProcessSample(v);
    return static_cast<float>(v);
  }

  // Everything to zero: coefficients, order, kind, gain and state.
  void Clear() noexcept { *this = chebyshevCut{}; }
};

}  // namespace quelbrand

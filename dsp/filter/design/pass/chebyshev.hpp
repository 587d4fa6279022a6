// Chebyshev type I and II high-pass designs as plain coefficients (see cascade.hpp).
//
// Derivation: the analog low-pass prototype's poles lie on an ellipse with semi-axes
// sinh(a) and cosh(a), where a = asinh(1/eps)/N for type I (eps from the pass-band ripple)
// and a = asinh(sqrt(P - 1))/N for type II (P the stopband power ratio; the inverse
// Chebyshev response, whose zeros sit on the j-axis at sin(theta) in the high-pass frame).
// Each pole pair is taken to a high-pass by s -> 1/s and to the z-plane by the bilinear
// transform pre-warped at K = tan(pi*fc/fs); a conjugate pair becomes one second-order
// stage, an odd order's real pole a first-order stage. Type II divides the cutoff by
// cosh(acosh(sqrt(P - 1))/N), moving the half-power point near the requested cutoff.
// The gain normalises the pass band (type I: the ripple's top at r = 10^(ripple/20)).
#pragma once

#include "dsp/filter/design/pass/cascade.hpp"

namespace dsp::design::pass {

enum class ChebyshevKind { I, II };

// Any thread; no allocation. `figureDB` is the pass-band ripple (type I) or the stopband
// attenuation (type II, floored at 0.001 dB). Orders are clamped to 0..64. Type II's
// first-order stage opens the cascade, type I's closes it. No validation of the cutoff:
// the caller keeps it inside (0, fs/2).
CascadeDesign ChebyshevHighpass(ChebyshevKind kind, int order, double cutoff, double sampleRate,
                                double figureDB) noexcept;

}  // namespace dsp::design::pass

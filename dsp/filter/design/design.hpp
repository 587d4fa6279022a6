// Coefficient design shared by the filters: input validation and the peaking (bell)
// section the hum notches are made of. Designs never fail loudly: an impossible design
// gives the identity section and ok = false.
#pragma once

#include "dsp/filter/biquad/biquad.hpp"

namespace dsp::design {

// Greater than 0 and finite.
bool ValidSampleRate(double sampleRate) noexcept;
// Finite, above 0 and strictly below Nyquist for the rate.
bool ValidFrequency(double freq, double sampleRate) noexcept;
// q, or 1/sqrt(2) when q is not a usable positive finite number.
double ValidQ(double q) noexcept;

struct Designed {
  biquad::Coefficients coefficients;
  bool ok = false;
};

// The RBJ peaking equalizer: gainDB at freq with quality q.
Designed Peak(double freq, double gainDB, double q, double sampleRate) noexcept;

}  // namespace dsp::design

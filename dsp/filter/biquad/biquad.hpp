// Second-order sections in transposed direct form II.
//
// H(z) = (B0 + B1 z^-1 + B2 z^-2) / (1 + A1 z^-1 + A2 z^-2). Every filter of the effect is
// a cascade of these; the block kernels elsewhere inline exactly the recursion of
// Section::ProcessSample so their results stay bit-identical to it.
#pragma once

namespace dsp::biquad {

struct Coefficients {
  double B0 = 0;
  double B1 = 0;
  double B2 = 0;
  double A1 = 0;
  double A2 = 0;

  // The pass-through set; designs fall back to it when they cannot design a filter.
  static constexpr Coefficients Identity() noexcept { return {1, 0, 0, 0, 0}; }

  // |H(e^jw)|^2 at w = 2*pi*freqHz/sampleRate. No guard against a zero denominator.
  double MagnitudeSquared(double freqHz, double sampleRate) const noexcept;

  friend constexpr bool operator==(const Coefficients&, const Coefficients&) = default;
};

// Coefficients followed by the two delay registers. Copying new coefficients over a
// running section keeps its state, which is how filters are retuned without clicks.
struct Section {
  Coefficients coefficients;
  double d0 = 0;
  double d1 = 0;

  // Any thread that owns the section; no allocation, no branching.
  double ProcessSample(double x) noexcept {
    const Coefficients& c = coefficients;
    const double y = c.B0 * x + d0;
    d0 = c.B1 * x - c.A1 * y + d1;
    d1 = c.B2 * x - c.A2 * y;
    return y;
  }

  void Reset() noexcept { d0 = d1 = 0; }

  struct StateWords {
    double d0;
    double d1;
  };
  StateWords State() const noexcept { return {d0, d1}; }
  void SetState(double s0, double s1) noexcept {
    d0 = s0;
    d1 = s1;
  }
};

}  // namespace dsp::biquad

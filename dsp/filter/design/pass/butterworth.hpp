// Butterworth high-/low-pass: the design as plain coefficients (Butterworth, the same
// convention as the Chebyshev designs), a running cascade for the audio path built from it,
// and the RBJ-form list of sections the response graph draws. All come from the bilinear
// transform with pre-warping (K = tan(pi*f/fs)) of the analog Butterworth poles at angles
// (2i + 1)*pi/(2N), so a drawn response matches what the audio path does.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "dsp/filter/biquad/biquad.hpp"
#include "dsp/filter/design/pass/cascade.hpp"

namespace dsp::design::pass {

// Any thread; no allocation. Orders are clamped to 0..64; the first-order stage of an odd
// order closes the cascade. A cutoff at or above fs/2 gives order 0 with gain 0 for a
// high-pass (silence) and 1 for a low-pass (pass-through).
CascadeDesign Butterworth(int order, bool highpass, double cutoff, double sampleRate) noexcept;

class ButterworthCut {
 public:
  static constexpr int kMaxOrder = 64;
  static constexpr int kSections = 32;

  // Audio thread (or the owner before publication). Works in place, allocates nothing.
  // A change of order clears every state word; a new cutoff alone keeps them.
  void Configure(int order, bool highpass, double cutoff, double sampleRate) noexcept;

  // One sample through the cascade, with the output guard: tiny results become 0, and a
  // result beyond 10000 in magnitude (or NaN) clears the cascade and gives 0.
  double ProcessSample(double x) noexcept {
    x = x * gain_;
    for (int i = order_ / 2 - 1; i >= 0; --i) x = pairs_[i].ProcessSample(x);
    if (order_ % 2 != 0) x = firstOrder(pairs_[order_ / 2], x);
    return Guard(x);
  }

  // Clears the state words of all sections.
  void Reset() noexcept;
  // Everything to zero: coefficients, order, gain and state (a fresh cascade).
  void Clear() noexcept;

  int Order() const noexcept { return order_; }
  double Gain() const noexcept { return gain_; }
  const std::array<biquad::Section, kSections>& Sections() const noexcept { return pairs_; }
  std::array<biquad::Section, kSections>& Sections() noexcept { return pairs_; }

  // The first-order stage: the section recursion with its second state word left alone.
  static double firstOrder(biquad::Section& s, double x) noexcept {
    const biquad::Coefficients& c = s.coefficients;
    const double y = c.B0 * x + s.d0;
    s.d0 = c.B1 * x - c.A1 * y + s.d1;
    return y;
  }

  // The output guard: 0 below 1e-30, y up to 10000 in magnitude; anything else (a blown-up
  // cascade, NaN included) clears the state and gives 0.
  double Guard(double y) noexcept {
    const double m = std::fabs(y);
    if (m < 1e-30) return 0;
    if (m <= 10000) return y;
    Reset();
    return 0;
  }

 private:
  std::array<biquad::Section, kSections> pairs_{};
  int order_ = 0;
  double gain_ = 1;
};

// Q of stage i of an order-n Butterworth cascade.
double butterworthQ(int order, int i) noexcept;
// The RBJ second-order high-pass; identity for an invalid frequency or rate.
biquad::Coefficients HighpassRBJ(double freq, double q, double sampleRate) noexcept;
// The bilinear first-order high-pass; identity for an invalid frequency or rate.
biquad::Coefficients butterworthFirstOrderHP(double freq, double sampleRate) noexcept;

// The high-pass as a list of sections for display: second-order sets from the highest
// stage index down, then the first-order set for an odd order. Empty for order <= 0.
// Any thread; allocates.
std::vector<biquad::Coefficients> ButterworthHP(int order, double freq, double sampleRate);

}  // namespace dsp::design::pass

// What a pass-filter design produces: coefficients only, no state. A running filter copies
// them into its own sections (keeping their state words), the response graph evaluates
// them, and block kernels take them in the order a sample passes them.
#pragma once

#include <array>

#include "dsp/filter/biquad/biquad.hpp"

namespace dsp::design::pass {

// An input gain, the second-order stages by design index, and for odd orders one
// first-order stage (B2 = A2 = 0; it leaves its second state word alone when run).
// A sample passes the gain, the first-order stage if it opens the cascade, the
// second-order stages from the highest index down, then the first-order stage if it
// closes the cascade.
struct CascadeDesign {
  static constexpr int kMaxPairs = 32;

  double gain = 1;
  int order = 0;
  std::array<biquad::Coefficients, kMaxPairs> pairs{};  // 0 .. order/2 - 1 in use
  biquad::Coefficients firstOrder{};                    // odd orders only
  bool firstOrderOpens = false;

  int Pairs() const noexcept { return order / 2; }
  bool HasFirstOrder() const noexcept { return order % 2 != 0; }
};

}  // namespace dsp::design::pass

/*
 * Turns a filter kind, order and cutoff into a cascade design and loads its coefficients into the
 * running stages.
 */
#include "plugins/filter/quelbrand/chebyshev.hpp"

#include <algorithm>

namespace quelbrand {

dsp::design::pass::CascadeDesign chebyshevDesign(int kind, int order, double cutoff, double rate,
                                                 double attenuation) noexcept {
  const bool typeI = kind == 1;
  return dsp::design::pass::ChebyshevHighpass(
      typeI ? dsp::design::pass::ChebyshevKind::I : dsp::design::pass::ChebyshevKind::II,
      std::clamp(order, 0, chebyshevCut::kMaxOrder), cutoff, rate, typeI ? kChebyshevRippleDB : attenuation);
}

void chebyshevCut::configure(int kindIn, int orderIn, double cutoff, double rate, double attenuation) noexcept {
  const dsp::design::pass::CascadeDesign d = chebyshevDesign(kindIn, orderIn, cutoff, rate, attenuation);
  // process picks its stages from this order, so it is taken from the design and not from orderIn,
  // which may lie outside 0..16. An order of 5 runs two pairs and the first-order stage.
  order = d.order;
  kind = kindIn;
  gain = d.gain;
  // Coefficients only: the stages keep their state words.
  if (d.HasFirstOrder()) real.coefficients = d.firstOrder;
  for (int i = 0; i < d.Pairs(); ++i) poles[i].coefficients = d.pairs[static_cast<size_t>(i)];
}

}  // namespace quelbrand

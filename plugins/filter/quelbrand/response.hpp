// The level of the whole effect (high-pass and notches) at any frequency, as the editor's
// response graph draws it. Built from the same designs the audio path runs.
#pragma once

#include <vector>

#include "dsp/filter/biquad/biquad.hpp"
#include "plugins/filter/quelbrand/settings.hpp"

namespace quelbrand {

// How the graph's high-pass is tuned: what the engine designed (or will design) it with.
struct filterResponse {
  double stopband = 48;
  double rate = 44100;
  int filterType = 0;  // carried along; the response uses the settings' type
};

// Sections designed once; evaluating only multiplies squared magnitudes.
class responseCurve {
 public:
  // Level in dB at freqHz, floored at -300 dB.
  double operator()(double freqHz) const noexcept;

 private:
  friend responseCurve responseAt(const settings& s, const filterResponse& tuning);
  struct rated {
    dsp::biquad::Coefficients c;
    double rate;
  };
  double gainSquared_ = 1;
  std::vector<rated> sections_;
};

// Any thread (the editor's UI thread); allocates.
responseCurve responseAt(const settings& s, const filterResponse& tuning);

}  // namespace quelbrand

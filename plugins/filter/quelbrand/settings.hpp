// The plain values the filters are designed from, derived once per block from the eight
// effect parameters (single-precision rounded). A small value record, copied freely.
#pragma once

namespace quelbrand {

struct settings {
  bool highpassActive = false;
  bool capture = false;
  int highpassType = 0;          // 0 Butterworth, 1 Chebyshev I, 2 Chebyshev II
  int highpassOrder = 0;         // 1..16
  double highpassFrequency = 0;  // Hz
  double fundamental = 0;        // Hz, hum fundamental
  double bandwidth = 0;          // octaves
  double attenuation = 0;        // dB, full depth of the first notch

  friend constexpr bool operator==(const settings&, const settings&) = default;
};

}  // namespace quelbrand

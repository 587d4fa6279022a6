/*
 * Tabulates a bit-reversal order and the roots of unity once, so that Forward can reorder its
 * input and then merge ever longer transforms in place, unscaled.
 */
#include "plugins/filter/studio/engine/fft.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace studio::engine {

// `size` must be a power of two; otherwise reversed indices can fall outside the data.
Fft::Fft(int size) : n_(size), reverse_(size), twiddle_(size / 2) {
  int bits = 0;
  while ((1 << bits) < size) ++bits;
  for (int i = 0; i < size; ++i) {
    int r = 0;
    // With size 8, i = 3 (011) gives 6 (110).
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    reverse_[i] = r;
  }
  for (int i = 0; i < size / 2; ++i) twiddle_[i] = std::polar(1.0, -2 * std::numbers::pi * i / size);
}

void Fft::Forward(std::complex<double>* data) const noexcept {
  // Reversal is its own inverse, so without this test each pair would be swapped back.
  for (int i = 0; i < n_; ++i)
    if (i < reverse_[i]) std::swap(data[i], data[reverse_[i]]);
  // On the values' doubles (std::complex<double> is laid out as two): built from complex
  // temporaries, GCC packs the twiddle through the stack and every butterfly waits for it.
  double* d = reinterpret_cast<double*>(data);
  const double* tw = reinterpret_cast<const double*>(twiddle_.data());
  for (int len = 2; len <= n_; len <<= 1) {
    const int half = len / 2;
    // Shorter stages stride through the full-size table: n_ = 8, len = 4, j = 1 reads twiddle_[2],
    // which is -i.
    const int step = n_ / len;
    for (int start = 0; start < n_; start += len) {
      double* a = d + 2 * start;
      double* b = a + 2 * half;
      for (int j = 0; j < half; ++j) {
        const double wr = tw[2 * j * step], wi = tw[2 * j * step + 1];
        const double xr = b[2 * j], xi = b[2 * j + 1];
        const double br = xr * wr - xi * wi;
        const double bi = xr * wi + xi * wr;
        const double ar = a[2 * j], ai = a[2 * j + 1];
        a[2 * j] = ar + br;
        a[2 * j + 1] = ai + bi;
        b[2 * j] = ar - br;
        b[2 * j + 1] = ai - bi;
      }
    }
  }
}

}  // namespace studio::engine

#include "plugins/filter/studio/engine/fft.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace studio::engine {

Fft::Fft(int size) : n_(size), reverse_(size), twiddle_(size / 2) {
  int bits = 0;
  while ((1 << bits) < size) ++bits;
  for (int i = 0; i < size; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    reverse_[i] = r;
  }
  for (int i = 0; i < size / 2; ++i) twiddle_[i] = std::polar(1.0, -2 * std::numbers::pi * i / size);
}

void Fft::Forward(std::complex<double>* data) const noexcept {
  for (int i = 0; i < n_; ++i)
    if (i < reverse_[i]) std::swap(data[i], data[reverse_[i]]);
  for (int len = 2; len <= n_; len <<= 1) {
    const int half = len / 2;
    const int step = n_ / len;
    for (int start = 0; start < n_; start += len) {
      for (int j = 0; j < half; ++j) {
        const std::complex<double> w = twiddle_[j * step];
        const std::complex<double> a = data[start + j];
        const std::complex<double> b = data[start + j + half];
        // Written out: std::complex's operator* checks for NaN at every product.
        const double br = b.real() * w.real() - b.imag() * w.imag();
        const double bi = b.real() * w.imag() + b.imag() * w.real();
        data[start + j] = {a.real() + br, a.imag() + bi};
        data[start + j + half] = {a.real() - br, a.imag() - bi};
      }
    }
  }
}

}  // namespace studio::engine

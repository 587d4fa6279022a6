// Response measurement for filter tests: push an impulse or sines through a filter and
// read the level in dB at chosen frequencies.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <vector>

namespace measure {

// The filter's impulse response, `length` samples long.
inline std::vector<double> impulseResponse(const std::function<double(double)>& filter, int length) {
  std::vector<double> h(static_cast<size_t>(length));
  for (int n = 0; n < length; ++n) h[static_cast<size_t>(n)] = filter(n == 0 ? 1.0 : 0.0);
  return h;
}

// |H(f)| in dB from an impulse response (a plain DFT at f).
inline double levelDB(const std::vector<double>& h, double freq, double rate) {
  const double w = 2 * std::numbers::pi * freq / rate;
  const std::complex<double> step = std::polar(1.0, -w);
  std::complex<double> rot = 1;
  std::complex<double> sum = 0;
  for (size_t n = 0; n < h.size(); ++n) {
    sum += h[n] * rot;
    rot *= step;
    if (n % 1024 == 1023) rot = std::polar(1.0, -w * static_cast<double>(n + 1));
  }
  return 20 * std::log10(std::abs(sum));
}

// Levels in dB of an impulse response at every bin k * rate / size (size a power of two,
// the response zero-padded or cut to it), k = 0 .. size/2. An in-place radix-2 FFT.
inline std::vector<double> spectrumDB(const std::vector<double>& h, size_t size) {
  std::vector<std::complex<double>> a(size);
  for (size_t i = 0; i < std::min(size, h.size()); ++i) a[i] = h[i];
  for (size_t i = 1, j = 0; i < size; ++i) {
    size_t bit = size >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= size; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (size_t i = 0; i < size; i += len) {
      std::complex<double> t = 1;
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * t;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        t *= w;
      }
    }
  }
  std::vector<double> db(size / 2 + 1);
  for (size_t k = 0; k < db.size(); ++k) db[k] = 20 * std::log10(std::abs(a[k]));
  return db;
}

// Steady-state gain in dB of a sine at `freq`: the filter runs `settle` seconds, then the
// tone's amplitude is read by correlation over `span` seconds.
inline double sineGainDB(const std::function<double(double)>& filter, double freq, double rate, double settle = 2,
                         double span = 1) {
  const double w = 2 * std::numbers::pi * freq / rate;
  const long settleN = std::lround(settle * rate);
  // A whole number of cycles keeps the tone's mirror image out of the correlation.
  const double cycles = std::max(1.0, std::round(span * freq));
  const long spanN = std::lround(cycles * rate / freq);
  std::complex<double> sum = 0;
  for (long n = 0; n < settleN + spanN; ++n) {
    const double y = filter(std::sin(w * static_cast<double>(n)));
    if (n >= settleN) sum += y * std::polar(1.0, -w * static_cast<double>(n));
  }
  return 20 * std::log10(2 * std::abs(sum) / static_cast<double>(spanN));
}

}  // namespace measure

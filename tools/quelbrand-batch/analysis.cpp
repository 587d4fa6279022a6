#include "tools/quelbrand-batch/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace batch {

namespace {

constexpr double kSilenceDb = -300;

double ToDb(double power) { return power > 1e-30 ? 10 * std::log10(power) : kSilenceDb; }

std::vector<double> Hann(int64_t n) {
  std::vector<double> w(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) w[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / n);
  return w;
}

std::vector<double> GoertzelCoefficients(const std::vector<double>& freqs, double rate) {
  std::vector<double> c(freqs.size());
  for (size_t k = 0; k < freqs.size(); ++k) c[k] = 2 * std::cos(2 * std::numbers::pi * freqs[k] / rate);
  return c;
}

// |DFT|^2 of w·x at every frequency, all frequencies advanced together per sample so that
// the independent recursions fill the vector units.
__attribute__((target_clones("avx2", "default"))) void GoertzelPowers(const float* x, const double* w, int64_t n,
                                                                        const double* coeff, size_t nf, double* s1,
                                                                        double* s2, double* power) {
  std::fill(s1, s1 + nf, 0.0);
  std::fill(s2, s2 + nf, 0.0);
  for (int64_t i = 0; i < n; ++i) {
    const double v = w != nullptr ? static_cast<double>(x[i]) * w[i] : static_cast<double>(x[i]);
    for (size_t k = 0; k < nf; ++k) {
      const double s0 = v + coeff[k] * s1[k] - s2[k];
      s2[k] = s1[k];
      s1[k] = s0;
    }
  }
  for (size_t k = 0; k < nf; ++k) power[k] = std::max(0.0, s1[k] * s1[k] + s2[k] * s2[k] - coeff[k] * s1[k] * s2[k]);
}

// Power of a sinusoid's amplitude from a windowed DFT: A = 2|X| / sum(w).
double AmplitudePower(double dftPower, double windowSum) { return 4 * dftPower / (windowSum * windowSum); }

}  // namespace

ToneMeter::ToneMeter(std::vector<double> frequencies, double sampleRate, int64_t segment)
    : freqs_(std::move(frequencies)), rate_(sampleRate), segment_(std::max<int64_t>(segment, 2)) {
  window_ = Hann(segment_);
  partial_.resize(static_cast<size_t>(segment_));
  coeff_ = GoertzelCoefficients(freqs_, rate_);
  s1_.resize(freqs_.size());
  s2_.resize(freqs_.size());
  power_.assign(freqs_.size(), 0.0);
}

void ToneMeter::Add(const float* x, int64_t n) {
  while (n > 0) {
    const int64_t take = std::min(n, segment_ - pos_);
    std::copy(x, x + take, partial_.begin() + pos_);
    pos_ += take;
    x += take;
    n -= take;
    if (pos_ == segment_) {
      FinishSegment(segment_);
      pos_ = 0;
    }
  }
}

void ToneMeter::FinishSegment(int64_t length) {
  std::vector<double> shortWindow;
  const double* w = window_.data();
  if (length != segment_) {
    shortWindow = Hann(length);
    w = shortWindow.data();
  }
  double wsum = 0;
  for (int64_t i = 0; i < length; ++i) wsum += w[i];
  std::vector<double> p(freqs_.size());
  GoertzelPowers(partial_.data(), w, length, coeff_.data(), freqs_.size(), s1_.data(), s2_.data(), p.data());
  for (size_t k = 0; k < freqs_.size(); ++k) power_[k] += AmplitudePower(p[k], wsum);
  ++segments_;
}

std::vector<double> ToneMeter::LevelsDb() {
  if (segments_ == 0 && pos_ > 1) {
    FinishSegment(pos_);
    pos_ = 0;
  }
  std::vector<double> db(freqs_.size(), kSilenceDb);
  if (segments_ == 0) return db;
  for (size_t k = 0; k < freqs_.size(); ++k) db[k] = ToDb(power_[k] / static_cast<double>(segments_));
  return db;
}

void FFT(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1, 0);
      for (size_t j = 0; j < len / 2; ++j) {
        const std::complex<double> u = a[i + j];
        const std::complex<double> v = a[i + j + len / 2] * w;
        a[i + j] = u + v;
        a[i + j + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

SpectrumMeter::SpectrumMeter(int size, double sampleRate, int64_t totalFrames, int maxFrames)
    : size_(size), rate_(sampleRate), window_(Hann(size)), frame_(static_cast<size_t>(size)),
      sum_(static_cast<size_t>(size / 2 + 1), 0.0) {
  const int64_t span = std::max<int64_t>(0, totalFrames - size);
  hop_ = std::max<int64_t>(size / 2, maxFrames > 1 ? span / (maxFrames - 1) : span + 1);
}

void SpectrumMeter::Add(const float* x, int64_t n) {
  while (n > 0) {
    if (skip_ > 0) {
      const int64_t s = std::min(skip_, n);
      skip_ -= s;
      x += s;
      n -= s;
      continue;
    }
    const int64_t take = std::min<int64_t>(n, size_ - filled_);
    std::copy(x, x + take, frame_.begin() + filled_);
    filled_ += take;
    x += take;
    n -= take;
    if (filled_ == size_) {
      Analyse();
      if (hop_ < size_) {
        std::copy(frame_.begin() + hop_, frame_.end(), frame_.begin());
        filled_ = size_ - hop_;
      } else {
        filled_ = 0;
        skip_ = hop_ - size_;
      }
    }
  }
}

void SpectrumMeter::Analyse() {
  std::vector<std::complex<double>> a(static_cast<size_t>(size_));
  for (int i = 0; i < size_; ++i) a[static_cast<size_t>(i)] = frame_[static_cast<size_t>(i)] * window_[static_cast<size_t>(i)];
  FFT(a);
  for (size_t k = 0; k < sum_.size(); ++k) sum_[k] += std::norm(a[k]);
  ++count_;
}

std::vector<double> SpectrumMeter::LevelsDb() const {
  std::vector<double> db(sum_.size(), kSilenceDb);
  if (count_ == 0) return db;
  const double wsum = size_ / 2.0;
  for (size_t k = 0; k < sum_.size(); ++k) db[k] = ToDb(AmplitudePower(sum_[k] / count_, wsum));
  return db;
}

double StrongestFrequency(const std::vector<float>& x, double sampleRate, double lo, double hi) {
  if (x.size() < 2) return 0;
  const int64_t segment = std::min<int64_t>(static_cast<int64_t>(x.size()), static_cast<int64_t>(8 * sampleRate));
  auto strongest = [&](double from, double to, double step) {
    std::vector<double> grid;
    for (double f = from; f <= to + step / 2; f += step) grid.push_back(f);
    ToneMeter meter(grid, sampleRate, segment);
    meter.Add(x.data(), static_cast<int64_t>(x.size()));
    const auto db = meter.LevelsDb();
    return grid[static_cast<size_t>(std::max_element(db.begin(), db.end()) - db.begin())];
  };
  const double coarse = strongest(lo, hi, 0.05);
  return strongest(std::max(lo, coarse - 0.05), std::min(hi, coarse + 0.05), 0.0025);
}

std::vector<double> ResponseDb(const std::vector<float>& h, double sampleRate, const std::vector<double>& frequencies) {
  const auto coeff = GoertzelCoefficients(frequencies, sampleRate);
  std::vector<double> s1(frequencies.size()), s2(frequencies.size()), p(frequencies.size());
  GoertzelPowers(h.data(), nullptr, static_cast<int64_t>(h.size()), coeff.data(), frequencies.size(), s1.data(), s2.data(),
                 p.data());
  std::vector<double> db(frequencies.size());
  for (size_t k = 0; k < p.size(); ++k) db[k] = ToDb(p[k]);
  return db;
}

}  // namespace batch

#include "tools/quelbrand-batch/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "dsp/spectrum/fft.hpp"
#include "dsp/spectrum/goertzel.hpp"

namespace quelbrand_batch {

namespace {

constexpr double kSilenceDb = -300;

double ToDb(double power) { return power > 1e-30 ? 10 * std::log10(power) : kSilenceDb; }

std::vector<double> Hann(int64_t n) {
  std::vector<double> w(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    w[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / n);
  return w;
}

// A bank of detectors at `freqs`, whose |DFT|^2 over a block is read from each bin's level.
// The detectors take frequencies strictly inside (0, rate/2); one asked for at an edge (a
// plot's grid running up to Nyquist) is measured just inside it.
dsp::spectrum::GoertzelBank Bank(std::vector<double> freqs, double rate) {
  for (double& f : freqs) f = std::clamp(f, 1e-6 * rate, (0.5 - 1e-6) * rate);
  auto bank = dsp::spectrum::NewGoertzelBank(freqs, {}, rate);
  if (!bank) std::abort();  // only a non-positive or non-finite rate gets here: a caller's bug
  return std::move(*bank);
}

// From this many frequencies on, a bank's grouped recursion is the faster way.
constexpr size_t kBankFrom = 16;

// Power of a sinusoid's amplitude from a windowed DFT: A = 2|X| / sum(w).
double AmplitudePower(double dftPower, double windowSum) { return 4 * dftPower / (windowSum * windowSum); }

}  // namespace

ToneMeter::ToneMeter(std::vector<double> frequencies, double sampleRate, int64_t segment, int streams, int64_t every)
    : freqs_(std::move(frequencies)),
      rate_(sampleRate),
      segment_(std::max<int64_t>(segment, 2)),
      streams_(std::max(streams, 1)),
      every_(std::max<int64_t>(every, 1)) {
  window_ = Hann(segment_);
  for (double v : window_) windowSum_ += v;
  partial_.assign(static_cast<size_t>(streams_), std::vector<float>(static_cast<size_t>(segment_)));
  bank_ = std::make_unique<dsp::spectrum::GoertzelBank>(Bank(freqs_, rate_));
  if (freqs_.size() < kBankFrom)
    for (int s = 0; s < streams_; ++s)
      for (int k = 0; k < bank_->Len(); ++k) detectors_.push_back(bank_->Bin(k));
  power_.assign(static_cast<size_t>(streams_), std::vector<double>(freqs_.size(), 0.0));
}

ToneMeter::~ToneMeter() = default;
ToneMeter::ToneMeter(ToneMeter&&) noexcept = default;

void ToneMeter::Add(const float* const* x, int64_t n) {
  int64_t at = 0;
  while (at < n) {
    const int64_t take = std::min(n - at, segment_ - pos_);
    const bool measured = index_ % every_ == 0;
    if (measured)
      for (int s = 0; s < streams_; ++s)
        std::copy(x[s] + at, x[s] + at + take, partial_[static_cast<size_t>(s)].begin() + pos_);
    pos_ += take;
    at += take;
    if (pos_ == segment_) {
      if (measured) FinishSegment(segment_);
      pos_ = 0;
      ++index_;
    }
  }
}

void ToneMeter::FinishSegment(int64_t length) {
  std::vector<double> shortWindow;
  const double* w = window_.data();
  double wsum = windowSum_;
  if (length != segment_) {
    shortWindow = Hann(length);
    w = shortWindow.data();
    wsum = 0;
    for (double v : shortWindow) wsum += v;
  }
  const size_t nf = freqs_.size();
  const size_t ns = static_cast<size_t>(streams_);
  if (nf >= kBankFrom) {
    // Many frequencies (a search grid): the bank fills its vector lanes with them.
    std::vector<double> xw(static_cast<size_t>(length));
    for (size_t s = 0; s < ns; ++s) {
      const float* x = partial_[s].data();
      for (int64_t i = 0; i < length; ++i) xw[static_cast<size_t>(i)] = static_cast<double>(x[i]) * w[i];
      bank_->Reset();
      constexpr int64_t kStep = 1 << 20;
      for (int64_t at = 0; at < length; at += kStep)
        bank_->ProcessBlock(xw.data() + at, static_cast<int>(std::min(kStep, length - at)));
      for (size_t k = 0; k < nf; ++k)
        power_[s][k] += AmplitudePower(std::pow(10.0, bank_->Bin(static_cast<int>(k)).DB() / 10), wsum);
    }
    ++segments_;
    return;
  }
  // A few frequencies (the harmonics): one detector per stream and frequency, all advanced
  // together sample by sample; their recursions are independent, so the processor overlaps
  // them.
  std::vector<dsp::spectrum::Goertzel>& det = detectors_;
  for (auto& d : det) d.Reset();
  std::vector<const float*> x(ns);
  for (size_t s = 0; s < ns; ++s) x[s] = partial_[s].data();
  for (int64_t i = 0; i < length; ++i) {
    for (size_t s = 0; s < ns; ++s) {
      const double v = static_cast<double>(x[s][i]) * w[i];
      dsp::spectrum::Goertzel* d = det.data() + s * nf;
      for (size_t k = 0; k < nf; ++k) d[k].ProcessSample(v);
    }
  }
  for (size_t s = 0; s < ns; ++s)
    for (size_t k = 0; k < nf; ++k) power_[s][k] += AmplitudePower(std::pow(10.0, det[s * nf + k].DB() / 10), wsum);
  ++segments_;
}

std::vector<double> ToneMeter::LevelsDb(int stream) {
  if (segments_ == 0 && pos_ > 1) {
    FinishSegment(pos_);
    pos_ = 0;
  }
  std::vector<double> db(freqs_.size(), kSilenceDb);
  if (segments_ == 0) return db;
  for (size_t k = 0; k < freqs_.size(); ++k)
    db[k] = ToDb(power_[static_cast<size_t>(stream)][k] / static_cast<double>(segments_));
  return db;
}

SpectrumMeter::SpectrumMeter(int size, double sampleRate, int64_t totalFrames, int maxFrames)
    : size_(size),
      rate_(sampleRate),
      frame_(static_cast<size_t>(size)),
      magnitudes_(static_cast<size_t>(size / 2 + 1)),
      sum_(static_cast<size_t>(size / 2 + 1), 0.0) {
  auto fft = dsp::spectrum::RealFFT::New(size, dsp::spectrum::Window::kHann);
  if (!fft) std::abort();  // sizes are the tool's own powers of two
  fft_ = std::make_unique<dsp::spectrum::RealFFT>(std::move(*fft));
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
  // One plan and one buffer for every frame; the magnitudes are sine amplitudes per bin.
  if (!fft_->Magnitudes(frame_, magnitudes_)) return;
  for (size_t k = 0; k < sum_.size(); ++k) sum_[k] += static_cast<double>(magnitudes_[k]) * magnitudes_[k];
  ++count_;
}

SpectrumMeter::~SpectrumMeter() = default;
SpectrumMeter::SpectrumMeter(SpectrumMeter&&) noexcept = default;

std::vector<double> SpectrumMeter::LevelsDb() const {
  std::vector<double> db(sum_.size(), kSilenceDb);
  if (count_ == 0) return db;
  for (size_t k = 0; k < sum_.size(); ++k) db[k] = ToDb(sum_[k] / count_);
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
  const double coarse = strongest(lo, hi, 0.1);
  return strongest(std::max(lo, coarse - 0.1), std::min(hi, coarse + 0.1), 0.005);
}

std::vector<double> ResponseDb(const std::vector<float>& h, double sampleRate, const std::vector<double>& frequencies) {
  // One transform of the zero-padded response, bins at most about 0.05 Hz apart (the
  // narrowest notches are a quarter of a hertz wide at -3 dB), read between bins by linear
  // interpolation.
  size_t n = 4;
  while (n < 2 * h.size() || (static_cast<double>(n) < sampleRate / 0.05 && n < (size_t{1} << 22))) n *= 2;
  auto fft = dsp::spectrum::RealFFT::New(static_cast<int>(n), dsp::spectrum::Window::kRectangular);
  if (!fft) std::abort();  // a power of two from 4 up: always a valid size
  std::vector<float> frame(n, 0.0f), mag(n / 2 + 1);
  std::copy(h.begin(), h.end(), frame.begin());
  if (!fft->Magnitudes(frame, mag)) std::abort();
  // Magnitudes reads a sine's amplitude (|X| x 2 / n, and |X| / n at DC and Nyquist); the
  // response is |X| itself.
  mag[0] *= 2;
  mag[n / 2] *= 2;
  const double unscale = static_cast<double>(n) / 2;
  std::vector<double> db(frequencies.size());
  for (size_t k = 0; k < frequencies.size(); ++k) {
    const double bin =
        std::clamp(frequencies[k] / sampleRate * static_cast<double>(n), 0.0, static_cast<double>(n / 2));
    const auto lo = static_cast<size_t>(bin);
    const size_t hi = std::min(lo + 1, n / 2);
    const double t = bin - static_cast<double>(lo);
    const double m = ((1 - t) * mag[lo] + t * mag[hi]) * unscale;
    db[k] = ToDb(m * m);
  }
  return db;
}

std::vector<double> ExactResponseDb(const std::vector<float>& h, double sampleRate,
                                    const std::vector<double>& frequencies) {
  // A Goertzel bin run over the whole impulse response ends holding |H(f)|^2 at its own
  // frequency, whatever the bin spacing.
  auto bank = dsp::spectrum::NewGoertzelBank(frequencies, {}, sampleRate);
  if (!bank) return std::vector<double>(frequencies.size(), kSilenceDb);
  for (float x : h) bank->ProcessSample(x);
  std::vector<double> db;
  db.reserve(frequencies.size());
  for (int k = 0; k < bank->Len(); ++k) db.push_back(std::max(bank->Bin(k).DB(), kSilenceDb));
  return db;
}

}  // namespace quelbrand_batch

/*
 * Measures signal power at chosen frequencies with a two-word recursion per detector. The
 * factories validate the input and derive the coefficients; ProcessBlock copies the bins into flat
 * arrays, lets a kernel step them and writes the state words back. State carries over between
 * blocks until Reset, so splitting a signal into blocks does not restart the integration.
 */
#include "dsp/spectrum/goertzel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/format.hpp"
#include "dsp/kernel/goertzel.hpp"

namespace dsp::spectrum {

double Goertzel::DB() const noexcept {
  // Power follows from the last two state words alone. After a reset and one sample of 1, s0_ is 1
  // and s1_ is 0, so p is 1 and the level 0 dB.
  const double p = s0_ * s0_ + s1_ * s1_ - coef_ * s0_ * s1_;
  // The floor keeps silence, where p is 0, from giving minus infinity; 1e-300 reads as -3000 dB.
  return 10 * std::log10(std::max(p, powerFloor_));
}

base::Result<Goertzel> NewGoertzel(const std::vector<GoertzelOption>& options, double frequency, double sampleRate) {
  if (!(sampleRate > 0) || !std::isfinite(sampleRate)) {
    return base::Fail(base::Errorf("goertzel sample rate must be > 0 and finite: %f", sampleRate));
  }
  if (!(frequency > 0) || !std::isfinite(frequency)) {
    return base::Fail(base::Errorf("goertzel frequency must be > 0 and finite: %f", frequency));
  }
  if (frequency >= sampleRate / 2) {
    return base::Fail(base::Errorf("goertzel frequency must be < sampleRate/2 (%g): %f", sampleRate / 2, frequency));
  }
  goertzelConfig config;
  for (const GoertzelOption& option : options) {
    // Calling an empty std::function would throw, so empty options are skipped.
    if (!option) continue;
    if (auto st = option(config); !st) return base::Fail(st.error());
  }
  Goertzel g;
  g.frequency_ = frequency;
  g.sampleRate_ = sampleRate;
  g.powerFloor_ = config.powerFloor;
  // Radians per sample, strictly between 0 and pi after the checks above: 12000 Hz at 48000 gives
  // pi / 2.
  const double w = 2 * std::numbers::pi * frequency / sampleRate;
  g.cosW_ = std::cos(w);
  g.sinW_ = std::sin(w);
  g.coef_ = 2 * g.cosW_;
  return g;
}

void GoertzelBank::ProcessBlock(const double* x, int n, kernel::Path path) noexcept {
  // Fixed stack arrays avoid allocation at any bank size: 150 bins run as 64, 64 and 22, each
  // group over the same n samples.
  constexpr int kChunk = 64;
  double c[kChunk], a[kChunk], b[kChunk];
  const int bins = Len();
  for (int first = 0; first < bins; first += kChunk) {
    const int count = std::min(kChunk, bins - first);
    for (int j = 0; j < count; ++j) {
      const Goertzel& g = bins_[static_cast<size_t>(first + j)];
      c[j] = g.coef_;
      a[j] = g.s0_;
      b[j] = g.s1_;
    }
    kernel::RunGoertzel(path, c, a, b, count, x, n);
    for (int j = 0; j < count; ++j) {
      Goertzel& g = bins_[static_cast<size_t>(first + j)];
      g.s0_ = a[j];
      g.s1_ = b[j];
    }
  }
}

int GoertzelBank::CopyStates(double* coef, double* s0, double* s1, int capacity) const noexcept {
  const int count = std::min(capacity, Len());
  for (int j = 0; j < count; ++j) {
    const Goertzel& g = bins_[static_cast<size_t>(j)];
    coef[j] = g.coef_;
    s0[j] = g.s0_;
    s1[j] = g.s1_;
  }
  return count;
}

// Matches state to bins by position, so pass the count CopyStates returned; bins beyond it keep
// their old state.
void GoertzelBank::PutStates(const double* s0, const double* s1, int count) noexcept {
  count = std::min(count, Len());
  for (int j = 0; j < count; ++j) {
    Goertzel& g = bins_[static_cast<size_t>(j)];
    g.s0_ = s0[j];
    g.s1_ = s1[j];
  }
}

void GoertzelBank::Reset() noexcept {
  for (Goertzel& g : bins_) g.Reset();
}

base::Result<GoertzelBank> NewGoertzelBank(const std::vector<double>& frequencies,
                                           const std::vector<GoertzelOption>& options, double sampleRate) {
  if (frequencies.empty()) {
    return base::Fail(base::Error::New("goertzel bank requires at least one frequency"));
  }
  GoertzelBank bank;
  bank.sampleRate_ = sampleRate;
  bank.bins_.reserve(frequencies.size());
  for (size_t i = 0; i < frequencies.size(); ++i) {
    // The options run again for every frequency, and the first failure discards the whole bank.
    auto g = NewGoertzel(options, frequencies[i], sampleRate);
    if (!g) {
      return base::Fail(base::Errorf("goertzel bank frequency %d: %w", i, g.error()));
    }
    bank.bins_.push_back(*g);
  }
  return bank;
}

}  // namespace dsp::spectrum

// Test signals for the Studio hum remover and the measurements its figures are stated in:
// hum combs whose exact phase the test keeps, content (tones and a bass line), coherent line
// and tone measurements, band levels and spectra. A `Runner` is the seam between a case and
// what processes it (the engine directly, or a loaded plug-in), so the same cases run on both.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "plugins/filter/studio/studio_engine.hpp"

namespace studiotest {

using Channels = std::vector<std::vector<float>>;
constexpr double kTwoPi = 2 * std::numbers::pi;

// What a run gives back: the output and the tracker's report after every block.
struct RunResult {
  Channels out;
  std::vector<std::pair<long, studio::TrackerReport>> reports;  // frame after the block, report
  std::vector<double> learned;                                  // fundamentals Learn handed over
};

// Runs `input` (one vector per channel) at `rate` in blocks of `block` frames with `settings`.
// `change(frame)` (may be empty) gives settings for the block starting at that frame, or
// nullptr to keep the current ones.
using SettingsAt = std::function<const studio::Settings*(long frame)>;
using Runner = std::function<RunResult(const Channels& input, double rate, int block, const studio::Settings& settings,
                                       const SettingsAt& change)>;

// A hum: lines k = 1..harmonics of a fundamental gliding linearly from startHz to endHz over
// glideSeconds (then steady). Line k has amplitude amplitudes[k-1] and phase phases[k-1].
struct Hum {
  double startHz = 50, endHz = 50, glideSeconds = 1;
  std::vector<double> amplitudes, phases;

  // The fundamental's phase in cycles at time t (exact integral of the glide).
  double Cycles(double t) const {
    const double g = std::min(t, glideSeconds);
    const double slope = (endHz - startHz) / glideSeconds;
    return startHz * g + 0.5 * slope * g * g + endHz * std::max(0.0, t - glideSeconds);
  }
  double FrequencyAt(double t) const {
    return t >= glideSeconds ? endHz : startHz + (endHz - startHz) * t / glideSeconds;
  }
  int Harmonics() const { return static_cast<int>(amplitudes.size()); }
  double Sample(double t) const {
    const double c = Cycles(t);
    double y = 0;
    for (int k = 1; k <= Harmonics(); ++k) {
      const double ph = std::fmod(k * c, 1.0);
      y += amplitudes[k - 1] * std::cos(kTwoPi * ph + phases[k - 1]);
    }
    return y;
  }
  // The samples of the hum at `rate`, `frames` long.
  std::vector<double> Render(double rate, long frames) const {
    std::vector<double> out(frames);
    for (long n = 0; n < frames; ++n) out[n] = Sample(n / rate);
    return out;
  }
};

// A deterministic pseudo-random generator for phases and levels.
struct Lcg {
  uint64_t state;
  explicit Lcg(uint64_t seed) : state(seed * 2862933555777941757ULL + 3037000493ULL) {}
  double Uniform() {  // [0, 1)
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

// A comb of `harmonics` lines whose levels scatter between 0 and -6 dB around `amplitude`
// (buzz: odd and even unequal) with random phases.
inline Hum MakeHum(double startHz, double endHz, double glideSeconds, int harmonics, double amplitude, uint64_t seed) {
  Hum h;
  h.startHz = startHz;
  h.endHz = endHz;
  h.glideSeconds = glideSeconds;
  Lcg rng(seed);
  for (int k = 1; k <= harmonics; ++k) {
    h.amplitudes.push_back(amplitude * std::pow(10.0, -6 * rng.Uniform() / 20));
    h.phases.push_back(kTwoPi * rng.Uniform());
  }
  return h;
}

struct Tone {
  double hz, amplitude, phase;
};

inline void AddTones(std::vector<double>& x, double rate, const std::vector<Tone>& tones) {
  for (long n = 0; n < static_cast<long>(x.size()); ++n)
    for (const Tone& t : tones) x[n] += t.amplitude * std::cos(kTwoPi * t.hz * n / rate + t.phase);
}

// A bass line: notes of `noteSeconds` cycling through `midiNotes`, each with three partials
// under a Blackman-Harris envelope, so its spectrum stays within a few hertz of its partials.
inline void AddBassLine(std::vector<double>& x, double rate, const std::vector<int>& midiNotes, double noteSeconds,
                        double amplitude) {
  const long noteFrames = static_cast<long>(noteSeconds * rate);
  for (long n = 0; n < static_cast<long>(x.size()); ++n) {
    const long idx = n / noteFrames;
    const double t = static_cast<double>(n - idx * noteFrames) / rate;
    const int note = midiNotes[idx % midiNotes.size()];
    const double hz = 440 * std::pow(2.0, (note - 69) / 12.0);
    const double u = kTwoPi * t / noteSeconds;
    const double env = 0.35875 - 0.48829 * std::cos(u) + 0.14128 * std::cos(2 * u) - 0.01168 * std::cos(3 * u);
    double y = 0;
    for (int p = 1; p <= 3; ++p) y += std::sin(kTwoPi * p * hz * t) / p;
    x[n] += amplitude * env * y;
  }
}

// Music and no hum: a bass line over the mains lines' range and tones above it, `seconds` long.
inline std::vector<double> MusicWithoutHum(double rate, double seconds) {
  std::vector<double> x(static_cast<long>(seconds * rate), 0.0);
  AddBassLine(x, rate, {28, 33, 31, 36, 35, 26, 31, 31}, 0.5, 0.4);
  AddTones(x, rate, {{220, 0.1, 0}, {330, 0.08, 1}, {440, 0.06, 2}, {1500, 0.05, 3}});
  return x;
}

// Complex amplitude of the component of x[from, to) along exp(i 2π cycles(n)): for a sinusoid
// A cos(2π cycles + φ) this is A e^{iφ}. Weighted by a Blackman-Harris window so content a
// few hertz away (-92 dB sidelobes) does not leak into it.
template <class V, class CyclesOf>
std::complex<double> Project(const V& x, long from, long to, CyclesOf cycles) {
  std::complex<double> s{};
  double weight = 0;
  const double len = static_cast<double>(to - from);
  for (long n = from; n < to; ++n) {
    const double t = kTwoPi * (n - from) / len;
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    weight += w;
    s += w * static_cast<double>(x[n]) * std::polar(1.0, -kTwoPi * cycles(n));
  }
  return 2.0 * s / weight;
}

// How far each line of `hum` is taken down in `out`, in dB, measured coherently along the
// hum's known phase over [from, to): the line's amplitude against that of (out - content)
// along the same phase. `content` is what the hum was added to.
template <class V>
std::vector<double> LineReductionDb(const Hum& hum, double rate, const V& out, const std::vector<double>& content,
                                    long from, long to) {
  std::vector<double> res(to - from);
  for (long n = from; n < to; ++n) res[n - from] = static_cast<double>(out[n]) - content[n];
  std::vector<double> db;
  for (int k = 1; k <= hum.Harmonics(); ++k) {
    const auto c =
        Project(res, 0, to - from, [&](long n) { return std::fmod(k * hum.Cycles((n + from) / rate), 1.0); });
    const double left = std::abs(c);
    db.push_back(20 * std::log10(hum.amplitudes[k - 1] / std::max(left, 1e-12)));
  }
  return db;
}

// Like LineReductionDb, with the line's level measured in consecutive windows of `window`
// frames and averaged in power: a residual that swings through zero (a fixed notch beside a
// drifting line) counts by its size, not by its average.
template <class V>
std::vector<double> LineReductionWindowedDb(const Hum& hum, double rate, const V& residual, long from, long to,
                                            long window) {
  std::vector<double> db;
  for (int k = 1; k <= hum.Harmonics(); ++k) {
    double power = 0;
    int count = 0;
    for (long a = from; a + window <= to; a += window, ++count) {
      const auto c = Project(residual, a, a + window, [&](long n) { return std::fmod(k * hum.Cycles(n / rate), 1.0); });
      power += std::norm(c);
    }
    power /= std::max(1, count);
    db.push_back(10 * std::log10(hum.amplitudes[k - 1] * hum.amplitudes[k - 1] / std::max(power, 1e-24)));
  }
  return db;
}

// Gain in dB of a steady tone from `in` to `out` over [from, to), measured coherently.
template <class A, class B>
double ToneGainDb(const A& in, const B& out, double rate, double hz, long from, long to) {
  auto cyc = [&](long n) { return std::fmod(hz * n / rate, 1.0); };
  return 20 * std::log10(std::abs(Project(out, from, to, cyc)) / std::abs(Project(in, from, to, cyc)));
}

// An in-place radix-2 FFT (size a power of two), for measurements.
inline void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> wl = std::polar(1.0, -kTwoPi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t j = 0; j < len / 2; ++j) {
        const auto u = a[i + j], v = a[i + j + len / 2] * w;
        a[i + j] = u + v;
        a[i + j + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

// Averaged power spectrum (Hann, half-overlapping segments of `size`) of x[from, to).
template <class V>
std::vector<double> PowerSpectrum(const V& x, long from, long to, size_t size) {
  std::vector<double> p(size / 2 + 1, 0.0), w(size);
  for (size_t i = 0; i < size; ++i) w[i] = 0.5 - 0.5 * std::cos(kTwoPi * i / size);
  std::vector<std::complex<double>> a(size);
  int segments = 0;
  for (long s = from; s + static_cast<long>(size) <= to; s += size / 2, ++segments) {
    for (size_t i = 0; i < size; ++i) a[i] = static_cast<double>(x[s + i]) * w[i];
    Fft(a);
    for (size_t b = 0; b <= size / 2; ++b) p[b] += std::norm(a[b]);
  }
  for (auto& v : p) v /= std::max(1, segments);
  return p;
}

// Level in dBFS of each bin of one Blackman-Harris (4-term, -92 dB sidelobes) spectrum of
// x[from, from + size): a full-scale sine reads 0 dB at its peak.
template <class V>
std::vector<double> SpectrumDbfs(const V& x, long from, size_t size) {
  std::vector<std::complex<double>> a(size);
  double sum = 0;
  for (size_t i = 0; i < size; ++i) {
    const double t = kTwoPi * i / size;
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    sum += w;
    a[i] = static_cast<double>(x[from + i]) * w;
  }
  Fft(a);
  std::vector<double> db(size / 2 + 1);
  for (size_t b = 0; b <= size / 2; ++b) db[b] = 20 * std::log10(std::max(2 * std::abs(a[b]) / sum, 1e-20));
  return db;
}

// Worst level change in dB, over third-octave bands from 25 Hz up to `topHz`, between the
// spectra of `a` and `b`, leaving out bins within `guardHz` of any line of `hum` (over the
// whole glide) and bands holding too little of `a`'s energy to measure.
inline double WorstBandChangeDb(const std::vector<double>& pa, const std::vector<double>& pb, double rate, size_t size,
                                const Hum& hum, double guardHz, double topHz, double* worstBandHz = nullptr) {
  const double binHz = rate / size;
  const double lo = std::min(hum.startHz, hum.endHz), hi = std::max(hum.startHz, hum.endHz);
  double total = 0;
  for (double v : pa) total += v;
  double worst = 0;
  for (double centre = 25; centre <= topHz; centre *= std::pow(2.0, 1.0 / 3)) {
    const double f1 = centre * std::pow(2.0, -1.0 / 6), f2 = centre * std::pow(2.0, 1.0 / 6);
    double ea = 0, eb = 0;
    for (size_t b = static_cast<size_t>(std::ceil(f1 / binHz)); b * binHz < f2 && b < pa.size(); ++b) {
      const double f = b * binHz;
      bool nearLine = false;
      for (int k = 1; k <= hum.Harmonics() && !nearLine; ++k) nearLine = f >= k * lo - guardHz && f <= k * hi + guardHz;
      if (nearLine) continue;
      ea += pa[b];
      eb += pb[b];
    }
    if (ea < 1e-7 * total || ea <= 0) continue;
    const double change = std::abs(10 * std::log10(eb / ea));
    if (change > worst) {
      worst = change;
      if (worstBandHz) *worstBandHz = centre;
    }
  }
  return worst;
}

// The engine itself behind the runner seam.
inline RunResult RunEngine(const Channels& input, double rate, int block, const studio::Settings& settings,
                           const SettingsAt& change) {
  const int channels = static_cast<int>(input.size());
  RunResult run;
  auto created = studio::Engine::New(rate, block, channels);
  if (!created) return run;
  auto& e = *created;
  e->SetSettings(settings);
  const long frames = static_cast<long>(input[0].size());
  run.out.assign(channels, std::vector<float>(frames));
  for (long at = 0; at < frames; at += block) {
    if (change)
      if (const studio::Settings* s = change(at)) e->SetSettings(*s);
    const int n = static_cast<int>(std::min<long>(block, frames - at));
    const float* ins[2] = {input[0].data() + at, input[channels - 1].data() + at};
    float* outs[2] = {run.out[0].data() + at, run.out[channels - 1].data() + at};
    e->Process(ins, outs, n);
    run.reports.emplace_back(at + n, e->Report());
    if (auto learned = e->TakeLearnedFundamental()) run.learned.push_back(*learned);
  }
  return run;
}

// Runs content + hum and content - hum through `run` and splits the outputs: half their
// difference is what is left of the hum, half their sum is what became of the content. For a
// remover that is linear for a given reference (notches, a canceller along a tracked phase)
// the split is exact, so neither the content left at the lines' frequencies nor content
// removed with them is mistaken for hum.
struct Split {
  std::vector<double> hum, content;
};
inline Split RunSplit(const Runner& run, const std::vector<double>& content, const std::vector<double>& hum,
                      double rate, int block, const studio::Settings& settings) {
  std::vector<float> plus(content.size()), minus(content.size());
  for (size_t n = 0; n < content.size(); ++n) {
    plus[n] = static_cast<float>(content[n] + hum[n]);
    minus[n] = static_cast<float>(content[n] - hum[n]);
  }
  const RunResult a = run({plus}, rate, block, settings, {});
  const RunResult b = run({minus}, rate, block, settings, {});
  Split s;
  if (a.out.empty() || b.out.empty()) return s;
  s.hum.resize(content.size());
  s.content.resize(content.size());
  for (size_t n = 0; n < content.size(); ++n) {
    s.hum[n] = 0.5 * (double{a.out[0][n]} - b.out[0][n]);
    s.content[n] = 0.5 * (double{a.out[0][n]} + b.out[0][n]);
  }
  return s;
}

inline std::vector<float> ToFloat(const std::vector<double>& x) { return {x.begin(), x.end()}; }

}  // namespace studiotest

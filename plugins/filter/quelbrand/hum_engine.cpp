#include "plugins/filter/quelbrand/hum_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "dsp/filter/design/design.hpp"

namespace quelbrand {

namespace {

// Both channels side by side in one register: every operation below is the exact scalar
// operation of the section recursion, applied to two lanes (SSE2 is IEEE per lane).
using v2d = double __attribute__((vector_size(16)));
using v2l = long long __attribute__((vector_size(16)));
using v2f = float __attribute__((vector_size(8)));

struct stereoSection {
  v2d B0, B1, B2, A1, A2, d0, d1;
};

inline v2d splat(double a, double b) { return v2d{a, b}; }

constexpr v2l kAbsMask = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};

inline stereoSection gather(const dsp::biquad::Section& l, const dsp::biquad::Section& r) {
  const auto& a = l.coefficients;
  const auto& b = r.coefficients;
  return {splat(a.B0, b.B0), splat(a.B1, b.B1), splat(a.B2, b.B2), splat(a.A1, b.A1),
          splat(a.A2, b.A2), splat(l.d0, r.d0), splat(l.d1, r.d1)};
}

inline void scatter(const stereoSection& s, dsp::biquad::Section& l, dsp::biquad::Section& r,
                    bool stereo) {
  l.d0 = s.d0[0];
  l.d1 = s.d1[0];
  if (stereo) {
    r.d0 = s.d0[1];
    r.d1 = s.d1[1];
  }
}

inline v2d run(stereoSection& s, v2d x) {
  const v2d y = s.B0 * x + s.d0;
  s.d0 = s.B1 * x - s.A1 * y + s.d1;
  s.d1 = s.B2 * x - s.A2 * y;
  return y;
}

// The Butterworth first-order stage leaves its second state word alone.
inline v2d runFirstOrder(stereoSection& s, v2d x) {
  const v2d y = s.B0 * x + s.d0;
  s.d0 = s.B1 * x - s.A1 * y + s.d1;
  return y;
}

inline v2d single(v2d x) {
  return __builtin_convertvector(__builtin_convertvector(x, v2f), v2d);
}

enum class highpassKind { none, butter, chebyI, chebyII };

// Local copies of both channels' sections for one run of frames: the cascade then works
// on registers and the stack, and the states go back into the channels afterwards.
struct stereoChain {
  static constexpr int kMaxPairs = dsp::pass::ButterworthCut::kSections;
  stereoSection hp[kMaxPairs + 1];
  stereoSection notch[kHarmonics];
  v2d gain = {1, 1};
  int pairs = 0;
  bool odd = false;
};

template <highpassKind Kind, bool Stereo>
void kernel(stereoChain& k, std::array<humChannel, 2>& channels, const float* in0,
            const float* in1, float* out0, float* out1, int frames) noexcept {
  const int pairs = k.pairs;
  const bool odd = k.odd;
  for (int i = 0; i < frames; ++i) {
    v2d x = {static_cast<double>(in0[i]), Stereo ? static_cast<double>(in1[i]) : 0.0};
    if constexpr (Kind == highpassKind::butter) {
      x = x * k.gain;
      for (int p = pairs - 1; p >= 0; --p) x = run(k.hp[p], x);
      if (odd) x = runFirstOrder(k.hp[pairs], x);
      const v2d m = reinterpret_cast<v2d>(reinterpret_cast<v2l>(x) & kAbsMask);
      const v2l keep = (m >= 1e-30) & (m <= 10000.0);
      const v2l blown = ~(m <= 10000.0);
      if (__builtin_expect(blown[0] != 0 || (Stereo && blown[1] != 0), 0)) {
        // A blown-up cascade clears itself (every section of that channel).
        for (int lane = 0; lane < (Stereo ? 2 : 1); ++lane) {
          if (blown[lane] == 0) continue;
          channels[lane].butter.Reset();
          for (int p = 0; p <= pairs; ++p) {
            k.hp[p].d0[lane] = 0;
            k.hp[p].d1[lane] = 0;
          }
        }
      }
      x = reinterpret_cast<v2d>(reinterpret_cast<v2l>(x) & keep);
      x = single(x);
    } else if constexpr (Kind == highpassKind::chebyI || Kind == highpassKind::chebyII) {
      x = x * k.gain;
      if (Kind == highpassKind::chebyII && odd) x = run(k.hp[pairs], x);
      for (int p = pairs - 1; p >= 0; --p) x = run(k.hp[p], x);
      if (Kind == highpassKind::chebyI && odd) x = run(k.hp[pairs], x);
      x = single(x);
    }
    for (int h = 0; h < kHarmonics; ++h) x = single(run(k.notch[h], x));
    out0[i] = static_cast<float>(x[0]);
    if constexpr (Stereo) out1[i] = static_cast<float>(x[1]);
  }
}

template <highpassKind Kind>
void dispatchStereo(bool stereo, stereoChain& k, std::array<humChannel, 2>& channels,
                    const float* in0, const float* in1, float* out0, float* out1, int frames) {
  if (stereo) {
    kernel<Kind, true>(k, channels, in0, in1, out0, out1, frames);
  } else {
    kernel<Kind, false>(k, channels, in0, in0, out0, out0, frames);
  }
}

}  // namespace

dsp::biquad::Coefficients harmonicCoefficients(const settings& s, int h) noexcept {
  const double f = (h + 1) * s.fundamental;
  const double gain = -s.attenuation * (8 - h) / 8;
  const double w = 2 * std::numbers::pi * f / kDesignRate;
  const double m = std::max(s.bandwidth * s.bandwidth, 0.001);
  const double q = 0.5 / std::sinh(std::numbers::ln2 * m * w / (4 * std::sin(w / 2)));
  const auto designed = dsp::design::Peak(f, gain, q, kDesignRate);
  return designed.ok ? designed.coefficients : dsp::biquad::Coefficients::Identity();
}

base::Result<dsp::spectrum::GoertzelBank> newHumDetector() {
  std::vector<double> bins;
  for (int f = 45; f <= 65; ++f) bins.push_back(f);
  return dsp::spectrum::NewGoertzelBank(bins, {}, kDesignRate);
}

int captureFramesForRate(double rate) noexcept {
  const double half = std::nearbyint(0.5 * rate);  // default rounding: half to even
  if (!(half >= 1)) return 1;
  return static_cast<int>(half);
}

float humChannel::process(const settings& s, float x) noexcept {
  if (s.highpassActive) {
    if (s.highpassType == 0) {
      x = static_cast<float>(butter.ProcessSample(x));
    } else {
      x = cheby.process(x);
    }
  }
  for (auto& n : notches) x = static_cast<float>(n.ProcessSample(x));
  return x;
}

humEngine::humEngine(double highpassRate, int captureFrames,
                     dsp::spectrum::GoertzelBank detector)
    : highpassRate_(highpassRate),
      detector_(std::move(detector)),
      captureFrames_(std::max(captureFrames, 1)) {}

void humEngine::update(const settings& next, bool initial) noexcept {
  const settings prev = settings_;
  bool rebuild = false;
  bool retune = false;
  if (initial) {
    rebuild = true;
    stopband_ = next.attenuation;
  } else if (next.highpassType != prev.highpassType) {
    rebuild = true;
    highpassRate_ = kDesignRate;
    stopband_ = prev.attenuation;
  } else if (next.highpassOrder != prev.highpassOrder) {
    rebuild = true;
  } else if (next.highpassFrequency != prev.highpassFrequency) {
    retune = true;
  }
  if (rebuild || retune) {
    for (humChannel& ch : channels_) {
      if (rebuild) {
        ch.butter.Clear();
        ch.cheby.clear();
      }
      if (next.highpassType == 0) {
        ch.butter.Configure(next.highpassOrder, true, next.highpassFrequency, highpassRate_);
      } else {
        ch.cheby.configure(next.highpassType, next.highpassOrder, next.highpassFrequency,
                           highpassRate_, stopband_);
      }
    }
  }
  if (initial || next.fundamental != prev.fundamental || next.bandwidth != prev.bandwidth ||
      next.attenuation != prev.attenuation) {
    configureHarmonics(next);
  }
  if (next.capture != prev.capture) {
    captured_ = 0;
    detector_.Reset();
  }
  if (initial || next.highpassType != prev.highpassType || next.attenuation != prev.attenuation) {
    publishGraph(next);
  }
  settings_ = next;
}

void humEngine::publishGraph(const settings& next) noexcept {
  graphVersion_.fetch_add(1);
  graphRate_.store(highpassRate_);
  graphStopband_.store(stopband_);
  graphAttenuation_.store(next.attenuation);
  graphType_.store(next.highpassType);
  graphVersion_.fetch_add(1);
}

std::optional<graphValues> humEngine::readGraph() const noexcept {
  const uint64_t before = graphVersion_.load();
  graphValues v;
  v.type = graphType_.load();
  v.rate = graphRate_.load();
  v.stopband = graphStopband_.load();
  v.attenuation = graphAttenuation_.load();
  const uint64_t after = graphVersion_.load();
  if (before % 2 != 0 || before != after) return std::nullopt;
  return v;
}

void humEngine::configureHarmonics(const settings& s) noexcept {
  for (int h = 0; h < kHarmonics; ++h) {
    const dsp::biquad::Coefficients c = harmonicCoefficients(s, h);
    for (humChannel& ch : channels_) ch.notches[h].coefficients = c;
  }
}

void humEngine::process(const float* const* inputs, float* const* outputs, int channels,
                        int frames, captureTarget* target) noexcept {
  channels = std::clamp(channels, 0, kChannels);
  int done = 0;
  while (done < frames) {
    int run = frames - done;
    if (settings_.capture) run = std::min(run, captureFrames_ - captured_);
    // The detector hears the unfiltered input, so it goes first (in-place buffers).
    if (settings_.capture) captureRun(inputs, channels, done, run);
    if (channels > 0) filterRun(inputs, outputs, channels, done, run);
    done += run;
    if (settings_.capture) {
      captured_ += run;
      if (captured_ == captureFrames_) decide(target);
    }
  }
}

void humEngine::captureRun(const float* const* inputs, int channels, int offset,
                           int frames) noexcept {
  for (int i = offset; i < offset + frames; ++i) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum = sum + inputs[c][i];
    detector_.ProcessSample(static_cast<double>(sum));
  }
}

void humEngine::decide(captureTarget* target) noexcept {
  captured_ = 0;
  float best = static_cast<float>(detector_.Bin(0).DB());
  int winner = 0;
  for (int i = 1; i < detector_.Len(); ++i) {
    const double db = detector_.Bin(i).DB();
    if (db > static_cast<double>(best)) {
      best = static_cast<float>(db);
      winner = i;
    }
  }
  const double plain = 45 + winner;
  if (target != nullptr) target->fundamentalCaptured(plain);
  settings_.fundamental = plain;
  configureHarmonics(settings_);
}

void humEngine::filterRun(const float* const* inputs, float* const* outputs, int channels,
                          int offset, int frames) noexcept {
  const bool stereo = channels == 2;
  humChannel& left = channels_[0];
  humChannel& right = stereo ? channels_[1] : channels_[0];
  stereoChain k;
  highpassKind kind = highpassKind::none;
  if (settings_.highpassActive) {
    if (settings_.highpassType == 0) {
      kind = highpassKind::butter;
      k.pairs = left.butter.Order() / 2;
      k.odd = left.butter.Order() % 2 != 0;
      k.gain = splat(left.butter.Gain(), right.butter.Gain());
      for (int p = 0; p < k.pairs + (k.odd ? 1 : 0); ++p) {
        k.hp[p] = gather(left.butter.Sections()[p], right.butter.Sections()[p]);
      }
    } else {
      kind = left.cheby.kind == 1 ? highpassKind::chebyI : highpassKind::chebyII;
      k.pairs = left.cheby.order / 2;
      k.odd = left.cheby.order % 2 != 0;
      k.gain = splat(left.cheby.gain, right.cheby.gain);
      for (int p = 0; p < k.pairs; ++p) k.hp[p] = gather(left.cheby.poles[p], right.cheby.poles[p]);
      k.hp[k.pairs] = gather(left.cheby.real, right.cheby.real);
    }
  }
  for (int h = 0; h < kHarmonics; ++h) k.notch[h] = gather(left.notches[h], right.notches[h]);

  const float* in0 = inputs[0] + offset;
  const float* in1 = stereo ? inputs[1] + offset : in0;
  float* out0 = outputs[0] + offset;
  float* out1 = stereo ? outputs[1] + offset : out0;
  switch (kind) {
    case highpassKind::none:
      dispatchStereo<highpassKind::none>(stereo, k, channels_, in0, in1, out0, out1, frames);
      break;
    case highpassKind::butter:
      dispatchStereo<highpassKind::butter>(stereo, k, channels_, in0, in1, out0, out1, frames);
      break;
    case highpassKind::chebyI:
      dispatchStereo<highpassKind::chebyI>(stereo, k, channels_, in0, in1, out0, out1, frames);
      break;
    case highpassKind::chebyII:
      dispatchStereo<highpassKind::chebyII>(stereo, k, channels_, in0, in1, out0, out1, frames);
      break;
  }

  if (kind == highpassKind::butter) {
    for (int p = 0; p < k.pairs + (k.odd ? 1 : 0); ++p) {
      scatter(k.hp[p], left.butter.Sections()[p], right.butter.Sections()[p], stereo);
    }
  } else if (kind != highpassKind::none) {
    for (int p = 0; p < k.pairs; ++p) scatter(k.hp[p], left.cheby.poles[p], right.cheby.poles[p], stereo);
    if (k.odd) scatter(k.hp[k.pairs], left.cheby.real, right.cheby.real, stereo);
  }
  for (int h = 0; h < kHarmonics; ++h) scatter(k.notch[h], left.notches[h], right.notches[h], stereo);
}

}  // namespace quelbrand

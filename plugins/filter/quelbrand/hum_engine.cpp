#include "plugins/filter/quelbrand/hum_engine.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "dsp/filter/design/design.hpp"

namespace quelbrand {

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
  // Absurd rates would overflow the counter; a decision that never comes is the same.
  if (half > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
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

humEngine::humEngine(double highpassRate, int captureFrames, dsp::spectrum::GoertzelBank detector)
    : highpassRate_(highpassRate),
      detector_(std::move(detector)),
      captureFrames_(std::max(captureFrames, 1)),
      path_(dsp::kernel::Selected()) {}

void humEngine::setWideKernel(bool wide) noexcept {
  path_ = wide ? dsp::kernel::Selected() : dsp::kernel::Path::Generic;
}

bool humEngine::setKernelPath(dsp::kernel::Path path) noexcept {
  if (!dsp::kernel::Supported(path)) return false;
  path_ = path;
  return true;
}

void humEngine::update(const settings& next, bool initial) noexcept {
  const settings prev = settings_;
  if (initial || next != prev) cascadeStale_ = true;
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
        ch.cheby.Clear();
      }
      if (next.highpassType == 0) {
        ch.butter.Configure(next.highpassOrder, true, next.highpassFrequency, highpassRate_);
      } else {
        ch.cheby.configure(next.highpassType, next.highpassOrder, next.highpassFrequency, highpassRate_, stopband_);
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
  cascadeStale_ = true;
  for (int h = 0; h < kHarmonics; ++h) {
    const dsp::biquad::Coefficients c = harmonicCoefficients(s, h);
    for (humChannel& ch : channels_) ch.notches[h].coefficients = c;
  }
}

void humEngine::process(const float* const* inputs, float* const* outputs, int channels, int frames,
                        captureTarget* target) noexcept {
  channels = std::clamp(channels, 0, kChannels);
  int done = 0;
  while (done < frames) {
    int run = frames - done;
    if (settings_.capture) run = std::min(run, captureFrames_ - captured_);
    // The detector hears the unfiltered input: it goes first (in-place buffers), or, when
    // the filters carry it along, each sub-block's sums are taken before its output is
    // written.
    const bool carried = settings_.capture && channels > 0 && detector_.Len() <= kCarriedBins;
    if (settings_.capture && !carried) captureRun(inputs, channels, done, run);
    if (channels > 0) {
      const unsigned poisoned = filterRun(inputs, outputs, channels, done, run, carried);
      // A NaN or infinite input sample would stay in the recursions for good and leave the
      // channel putting out NaN for ever. Such a channel starts again from silence; finite
      // states are never touched, so finite signals come out bit for bit as before.
      for (int c = 0; c < channels; ++c)
        if ((poisoned & (1u << c)) != 0) channels_[c].resetStates();
    }
    done += run;
    if (settings_.capture) {
      captured_ += run;
      if (captured_ == captureFrames_) decide(target);
    }
  }
}

namespace {

// The detector's input: per frame the float sum 0 + left (+ right), a non-finite sum as 0.
void captureSums(const float* const* inputs, int channels, int start, int n, double* sums) noexcept {
  const __m128 exponent = _mm_castsi128_ps(_mm_set1_epi32(0x7f800000));
  int i = 0;
  // Four frames at a time, with the float additions and the test of the loop below.
  if (channels >= 1 && channels <= 2) {
    const float* in0 = inputs[0] + start;
    const float* in1 = inputs[channels - 1] + start;
    for (; i + 4 <= n; i += 4) {
      __m128 sum = _mm_add_ps(_mm_setzero_ps(), _mm_loadu_ps(in0 + i));
      if (channels == 2) sum = _mm_add_ps(sum, _mm_loadu_ps(in1 + i));
      // Infinity and NaN have every exponent bit set; those lanes become +0.
      const __m128 special = _mm_cmpeq_ps(_mm_and_ps(sum, exponent), exponent);
      sum = _mm_andnot_ps(special, sum);
      _mm_storeu_pd(sums + i, _mm_cvtps_pd(sum));
      _mm_storeu_pd(sums + i + 2, _mm_cvtps_pd(_mm_movehl_ps(sum, sum)));
    }
  }
  for (; i < n; ++i) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum = sum + inputs[c][start + i];
    // Two finite samples near the float limit can add up to infinity, which would stay in
    // every bin for as long as capture is on; such a frame reaches the detector as silence.
    sums[i] = std::isfinite(sum) ? static_cast<double>(sum) : 0.0;
  }
}

}  // namespace

void humEngine::captureRun(const float* const* inputs, int channels, int offset, int frames) noexcept {
  double* sums = sums_.data();
  for (int start = offset; start < offset + frames; start += kSubBlock) {
    const int n = std::min(kSubBlock, offset + frames - start);
    captureSums(inputs, channels, start, n, sums);
    detector_.ProcessBlock(sums, n, path_);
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

void humEngine::buildCascade(bool stereo) noexcept {
  humChannel& left = channels_[0];
  humChannel& right = stereo ? channels_[1] : channels_[0];
  dsp::kernel::StereoCascade& k = cascade_;
  k.count = 0;
  // Mono runs channel 0's coefficients in the second chain too, from silence, and never
  // reads it back.
  auto add = [&](dsp::biquad::Section& l, dsp::biquad::Section& r) -> dsp::kernel::StereoStage& {
    sections_[0][k.count] = &l;
    sections_[1][k.count] = &r;
    dsp::kernel::StereoStage& st = k.stages[k.count++];
    st.c[0] = l.coefficients;
    st.c[1] = r.coefficients;
    st.firstOrder = st.guardOutput = st.roundOutput = false;
    return st;
  };
  gain_[0] = gain_[1] = 1;
  if (settings_.highpassActive) {
    if (settings_.highpassType == 0) {
      const int pairs = left.butter.Order() / 2;
      for (int p = pairs - 1; p >= 0; --p) {
        add(left.butter.Sections()[p], right.butter.Sections()[p]);
      }
      if (left.butter.Order() % 2 != 0) {
        add(left.butter.Sections()[pairs], right.butter.Sections()[pairs]).firstOrder = true;
      }
      if (k.count > 0) k.stages[k.count - 1].guardOutput = true;
      gain_[0] = left.butter.Gain();
      gain_[1] = right.butter.Gain();
    } else {
      const bool odd = left.cheby.order % 2 != 0;
      const bool typeI = left.cheby.kind == 1;
      if (odd && !typeI) add(left.cheby.real, right.cheby.real).firstOrder = true;
      for (int p = left.cheby.order / 2 - 1; p >= 0; --p) {
        add(left.cheby.poles[p], right.cheby.poles[p]);
      }
      if (odd && typeI) add(left.cheby.real, right.cheby.real).firstOrder = true;
      gain_[0] = left.cheby.gain;
      gain_[1] = right.cheby.gain;
    }
    // The high-pass hands the notches its output in single precision (after the guard).
    if (k.count > 0) k.stages[k.count - 1].roundOutput = true;
  }
  for (int h = 0; h < kHarmonics; ++h) add(left.notches[h], right.notches[h]).roundOutput = true;
  cascadeStereo_ = stereo;
  cascadeStale_ = false;
}

void humEngine::statesIn() noexcept {
  for (int s = 0; s < cascade_.count; ++s) {
    dsp::kernel::StereoStage& st = cascade_.stages[s];
    st.d0[0] = sections_[0][s]->d0;
    st.d1[0] = sections_[0][s]->d1;
    st.d0[1] = cascadeStereo_ ? sections_[1][s]->d0 : 0.0;
    st.d1[1] = cascadeStereo_ ? sections_[1][s]->d1 : 0.0;
  }
}

void humEngine::statesOut() noexcept {
  for (int s = 0; s < cascade_.count; ++s) {
    const dsp::kernel::StereoStage& st = cascade_.stages[s];
    sections_[0][s]->d0 = st.d0[0];
    sections_[0][s]->d1 = st.d1[0];
    if (cascadeStereo_) {
      sections_[1][s]->d0 = st.d0[1];
      sections_[1][s]->d1 = st.d1[1];
    }
  }
}

unsigned humEngine::filterRun(const float* const* inputs, float* const* outputs, int channels, int offset, int frames,
                              bool detect) noexcept {
  const bool stereo = channels == 2;
  if (cascadeStale_ || stereo != cascadeStereo_) buildCascade(stereo);
  // The sections may have been reset or cleared since the last run.
  statesIn();
  dsp::kernel::StereoCascade& k = cascade_;
  const float* in0 = inputs[0] + offset;
  const float* in1 = stereo ? inputs[1] + offset : in0;
  float* out0 = outputs[0] + offset;
  float* out1 = stereo ? outputs[1] + offset : out0;
  // Frames interleaved, channel 0 then 1 (mono: silence in the second chain); the
  // padding is read by the kernels and ignored.
  double* buf = frames_.data();
  // After every sub-block the sections hold the same state words as the kernel's stages.
  for (int start = 0; start < frames; start += kSubBlock) {
    const int n = std::min(kSubBlock, frames - start);
    // Times 1 without a high-pass: exact for every value, as no multiply at all.
    dsp::kernel::WidenStereo(path_, in0 + start, stereo ? in1 + start : nullptr, gain_, buf, n);
    dsp::kernel::GoertzelAlongside along{};
    double coef[kCarriedBins], s0[kCarriedBins], s1[kCarriedBins];
    if (detect) {
      captureSums(inputs, channels, offset + start, n, sums_.data());
      along = {coef, s0, s1, detector_.CopyStates(coef, s0, s1, kCarriedBins), sums_.data()};
    }
    const unsigned blown = dsp::kernel::RunStereoCascade(path_, k, buf, n, detect ? &along : nullptr);
    if (detect) detector_.PutStates(s0, s1, along.bins);
    if ((blown & (stereo ? 3u : 1u)) != 0) {
      // A cascade blew up and clears itself at that sample; rare enough to redo this
      // sub-block sample by sample from its starting state, still in the sections.
      for (int c = 0; c < (stereo ? 2 : 1); ++c) {
        const float* in = c == 0 ? in0 : in1;
        for (int i = 0; i < n; ++i) {
          buf[2 * i + c] = channels_[c].process(settings_, in[start + i]);
        }
      }
      statesIn();
    } else {
      statesOut();
    }
    dsp::kernel::NarrowStereo(path_, buf, out0 + start, stereo ? out1 + start : nullptr, n);
  }
  // NaN or infinity times zero is NaN; finite words add up to exactly zero. Only the stages
  // that ran need the look: the others hold what they held at the last look, or a clear's
  // zeros.
  double probe[2] = {0, 0};
  for (int s = 0; s < k.count; ++s) {
    const dsp::kernel::StereoStage& st = k.stages[s];
    for (int c = 0; c < 2; ++c) probe[c] += st.d0[c] * 0.0 + st.d1[c] * 0.0;
  }
  return (probe[0] == 0 ? 0u : 1u) | (stereo && probe[1] != 0 ? 2u : 0u);
}

void humChannel::resetStates() noexcept {
  butter.Reset();
  for (auto& s : cheby.poles) s.Reset();
  cheby.real.Reset();
  for (auto& s : notches) s.Reset();
}

}  // namespace quelbrand

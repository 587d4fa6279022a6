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

// Both channels' sections side by side. Mono runs channel 0 twice over (same
// coefficients) with the second lane's state at zero: it then stays silent.
inline stereoSection gather(const dsp::biquad::Section& l, const dsp::biquad::Section& r,
                            bool stereo) {
  const auto& a = l.coefficients;
  const auto& b = r.coefficients;
  return {splat(a.B0, b.B0), splat(a.B1, b.B1), splat(a.B2, b.B2), splat(a.A1, b.A1),
          splat(a.A2, b.A2), splat(l.d0, stereo ? r.d0 : 0.0), splat(l.d1, stereo ? r.d1 : 0.0)};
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

// Frames per sub-block: the input copy and the output of a sub-block live on the stack
// (16 KiB); long enough that filling and draining the wavefront costs little.
constexpr int kSubBlock = 512;

// Both channels' sections for one run of frames, in the order the samples pass them:
// the cascade then works on the stack, and the states go back to the channels afterwards.
struct stereoChain {
  static constexpr int kMaxStages = dsp::pass::ButterworthCut::kSections + 1;
  stereoSection hp[kMaxStages];
  int stages = 0;                // high-pass stages in use
  bool lastFirstOrder = false;   // the Butterworth first-order stage closes the cascade
  v2d gain = {1, 1};
  stereoSection notch[kHarmonics];
};

// The high-pass stage that feeds the notches: the guard (Butterworth: tiny results become
// 0, a blown-up result is marked and zeroed) and the rounding to single precision.
template <highpassKind Kind>
inline v2d closeHighpass(v2d y, v2l& blown) noexcept {
  if constexpr (Kind == highpassKind::butter) {
    const v2d m = reinterpret_cast<v2d>(reinterpret_cast<v2l>(y) & kAbsMask);
    const v2l keep = (m >= 1e-30) & (m <= 10000.0);
    blown |= ~(m <= 10000.0);
    y = reinterpret_cast<v2d>(reinterpret_cast<v2l>(y) & keep);
  }
  return single(y);
}

// The high-pass part of one full wavefront iteration: stages H-1 .. 0, highest first.
template <highpassKind Kind, bool LastFirstOrder>
inline void highpassStep(stereoSection* hp, int H, v2d* x, v2l& blown) noexcept {
  if (H == 0) return;
  x[H] = closeHighpass<Kind>(
      LastFirstOrder ? runFirstOrder(hp[H - 1], x[H - 1]) : run(hp[H - 1], x[H - 1]), blown);
  for (int s = H - 2; s >= 0; --s) x[s + 1] = run(hp[s], x[s]);
}

// Pipeline registers of the wavefront: iteration i works in set i % 2 (see chainWave).
constexpr int kPipe = stereoChain::kMaxStages + kHarmonics + 1;
using pipeSets = v2d[2][kPipe];

// Full wavefront iterations i .. n-1 (every stage busy), two lanes per register.
template <highpassKind Kind, bool LastFirstOrder>
void fullPipe(stereoChain& k, int H, const v2d* src, v2d* dst, pipeSets& xs, int i, int n,
              v2l& blown) noexcept {
  const int S = H + kHarmonics;
  for (; i < n; ++i) {
    v2d* x = xs[i & 1];
    x[0] = Kind == highpassKind::none ? src[i] : src[i] * k.gain;
#pragma GCC unroll 8
    for (int h = kHarmonics - 1; h >= 0; --h) x[H + h + 1] = single(run(k.notch[h], x[H + h]));
    highpassStep<Kind, LastFirstOrder>(k.hp, H, x, blown);
    dst[i - 2 * (S - 1)] = x[S];
  }
}

// The same iterations with the notches two stages per 256-bit register: lanes 0-1 hold
// stage 2p (both channels), lanes 2-3 stage 2p+1. The operations per lane are unchanged.
using v4d = double __attribute__((vector_size(32)));

struct notchPair {
  v4d B0, B1, B2, A1, A2, d0, d1;
};

// single() on four lanes: one conversion each way (the generic vector conversion would
// split the widening into halves through memory).
__attribute__((target("avx"))) inline v4d roundWide(v4d y) noexcept {
  return reinterpret_cast<v4d>(_mm256_cvtps_pd(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(y))));
}

__attribute__((target("avx"))) inline v4d join(v2d a, v2d b) noexcept {
  return v4d{a[0], a[1], b[0], b[1]};
}

__attribute__((target("avx"))) inline notchPair pairOf(const stereoSection& a,
                                                      const stereoSection& b) noexcept {
  return {join(a.B0, b.B0), join(a.B1, b.B1), join(a.B2, b.B2), join(a.A1, b.A1),
          join(a.A2, b.A2), join(a.d0, b.d0), join(a.d1, b.d1)};
}

__attribute__((target("avx"))) inline void unpairStates(const notchPair& w, stereoSection& a,
                                                       stereoSection& b) noexcept {
  a.d0 = v2d{w.d0[0], w.d0[1]};
  b.d0 = v2d{w.d0[2], w.d0[3]};
  a.d1 = v2d{w.d1[0], w.d1[1]};
  b.d1 = v2d{w.d1[2], w.d1[3]};
}

// The section recursion on a pair of stages.
__attribute__((target("avx"))) inline v4d runPair(notchPair& s, v4d in) noexcept {
  const v4d y = s.B0 * in + s.d0;
  s.d0 = s.B1 * in - s.A1 * y + s.d1;
  s.d1 = s.B2 * in - s.A2 * y;
  return y;
}

// One full iteration of the wide kernel on register set Y (notch pairs), Z (high-pass
// pairs) and x, shared stage states w and hw.
template <highpassKind Kind, bool LastFirstOrder>
__attribute__((target("avx"), always_inline)) inline void wideStep(stereoChain& k, int H, int Q, notchPair* w,
                                                    notchPair* hw, v4d* Y, v4d* Z, v2d* x,
                                                    v2d in, v2d* out, v2l& blown) noexcept {
  constexpr int P = kHarmonics / 2;
  x[0] = in;
#pragma GCC unroll 4
  for (int p = P - 1; p >= 0; --p) {
    const v4d v = p == 0 ? v4d{x[H][0], x[H][1], Y[0][0], Y[0][1]}
                         : __builtin_shufflevector(Y[p - 1], Y[p], 2, 3, 4, 5);
    Y[p] = roundWide(runPair(w[p], v));
  }
  if (Q > 0) {
    x[2 * Q] = v2d{Z[Q - 1][2], Z[Q - 1][3]};
    x[H] = closeHighpass<Kind>(LastFirstOrder ? runFirstOrder(k.hp[H - 1], x[H - 1])
                                              : run(k.hp[H - 1], x[H - 1]),
                               blown);
    if (2 * Q == H - 2) x[H - 1] = run(k.hp[H - 2], x[H - 2]);
    for (int p = Q - 1; p >= 0; --p) {
      const v4d v = p == 0 ? v4d{x[0][0], x[0][1], Z[0][0], Z[0][1]}
                           : __builtin_shufflevector(Z[p - 1], Z[p], 2, 3, 4, 5);
      Z[p] = runPair(hw[p], v);
    }
  } else {
    highpassStep<Kind, LastFirstOrder>(k.hp, H, x, blown);
  }
  *out = v2d{Y[P - 1][2], Y[P - 1][3]};
}

template <highpassKind Kind, bool LastFirstOrder>
__attribute__((target("avx"))) void fullPipeWide(stereoChain& k, int H, const v2d* src,
                                                 v2d* dst, pipeSets& xs, int i, int n,
                                                 v2l& blown) noexcept {
  const int S = H + kHarmonics;
  constexpr int P = kHarmonics / 2;
  // High-pass stages 0 .. 2*Q-1 run in pairs too; the last one or two (the closing stage
  // with the guard, possibly first-order) run alone.
  const int Q = H > 0 ? (H - 1) / 2 : 0;
  notchPair w[P];
  notchPair hw[stereoChain::kMaxStages / 2];
  v4d Y[2][P];  // per register set: outputs of notches 2p and 2p+1
  v4d Z[2][stereoChain::kMaxStages / 2];
  for (int p = 0; p < P; ++p) w[p] = pairOf(k.notch[2 * p], k.notch[2 * p + 1]);
  for (int p = 0; p < Q; ++p) hw[p] = pairOf(k.hp[2 * p], k.hp[2 * p + 1]);
  for (int set = 0; set < 2; ++set) {
    const v2d* x = xs[set];
    for (int p = 0; p < P; ++p) Y[set][p] = join(x[H + 2 * p + 1], x[H + 2 * p + 2]);
    for (int p = 0; p < Q; ++p) Z[set][p] = join(x[2 * p + 1], x[2 * p + 2]);
  }
  auto input = [&](int j) { return Kind == highpassKind::none ? src[j] : src[j] * k.gain; };
  const int lag = 2 * (S - 1);
  // Two iterations at a time, one per register set (i starts even).
  for (; i + 1 < n; i += 2) {
    wideStep<Kind, LastFirstOrder>(k, H, Q, w, hw, Y[0], Z[0], xs[0], input(i), &dst[i - lag],
                                   blown);
    wideStep<Kind, LastFirstOrder>(k, H, Q, w, hw, Y[1], Z[1], xs[1], input(i + 1),
                                   &dst[i + 1 - lag], blown);
  }
  if (i < n) {
    wideStep<Kind, LastFirstOrder>(k, H, Q, w, hw, Y[i & 1], Z[i & 1], xs[i & 1], input(i),
                                   &dst[i - lag], blown);
    ++i;
  }
  for (int set = 0; set < 2; ++set) {
    v2d* x = xs[set];
    for (int p = 0; p < P; ++p) {
      x[H + 2 * p + 1] = v2d{Y[set][p][0], Y[set][p][1]};
      x[H + 2 * p + 2] = v2d{Y[set][p][2], Y[set][p][3]};
    }
    for (int p = 0; p < Q; ++p) {
      x[2 * p + 1] = v2d{Z[set][p][0], Z[set][p][1]};
      x[2 * p + 2] = v2d{Z[set][p][2], Z[set][p][3]};
    }
  }
  for (int p = 0; p < P; ++p) unpairStates(w[p], k.notch[2 * p], k.notch[2 * p + 1]);
  for (int p = 0; p < Q; ++p) unpairStates(hw[p], k.hp[2 * p], k.hp[2 * p + 1]);
}

// The whole chain runs as a wavefront: iteration i runs stage k on sample i - 2k, so the
// stages of one iteration do not wait for each other, and what a stage hands on is needed
// only two iterations later (by then it has left the processor's pipeline). Iterations
// alternate between two sets of pipeline registers for that. Every sample still passes
// every stage in order, with exactly the operations (and roundings) of the
// sample-by-sample chain. Returns true when a Butterworth cascade blew up somewhere in the
// run (the caller then redoes the run sample by sample).
template <highpassKind Kind, bool LastFirstOrder>
bool chainWave(stereoChain& k, const v2d* src, v2d* dst, int n, bool stereo, bool wide) noexcept {
  const int H = Kind == highpassKind::none ? 0 : k.stages;
  const int S = H + kHarmonics;
  const int lag = 2 * (S - 1);  // iterations from a sample's entry to its exit
  stereoSection* hp = k.hp;
  stereoSection* notch = k.notch;
  pipeSets xs = {};
  v2l blown = {0, 0};

  // Filling and draining: only the stages that have a sample (0 <= i - 2s < n).
  auto iterate = [&](int i) {
    v2d* x = xs[i & 1];
    const int hi = std::min(S - 1, i / 2);
    const int lo = i >= n ? (i - n) / 2 + 1 : 0;
    if (i < n) x[0] = Kind == highpassKind::none ? src[i] : src[i] * k.gain;
    for (int s = hi; s >= std::max(lo, H); --s) x[s + 1] = single(run(notch[s - H], x[s]));
    if (H > 0) {
      int top = std::min(hi, H - 1);
      if (top == H - 1 && top >= lo) {
        x[H] = closeHighpass<Kind>(LastFirstOrder ? runFirstOrder(hp[H - 1], x[H - 1])
                                                  : run(hp[H - 1], x[H - 1]),
                                   blown);
        --top;
      }
      for (int s = top; s >= lo; --s) x[s + 1] = run(hp[s], x[s]);
    }
    if (hi == S - 1) dst[i - lag] = x[S];
  };

  const int last = n + lag;  // iterations 0 .. last - 1
  int i = 0;
  for (; i < std::min(lag, last); ++i) iterate(i);
  if (i < n) {
    if (wide) {
      fullPipeWide<Kind, LastFirstOrder>(k, H, src, dst, xs, i, n, blown);
    } else {
      fullPipe<Kind, LastFirstOrder>(k, H, src, dst, xs, i, n, blown);
    }
    i = n;
  }
  for (; i < last; ++i) iterate(i);
  return blown[0] != 0 || (stereo && blown[1] != 0);
}

bool haveAvx() noexcept {
  __builtin_cpu_init();  // cheap, and safe however early the first engine is built
  return __builtin_cpu_supports("avx");
}

inline v2d widen(const float* in0, const float* in1, int i, bool stereo) {
  return v2d{static_cast<double>(in0[i]), stereo ? static_cast<double>(in1[i]) : 0.0};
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

humEngine::humEngine(double highpassRate, int captureFrames,
                     dsp::spectrum::GoertzelBank detector)
    : highpassRate_(highpassRate),
      detector_(std::move(detector)),
      captureFrames_(std::max(captureFrames, 1)),
      wideKernel_(haveAvx()) {}

void humEngine::setWideKernel(bool wide) noexcept { wideKernel_ = wide && haveAvx(); }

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
    if (channels > 0) {
      filterRun(inputs, outputs, channels, done, run);
      // A NaN or infinite input sample would stay in the recursions for good and leave the
      // channel putting out NaN for ever. Such a channel starts again from silence; finite
      // states are never touched, so finite signals come out bit for bit as before.
      for (int c = 0; c < channels; ++c)
        if (!channels_[c].statesFinite()) channels_[c].resetStates();
    }
    done += run;
    if (settings_.capture) {
      captured_ += run;
      if (captured_ == captureFrames_) decide(target);
    }
  }
}

void humEngine::captureRun(const float* const* inputs, int channels, int offset,
                           int frames) noexcept {
  constexpr int kChunk = 256;
  double sums[kChunk];
  for (int start = offset; start < offset + frames; start += kChunk) {
    const int n = std::min(kChunk, offset + frames - start);
    for (int i = 0; i < n; ++i) {
      float sum = 0;
      for (int c = 0; c < channels; ++c) sum = sum + inputs[c][start + i];
      // Two finite samples near the float limit can add up to infinity, which would stay in
      // every bin for as long as capture is on; such a frame reaches the detector as silence.
      sums[i] = std::isfinite(sum) ? static_cast<double>(sum) : 0.0;
    }
    detector_.ProcessBlock(sums, n);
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
  // The cascades in the order a sample passes them (highest section index first).
  dsp::biquad::Section* order[2][stereoChain::kMaxStages];
  if (settings_.highpassActive) {
    if (settings_.highpassType == 0) {
      kind = highpassKind::butter;
      const int pairs = left.butter.Order() / 2;
      for (int p = pairs - 1; p >= 0; --p) {
        order[0][k.stages] = &left.butter.Sections()[p];
        order[1][k.stages++] = &right.butter.Sections()[p];
      }
      if (left.butter.Order() % 2 != 0) {
        order[0][k.stages] = &left.butter.Sections()[pairs];
        order[1][k.stages++] = &right.butter.Sections()[pairs];
        k.lastFirstOrder = true;
      }
      k.gain = splat(left.butter.Gain(), right.butter.Gain());
    } else {
      kind = left.cheby.kind == 1 ? highpassKind::chebyI : highpassKind::chebyII;
      const bool odd = left.cheby.order % 2 != 0;
      if (odd && kind == highpassKind::chebyII) {
        order[0][k.stages] = &left.cheby.real;
        order[1][k.stages++] = &right.cheby.real;
      }
      for (int p = left.cheby.order / 2 - 1; p >= 0; --p) {
        order[0][k.stages] = &left.cheby.poles[p];
        order[1][k.stages++] = &right.cheby.poles[p];
      }
      if (odd && kind == highpassKind::chebyI) {
        order[0][k.stages] = &left.cheby.real;
        order[1][k.stages++] = &right.cheby.real;
      }
      k.gain = splat(left.cheby.gain, right.cheby.gain);
    }
  }
  for (int s = 0; s < k.stages; ++s) k.hp[s] = gather(*order[0][s], *order[1][s], stereo);
  for (int h = 0; h < kHarmonics; ++h) k.notch[h] = gather(left.notches[h], right.notches[h], stereo);

  const float* in0 = inputs[0] + offset;
  const float* in1 = stereo ? inputs[1] + offset : in0;
  float* out0 = outputs[0] + offset;
  float* out1 = stereo ? outputs[1] + offset : out0;
  auto wave = &chainWave<highpassKind::none, false>;
  switch (kind) {
    case highpassKind::none:
      break;
    case highpassKind::butter:
      wave = k.lastFirstOrder ? &chainWave<highpassKind::butter, true>
                              : &chainWave<highpassKind::butter, false>;
      break;
    case highpassKind::chebyI:
      wave = &chainWave<highpassKind::chebyI, false>;
      break;
    case highpassKind::chebyII:
      wave = &chainWave<highpassKind::chebyII, false>;
      break;
  }
  v2d src[kSubBlock];
  v2d dst[kSubBlock];
  struct savedState {
    v2d d0, d1;
  };
  savedState saved[stereoChain::kMaxStages + kHarmonics];
  for (int start = 0; start < frames; start += kSubBlock) {
    const int n = std::min(kSubBlock, frames - start);
    for (int i = 0; i < n; ++i) src[i] = widen(in0, in1, start + i, stereo);
    if (kind == highpassKind::butter) {
      for (int s = 0; s < k.stages; ++s) saved[s] = {k.hp[s].d0, k.hp[s].d1};
      for (int h = 0; h < kHarmonics; ++h) saved[k.stages + h] = {k.notch[h].d0, k.notch[h].d1};
    }
    if (wave(k, src, dst, n, stereo, wideKernel_)) {
      // A cascade blew up and clears itself at that sample; rare enough to redo this
      // sub-block sample by sample from its starting state.
      for (int s = 0; s < k.stages; ++s) {
        k.hp[s].d0 = saved[s].d0;
        k.hp[s].d1 = saved[s].d1;
        scatter(k.hp[s], *order[0][s], *order[1][s], stereo);
      }
      for (int h = 0; h < kHarmonics; ++h) {
        k.notch[h].d0 = saved[k.stages + h].d0;
        k.notch[h].d1 = saved[k.stages + h].d1;
        scatter(k.notch[h], left.notches[h], right.notches[h], stereo);
      }
      for (int c = 0; c < (stereo ? 2 : 1); ++c) {
        for (int i = 0; i < n; ++i) {
          dst[i][c] = channels_[c].process(settings_, static_cast<float>(src[i][c]));
        }
      }
      for (int s = 0; s < k.stages; ++s) k.hp[s] = gather(*order[0][s], *order[1][s], stereo);
      for (int h = 0; h < kHarmonics; ++h) k.notch[h] = gather(left.notches[h], right.notches[h], stereo);
    }
    for (int i = 0; i < n; ++i) out0[start + i] = static_cast<float>(dst[i][0]);
    if (stereo) {
      for (int i = 0; i < n; ++i) out1[start + i] = static_cast<float>(dst[i][1]);
    }
  }

  for (int s = 0; s < k.stages; ++s) scatter(k.hp[s], *order[0][s], *order[1][s], stereo);
  for (int h = 0; h < kHarmonics; ++h) scatter(k.notch[h], left.notches[h], right.notches[h], stereo);
}

bool humChannel::statesFinite() const noexcept {
  // NaN or infinity times zero is NaN; finite words add up to exactly zero.
  double probe = 0;
  auto add = [&probe](const dsp::biquad::Section& s) { probe += s.d0 * 0.0 + s.d1 * 0.0; };
  for (const auto& s : butter.Sections()) add(s);
  for (const auto& s : cheby.poles) add(s);
  add(cheby.real);
  for (const auto& s : notches) add(s);
  return probe == 0;
}

void humChannel::resetStates() noexcept {
  butter.Reset();
  for (auto& s : cheby.poles) s.Reset();
  cheby.real.Reset();
  for (auto& s : notches) s.Reset();
}

}  // namespace quelbrand

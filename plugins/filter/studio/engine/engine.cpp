// The Studio engine: a phase-locked line canceller driven by the tracker.
//
// Each line k is synthesised from the reference phase (k times the tracked fundamental's
// phase) and its amplitude and phase are estimated by a least-mean-squares step per line on
// the shared residual. For a steady reference this is a notch of exactly the line's width at
// exactly the line's frequency, with the skirts of a single pole pair; and because the
// estimate is demodulated, filtered and remodulated along the same phase, moving the
// reference only moves sidebands around what is already there: no clicks, and content away
// from the lines is untouched. The depth is a gain on the synthesised lines (40 dB takes
// 99 % of them out), so "Hum only" is exactly those lines (and what the rumble filter takes).
// Right after the tracker acquires, the lines are widened for a moment so the estimates
// settle quickly, then narrow to their set width.
//
// Work per sample and channel: one rotation per line (shared by linked channels), a dot
// product and an update per line. Reference frequency, phasor resynchronisation from the
// exact phase, widths, gains and sanity checks run every kChunk samples counted from the
// stream start, so the output is the same at every block size.
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "common/error.hpp"
#include "plugins/filter/studio/engine/sections.hpp"
#include "plugins/filter/studio/engine/tracker.hpp"
#include "plugins/filter/studio/studio_engine.hpp"

namespace studio {
namespace {

using engine::Section;
using engine::Tracker;

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int kChunk = 32;
constexpr int kLanes = 4;
constexpr int kPadded = (kMaxHarmonics + kLanes - 1) / kLanes * kLanes;
constexpr double kTopFraction = 0.45;     // of the rate: lines above are left out
constexpr double kHuge = 1000;            // samples beyond (or not finite) are taken as silence
constexpr double kBoostHz = 4;            // line width right after an acquisition
constexpr double kBoostSeconds = 0.35;    // and how fast it narrows back
constexpr double kFreqSeconds = 0.01;     // reference glide
constexpr double kGainSeconds = 0.005;
constexpr double kGateSeconds = 0.05;
constexpr double kBypassSeconds = 0.005;

typedef double Vec __attribute__((vector_size(kLanes * sizeof(double))));

// Round to nearest, flush-to-zero and denormals-are-zero while the engine runs, whatever the
// host thread uses; restored afterwards.
class FloatMode {
 public:
  FloatMode() noexcept : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~0x6000u) | 0x8040u); }
  ~FloatMode() { _mm_setcsr(saved_); }
  FloatMode(const FloatMode&) = delete;
  FloatMode& operator=(const FloatMode&) = delete;

 private:
  unsigned saved_;
};

// Line phasors for one reference: shared by the channels that follow the same tracker.
struct alignas(32) Lines {
  Vec zr[kPadded / kLanes], zi[kPadded / kLanes], rr[kPadded / kLanes], ri[kPadded / kLanes];
  Vec mu[kPadded / kLanes], gain[kPadded / kLanes];
  double phase = 0;   // cycles of the fundamental at the chunk's start
  double freq = 50;   // reference during the current chunk
  double gate = 0;
  double boost = 0;
  uint32_t seenAcquisitions = 0;
  int count = 0;      // vectors in use
};

struct alignas(32) Canceller {
  Vec wr[kPadded / kLanes], wi[kPadded / kLanes];
  std::array<Section, 4> rumble{};
};

double Lane(const Vec& v, int i) { return v[i]; }
void SetLane(Vec& v, int i, double x) { v[i] = x; }

double Sanitise(double x) noexcept { return std::isfinite(x) && std::abs(x) <= kHuge ? x : 0.0; }

Settings Clamped(Settings s) noexcept {
  auto fix = [](double v, double lo, double hi, double def) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : def;
  };
  s.fundamentalHz = fix(s.fundamentalHz, 15, 480, 50);
  s.harmonics = std::clamp(s.harmonics, 1, kMaxHarmonics);
  s.depthDb = fix(s.depthDb, 0, 80, 40);
  s.slopeDbPerOctave = fix(s.slopeDbPerOctave, -12, 6, 0);
  s.widthHz = fix(s.widthHz, 0.05, 10, 0.5);
  s.rumbleHz = fix(s.rumbleHz, 10, 200, 40);
  return s;
}

class StudioEngine final : public Engine {
 public:
  StudioEngine(double rate, int maxBlock, int channels)
      : rate_(rate), channels_(channels) {
    (void)maxBlock;  // nothing here is sized by the block
    for (int t = 0; t < kMaxChannels; ++t) trackers_[t] = std::make_unique<Tracker>(rate);
    freqCoeff_ = 1 - std::exp(-kChunk / (kFreqSeconds * rate));
    gainCoeff_ = 1 - std::exp(-kChunk / (kGainSeconds * rate));
    gateStep_ = kChunk / (kGateSeconds * rate);
    boostCoeff_ = std::exp(-kChunk / (kBoostSeconds * rate));
    bypassStep_ = 1 / (kBypassSeconds * rate);
    ApplySearch();
    Reset();
  }

  void SetSettings(const Settings& settings) noexcept override {
    const Settings s = Clamped(settings);
    const bool rumbleChanged = s.rumble != settings_.rumble || s.rumbleHz != settings_.rumbleHz;
    const bool trackChanged = s.track != settings_.track;
    settings_ = s;
    ApplySearch();
    if (rumbleChanged) DesignRumble();
    if (trackChanged) {
      learnHeld_ = false;
      learned_.reset();
    }
  }

  void Process(const float* const* in, float* const* out, int frames) noexcept override {
    Run(in, out, frames);
  }
  void Process(const double* const* in, double* const* out, int frames) noexcept override {
    Run(in, out, frames);
  }

  TrackerReport Report() const noexcept override {
    TrackerReport r;
    const int n = settings_.linked ? 1 : channels_;
    for (int t = 0; t < n; ++t) {
      const Tracker& tr = *trackers_[t];
      if (tr.Confidence() >= r.confidence || t == 0) {
        r.confidence = tr.Confidence();
        r.detectedHz = tr.Locked() ? tr.Frequency() : 0;
      }
    }
    if (settings_.track == TrackMode::kLearn && learnHeld_) {
      r.detectedHz = learnedHz_;
      r.confidence = std::max(r.confidence, 0.5);
    }
    return r;
  }

  std::optional<double> TakeLearnedFundamental() noexcept override {
    auto v = learned_;
    learned_.reset();
    return v;
  }

  void Resume(double detectedHz) noexcept override {
    resumeHz_ = std::isfinite(detectedHz) && detectedHz >= 15 && detectedHz <= 480 ? detectedHz : 0;
    Reset();
  }

  void Reset() noexcept override {
    position_ = 0;
    for (int t = 0; t < kMaxChannels; ++t) {
      trackers_[t]->Reset(resumeHz_);
      Lines& l = lines_[t];
      l = Lines{};
      l.freq = StartFrequency();
      l.seenAcquisitions = trackers_[t]->Acquisitions();
      ZeroVectors(l);
    }
    for (auto& c : cancel_) {
      for (int v = 0; v < kPadded / kLanes; ++v) c.wr[v] = c.wi[v] = Vec{};
      for (auto& s : c.rumble) s.Clear();
    }
    DesignRumble();
    mix_ = settings_.bypass ? 0 : 1;
    learnHeld_ = false;
    learned_.reset();
  }

 private:
  double StartFrequency() const noexcept {
    if (settings_.track != TrackMode::kOff && resumeHz_ > 0) return resumeHz_;
    return settings_.fundamentalHz;
  }

  static void ZeroVectors(Lines& l) noexcept {
    for (int v = 0; v < kPadded / kLanes; ++v) {
      l.zr[v] = l.zi[v] = l.rr[v] = l.ri[v] = l.mu[v] = l.gain[v] = Vec{};
    }
  }

  void ApplySearch() noexcept {
    double lo = 40, hi = 70;
    bool strict = false;
    switch (settings_.search) {
      case SearchRange::kNarrow:
        lo = settings_.fundamentalHz * 0.98;
        hi = settings_.fundamentalHz * 1.02;
        break;
      case SearchRange::kMains:
        break;
      case SearchRange::kWide:
        lo = 15;
        hi = 480;
        strict = true;
        break;
    }
    for (auto& t : trackers_) t->SetSearch(lo, hi, settings_.harmonics, strict);
  }

  void DesignRumble() noexcept {
    rumbleSections_ = 0;
    switch (settings_.rumble) {
      case RumbleSlope::kOff: break;
      case RumbleSlope::k12: rumbleSections_ = 1; break;
      case RumbleSlope::k24: rumbleSections_ = 2; break;
      case RumbleSlope::k48: rumbleSections_ = 4; break;
    }
    for (auto& c : cancel_) {
      if (rumbleSections_ > 0)
        engine::DesignButterworth(c.rumble, rumbleSections_, settings_.rumbleHz, rate_, true);
      for (int i = rumbleSections_; i < 4; ++i) c.rumble[i].Clear();
    }
  }

  // Every kChunk samples: the reference, phasors, widths and gains for the next chunk.
  void ChunkStart(int t) noexcept {
    Lines& l = lines_[t];
    Tracker& tr = *trackers_[t];
    l.phase += l.freq * kChunk / rate_;
    l.phase -= std::floor(l.phase);

    double target = l.freq;
    double gate = 0;
    switch (settings_.track) {
      case TrackMode::kOff:
        target = settings_.fundamentalHz;
        gate = 1;
        break;
      case TrackMode::kFollow:
        if (tr.Acquired()) target = tr.Frequency();
        gate = tr.Locked() ? 1 : 0;
        break;
      case TrackMode::kLearn:
        if (learnHeld_) {
          target = learnedHz_;
          gate = 1;
        } else {
          if (tr.Acquired()) target = tr.Frequency();
          gate = tr.Locked() ? 1 : 0;
          // Learned once the lock has held for a second.
          if (tr.LockedUpdates() >= 100 && t == 0) {
            learnHeld_ = true;
            learnedHz_ = tr.Frequency();
            learned_ = learnedHz_;
          }
        }
        break;
    }
    if (tr.Acquisitions() != l.seenAcquisitions) {
      l.seenAcquisitions = tr.Acquisitions();
      l.boost = 1;
      l.freq = target;  // a jump to a new hum: the estimates restart anyway
    }
    l.freq += freqCoeff_ * (target - l.freq);
    l.boost *= boostCoeff_;
    l.gate = std::clamp(gate > l.gate ? l.gate + gateStep_ : l.gate - gateStep_, 0.0, 1.0);
    if (std::abs(gate - l.gate) < gateStep_) l.gate = gate;

    const std::complex<double> z1 = std::polar(1.0, kTwoPi * l.phase);
    const std::complex<double> r1 = std::polar(1.0, kTwoPi * l.freq / rate_);
    std::complex<double> z = z1, r = r1;
    const int harmonics = settings_.harmonics;
    int count = 0;
    double muSum = 0;
    for (int k = 1; k <= kPadded; ++k) {
      const int v = (k - 1) / kLanes, lane = (k - 1) % kLanes;
      const bool active = k <= harmonics && k * l.freq <= kTopFraction * rate_;
      SetLane(l.zr[v], lane, z.real());
      SetLane(l.zi[v], lane, z.imag());
      SetLane(l.rr[v], lane, r.real());
      SetLane(l.ri[v], lane, r.imag());
      double mu = 0, gainTarget = 0;
      if (active) {
        double width = std::max(k * settings_.widthHz, kBoostHz * l.boost);
        width = std::min(width, 0.5 * l.freq);
        mu = kTwoPi * width / rate_;
        muSum += mu;
        const double depth = std::max(0.0, settings_.depthDb + settings_.slopeDbPerOctave * std::log2(k));
        gainTarget = l.gate * (1 - std::pow(10.0, -depth / 20));
        count = v + 1;
      } else if (Lane(l.gain[v], lane) != 0 || Lane(cancel_[0].wr[v], lane) != 0 ||
                 Lane(cancel_[1].wr[v], lane) != 0 || Lane(cancel_[0].wi[v], lane) != 0 ||
                 Lane(cancel_[1].wi[v], lane) != 0) {
        count = v + 1;  // still fading out
      }
      SetLane(l.mu[v], lane, mu);
      const double g = Lane(l.gain[v], lane);
      SetLane(l.gain[v], lane, std::abs(gainTarget - g) < 1e-9 ? gainTarget : g + gainCoeff_ * (gainTarget - g));
      z = std::complex<double>(z.real() * z1.real() - z.imag() * z1.imag(),
                               z.real() * z1.imag() + z.imag() * z1.real());
      r = std::complex<double>(r.real() * r1.real() - r.imag() * r1.imag(),
                               r.real() * r1.imag() + r.imag() * r1.real());
    }
    // Many wide lines share one residual: keep the sum of steps stable.
    if (muSum > 0.5)
      for (int v = 0; v < kPadded / kLanes; ++v) l.mu[v] *= 0.5 / muSum;
    l.count = count;

    // Lines left out fade rather than stop; estimates that went wrong start again.
    const int first = settings_.linked ? 0 : t, last = settings_.linked ? channels_ : t + 1;
    const double fade = 1 - gainCoeff_;
    for (int c = first; c < last; ++c) {
      Canceller& cn = cancel_[c];
      bool finite = true;
      for (int k = 1; k <= kPadded; ++k) {
        const int v = (k - 1) / kLanes, lane = (k - 1) % kLanes;
        const bool active = k <= harmonics && k * l.freq <= kTopFraction * rate_;
        double wr = Lane(cn.wr[v], lane), wi = Lane(cn.wi[v], lane);
        if (!active) {
          wr = std::abs(wr) < 1e-12 ? 0 : wr * fade;
          wi = std::abs(wi) < 1e-12 ? 0 : wi * fade;
          SetLane(cn.wr[v], lane, wr);
          SetLane(cn.wi[v], lane, wi);
        }
        finite = finite && std::isfinite(wr) && std::isfinite(wi) && std::abs(wr) < 1e4 &&
                 std::abs(wi) < 1e4;
      }
      if (!finite)
        for (int v = 0; v < kPadded / kLanes; ++v) cn.wr[v] = cn.wi[v] = Vec{};
      for (int i = 0; i < rumbleSections_; ++i)
        if (!cn.rumble[i].Finite()) cn.rumble[i].Clear();
    }
  }

  // One sample through channel c's canceller with the lines of l; returns the clean sample.
  static double Cancel(Canceller& cn, const Lines& l, double x) noexcept {
    Vec y{}, yg{};
    const int n = l.count;
    for (int v = 0; v < n; ++v) {
      const Vec yk = cn.wr[v] * l.zr[v] - cn.wi[v] * l.zi[v];
      y += yk;
      yg += l.gain[v] * yk;
    }
    const double e = x - ((y[0] + y[1]) + (y[2] + y[3]));
    const double removed = (yg[0] + yg[1]) + (yg[2] + yg[3]);
    for (int v = 0; v < n; ++v) {
      const Vec step = l.mu[v] * e;
      cn.wr[v] += step * l.zr[v];
      cn.wi[v] -= step * l.zi[v];
    }
    return x - removed;
  }

  static void Rotate(Lines& l) noexcept {
    for (int v = 0; v < l.count; ++v) {
      const Vec zr = l.zr[v] * l.rr[v] - l.zi[v] * l.ri[v];
      const Vec zi = l.zr[v] * l.ri[v] + l.zi[v] * l.rr[v];
      l.zr[v] = zr;
      l.zi[v] = zi;
    }
  }

  template <class T>
  void Run(const T* const* in, T* const* out, int frames) noexcept {
    if (frames <= 0) return;
    FloatMode mode;
    const bool linked = settings_.linked || channels_ == 1;
    const int trackers = linked ? 1 : channels_;
    const bool tracking = settings_.track != TrackMode::kOff &&
                          !(settings_.track == TrackMode::kLearn && learnHeld_);
    const bool humOnly = settings_.output == OutputMode::kHumOnly;
    const double mixTarget = settings_.bypass ? 0 : 1;
    int i = 0;
    while (i < frames) {
      if (position_ % kChunk == 0)
        for (int t = 0; t < trackers; ++t) ChunkStart(t);
      const int n = static_cast<int>(std::min<int64_t>(frames - i, kChunk - position_ % kChunk));
      for (int j = i; j < i + n; ++j) {
        double x[kMaxChannels] = {};
        for (int c = 0; c < channels_; ++c) x[c] = Sanitise(static_cast<double>(in[c][j]));
        if (tracking) {
          if (linked) {
            double m = x[0];
            if (channels_ == 2) m = 0.5 * (x[0] + x[1]);
            trackers_[0]->Push(m);
          } else {
            for (int c = 0; c < channels_; ++c) trackers_[c]->Push(x[c]);
          }
        }
        mix_ = mix_ < mixTarget ? std::min(mixTarget, mix_ + bypassStep_)
                                : std::max(mixTarget, mix_ - bypassStep_);
        for (int c = 0; c < channels_; ++c) {
          Canceller& cn = cancel_[c];
          double clean = Cancel(cn, lines_[linked ? 0 : c], x[c]);
          for (int s = 0; s < rumbleSections_; ++s) clean = cn.rumble[s].Run(clean);
          const double wet = humOnly ? x[c] - clean : clean;
          out[c][j] = static_cast<T>(mix_ == 1 ? wet : x[c] + mix_ * (wet - x[c]));
        }
        for (int t = 0; t < trackers; ++t) Rotate(lines_[t]);
      }
      i += n;
      position_ += n;
    }
  }

  double rate_;
  int channels_;
  Settings settings_{};
  std::unique_ptr<Tracker> trackers_[kMaxChannels];
  Lines lines_[kMaxChannels];
  Canceller cancel_[kMaxChannels];
  int rumbleSections_ = 0;
  double freqCoeff_ = 0, gainCoeff_ = 0, gateStep_ = 0, boostCoeff_ = 0, bypassStep_ = 0;
  double mix_ = 1;
  int64_t position_ = 0;
  double resumeHz_ = 0;
  bool learnHeld_ = false;
  double learnedHz_ = 0;
  std::optional<double> learned_;
};

}  // namespace

base::Result<std::unique_ptr<Engine>> Engine::Create(double sampleRate, int maxBlockFrames, int channels) {
  if (!(sampleRate >= kMinRate && sampleRate <= kMaxRate))
    return base::Fail(base::Error::New("studio engine: sample rate " + std::to_string(sampleRate) +
                                       " Hz is outside 8000..384000 Hz"));
  if (channels < 1 || channels > kMaxChannels)
    return base::Fail(base::Error::New("studio engine: " + std::to_string(channels) +
                                       " channels; only 1 or 2 are supported"));
  if (maxBlockFrames < 1)
    return base::Fail(base::Error::New("studio engine: a block must hold at least one frame"));
  return std::unique_ptr<Engine>(new StudioEngine(sampleRate, maxBlockFrames, channels));
}

}  // namespace studio

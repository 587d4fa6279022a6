// The Studio engine: a phase-locked line canceller driven by the tracker.
//
// Each line k is synthesised from the reference phase (k times the tracked fundamental's
// phase) and its complex amplitude is estimated by a least-mean-squares step per line on the
// shared residual. For a steady reference this is a notch at exactly the line's frequency with
// the skirts of a single pole pair; because the estimate is demodulated, filtered and
// remodulated along the same phase, moving the reference only moves sidebands around what is
// already there: retuning does not click and content away from the lines is untouched. The
// depth is a gain on the synthesised lines (40 dB takes 99 % of them out), so "Hum only" is
// those lines (and what the rumble filter takes). Line k's 3 dB bandwidth is 0.7 × k × Width:
// wide enough for the tracker's error at the top lines, narrow enough that content a few hertz
// off them keeps its level. Right after a reset or an acquisition the lines start wide and
// narrow to their set width within about a second, so the estimates settle quickly.
//
// The per-sample LMS is computed along chunks of kChunk samples: the estimates at the chunk's
// start predict every line over the chunk (vectorised along the samples), each sample's error
// then reaches the later samples of the chunk through a kernel h(d) = Σ mu_k cos(ω_k d), which
// is what the per-sample updates would have added, and the chunk's updates are summed into the
// estimates at its end. The kernel's effect is solved for the whole chunk at once through the
// inverse of its Toeplitz matrix. Each line along the chunk is its phasor at the chunk's start
// times a table of its turn over the chunk; the table, the kernel and the inverse depend only
// on the reference and the steps, and are rebuilt when these move by more than a small
// tolerance (rarely, once locked). Reference frequency, phasors, widths, gains and sanity
// checks are set at chunk starts counted from the stream start, so the output is the same at
// every block size.
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <type_traits>

#include "base/error.hpp"
#include "dsp/kernel/lanes.hpp"
#include "plugins/filter/studio/engine/sections.hpp"
#include "plugins/filter/studio/engine/tracker.hpp"
#include "plugins/filter/studio/studio_engine.hpp"

// Clones for GCC builds only. The clones' resolvers run while the dynamic linker relocates an
// executable that links the engine, before the thread sanitizer's runtime is up, so its builds
// take the default code; clang (the fuzz builds) clones no function templates.
#if defined(__SANITIZE_THREAD__) || defined(__clang__)
#define STUDIO_CLONES
#else
#define STUDIO_CLONES [[gnu::target_clones("avx2", "default")]]
#endif

namespace studio {
namespace {

using engine::Section;
using engine::Tracker;

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int kChunk = 32;
constexpr int kLines = kMaxHarmonics;
constexpr double kTopFraction = 0.45;  // of the rate: lines above are left out
constexpr double kHuge = 1000;         // samples beyond (or not finite) are taken as silence
constexpr double kBoostHz = 4;         // line width right after an acquisition
// A line of width W is a canceller of 3 dB bandwidth 0.7 W: the band W wide around the line
// is taken down by 1.7 dB or more, and content a few hertz off the top lines keeps its level.
constexpr double kWidthToBandwidth = 0.7;
constexpr double kBoostSeconds = 0.6;  // and how fast it narrows back
constexpr double kFreqSeconds = 0.01;  // reference glide
constexpr double kGainSeconds = 0.005;
constexpr double kGateSeconds = 0.05;
constexpr double kBypassSeconds = 0.005;
constexpr double kKernelTurn = 1e-4;  // radians, see Lines::kernelFreq
constexpr double kKernelMu = 1e-2;    // relative change of a line's step that rebuilds the kernels

using dsp::kernel::F32x8;
using dsp::kernel::F64x4;
using dsp::kernel::I32x8;
using dsp::kernel::I64x4;
using dsp::kernel::Load;
using dsp::kernel::Store;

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

// The lines of one reference for the current chunk: every line's phasor at every sample of the
// chunk (line-major, so the per-sample work runs along the chunk), shared by the channels that
// follow the same tracker.
struct alignas(32) Lines {
  // Each line's turn from the chunk's first sample, e^(i k w n) (line-major, so the per-sample
  // work runs along the chunk). It depends on the reference frequency only, so it is built with
  // the kernels below; a line's phasor at sample n is lineR/I (its phasor at the chunk's start)
  // times this turn.
  float zr[kLines][kChunk], zi[kLines][kChunk];
  alignas(32) float zrT[kChunk][kLines], ziT[kChunk][kLines];  // the same, sample-major
  alignas(32) double lineR[kLines] = {}, lineI[kLines] = {};
  double mu[kLines] = {}, gain[kLines] = {};
  float gainf[kLines] = {};
  // What an error at one sample adds to the estimate d samples later (the per-sample LMS
  // solved along the chunk): h(d) = Σ mu_k cos(ω_k d), stored reversed with zeros for d ≤ 0
  // so that a fixed-length dot product picks it up; hg the same weighted by the line gains.
  alignas(32) float kernel[2 * kChunk] = {}, kernelGain[2 * kChunk] = {};
  alignas(32) float gainAhead[2 * kChunk] = {};  // hg forward: gainAhead[kChunk + d] = hg(d), zero for d < 1
  // The same feedback solved for the whole chunk at once: while every sample is usable the
  // errors are q * (x - prediction), q the first column of (1 + H)^-1 for the strictly lower
  // Toeplitz H of h. Stored with kChunk zeros ahead (inverse[kChunk + d] = q(d), zero for d < 0),
  // so each sample's error is a fixed-order sum over the chunk.
  alignas(32) float inverse[2 * kChunk] = {};
  // What the kernels were built for: they follow the reference only when it moved far enough to
  // turn the top line's kernel by more than kKernelTurn over the chunk, so that a steady lock
  // does not rebuild them every chunk.
  double kernelFreq = -1;
  double kernelMu[kLines] = {};
  int kernelCount = -1;
  // The fundamental's phasor at the chunk's first sample, and its rotation per sample and per
  // chunk at rotFreq: each chunk starts one chunk's rotation on from the last, so no sine or
  // cosine of the phase is taken per chunk.
  double startR = 1, startI = 0;
  double rotR = 1, rotI = 0, chunkR = 1, chunkI = 0, rotFreq = -1;  // per sample, per chunk

  // What the steps and gains were last worked out from, when the gains had reached their
  // targets: the same again gives the same steps and gains, so they are kept (see ChunkStart).
  struct StepKey {
    double perLine = -1, reach = -1, widest = -1, gate = -1;
    int active = -1, considered = -1, count = -1;
    uint32_t settings = 0;
    bool operator==(const StepKey&) const = default;
  } settled;

  double freq = 50;  // reference during the current chunk
  double gate = 0;
  double boost = 0;
  uint32_t seenAcquisitions = 0;
  int count = 0;  // lines in use (active or fading out)
  bool uniformGains = true;
};

// One channel's line estimates (complex amplitude per line) and the chunk's samples.
struct alignas(32) Canceller {
  alignas(32) double wr[kLines] = {}, wi[kLines] = {};
  float wrf[kLines] = {}, wif[kLines] = {};
  alignas(32) float x[kChunk] = {}, err[kChunk] = {}, removed[kChunk] = {};  // err: zero ahead
  alignas(32) float predicted[kChunk] = {};  // x less the lines as estimated at the chunk's start

  int firstBad = kChunk;  // the chunk's first unusable sample
  bool wrong = false;     // an estimate went wrong in the last update
  // 0 where the input was not a usable sample: it is taken as silence and teaches nothing.
  alignas(32) float good[kChunk] = {};
  alignas(32) float estimate[kChunk] = {};  // all lines as estimated, at each sample
  std::array<Section, 4> rumble{};
};

// Sum of a * b over the first `length` values (a multiple of 8), in a fixed order.
[[gnu::always_inline]] inline float Dot(const float* a, const float* b, int length = kChunk) noexcept {
  F32x8 acc{};
  for (int i = 0; i < length; i += 8) {
    acc += Load(a + i) * Load(b + i);
  }
  return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

Settings Clamped(Settings s) noexcept {
  auto fix = [](double v, double lo, double hi, double def) { return std::isfinite(v) ? std::clamp(v, lo, hi) : def; };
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
  StudioEngine(double rate, int maxBlock, int channels) : rate_(rate), channels_(channels) {
    (void)maxBlock;  // nothing here is sized by the block
    for (int t = 0; t < kMaxChannels; ++t) trackers_[t] = std::make_unique<Tracker>(rate);
    radiansPerHz_ = kTwoPi / rate;
    freqCoeff_ = 1 - std::exp(-kChunk / (kFreqSeconds * rate));
    gainCoeff_ = 1 - std::exp(-kChunk / (kGainSeconds * rate));
    gateStep_ = kChunk / (kGateSeconds * rate);
    boostCoeff_ = std::exp(-kChunk / (kBoostSeconds * rate));
    bypassStep_ = 1 / (kBypassSeconds * rate);
    SetSettings(settings_);
    Reset();
  }

  void SetSettings(const Settings& settings) noexcept override {
    const Settings s = Clamped(settings);
    const bool rumbleChanged = s.rumble != settings_.rumble || s.rumbleHz != settings_.rumbleHz;
    const bool trackChanged = s.track != settings_.track;
    settings_ = s;
    ++settingsSerial_;  // the lines' gains are worked out again
    for (int k = 1; k <= kLines; ++k) {
      const double depth = std::max(0.0, s.depthDb + s.slopeDbPerOctave * std::log2(k));
      lineGain_[k - 1] = 1 - std::pow(10.0, -depth / 20);
    }
    ApplySearch();
    if (rumbleChanged) DesignRumble();
    if (trackChanged) {
      learnHeld_ = false;
      learned_.reset();
    }
  }

  void Process(const float* const* in, float* const* out, int frames) noexcept override { Run(in, out, frames); }
  void Process(const double* const* in, double* const* out, int frames) noexcept override { Run(in, out, frames); }

  TrackerReport Report() const noexcept override {
    TrackerReport r;
    const int n = settings_.linked ? 1 : channels_;
    for (int t = 0; t < n; ++t) {
      const Tracker& tr = *trackers_[t];
      if (tr.Confidence() >= r.confidence || t == 0) {
        r.confidence = tr.Confidence();
        r.detectedHz = tr.Following() ? tr.Frequency() : 0;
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
      l.boost = 1;  // the estimates start from nothing: learn them quickly
    }
    for (auto& c : cancel_) {
      const auto rumble = c.rumble;
      c = Canceller{};
      c.rumble = rumble;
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
      case RumbleSlope::kOff:
        break;
      case RumbleSlope::k12:
        rumbleSections_ = 1;
        break;
      case RumbleSlope::k24:
        rumbleSections_ = 2;
        break;
      case RumbleSlope::k48:
        rumbleSections_ = 4;
        break;
    }
    for (auto& c : cancel_) {
      if (rumbleSections_ > 0) engine::DesignButterworth(c.rumble, rumbleSections_, settings_.rumbleHz, rate_, true);
      for (int i = rumbleSections_; i < 4; ++i) c.rumble[i].Clear();
    }
  }

  // Every kChunk samples: the reference, phasors, widths and gains for the next chunk.
  [[gnu::always_inline]] void ChunkStart(int t) noexcept {
    Lines& l = lines_[t];
    Tracker& tr = *trackers_[t];
    {
      const double r = l.startR * l.chunkR - l.startI * l.chunkI, i = l.startR * l.chunkI + l.startI * l.chunkR;
      const double onCircle = 0.5 * (3 - (r * r + i * i));  // rounding never lets it wander off
      l.startR = r * onCircle;
      l.startI = i * onCircle;
    }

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
    l.freq = std::abs(target - l.freq) < 1e-7 ? target : l.freq + freqCoeff_ * (target - l.freq);
    l.boost *= boostCoeff_;
    l.gate = std::clamp(gate > l.gate ? l.gate + gateStep_ : l.gate - gateStep_, 0.0, 1.0);
    if (std::abs(gate - l.gate) < gateStep_) l.gate = gate;

    // Phasors of the chunk: the fundamental's exactly (double, from the phase), the lines'
    // as its powers.
    const int harmonics = std::min(settings_.harmonics, kLines);
    const int considered = std::max(l.count, harmonics);
    // Lines 1..active are in use: within Harmonics and below the top of the band.
    const double top = kTopFraction * rate_;
    int active = static_cast<int>(std::clamp(std::floor(top / l.freq), 0.0, static_cast<double>(harmonics)));
    while (active > 0 && active * l.freq > top) --active;  // the quotient's rounding, either way
    while (active < harmonics && (active + 1) * l.freq <= top) ++active;
    int count = active;
    for (int i = active; i < considered; ++i)
      if (l.gain[i] != 0 || cancel_[0].wr[i] != 0 || cancel_[1].wr[i] != 0 || cancel_[0].wi[i] != 0 ||
          cancel_[1].wi[i] != 0)
        count = i + 1;  // still fading out
    const double perLine = kWidthToBandwidth * settings_.widthHz, boosted = kBoostHz * l.boost;
    const double widest = 0.5 * l.freq;
    // The steps and gains depend on the boost only while it is wider than the first line, and
    // on the widest step only while a line reaches it; once the gains have reached their
    // targets, the same inputs give the same steps and gains, and this chunk keeps them.
    const Lines::StepKey key{perLine,
                             boosted > perLine ? boosted : 0.0,
                             std::max(perLine * considered, boosted) > widest ? widest : 0.0,
                             l.gate,
                             active,
                             considered,
                             count,
                             settingsSerial_};
    const bool keep = key == l.settled;
    if (!keep) {
      // Branch-free along the lines, so that these loops vectorise.
      const double perHz = radiansPerHz_, gate = l.gate, coeff = gainCoeff_;
      unsigned moving = 0;
      for (int i = 0; i < considered; ++i) {
        const double width = std::min(std::max(perLine * (i + 1), boosted), widest);
        l.mu[i] = i < active ? perHz * width : 0.0;
        const double target = i < active ? gate * lineGain_[i] : 0.0, g = l.gain[i];
        l.gain[i] = std::abs(target - g) < 1e-9 ? target : g + coeff * (target - g);
        l.gainf[i] = static_cast<float>(l.gain[i]);
        moving |= l.gain[i] != target ? 1u : 0u;
      }
      // Many wide lines share one residual: keep the sum of steps stable. No line's step is
      // above the top line's (or the boosted) width, so the sum is only taken where that bound
      // could pass the limit.
      const double widestStep = perHz * std::min(std::max(perLine * active, boosted), widest);
      if (active * widestStep > 0.49) {
        double muSum = 0;
        for (int i = 0; i < active; ++i) muSum += l.mu[i];
        if (muSum > 0.5)
          for (double& m : l.mu) m *= 0.5 / muSum;
      }
      unsigned differ = 0;
      for (int i = 1; i < count; ++i) differ |= l.gainf[i] != l.gainf[0] ? 1u : 0u;
      l.uniformGains = differ == 0;
      l.settled = moving == 0 ? key : Lines::StepKey{};
    }
    l.count = count;
    const bool uniformGains = l.uniformGains;
    if (l.freq != l.rotFreq) {
      // A glide moves the reference by a tiny angle per sample: the rotations per sample and
      // per chunk are turned by it (sine and cosine from their series, exact in double below
      // 1e-3 rad) rather than taken afresh.
      const double delta = radiansPerHz_ * (l.freq - l.rotFreq);
      auto turn = [](double& re, double& im, double angle) {
        const double a2 = angle * angle;
        const double c = 1 - a2 * (0.5 - a2 * (1.0 / 24)), sn = angle * (1 - a2 * (1.0 / 6 - a2 * (1.0 / 120)));
        const double r = re * c - im * sn, i = re * sn + im * c;
        const double onCircle = 0.5 * (3 - (r * r + i * i));
        re = r * onCircle;
        im = i * onCircle;
      };
      if (l.rotFreq > 0 && std::abs(delta) * kChunk < 1e-3) {
        turn(l.rotR, l.rotI, delta);
        turn(l.chunkR, l.chunkI, delta * kChunk);
      } else {
        const std::complex<double> r1 = std::polar(1.0, kTwoPi * l.freq / rate_);
        l.rotR = r1.real();
        l.rotI = r1.imag();
        double cr = l.rotR, ci = l.rotI;
        for (int span = 1; span < kChunk; span *= 2) {
          const double sq = cr * cr - ci * ci;
          ci = 2 * cr * ci;
          cr = sq;
        }
        l.chunkR = cr;
        l.chunkI = ci;
      }
      l.rotFreq = l.freq;
    }
    // The lines' phasors at the chunk's start, as powers of the fundamental's: the first four,
    // then four chains stepping by the fourth power (short dependency chains).
    {
      double pr[4], pi[4];
      pr[0] = l.startR;
      pi[0] = l.startI;
      for (int j = 1; j < 4; ++j) {
        const int a = (j - 1) / 2, b = j / 2;  // j + 1 = (a + 1) + (b + 1)
        pr[j] = pr[a] * pr[b] - pi[a] * pi[b];
        pi[j] = pr[a] * pi[b] + pi[a] * pr[b];
      }
      const double sr = pr[1] * pr[1] - pi[1] * pi[1], si = 2 * pr[1] * pi[1];  // the fourth power
      for (int i = 0; i < considered; i += 4)
        for (int j = 0; j < 4; ++j) {
          l.lineR[i + j] = pr[j];
          l.lineI[i + j] = pi[j];
          const double nr = pr[j] * sr - pi[j] * si;
          pi[j] = pr[j] * si + pi[j] * sr;
          pr[j] = nr;
        }
    }
    bool rebuild =
        count != l.kernelCount || std::abs(l.freq - l.kernelFreq) * radiansPerHz_ * (count * kChunk) > kKernelTurn;
    // Kept steps are those the last chunk compared (and took into the kernels if they moved).
    unsigned moved = 0;
    if (!keep)
      for (int i = 0; i < count; ++i) moved |= std::abs(l.mu[i] - l.kernelMu[i]) > kKernelMu * l.kernelMu[i] ? 1u : 0u;
    rebuild |= moved != 0;
    FillLines(l, count, uniformGains, rebuild);
    if (rebuild) {
      l.kernelFreq = l.freq;
      l.kernelCount = count;
      std::copy(std::begin(l.mu), std::end(l.mu), std::begin(l.kernelMu));
    }
    // Lines left out fade rather than stop; estimates that went wrong start again.
    const int first = settings_.linked ? 0 : t, last = settings_.linked ? channels_ : t + 1;
    const double fade = 1 - gainCoeff_;
    for (int c = first; c < last; ++c) {
      Canceller& cn = cancel_[c];
      for (int i = active; i < considered; ++i) {
        cn.wr[i] = std::abs(cn.wr[i]) < 1e-12 ? 0 : cn.wr[i] * fade;
        cn.wi[i] = std::abs(cn.wi[i]) < 1e-12 ? 0 : cn.wi[i] * fade;
      }
      if (cn.wrong)  // see Adapt
        for (int i = 0; i < kLines; ++i) cn.wr[i] = cn.wi[i] = 0;
      cn.wrong = false;
      // The estimates turned to the chunk's start: the lines along the chunk are these times
      // the turn table.
      for (int i = 0; i < considered; ++i) {
        cn.wrf[i] = static_cast<float>(cn.wr[i] * l.lineR[i] - cn.wi[i] * l.lineI[i]);
        cn.wif[i] = static_cast<float>(cn.wr[i] * l.lineI[i] + cn.wi[i] * l.lineR[i]);
      }
      for (int i = 0; i < rumbleSections_; ++i)
        if (!cn.rumble[i].Finite()) cn.rumble[i].Clear();
    }
  }

  // When `rebuild`: the turn table at the current reference, the feedback kernels and the
  // chunk's inverse; the gain-weighted kernel every chunk while the lines' gains differ.
  [[gnu::always_inline]] static void FillLines(Lines& l, int count, bool uniformGains, bool rebuild) noexcept {
    if (rebuild) {
      {
        // The fundamental's turn by doubling: sample span + n is sample n turned by the
        // rotation to the power span (short dependency chains, exact enough in double).
        double zr[kChunk], zi[kChunk];
        zr[0] = 1;
        zi[0] = 0;
        double pr = l.rotR, pi = l.rotI;
        for (int span = 1; span < kChunk; span *= 2) {
          for (int n = 0; n < span; ++n) {
            zr[span + n] = zr[n] * pr - zi[n] * pi;
            zi[span + n] = zr[n] * pi + zi[n] * pr;
          }
          const double sq = pr * pr - pi * pi;
          pi = 2 * pr * pi;
          pr = sq;
        }
        for (int n = 0; n < kChunk; ++n) {
          l.zr[0][n] = static_cast<float>(zr[n]);
          l.zi[0][n] = static_cast<float>(zi[n]);
        }
      }
      for (int k = 1; k < count; ++k)
        for (int n = 0; n < kChunk; ++n) {
          const float ar = l.zr[k - 1][n], ai = l.zi[k - 1][n], br = l.zr[0][n], bi = l.zi[0][n];
          l.zr[k][n] = ar * br - ai * bi;
          l.zi[k][n] = ar * bi + ai * br;
        }
      const int blocks = (count + 7) & ~7;  // the sums take whole groups of eight lines
      for (int n = 0; n < kChunk; ++n)
        for (int k = 0; k < blocks; ++k) {
          l.zrT[n][k] = k < count ? l.zr[k][n] : 0.0f;
          l.ziT[n][k] = k < count ? l.zi[k][n] : 0.0f;
        }
      // What an error does d samples later: the real part of each line's turn, weighted.
      float h[kChunk] = {};
      for (int k = 0; k < count; ++k) {
        const float mu = static_cast<float>(l.mu[k]);
        for (int d = 0; d < kChunk; ++d) h[d] += mu * l.zr[k][d];
      }
      for (int i = 0; i < 2 * kChunk; ++i) {
        const int d = kChunk - 1 - i;
        l.kernel[i] = d >= 1 ? h[d] : 0.0f;
      }
      // q(0) = 1, q(n) = -sum_{d=1..n} h(d) q(n - d): forward substitution down the first column.
      // Four partial sums per value: short chains.
      double q[kChunk] = {1};
      for (int n = 1; n < kChunk; ++n) {
        double acc[4] = {};
        for (int d = 1; d <= n; ++d) acc[d % 4] += double{h[d]} * q[n - d];
        q[n] = -((acc[0] + acc[1]) + (acc[2] + acc[3]));
      }
      for (int i = 0; i < kChunk; ++i) {
        l.inverse[i] = 0;
        l.inverse[kChunk + i] = static_cast<float>(q[i]);
      }
    }
    if (!uniformGains) {
      float hg[kChunk] = {};
      for (int k = 0; k < count; ++k) {
        const float mg = static_cast<float>(l.mu[k] * l.gain[k]);
        for (int d = 0; d < kChunk; ++d) hg[d] += mg * l.zr[k][d];
      }
      for (int i = 0; i < 2 * kChunk; ++i) {
        const int d = kChunk - 1 - i;
        l.kernelGain[i] = d >= 1 ? hg[d] : 0.0f;
        const int ahead = i - kChunk;
        l.gainAhead[i] = ahead >= 1 ? hg[ahead] : 0.0f;
      }
    }
  }

  // Rows [from, to) of one channel's chunk, every sample of [0, to) usable: the errors as the
  // inverse applied to what the chunk-start estimates leave, and from them what was removed.
  // Each row sums over the chunk's columns in one order whatever `from` and `to` are (the terms
  // a split leaves out are zeros), so the result does not depend on how the chunk is cut.
  [[gnu::always_inline]] static void SolveRows(Canceller& ch, const Lines& l, int from, int to, bool uniform, float g0,
                                               const float* yg) noexcept {
    // All four row blocks in registers, even and odd columns apart for shorter chains; blocks
    // outside [from, to) are computed and dropped. Column m reaches rows m and later only, so
    // each block takes the columns below its end (the rest would add zeros).
    F32x8 a0{}, a1{}, a2{}, a3{}, o0{}, o1{}, o2{}, o3{};
    const float* q = l.inverse + kChunk;
    const float* p = ch.predicted;
    auto columns = [&]<int kFirst>(int m0, int m1) {
      for (int m = m0; m < m1; m += 2) {
        const float pe = p[m], po = p[m + 1];
        if constexpr (kFirst <= 0) {
          a0 += Load(q - m) * pe;
          o0 += Load(q - m - 1) * po;
        }
        if constexpr (kFirst <= 1) {
          a1 += Load(q + 8 - m) * pe;
          o1 += Load(q + 7 - m) * po;
        }
        if constexpr (kFirst <= 2) {
          a2 += Load(q + 16 - m) * pe;
          o2 += Load(q + 15 - m) * po;
        }
        a3 += Load(q + 24 - m) * pe;
        o3 += Load(q + 23 - m) * po;
      }
    };
    const int pairs = to & ~1;  // columns in pairs; an odd last one (even index) alone
    columns.template operator()<0>(0, std::min(pairs, 8));
    columns.template operator()<1>(8, std::min(pairs, 16));
    columns.template operator()<2>(16, std::min(pairs, 24));
    columns.template operator()<3>(24, pairs);
    if (pairs < to) {
      const int m = pairs;
      const float pe = p[m];
      if (m < 8) a0 += Load(q - m) * pe;
      if (m < 16) a1 += Load(q + 8 - m) * pe;
      if (m < 24) a2 += Load(q + 16 - m) * pe;
      a3 += Load(q + 24 - m) * pe;
    }
    a0 += o0;
    a1 += o1;
    a2 += o2;
    a3 += o3;
    alignas(32) float e[kChunk];
    Store(e, a0);
    Store(e + 8, a1);
    Store(e + 16, a2);
    Store(e + 24, a3);
    // All the lines as estimated are x - e here; the tracker hears them only in place of
    // unusable samples, and these rows have none, so they are not kept.
    for (int n = from; n < to; ++n) ch.err[n] = e[n];
    if (uniform) {
      for (int n = from; n < to; ++n) ch.removed[n] = g0 * (ch.x[n] - e[n]);
      return;
    }
    F32x8 f0{}, f1{}, f2{}, f3{};
    const float* g = l.gainAhead + kChunk;
    for (int m = 0; m < to; ++m) {
      const float em = ch.err[m];
      f0 += Load(g - m) * em;
      f1 += Load(g + 8 - m) * em;
      f2 += Load(g + 16 - m) * em;
      f3 += Load(g + 24 - m) * em;
    }
    Store(e, f0);
    Store(e + 8, f1);
    Store(e + 16, f2);
    Store(e + 24, f3);
    for (int n = from; n < to; ++n) ch.removed[n] = yg[n] + e[n];
  }

  // Samples [from, to) of the chunk through N channels' lines. The estimates at the chunk's
  // start give a prediction along the chunk, line by line; each sample's error then feeds the
  // later samples through the kernel exactly as a per-sample LMS step would, so the result is
  // that of the per-sample canceller without its per-line serial work. While the samples are
  // usable this is solved for all rows at once (SolveRows); from the chunk's first unusable
  // sample on, sample by sample, the channels' serial parts interleaved.
  template <int N>
  [[gnu::always_inline]] static void Synthesise(Canceller* const* cn, const Lines* const* ls, int from,
                                                int to) noexcept {
    alignas(32) float y[N][kChunk], yg[N][kChunk];
    bool uniform[N];
    float g0[N];
    int split[N];
    const int b0 = from / 8, b1 = (to + 7) / 8;
    for (int c = 0; c < N; ++c) {
      const Lines& l = *ls[c];
      Canceller& ch = *cn[c];
      uniform[c] = l.uniformGains;
      g0[c] = l.count > 0 ? l.gainf[0] : 0.0f;
      // The lines' sum over the whole chunk in registers (whatever part of it is asked for, so
      // that every sample's sum is the same however the chunk is cut).
      {
        F32x8 r0{}, r1{}, r2{}, r3{}, i0{}, i1{}, i2{}, i3{};
        for (int k = 0; k < l.count; ++k) {
          const float wr = ch.wrf[k], wi = ch.wif[k];
          const float *zr = l.zr[k], *zi = l.zi[k];
          r0 += wr * Load(zr);
          r1 += wr * Load(zr + 8);
          r2 += wr * Load(zr + 16);
          r3 += wr * Load(zr + 24);
          i0 += wi * Load(zi);
          i1 += wi * Load(zi + 8);
          i2 += wi * Load(zi + 16);
          i3 += wi * Load(zi + 24);
        }
        Store(y[c], r0 - i0);
        Store(y[c] + 8, r1 - i1);
        Store(y[c] + 16, r2 - i2);
        Store(y[c] + 24, r3 - i3);
      }
      for (int b = b0; b < b1; ++b) {
        F32x8 rg{}, ig{};
        if (!uniform[c]) {
          for (int k = 0; k < l.count; ++k) {
            rg += (l.gainf[k] * ch.wrf[k]) * Load(l.zr[k] + 8 * b);
            ig += (l.gainf[k] * ch.wif[k]) * Load(l.zi[k] + 8 * b);
          }
          Store(yg[c] + 8 * b, rg - ig);
        }
      }
      for (int n = from; n < to; ++n) ch.predicted[n] = ch.x[n] - y[c][n];
      split[c] = std::clamp(ch.firstBad, from, to);
      if (split[c] > from) SolveRows(ch, l, from, split[c], uniform[c], g0[c], yg[c]);
    }
    const int serialFrom = N == 1 ? split[0] : std::min(split[0], split[N - 1]);
    for (int n = serialFrom; n < to; ++n) {
      const int at = kChunk - 1 - n, length = (n + 7) & ~7;
      for (int c = 0; c < N; ++c) {
        if (n < split[c]) continue;
        Canceller& ch = *cn[c];
        const float fed = Dot(ch.err, ls[c]->kernel + at, length);
        ch.err[n] = (ch.predicted[n] - fed) * ch.good[n];
        ch.estimate[n] = y[c][n] + fed;
        // With equal gains the lines' share of what was removed is the gain times all of it.
        ch.removed[n] = uniform[c] ? g0[c] * (y[c][n] + fed) : yg[c][n] + Dot(ch.err, ls[c]->kernelGain + at, length);
      }
    }
  }

  // At the chunk's end: the chunk's LMS steps summed into the estimates, eight lines at a time.
  [[gnu::always_inline]] static void Adapt(Canceller& cn, const Lines& l) noexcept {
    I64x4 inRange = ~I64x4{};
    // Along the chunk with eight lines side by side (the transposed table), even and odd
    // samples apart and two groups of lines at once for shorter chains.
    F32x8 sumR[kLines / 8], sumI[kLines / 8];
    auto sums = [&]<int kGroups>(int k0) {
      F32x8 re[kGroups] = {}, ie[kGroups] = {}, ro[kGroups] = {}, io[kGroups] = {};
      for (int n = 0; n < kChunk; n += 2) {
        const float a = cn.err[n], b = cn.err[n + 1];
        for (int g = 0; g < kGroups; ++g) {
          re[g] += a * Load(l.zrT[n] + k0 + 8 * g);
          ie[g] += a * Load(l.ziT[n] + k0 + 8 * g);
          ro[g] += b * Load(l.zrT[n + 1] + k0 + 8 * g);
          io[g] += b * Load(l.ziT[n + 1] + k0 + 8 * g);
        }
      }
      for (int g = 0; g < kGroups; ++g) {
        sumR[k0 / 8 + g] = re[g] + ro[g];
        sumI[k0 / 8 + g] = ie[g] + io[g];
      }
    };
    int at = 0;
    for (; at + 8 < l.count; at += 16) sums.template operator()<2>(at);
    if (at < l.count) sums.template operator()<1>(at);
    for (int k0 = 0; k0 < l.count; k0 += 8) {
      const F32x8 gr = sumR[k0 / 8], gi = sumI[k0 / 8];
      // Lines past the count have no step (mu 0), so their estimates stay as they are.
      for (int h = 0; h < 2; ++h) {
        const F64x4 mu = Load(l.mu + k0 + 4 * h);
        const F64x4 sr = __builtin_convertvector(
            h == 0 ? __builtin_shufflevector(gr, gr, 0, 1, 2, 3) : __builtin_shufflevector(gr, gr, 4, 5, 6, 7), F64x4);
        const F64x4 si = __builtin_convertvector(
            h == 0 ? __builtin_shufflevector(gi, gi, 0, 1, 2, 3) : __builtin_shufflevector(gi, gi, 4, 5, 6, 7), F64x4);
        // The sums are against the turn table: turned back by the lines' phasors at the
        // chunk's start, they are the sums against the lines themselves.
        const F64x4 lr = Load(l.lineR + k0 + 4 * h), li = Load(l.lineI + k0 + 4 * h);
        const F64x4 gr4 = lr * sr - li * si, gi4 = lr * si + li * sr;
        const F64x4 wr = Load(cn.wr + k0 + 4 * h) + mu * gr4, wi = Load(cn.wi + k0 + 4 * h) - mu * gi4;
        Store(cn.wr + k0 + 4 * h, wr);
        Store(cn.wi + k0 + 4 * h, wi);
        // Not finite (the comparisons fail) or far too large: the estimates start again.
        inRange &= (wr < 1e4) & (wr > -1e4) & (wi < 1e4) & (wi > -1e4);
      }
    }
    cn.wrong |= ((inRange[0] & inRange[1]) & (inRange[2] & inRange[3])) == 0;
    std::fill(std::begin(cn.err), std::end(cn.err), 0.0f);
    cn.firstBad = kChunk;
  }

  float TrackerInput(int c, int at) const noexcept {
    const Canceller& cn = cancel_[c];
    return cn.good[at] != 0 ? cn.x[at] : cn.estimate[at];
  }

  // Everything per chunk is inlined here, so the loader's choice of code is made once a call.
  template <class T>
  STUDIO_CLONES void Run(const T* const* in, T* const* out, int frames) noexcept {
    if (frames <= 0) return;
    FloatMode mode;
    const bool linked = settings_.linked || channels_ == 1;
    const int trackers = linked ? 1 : channels_;
    const bool tracking = settings_.track != TrackMode::kOff && !(settings_.track == TrackMode::kLearn && learnHeld_);
    const bool humOnly = settings_.output == OutputMode::kHumOnly;
    const double mixTarget = settings_.bypass ? 0 : 1;
    int i = 0;
    while (i < frames) {
      const int offset = static_cast<int>(position_ % kChunk);
      if (offset == 0)
        for (int t = 0; t < trackers; ++t) ChunkStart(t);
      const int n = std::min(frames - i, kChunk - offset);
      for (int c = 0; c < channels_; ++c) {
        Canceller& cn = cancel_[c];
        unsigned bad = 0;
        const T* from = in[c] + i;
        int j = 0;
        if constexpr (std::is_same_v<T, float>) {
          // Eight samples at a time: the same tests and values as below.
          I32x8 anyBad{};
          for (; j + 8 <= n; j += 8) {
            const F32x8 v = Load(from + j);
            I32x8 bits;
            std::memcpy(&bits, &v, sizeof bits);
            bits &= 0x7fffffff;  // |v|
            F32x8 magnitude;
            std::memcpy(&magnitude, &bits, sizeof magnitude);
            const I32x8 good = magnitude <= static_cast<float>(kHuge);  // false for NaN and infinities too
            const F32x8 x = good ? v : F32x8{}, g = good ? F32x8{} + 1.0f : F32x8{};
            Store(cn.x + offset + j, x);
            Store(cn.good + offset + j, g);
            anyBad |= ~good;
          }
          for (int b = 0; b < 8; ++b) bad |= anyBad[b] != 0 ? 1u : 0u;
        }
        for (; j < n; ++j) {
          const T v = from[j];
          const bool good = std::abs(v) <= static_cast<T>(kHuge);  // false for NaN and infinities too
          cn.x[offset + j] = good ? static_cast<float>(v) : 0.0f;
          cn.good[offset + j] = good ? 1.0f : 0.0f;
          bad |= good ? 0u : 1u;
        }
        if (bad && cn.firstBad == kChunk)
          for (int j = 0; j < n && cn.firstBad == kChunk; ++j)
            if (cn.good[offset + j] == 0) cn.firstBad = offset + j;
      }
      // The lines first: the tracker hears the estimate in place of unusable samples.
      {
        Canceller* cns[2] = {&cancel_[0], &cancel_[1]};
        const Lines* ls[2] = {&lines_[0], &lines_[linked ? 0 : 1]};
        if (channels_ == 2)
          Synthesise<2>(cns, ls, offset, offset + n);
        else
          Synthesise<1>(cns, ls, offset, offset + n);
      }
      if (tracking) {
        double heard[kChunk];
        if (linked && channels_ == 2) {
          if (cancel_[0].firstBad == kChunk && cancel_[1].firstBad == kChunk) {
            const float *x0 = cancel_[0].x + offset, *x1 = cancel_[1].x + offset;
            for (int j = 0; j < n; ++j) heard[j] = 0.5 * (double{x0[j]} + double{x1[j]});
          } else {
            for (int j = 0; j < n; ++j)
              heard[j] = 0.5 * (double{TrackerInput(0, offset + j)} + double{TrackerInput(1, offset + j)});
          }
          trackers_[0]->Push(heard, n);
        } else {
          for (int c = 0; c < trackers; ++c) {
            for (int j = 0; j < n; ++j) heard[j] = TrackerInput(c, offset + j);
            trackers_[c]->Push(heard, n);
          }
        }
      }
      for (int c = 0; c < channels_; ++c) {
        Canceller& cn = cancel_[c];
        double mix = mix_;
        if (mix == 1 && mixTarget == 1 && !humOnly && rumbleSections_ == 0) {
          for (int j = 0; j < n; ++j) out[c][i + j] = static_cast<T>(cn.x[offset + j] - cn.removed[offset + j]);
          continue;
        }
        for (int j = 0; j < n; ++j) {
          const double x = cn.x[offset + j];
          double clean = cn.x[offset + j] - cn.removed[offset + j];
          for (int s = 0; s < rumbleSections_; ++s) clean = cn.rumble[s].Run(clean);
          const double wet = humOnly ? x - clean : clean;
          mix = mix < mixTarget ? std::min(mixTarget, mix + bypassStep_) : std::max(mixTarget, mix - bypassStep_);
          out[c][i + j] = static_cast<T>(mix == 1 ? wet : x + mix * (wet - x));
        }
        if (c == channels_ - 1) mix_ = mix;
      }
      i += n;
      position_ += n;
      if (position_ % kChunk == 0)
        for (int c = 0; c < channels_; ++c) Adapt(cancel_[c], lines_[linked ? 0 : c]);
    }
  }

  double rate_;
  int channels_;
  Settings settings_{};
  std::unique_ptr<Tracker> trackers_[kMaxChannels];
  Lines lines_[kMaxChannels];
  Canceller cancel_[kMaxChannels];
  int rumbleSections_ = 0;
  std::array<double, kLines> lineGain_{};  // 1 - 10^(-depth/20) per line, from the settings
  uint32_t settingsSerial_ = 1;            // counts SetSettings calls

  double radiansPerHz_ = 0;  // per sample
  double freqCoeff_ = 0, gainCoeff_ = 0, gateStep_ = 0, boostCoeff_ = 0, bypassStep_ = 0;
  double mix_ = 1;
  int64_t position_ = 0;
  double resumeHz_ = 0;
  bool learnHeld_ = false;
  double learnedHz_ = 0;
  std::optional<double> learned_;
};

}  // namespace

base::Result<std::unique_ptr<Engine>> Engine::New(double sampleRate, int maxBlockFrames, int channels) {
  if (!(sampleRate >= kMinRate && sampleRate <= kMaxRate))
    return base::Fail(base::Error::New("studio engine: sample rate " + std::to_string(sampleRate) +
                                       " Hz is outside 8000..384000 Hz"));
  if (channels < 1 || channels > kMaxChannels)
    return base::Fail(
        base::Error::New("studio engine: " + std::to_string(channels) + " channels; only 1 or 2 are supported"));
  if (maxBlockFrames < 1) return base::Fail(base::Error::New("studio engine: a block must hold at least one frame"));
  return std::unique_ptr<Engine>(new StudioEngine(sampleRate, maxBlockFrames, channels));
}

}  // namespace studio

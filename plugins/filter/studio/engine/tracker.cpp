#include "plugins/filter/studio/engine/tracker.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/kernel/lanes.hpp"

#if defined(__SANITIZE_THREAD__) || defined(__clang__)
#define TRACKER_CLONES
#else
#define TRACKER_CLONES [[gnu::target_clones("avx2", "default")]]
#endif

namespace studio::engine {
namespace {

using dsp::kernel::F64x4;
using dsp::kernel::Load;
using dsp::kernel::Store;

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kAnalysisTarget = 4000;  // Hz
constexpr double kTopFraction = 0.35;     // of the analysis rate: highest line the tracker uses
constexpr double kLinePassHz = 4;         // each line's low-pass corner
constexpr double kPresentDb = 6;          // a line this far above its local floor is present
constexpr double kMissingPenalty = 20;    // what a missing predicted line costs the score
constexpr double kStableHz = 0.1;         // a candidate's allowed move from hop to hop
constexpr int kStableHops = 3;
constexpr double kLockOn = 0.5, kLockOff = 0.25, kDropBelow = 0.2;
constexpr double kDoubtBelow = 0.5;  // the coarse stage looks again while the lines agree less
constexpr int kDropUpdates = 150;    // low coherence this long drops the acquisition
constexpr int kWarmUpdates = 50;     // confidence is scaled in over this many measurements
constexpr double kMaxSlope = 0.002;
constexpr double kFundamentalShare = 0.1;
constexpr int kLowLines = 3;
constexpr double kAgreeHz = 0.01;  // votes this close to the median are averaged
constexpr double kEmptyShare = 1e-4;
constexpr double kVoteShare = 1e-3;
constexpr double kQuietDb = 90;
constexpr int kSteadyUpdates = 80;  // history the lines' steadiness is measured over
constexpr double kSteadyFrom = 0.7, kSteadyTo = 0.9;
constexpr double kRecentreHz =
    0.5;  // largest offset of the top line from its demodulation        // Hz per update (0.2 Hz/s)

std::complex<double> Mul(std::complex<double> a, std::complex<double> b) noexcept {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
std::complex<double> MulConj(std::complex<double> a, std::complex<double> b) noexcept {
  return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}
// |z| without hypot's care for overflow: the lines' values are far from it.
double Magnitude(std::complex<double> z) noexcept { return std::sqrt(std::norm(z)); }

// e^(-i (k + 1) angle) for k = 0, 1, ... in turn: one rotation multiplied up, not a sine and a
// cosine per line.
class Turns {
 public:
  explicit Turns(double angle) noexcept : step_(std::polar(1.0, -angle)), at_(step_) {}
  std::complex<double> Next() noexcept {
    const std::complex<double> v = at_;
    at_ = {v.real() * step_.real() - v.imag() * step_.imag(), v.real() * step_.imag() + v.imag() * step_.real()};
    return v;
  }

 private:
  std::complex<double> step_, at_;
};

double Wrap(double x) noexcept { return x - kTwoPi * std::nearbyint(x / kTwoPi); }

// The weighted median of (value, weight) pairs (sorted in place); `fallback` when there are none.
template <size_t N>
double WeightedMedian(std::array<std::pair<double, double>, N>& votes, int count, double total,
                      double fallback) noexcept {
  if (count <= 0) return fallback;
  std::sort(votes.begin(), votes.begin() + count);
  double acc = 0;
  for (int i = 0; i < count; ++i) {
    acc += votes[i].second;
    if (acc >= 0.5 * total) return votes[i].first;
  }
  return votes[count - 1].first;
}

}  // namespace

Tracker::Tracker(double rate)
    : rate_(rate),
      decimation_(std::clamp(static_cast<int>(std::lround(rate / kAnalysisTarget)), 1, kMaxDecimation)),
      analysisRate_(rate / decimation_),
      updateLength_(std::max(1, static_cast<int>(std::lround(analysisRate_ / 100)))),
      updateRate_(analysisRate_ / updateLength_),
      fft_(kFftSize),
      ring_(kFftSize),
      window_(kFftSize),
      power_(kFftSize / 2 + 2),
      snrDb_(kFftSize / 2 + 2),
      prefix_(kFftSize / 2 + 3),
      work_(kFftSize),
      history_(kHistory),
      levels_(kHistory) {
  poleCoeff_ = 1 - std::exp(-kTwoPi * kLinePassHz / updateRate_);
  delayUpdates_ = static_cast<int>(std::lround(kStages * (1 - poleCoeff_) / poleCoeff_));
  coherenceCoeff_ = 1 - std::exp(-1 / (0.5 * updateRate_));
  longCoeff_ = 1 - std::exp(-1 / (0.3 * updateRate_));
  for (int i = 0; i < kFftSize; ++i) window_[i] = 0.5 - 0.5 * std::cos(kTwoPi * i / kFftSize);
  const double corner = 0.3 * analysisRate_;
  DesignButterworth(decimator_, 2, corner, rate_, false);
  DesignGroup();
  Reset(0);
}

// The sections' one-sample step as a linear map of (state, input), read off by running them on
// unit states and a unit input, then raised to a whole decimation group.
void Tracker::DesignGroup() noexcept {
  using Vec = std::array<double, 4>;
  using Mat = std::array<Vec, 4>;  // [row][column]
  auto step = [&](const Vec& s, double x, double& y) {
    std::array<Section, 2> sec = decimator_;
    sec[0].s1 = s[0];
    sec[0].s2 = s[1];
    sec[1].s1 = s[2];
    sec[1].s2 = s[3];
    y = sec[1].Run(sec[0].Run(x));
    return Vec{sec[0].s1, sec[0].s2, sec[1].s1, sec[1].s2};
  };
  Mat a{};
  Vec b{}, c{};
  double d = 0;
  for (int j = 0; j < 4; ++j) {
    Vec unit{};
    unit[j] = 1;
    const Vec col = step(unit, 0, c[j]);
    for (int i = 0; i < 4; ++i) a[i][j] = col[i];
  }
  b = step(Vec{}, 1, d);
  auto apply = [](const Mat& m, const Vec& v) {
    Vec r{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) r[i] += m[i][j] * v[j];
    return r;
  };
  auto rowTimes = [](const Vec& row, const Mat& m) {
    Vec r{};
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) r[j] += row[i] * m[i][j];
    return r;
  };
  const int g = decimation_;
  // Sample j of the group reaches the state after it through A^(g-1-j) B, and the output at the
  // group's last sample through C A^(g-2-j) B (C times sample j + 1's reach); the last sample
  // reaches the output directly.
  Vec reach = b;
  for (int j = g - 1; j >= 0; --j) {
    groupInput_[j] = reach;
    double v = d;
    if (j < g - 1) {
      v = 0;
      for (int i = 0; i < 4; ++i) v += c[i] * groupInput_[j + 1][i];
    }
    groupOutputInput_[j] = v;
    reach = apply(a, reach);
  }
  // The state before the group: to the state after through A^g, to the output through C A^(g-1).
  Mat power{};
  for (int i = 0; i < 4; ++i) power[i][i] = 1;
  groupOutputState_ = c;
  for (int n = 0; n < g; ++n) {
    if (n > 0) groupOutputState_ = rowTimes(groupOutputState_, a);
    for (int i = 0; i < 4; ++i) power[i] = rowTimes(power[i], a);
  }
  groupState_ = power;
  for (int i = 0; i < 4; ++i)
    for (int r = 0; r < 4; ++r) groupStateColumns_[i][r] = groupState_[r][i];
}

void Tracker::SetSearch(double lowHz, double highHz, int harmonics, bool strict) noexcept {
  const bool moved = lowHz != low_ || highHz != high_;
  low_ = lowHz;
  high_ = highHz;
  harmonics_ = std::clamp(harmonics, 1, kMaxLines);
  strict_ = strict;
  if (moved && acquired_ && (estimate_ < low_ || estimate_ > high_)) Drop();
}

// Everything the input has left is cleared here, also what the next acquisition would set
// before reading it, so that nothing from before a reset needs tracing. What stays: the
// settings and the filters designed from them, the count of acquisitions (the engine watches
// it for a change) and the coarse stage's scratch, written whole every hop before it is read.
void Tracker::Reset(double hz) noexcept {
  decimState_.fill(0);
  pending_.fill(0);
  decimPhase_ = 0;
  std::fill(ring_.begin(), ring_.end(), 0.0);
  ringPos_ = filled_ = hopCount_ = 0;
  lastCandidate_ = 0;
  stableHops_ = 0;
  acquired_ = partial_ = hasLocked_ = doubt_ = false;
  estimate_ = smoothed_ = used_ = hz > 0 ? hz : 0;
  // No lines until an acquisition, which also sets their phasors.
  lines_ = 0;
  zR_.fill(0);
  zI_.fill(0);
  rotR_.fill(0);
  rotI_.fill(0);
  ClearFine();
}

// The fine stage with no evidence: no measurement made, the lines' sums, low-passes, history
// and coherences empty. The reference and the lines in use are the caller's.
void Tracker::ClearFine() noexcept {
  phase_ = 0;
  countInUpdate_ = historyPos_ = updates_ = measurements_ = longMeasurements_ = 0;
  slope_ = errPrev_ = 0;
  lowConfidence_ = lockedUpdates_ = 0;
  confidence_ = following_ = 0;
  locked_ = false;
  accR_.fill(0);
  accI_.fill(0);
  rampR_.fill(0);
  rampI_.fill(0);
  rampBefore_.fill({});
  for (auto& s : stage_) s.fill({});
  for (auto& h : history_) h.fill({});
  for (auto& l : levels_) l.fill(0);
  coherent_.fill({});
  magnitude_.fill(0);
  steadyLine_.fill(0);
  longCoherent_.fill({});
  longMagnitude_.fill(0);
  longProduct_.fill(0);
}

TRACKER_CLONES void Tracker::Push(const double* x, int n) noexcept {
  for (int at = 0; at < n;) {
    const int take = std::min(n - at, decimation_ - decimPhase_);
    // A whole group in the input is read where it is; the rest is gathered first.
    const double* group = x + at;
    if (take < decimation_) {
      for (int j = 0; j < take; ++j) pending_[decimPhase_ + j] = x[at + j];
      group = pending_.data();
    }
    at += take;
    decimPhase_ += take;
    if (decimPhase_ < decimation_) return;
    decimPhase_ = 0;
    // The group's output and the state after it, each sum in one fixed order: the samples'
    // share in two interleaved halves (short chains, none waiting for the last group), then the
    // state's, the four states' sums side by side.
    double e0 = 0, o0 = 0;
    F64x4 e{}, o{};
    int j = 0;
    for (; j + 1 < decimation_; j += 2) {
      const double v = group[j], w = group[j + 1];
      e0 += groupOutputInput_[j] * v;
      e += Load(groupInput_[j].data()) * v;
      o0 += groupOutputInput_[j + 1] * w;
      o += Load(groupInput_[j + 1].data()) * w;
    }
    if (j < decimation_) {
      const double v = group[j];
      e0 += groupOutputInput_[j] * v;
      e += Load(groupInput_[j].data()) * v;
    }
    F64x4 sum = e + o;
    const auto& s = decimState_;
    double y = e0 + o0;
    for (int i = 0; i < 4; ++i) {
      y += groupOutputState_[i] * s[i];
      sum += Load(groupStateColumns_[i].data()) * s[i];
    }
    const std::array<double, 4> next{sum[0], sum[1], sum[2], sum[3]};
    decimState_ = next;
    bool finite = std::isfinite(y);
    for (double v : next) finite = finite && std::isfinite(v);
    if (!finite) {
      Reset(acquired_ ? estimate_ : 0);
      continue;
    }
    Analyse(y);
  }
}

[[gnu::always_inline]] inline void Tracker::Analyse(double x) noexcept {
  ring_[ringPos_] = x;
  ringPos_ = (ringPos_ + 1) % kFftSize;
  filled_ = std::min(filled_ + 1, kFftSize);
  const uint32_t seen = acquisitions_;
  if (++hopCount_ == kHop) {
    hopCount_ = 0;
    // A comb acquired from few lines stays open to a full comb until it locks, and one whose
    // lines stop agreeing (the hum jumped) to another comb.
    // Only a comb that was locked on falls into doubt (one never locked on is dropped when its
    // lines stay apart); the doubt holds until the coarse stage finds that comb again.
    doubt_ = acquired_ && (doubt_ || (hasLocked_ && following_ < kDoubtBelow));
    if ((!acquired_ || (partial_ && !locked_) || doubt_) && filled_ >= kFftSize / 2) {
      Coarse();
    } else {
      stableHops_ = 0;  // a candidate must come back in consecutive hops
      lastCandidate_ = 0;
    }
  }
  if (!acquired_) return;
  if (acquisitions_ != seen) {
    Replay();
    return;
  }
  Demodulate(x);
}

// The fine stage starts on the stored input the coarse stage found the comb in (this sample
// included) rather than on nothing: the confidence has its lag's worth of evidence at once.
void Tracker::Replay() noexcept {
  const uint32_t id = acquisitions_;
  replaying_ = true;
  for (int i = filled_; i > 0 && acquired_ && acquisitions_ == id; --i)
    Demodulate(ring_[(ringPos_ - i + kFftSize) % kFftSize]);
  replaying_ = false;
}

// Four lines side by side; the lanes past the lines in use are demodulated too and never read
// (an acquisition clears them with the rest). Inlined into Push, so it runs in the code chosen
// for the CPU.
[[gnu::always_inline]] inline void Tracker::Demodulate(double x) noexcept {
  const double w = static_cast<double>(countInUpdate_) / updateLength_;
  for (int k = 0; k < lines_; k += 4) {
    const F64x4 zr = Load(zR_.data() + k), zi = Load(zI_.data() + k), rr = Load(rotR_.data() + k),
                ri = Load(rotI_.data() + k);
    const F64x4 pr = x * zr, pi = -(x * zi);  // x times the phasor's conjugate
    Store(accR_.data() + k, Load(accR_.data() + k) + pr);
    Store(accI_.data() + k, Load(accI_.data() + k) + pi);
    Store(rampR_.data() + k, Load(rampR_.data() + k) + w * pr);
    Store(rampI_.data() + k, Load(rampI_.data() + k) + w * pi);
    Store(zR_.data() + k, zr * rr - zi * ri);
    Store(zI_.data() + k, zr * ri + zi * rr);
  }
  if (++countInUpdate_ == updateLength_) {
    countInUpdate_ = 0;
    Fine();
  }
}

void Tracker::ResyncPhasors() noexcept {
  const std::complex<double> z1 = std::polar(1.0, kTwoPi * phase_);
  const std::complex<double> r1 = std::polar(1.0, kTwoPi * used_ / analysisRate_);
  std::complex<double> z = z1, r = r1;
  // The lines in use and the rest of their group of four (see Demodulate).
  const int lanes = std::max(4, (lines_ + 3) & ~3);
  for (int k = 0; k < lanes; ++k) {
    zR_[k] = z.real();
    zI_[k] = z.imag();
    rotR_[k] = r.real();
    rotI_[k] = r.imag();
    z = Mul(z, z1);
    r = Mul(r, r1);
  }
}

double Tracker::CombScore(double f, int& present, int& predicted, double* partial) const noexcept {
  const double binsPerHz = kFftSize / analysisRate_;
  const int top = static_cast<int>(kTopFraction * analysisRate_ / f);
  predicted = std::clamp(top, 1, harmonics_);
  present = 0;
  // `score` counts every predicted line that is missing against the comb; `*partial` only
  // those below the highest present one (real hum often stops short of the lines the setting
  // allows: a lone fundamental, odd lines, half the comb).
  double score = 0, missing = 0, full = 0;
  for (int k = 1; k <= predicted; ++k) {
    const double x = k * f * binsPerHz;
    const int b = static_cast<int>(x);
    if (b + 1 >= kFftSize / 2) break;
    const double ev = std::max(snrDb_[b], snrDb_[b + 1]);
    if (ev >= kPresentDb) {
      ++present;
      // Capped so no single line decides; in the partial score a small uncapped part breaks
      // ties between candidates that all cover a lone strong line, towards its peak.
      const double gain = std::min(ev, 40.0);
      score += gain + 1e-3 * snrDb_[static_cast<int>(std::nearbyint(x))] - missing;
      full += gain;
      missing = 0;
    } else {
      missing += kMissingPenalty;
      full -= kMissingPenalty;
    }
  }
  if (partial) *partial = score;
  return full;
}

bool Tracker::Present(double hz) const noexcept {
  const int b = static_cast<int>(hz * kFftSize / analysisRate_);
  return b >= 1 && b + 1 < kFftSize / 2 && std::max(snrDb_[b], snrDb_[b + 1]) >= kPresentDb;
}

// A present line whose peak is within a bin of `hz`.
bool Tracker::PeakAt(double hz) const noexcept {
  const int b = static_cast<int>(std::nearbyint(hz * kFftSize / analysisRate_));
  if (b < 2 || b + 2 >= kFftSize / 2 || !Present(hz)) return false;
  const double top = std::max({power_[b - 1], power_[b], power_[b + 1]});
  return top >= power_[b - 2] && top >= power_[b + 2];
}

// Lines between the lowest ones of a comb at `f` (at j/m of it): `f` is a harmonic of a
// denser comb below the range, not a comb of its own.
bool Tracker::Denser(double f) const noexcept {
  for (int m = 2; m <= 5; ++m)
    for (int j = 1; j < m; ++j)
      if (Present(f * j / m)) return true;
  return false;
}

double Tracker::Refine(double f) const noexcept {
  const double binsPerHz = kFftSize / analysisRate_;
  int present = 0, predicted = 0;
  (void)CombScore(f, present, predicted);
  double num = 0, den = 0;
  for (int k = 1; k <= predicted; ++k) {
    const double x = k * f * binsPerHz;
    int b = static_cast<int>(std::nearbyint(x));
    if (b < 2 || b + 2 >= kFftSize / 2) continue;
    if (std::max(snrDb_[b], std::max(snrDb_[b - 1], snrDb_[b + 1])) < kPresentDb) continue;
    if (power_[b - 1] > power_[b]) --b;
    if (power_[b + 1] > power_[b]) ++b;
    const double l = std::log(power_[b - 1] + 1e-300), c = std::log(power_[b] + 1e-300),
                 r = std::log(power_[b + 1] + 1e-300);
    const double denom = l - 2 * c + r;
    const double delta = denom < 0 ? std::clamp(0.5 * (l - r) / denom, -0.5, 0.5) : 0;
    const double peakHz = (b + delta) / binsPerHz;
    if (std::abs(peakHz / k - f) > 1.0 / binsPerHz / k) continue;
    const double w = power_[b] * k;
    num += w * peakHz;
    den += w * k;
  }
  return den > 0 ? num / den : f;
}

void Tracker::Coarse() noexcept {
  for (int i = 0; i < kFftSize; ++i) work_[i] = {ring_[(ringPos_ + i) % kFftSize] * window_[i], 0};
  fft_.Forward(work_.data());
  const int bins = kFftSize / 2;
  const int used = std::min(bins, static_cast<int>(kTopFraction * kFftSize) + 16);
  prefix_[0] = 0;
  for (int b = 0; b < bins; ++b) {
    power_[b] = std::norm(work_[b]);
    prefix_[b + 1] = prefix_[b] + power_[b];
  }
  power_[bins] = power_[bins + 1] = 0;
  auto sum = [&](int a, int b) {  // power over bins [a, b)
    a = std::clamp(a, 0, bins);
    b = std::clamp(b, 0, bins);
    return b > a ? std::pair{prefix_[b] - prefix_[a], b - a} : std::pair{0.0, 0};
  };
  for (int b = 0; b < bins + 2; ++b) snrDb_[b] = -100;
  // In a spectrum with no noise at all (a clean hum) the local floor is rounding error: a
  // line must also stand above the strongest bin less kQuietDb.
  double peak = 0;
  for (int b = 1; b < used; ++b) peak = std::max(peak, power_[b]);
  const double quiet = peak * std::pow(10.0, -kQuietDb / 10);
  for (int b = 1; b < used; ++b) {
    const auto [lo, nl] = sum(b - 13, b - 3);
    const auto [hi, nh] = sum(b + 4, b + 14);
    const double floor = std::max((lo + hi) / std::max(1, nl + nh), quiet);
    snrDb_[b] = 10 * std::log10((power_[b] + 1e-300) / (floor + 1e-300));
  }

  const double binHz = analysisRate_ / kFftSize;
  // A full comb wins where there is one; otherwise the best comb of the lines that are there.
  double best = 0, bestF = 0, bestPartial = 0, bestPartialF = 0;
  for (double f = low_; f <= high_;) {
    int present = 0, predicted = 0;
    double partial = 0;
    const double score = CombScore(f, present, predicted, &partial);
    const int needed = strict_ ? predicted / 2 + 1 : std::min(predicted, 2);
    if (present >= needed && score > best) {
      best = score;
      bestF = f;
    }
    // A comb of few lines must have its fundamental's: steady tones on a few upper lines of
    // a comb are music, not hum.
    if (partial > bestPartial && Present(f) && !Denser(f)) {
      bestPartial = partial;
      bestPartialF = f;
    }
    f += 0.25 * binHz / predicted;
  }
  const bool partial = bestF <= 0 && !strict_ && !acquired_;
  if (partial) {
    best = bestPartial;
    bestF = bestPartialF;
  }
  // A comb whose lines between every m-th are missing is the comb at m times its fundamental.
  for (bool moved = true; moved && bestF > 0;) {
    moved = false;
    for (int m : {2, 3, 5}) {
      if (m * bestF > high_) continue;
      int present = 0, predicted = 0, between = 0, betweenPresent = 0;
      (void)CombScore(bestF, present, predicted);
      const double binsPerHz = kFftSize / analysisRate_;
      for (int k = 1; k <= predicted; ++k) {
        if (k % m == 0) continue;
        const int b = static_cast<int>(k * bestF * binsPerHz);
        if (b + 1 >= kFftSize / 2) break;
        ++between;
        if (std::max(snrDb_[b], snrDb_[b + 1]) >= kPresentDb) ++betweenPresent;
      }
      if (between > 0 && 3 * betweenPresent <= between) {
        bestF *= m;
        moved = true;
        break;
      }
    }
  }
  if (bestF <= 0) {
    stableHops_ = 0;
    lastCandidate_ = 0;
    return;
  }
  double f = Refine(bestF);
  // A comb of few lines is taken only where its lines are: not at the edge of the range
  // beside a line outside it.
  if (partial && (f < low_ || f > high_ || !PeakAt(f))) {
    stableHops_ = 0;
    lastCandidate_ = 0;
    return;
  }
  f = std::clamp(f, low_, high_);
  if (lastCandidate_ > 0 && std::abs(f - lastCandidate_) < kStableHz) {
    ++stableHops_;
  } else {
    stableHops_ = 1;
  }
  lastCandidate_ = f;
  if (stableHops_ < kStableHops) return;
  if (!acquired_) {
    Acquire(f, partial);
  } else if (std::abs(f - estimate_) > kStableHz) {
    Acquire(f, false);
  } else {
    partial_ = false;  // the comb being followed is a full one
    doubt_ = false;
  }
}

void Tracker::Acquire(double hz, bool partial) noexcept {
  acquired_ = true;
  doubt_ = hasLocked_ = false;
  partial_ = partial;
  stableHops_ = 0;
  lastCandidate_ = 0;
  ++acquisitions_;
  estimate_ = smoothed_ = used_ = hz;
  lines_ = std::clamp(static_cast<int>(kTopFraction * analysisRate_ / (hz * 1.02)), 1, harmonics_);
  ClearFine();
  ResyncPhasors();
}

// Moves the demodulating reference to `hz` and turns the low-passed history into the new
// reference's frame (each value by the phase the new reference gains over its age and the
// low-pass delay), so lag products stay consistent across the move.
void Tracker::Recentre(double hz) noexcept {
  const double delta = hz - used_;
  const double per = kTwoPi * delta / updateRate_;  // radians per update at the fundamental
  const double g = (1 - poleCoeff_) / poleCoeff_;   // delay of one stage, in updates
  for (int k = 0; k < lines_; ++k) {
    const double w = (k + 1) * per;
    for (int s = 0; s < kStages; ++s) stage_[s][k] = Mul(stage_[s][k], std::polar(1.0, w * g * (s + 1)));
    const std::complex<double> step = std::polar(1.0, w);
    std::complex<double> rot = std::polar(1.0, w * g * kStages);
    for (int a = 0; a < kHistory; ++a) {
      auto& h = history_[(historyPos_ - 1 - a + 2 * kHistory) % kHistory][k];
      h = Mul(h, rot);
      rot = Mul(rot, step);
    }
  }
  errPrev_ -= delta;
  used_ = hz;
}

void Tracker::Drop() noexcept {
  acquired_ = locked_ = false;
  confidence_ = following_ = 0;
  lockedUpdates_ = 0;
  stableHops_ = 0;
  lastCandidate_ = 0;
}

// Coherence of the lowest kLowLines lines alone (lag products `coherent` against `magnitude`,
// turned back by `turn` radians per harmonic), against at least kFundamentalShare of the
// strongest line's magnitude: a hum's lowest lines are steady and carry a fair share of it.
double Tracker::LowLines(const std::array<std::complex<double>, kMaxLines>& coherent,
                         const std::array<double, kMaxLines>& magnitude, double turn) const noexcept {
  const int n = std::min(kLowLines, lines_);
  double along = 0, low = 0, strongest = 0;
  for (int k = 0; k < lines_; ++k) strongest = std::max(strongest, magnitude[k]);
  Turns rot(turn);
  for (int k = 0; k < n; ++k) {
    along += Mul(coherent[k], rot.Next()).real();
    low += magnitude[k];
  }
  return along / std::max({low, kFundamentalShare * strongest, 1e-300});
}

// Every line's own coherence, averaged over all the lines predicted: a comb that has most of
// them under music (where its lowest lines may be covered) comes through this one. `steady`:
// each line counts by the square of its level's steadiness, so notes that keep their phase
// across the lag while they decay (held chords, a sustained bass) do not pass for a comb.
double Tracker::Diluted(const std::array<std::complex<double>, kMaxLines>& coherent,
                        const std::array<double, kMaxLines>& magnitude, double turn, bool steady) const noexcept {
  // A line holding next to nothing (what leaks in from content nearby, coherent when that is
  // steady) is measured against a floor below the strongest line.
  double strongest = 0;
  for (int k = 0; k < lines_; ++k) strongest = std::max(strongest, magnitude[k]);
  const double floor = kEmptyShare * strongest;
  double sum = 0;
  Turns rot(turn);
  for (int k = 0; k < lines_; ++k) {
    const std::complex<double> r = rot.Next();
    if (magnitude[k] > 0)
      sum +=
          (steady ? steadyLine_[k] * steadyLine_[k] : 1.0) * Mul(coherent[k] / std::max(magnitude[k], floor), r).real();
  }
  return lines_ > 0 ? std::max(0.0, sum) / lines_ : 0;
}

TRACKER_CLONES void Tracker::Fine() noexcept {
  const double inv = 1.0 / updateLength_;
  auto& now = history_[historyPos_];
  for (int k = 0; k < lines_; ++k) {
    // A triangle over this interval and the one before rather than a box over this one:
    // a neighbouring line two harmonics away sits beside the box's null at the update rate
    // and would alias to a slow wobble of the phase; the triangle's response there is the
    // box's squared.
    const std::complex<double> ramp{rampR_[k], rampI_[k]};
    std::complex<double> v = (rampBefore_[k] + std::complex<double>{accR_[k], accI_[k]} - ramp) * inv;
    rampBefore_[k] = ramp;
    accR_[k] = accI_[k] = rampR_[k] = rampI_[k] = 0;
    for (int s = 0; s < kStages; ++s) {
      if (updates_ == 0) stage_[s][k] = v;
      stage_[s][k] += poleCoeff_ * (v - stage_[s][k]);
      v = stage_[s][k];
    }
    now[k] = v;
    levels_[historyPos_][k] = Magnitude(v);  // a re-centring turns the history, never scales it
  }
  // The next interval's reference starts where this one ended.
  phase_ += updateLength_ * used_ / analysisRate_;
  phase_ -= std::floor(phase_);
  ++updates_;

  const double lagSeconds = kLag / updateRate_;
  if (updates_ > kLag + 2 * delayUpdates_) {
    const auto& old = history_[(historyPos_ - kLag + kHistory) % kHistory];
    // Each line's own estimate of the fundamental's error, unwrapped around the current one;
    // lines that content covers (a bass note beside a line) are outliers, so the lines are
    // combined by a weighted median, weights k² times the line's coherence and steadiness.
    const double turn = kTwoPi * lagSeconds;
    // Each line's level over its recent history: (sum of magnitudes, sum of powers).
    const int span = std::min(kSteadyUpdates, updates_ - delayUpdates_);
    // Summed along the history with eight lines side by side in registers: each line's sums
    // keep their order.
    std::array<double, kMaxLines> levelSum{}, powerSum{};
    for (int k0 = 0; k0 < lines_; k0 += 8) {
      F64x4 m0{}, m1{}, p0{}, p1{};
      for (int a = 0; a < span; ++a) {
        static_assert((kHistory & (kHistory - 1)) == 0);
        const double* row = levels_[(historyPos_ - a + kHistory) & (kHistory - 1)].data() + k0;
        const F64x4 h0 = Load(row), h1 = Load(row + 4);
        m0 += h0;
        m1 += h1;
        p0 += h0 * h0;
        p1 += h1 * h1;
      }
      Store(levelSum.data() + k0, m0);
      Store(levelSum.data() + k0 + 4, m1);
      Store(powerSum.data() + k0, p0);
      Store(powerSum.data() + k0 + 4, p1);
    }
    for (int k = 0; k < lines_; ++k)
      steadyLine_[k] = powerSum[k] > 0 ? levelSum[k] * levelSum[k] / (span * powerSum[k]) : 0;
    std::array<std::pair<double, double>, kMaxLines> votes;
    // Lines far below the strongest (next to nothing but what leaks in) count by their share.
    const double emptyShort = kVoteShare * *std::max_element(magnitude_.begin(), magnitude_.begin() + lines_) + 1e-300;
    const double emptyLong =
        kVoteShare * *std::max_element(longMagnitude_.begin(), longMagnitude_.begin() + lines_) + 1e-300;
    int nv = 0;
    double weightSum = 0;
    for (int k = 0; k < lines_; ++k) {
      const int h = k + 1;
      const std::complex<double> p = MulConj(now[k], old[k]);
      coherent_[k] += coherenceCoeff_ * (p - coherent_[k]);
      magnitude_[k] += coherenceCoeff_ * (Magnitude(now[k]) * Magnitude(old[k]) - magnitude_[k]);
      if (std::norm(p) > 0) {
        const double pred = h * turn * errPrev_;
        const double theta = pred + Wrap(std::arg(p) - pred);
        // Weighted by the line's energy too: a line the hum does not have holds only what
        // leaks in from its neighbours, which turns coherently at the wrong rate.
        const double c = magnitude_[k] > 0 ? Magnitude(coherent_[k]) / magnitude_[k] : 0;
        // And by the steadiness of its level: a line that holds a note (a note beside an
        // upper line that the hum does not have, turning coherently at its own offset) rises
        // and decays, a hum's line keeps its level.
        const double steadyLine = steadyLine_[k];
        const double s2 = steadyLine * steadyLine;
        const double w = h * h * (c * c + 1e-3) * std::min(1.0, magnitude_[k] / emptyShort) * (s2 * s2 + 1e-4);
        votes[nv++] = {theta / (h * turn), w};
        weightSum += w;
      }
    }
    // The votes close to the median averaged: lines that agree (their small differences
    // are what leaks in from their neighbours) no longer hand the median to and fro.
    double errHz = WeightedMedian(votes, nv, weightSum, 0.0);
    double agree = 0;  // the share of the votes' weight close to the median
    {
      double num = 0, den = 0;
      for (int i = 0; i < nv; ++i)
        if (std::abs(votes[i].first - errHz) <= kAgreeHz) {
          num += votes[i].second * votes[i].first;
          den += votes[i].second;
        }
      if (den > 0) errHz = num / den;
      agree = weightSum > 0 ? den / weightSum : 0;
    }
    errPrev_ = errHz;
    // The demodulating reference stays put between re-centrings, so the turn is against it.
    const double measured = used_ + errHz;
    const double n = measurements_ + 2.0;
    // Each measurement moves the smoother by the square of the share of the votes that agree
    // with it: at a note's onset beside a line the lines scatter and the estimate holds.
    const double trust = agree * agree;
    const double alpha = std::max(0.03, 2 * (2 * n - 1) / (n * (n + 1))) * trust;
    // The slope learns slowly from the start: early measurements carry the low-pass's settling.
    const double beta = std::max(0.0003, std::min(0.003, 6 / (n * (n + 1)))) * trust;
    ++measurements_;
    smoothed_ += slope_;
    const double residual = measured - smoothed_;
    smoothed_ += alpha * residual;
    slope_ = std::clamp(slope_ + beta * residual, -kMaxSlope, kMaxSlope);
    // The measurement is centred half a lag and the low-pass delay back: extrapolate.
    const double ahead = delayUpdates_ + 0.5 * kLag;
    estimate_ = std::clamp(smoothed_ + slope_ * ahead, low_, high_);

    // Coherence: each line's lag product against its magnitude, turned back by the common
    // error and summed over the lines; a comb of steady lines adds up, anything else cancels.
    std::complex<double> sum{};
    Turns rot(turn * errHz);
    for (int k = 0; k < lines_; ++k) {
      const std::complex<double> r = rot.Next();
      if (magnitude_[k] > 0) sum += Mul(coherent_[k], r);
    }
    // The real part: lines turned onto the common error add up, stray ones average out
    // instead of adding a positive bias as a magnitude would.
    // Steadiness: a hum keeps each line's level, a note rises and decays (and a repeated
    // note, coherent across the lag, still swings in level). Over the lines' history since
    // the acquisition: (mean magnitude)² against mean power, summed over the lines, is 1 for
    // steady lines and about 0.5 for notes under a smooth envelope.
    double meanSq = 0, power = 0, meanSqLow = 0, powerLow = 0;
    for (int k = 0; k < lines_; ++k) {
      const double m = levelSum[k], p = powerSum[k];
      meanSq += m * m / span;
      power += p;
      if (k < kLowLines) {
        meanSqLow += m * m / span;
        powerLow += p;
      }
    }
    auto factor = [](double steady) {
      return std::clamp((steady - kSteadyFrom) / (kSteadyTo - kSteadyFrom), 0.0, 1.0);
    };
    const double steady = power > 0 ? meanSq / power : 0;
    const double steadyFactor = factor(steady);
    // The lowest lines must be steady on their own too: a bass note under them is not.
    const double lowFactor = factor(powerLow > 0 ? meanSqLow / powerLow : 0);
    sum = {std::max(0.0, sum.real()), 0.0};
    double total = 0;
    for (int k = 0; k < lines_; ++k) total += magnitude_[k];
    // The lowest lines on their own, as for the confidence below.
    const double ownShort = LowLines(coherent_, magnitude_, turn * errHz) * lowFactor;
    const double warm = std::min(1.0, measurements_ / static_cast<double>(kWarmUpdates));
    const double shortCombed = total > 0 ? std::abs(sum) / total * steadyFactor : 0;
    following_ = std::clamp(std::max(Diluted(coherent_, magnitude_, turn * errHz, false),
                                     strict_ ? shortCombed : std::min(shortCombed, ownShort)),
                            0.0, 1.0) *
                 warm;

    // Confidence: the same coherence over a second. A hum's lines keep their phase that long;
    // a bass note or a chord that happens to sit on a comb is struck again, ends or moves
    // within it, and its lines lose their phase across the lag.
    if (updates_ > kLongLag + delayUpdates_) {
      const auto& far = history_[(historyPos_ - kLongLag + kHistory) % kHistory];
      const double longTurn = kTwoPi * kLongLag / updateRate_;
      int nl = 0;
      double lw = 0;
      for (int k = 0; k < lines_; ++k) {
        const int h = k + 1;
        longCoherent_[k] += longCoeff_ * (MulConj(now[k], far[k]) - longCoherent_[k]);
        // Against the lines' mean power rather than the product of their magnitudes: a hum
        // keeps its level over the lag, a note rises and decays.
        longMagnitude_[k] += longCoeff_ * (0.5 * (std::norm(now[k]) + std::norm(far[k])) - longMagnitude_[k]);
        longProduct_[k] += longCoeff_ * (Magnitude(now[k]) * Magnitude(far[k]) - longProduct_[k]);
        if (std::norm(longCoherent_[k]) > 0) {
          const double pred = h * longTurn * errHz;
          const double theta = pred + Wrap(std::arg(longCoherent_[k]) - pred);
          const double w = h * h * std::min(1.0, longMagnitude_[k] / emptyLong);
          votes[nl++] = {theta / (h * longTurn), w};
          lw += w;
        }
      }
      const double common = WeightedMedian(votes, nl, lw, errHz);
      // Each line counts by its energy, so lines the comb does not have dilute nothing; the
      // fundamental's line must be coherent on its own too, holding a fair share of the
      // energy (kFundamentalShare of the strongest line's), or steady tones on upper lines of
      // a comb would pass for it.
      double lsum = 0, energy = 0;
      Turns rot(longTurn * common);
      for (int k = 0; k < lines_; ++k) {
        lsum += Mul(longCoherent_[k], rot.Next()).real();
        energy += longMagnitude_[k];
      }
      const double combed = energy > 0 ? lsum / energy * steadyFactor : 0;
      const double own = strict_ ? combed : LowLines(longCoherent_, longMagnitude_, longTurn * common) * lowFactor;
      // Scaled in over live measurements: what the coarse stage has just found a comb in
      // (the replayed second) is not evidence enough on its own.
      if (!replaying_) ++longMeasurements_;
      const double lwarm = std::min(1.0, longMeasurements_ / 10.0);
      confidence_ =
          std::clamp(std::max(Diluted(longCoherent_, longProduct_, longTurn * common, true), std::min(combed, own)),
                     0.0, 1.0) *
          lwarm;
    }
    if (!std::isfinite(estimate_) || !std::isfinite(confidence_) || !std::isfinite(following_)) {
      Reset(0);
      return;
    }
    if (!locked_ && confidence_ >= kLockOn) locked_ = hasLocked_ = true;
    if (locked_ && confidence_ < kLockOff) locked_ = false;
    lockedUpdates_ = locked_ ? lockedUpdates_ + 1 : 0;
    lowConfidence_ = following_ < kDropBelow && measurements_ > kWarmUpdates ? lowConfidence_ + 1 : 0;
    if (lowConfidence_ >= kDropUpdates) Drop();
  }
  historyPos_ = (historyPos_ + 1) % kHistory;
  // Re-centre the demodulation when the estimate has moved far enough that the top lines
  // would leave the flat part of their low-pass.
  if (std::abs(estimate_ - used_) * lines_ > kRecentreHz) Recentre(estimate_);
  ResyncPhasors();
}

}  // namespace studio::engine

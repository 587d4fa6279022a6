// Follows a hum's fundamental from all its lines at once.
//
// The input is decimated to about 4 kHz. A coarse stage looks for a comb: every hop of about a
// quarter second it takes a one-second Hann spectrum and scores each candidate fundamental in
// the search range by the lines it predicts, each present line adding its level above the
// local floor and each missing one counting against it; a candidate must come back at the same
// place in three hops in a row (a held bass note rarely does, a hum always does). Where no
// comb has most of its predicted lines, the best comb of the lines that are there is taken
// (a lone fundamental, odd lines, the lower half), if its fundamental's line is present and
// it is no harmonic of a denser comb; until it locks a full comb may still replace it. A fine stage
// then demodulates every line k at k·f, low-passes it and compares its phase with itself a
// lag earlier: the phase turned by line k over the lag is k times the fundamental's error,
// unwrapped from the lowest line up and combined by a weighted median, weights k² times the
// line's coherence and the steadiness of its level (a line the hum lacks holds the notes
// beside it, which turn coherently at their own offset but rise and decay). On an acquisition
// the fine stage first runs over the second of input the coarse stage has just analysed, so
// the confidence has its evidence at once and a hum locks about a second into the input.
// While the lines of a comb that was locked on stop agreeing, the coarse stage looks again:
// a comb elsewhere that comes back in three hops takes over (a hum that jumps is followed
// within about a second and a half), finding the followed one again ends the doubt. These measurements go
// through a second-order (alpha-beta) smoother whose slope term follows a drifting mains
// without lag. Coherence of the lines: each line's lag product against its magnitude, turned
// back by the common error and summed over the lines; a comb of stable lines gives 1, music and
// noise give little. It is measured two ways and the larger counts: each line's coherence
// averaged over all the predicted lines (a full comb under music), and the lines' coherence
// weighted by their energy, so lines the hum does not have dilute nothing, held down by the
// steadiness of the lines' levels and by the coherence of the lowest three lines on their own
// (a few steady tones on upper lines of a comb, or a note under its lowest, are music). Over
// the short lag it says a comb is being followed (the detected value is reported); over a lag
// of 0.6 s it is the confidence that locks the remover: a bass note or chord that sits on a
// comb for a moment is struck again or moves within that lag.
//
// Work per input sample is a few multiply-adds of the decimator; per analysis sample one complex rotation per line; the
// rest runs on fixed schedules counted in samples, so the result does not depend on how the
// input is cut into blocks. Threads: built on the set-up thread, then used by the audio thread.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "plugins/filter/studio/engine/fft.hpp"
#include "plugins/filter/studio/engine/sections.hpp"

namespace studio::engine {

class Tracker {
 public:
  static constexpr int kMaxLines = 40;

  explicit Tracker(double rate);

  // Where to look and how many lines a fundamental has. `strict`: most predicted lines must be
  // present (the wide search, where sub-multiples of a comb are candidates too).
  void SetSearch(double lowHz, double highHz, int harmonics, bool strict) noexcept;
  // Input samples at the full rate.
  void Push(const double* x, int n) noexcept;
  void Push(double x) noexcept { Push(&x, 1); }
  // Forget all evidence; `hz` (or nothing, 0) is where the reference starts.
  void Reset(double hz) noexcept;

  bool Acquired() const noexcept { return acquired_; }
  bool Locked() const noexcept { return locked_; }
  // A comb is being followed (its lines agree over the short lag), locked or not yet.
  bool Following() const noexcept { return acquired_ && following_ >= 0.5; }
  double Frequency() const noexcept { return estimate_; }
  double Confidence() const noexcept { return confidence_; }
  // Counts acquisitions: the line remover widens its lines briefly after each.
  uint32_t Acquisitions() const noexcept { return acquisitions_; }
  // Consecutive fine updates spent locked.
  int LockedUpdates() const noexcept { return lockedUpdates_; }

 private:
  void DesignGroup() noexcept;
  void Analyse(double x) noexcept;
  void Demodulate(double x) noexcept;
  void Replay() noexcept;
  void Coarse() noexcept;
  void Fine() noexcept;
  void Acquire(double hz, bool partial) noexcept;
  void ClearFine() noexcept;
  void Drop() noexcept;
  void Recentre(double hz) noexcept;
  void ResyncPhasors() noexcept;
  double CombScore(double f, int& present, int& predicted, double* partial = nullptr) const noexcept;
  double Refine(double f) const noexcept;
  bool Present(double hz) const noexcept;
  bool Denser(double f) const noexcept;
  bool PeakAt(double hz) const noexcept;
  double Diluted(const std::array<std::complex<double>, kMaxLines>& coherent,
                 const std::array<double, kMaxLines>& magnitude, double turn, bool steady) const noexcept;
  double LowLines(const std::array<std::complex<double>, kMaxLines>& coherent,
                  const std::array<double, kMaxLines>& magnitude, double turn) const noexcept;

  static constexpr int kFftSize = 4096;
  static constexpr int kHop = 1024;
  static constexpr int kLag = 16;       // updates between the compared phases
  static constexpr int kHistory = 128;  // ring of low-passed lines, ≥ long lag + delay
  static constexpr int kLongLag = 60;   // updates between the phases compared for confidence
  static constexpr int kStages = 4;     // one-pole stages of each line's low-pass

  double rate_;
  int decimation_;
  double analysisRate_;
  int updateLength_;  // analysis samples per fine update
  double updateRate_;
  double poleCoeff_;  // per stage of the line low-pass
  int delayUpdates_;  // DC group delay of the line low-pass, rounded
  double coherenceCoeff_;

  // The decimating low-pass (two sections) as one linear system of four states, run a whole
  // decimation group at a time: its state after the group and its output at the group's last
  // sample, the only one analysed, are fixed weightings of the state before and the group's
  // samples. Same filter, no serial chain per sample.
  static constexpr int kMaxDecimation = 96;  // 384 kHz to the analysis rate
  std::array<Section, 2> decimator_{};
  std::array<std::array<double, 4>, 4> groupState_{};               // state before -> state after
  std::array<std::array<double, 4>, 4> groupStateColumns_{};        // the same by columns
  std::array<std::array<double, 4>, kMaxDecimation> groupInput_{};  // sample j -> state after
  std::array<double, 4> groupOutputState_{};                        // state before -> output
  std::array<double, kMaxDecimation> groupOutputInput_{};           // sample j -> output
  std::array<double, 4> decimState_{};
  std::array<double, kMaxDecimation> pending_{};  // the group's samples so far
  int decimPhase_ = 0;

  // Coarse stage.
  Fft fft_;
  std::vector<double> ring_, window_, power_, snrDb_, prefix_;
  std::vector<std::complex<double>> work_;
  int ringPos_ = 0, filled_ = 0, hopCount_ = 0;
  double lastCandidate_ = 0;
  int stableHops_ = 0;

  // Search.
  double low_ = 40, high_ = 70;
  int harmonics_ = 16;
  bool strict_ = false;

  // Fine stage.
  int lines_ = 0;
  double phase_ = 0;  // reference phase in cycles of the fundamental, at the interval's start
  double used_ = 0;   // reference frequency during the current interval
  // The lines' demodulation, real and imaginary parts apart so that four lines run side by side:
  // each line's sum over the interval, the same weighted by the position in it, its phasor and
  // its rotation per analysis sample.
  alignas(32) std::array<double, kMaxLines> accR_{}, accI_{}, rampR_{}, rampI_{};
  alignas(32) std::array<double, kMaxLines> zR_{}, zI_{}, rotR_{}, rotI_{};
  std::array<std::complex<double>, kMaxLines> rampBefore_{};  // the weighted sum of the interval before
  std::array<std::array<std::complex<double>, kMaxLines>, kStages> stage_{};
  std::vector<std::array<std::complex<double>, kMaxLines>> history_;
  std::vector<std::array<double, kMaxLines>> levels_;  // magnitudes of history_
  std::array<std::complex<double>, kMaxLines> coherent_{};
  std::array<double, kMaxLines> magnitude_{};
  std::array<double, kMaxLines> steadyLine_{};  // each line's (mean level)² / mean power, recent
  int countInUpdate_ = 0, historyPos_ = 0, updates_ = 0, measurements_ = 0;
  double smoothed_ = 0, slope_ = 0, errPrev_ = 0;
  int lowConfidence_ = 0, lockedUpdates_ = 0;

  double estimate_ = 0, confidence_ = 0, following_ = 0;
  std::array<std::complex<double>, kMaxLines> longCoherent_{};
  std::array<double, kMaxLines> longMagnitude_{};  // mean power of the lines across the lag
  std::array<double, kMaxLines> longProduct_{};    // product of their magnitudes
  int longMeasurements_ = 0;
  double longCoeff_ = 0;
  bool acquired_ = false, locked_ = false;
  bool partial_ = false;    // acquired on a comb of few lines, see Coarse
  bool replaying_ = false;  // the fine stage runs over the stored second, see Replay
  bool hasLocked_ = false;  // the comb acquired last has been locked on
  bool doubt_ = false;      // its lines stopped agreeing: the coarse stage looks again
  uint32_t acquisitions_ = 0;
};

}  // namespace studio::engine

// What the Studio editor shows of the running signal, and how it gets there.
//
// AnalysisTap is the audio thread's side: it averages the input and the output down to a
// display rate, copies the pairs into a ring, keeps the level of what is being removed as a
// running sum over the last second and publishes the tracker's report; none of it locks,
// waits or allocates. SpectrumAnalyzer is the editor's side: it drains the ring into a
// history of one FFT frame, and on request turns it into magnitude spectra and into columns of
// a log-frequency axis.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dsp/spectrum/fft.hpp"
#include "dsp/spectrum/ring.hpp"

namespace studio::editor {

// One display-rate sample: the mono mix of the input and of the output.
struct TapFrame {
  float input = 0;
  float output = 0;
};

class AnalysisTap {
 public:
  // The ring holds about 2.7 s at the highest display rate, more than an editor tick ever needs.
  static constexpr size_t kRingFrames = size_t{1} << 16;
  static constexpr int kMaxChannels = 2;
  static constexpr int kLevelSegments = 10;  // the last second in tenths

  // Set-up thread; allocates the ring once.
  AnalysisTap();

  // Set-up thread, audio stopped: the rate, channel count and largest block of what follows.
  // Clears the level and tells the reader (through Generation) to drop its history.
  void Prepare(double sampleRate, int channels, int maxBlockFrames);

  // Audio thread, around each process call. CaptureInput keeps the block's input (it may be
  // overwritten in place); CaptureOutput pairs it with the output. `humOnly`: the output
  // already is what was removed. Blocks longer than Prepare's largest are not shown.
  void CaptureInput(const float* const* in, int channels, int frames) noexcept { keepInput(in, channels, frames); }
  void CaptureInput(const double* const* in, int channels, int frames) noexcept { keepInput(in, channels, frames); }
  void CaptureOutput(const float* const* out, int frames, bool humOnly) noexcept { pair(out, frames, humOnly); }
  void CaptureOutput(const double* const* out, int frames, bool humOnly) noexcept { pair(out, frames, humOnly); }

  // Audio thread: the tracker's state after the block.
  void PublishTracker(double detectedHz, double confidence) noexcept {
    detectedHz_.store(static_cast<float>(detectedHz), std::memory_order_relaxed);
    confidence_.store(static_cast<float>(confidence), std::memory_order_relaxed);
  }

  // ---- the reader's side (editor thread) ----

  dsp::spectrum::Ring<TapFrame>& Frames() noexcept { return ring_; }
  // Rate of the frames in the ring; 0 before Prepare.
  double DisplayRate() const noexcept { return displayRate_.load(std::memory_order_acquire); }
  // The host's rate; 0 before Prepare.
  double SampleRate() const noexcept { return sampleRate_.load(std::memory_order_acquire); }
  // Changes with every Prepare: the frames before it belong to another rate.
  uint32_t Generation() const noexcept { return generation_.load(std::memory_order_acquire); }
  // Frames processed so far: unchanged means no audio ran.
  uint64_t FramesSeen() const noexcept { return framesSeen_.load(std::memory_order_relaxed); }
  // RMS of input minus clean output over the last second, dBFS (floor -200); none before the
  // first tenth of a second.
  std::optional<double> RemovedDb() const noexcept;
  float DetectedHz() const noexcept { return detectedHz_.load(std::memory_order_relaxed); }
  float Confidence() const noexcept { return confidence_.load(std::memory_order_relaxed); }

 private:
  template <typename T>
  void keepInput(const T* const* in, int channels, int frames) noexcept;
  template <typename T>
  void pair(const T* const* out, int frames, bool humOnly) noexcept;
  void flush() noexcept;

  dsp::spectrum::Ring<TapFrame> ring_;
  // Audio-thread state, sized by Prepare.
  std::vector<float> input_;  // channels x maxBlock
  int channels_ = 0;
  int maxBlock_ = 0;
  int keptFrames_ = -1;  // frames CaptureInput kept, -1: none
  int decimation_ = 1;
  int phase_ = 0;
  double sumIn_ = 0, sumOut_ = 0;
  std::array<TapFrame, 256> batch_{};
  size_t batched_ = 0;
  int64_t segmentLength_ = 4800;
  int64_t segmentFill_ = 0;
  double segmentSum_ = 0;
  std::array<double, kLevelSegments> segments_{};
  int segmentIndex_ = 0;
  int segmentsFull_ = 0;

  std::atomic<double> displayRate_{0};
  std::atomic<double> sampleRate_{0};
  std::atomic<uint32_t> generation_{0};
  std::atomic<uint64_t> framesSeen_{0};
  std::atomic<double> removedPower_{-1};  // mean square, -1: none yet
  std::atomic<float> detectedHz_{0};
  std::atomic<float> confidence_{0};
};

// Display rate for a host rate: the input averaged over whole groups so the rate lands near
// 24 kHz (never below the host's).
int DecimationFor(double sampleRate) noexcept;

class SpectrumAnalyzer {
 public:
  static constexpr double kFloorDb = -140;

  // Editor thread. Takes the frames that arrived; true when there were any. A new generation
  // of the tap replans (allocates) and starts an empty history.
  bool Drain(AnalysisTap& tap);
  // Editor thread: the spectra of the last FFT frame of history (missing history is silence).
  void Analyse();

  double Rate() const noexcept { return rate_; }
  int FFTSize() const noexcept { return fft_ ? fft_->Size() : 0; }
  double BinHz() const noexcept { return fft_ ? rate_ / fft_->Size() : 0; }
  // Amplitude per bin of the last Analyse (0 dBFS = 1).
  std::span<const float> Input() const noexcept { return inMag_; }
  std::span<const float> Output() const noexcept { return outMag_; }

  // The level in dBFS of `magnitudes` at each of columns.size() points spaced
  // logarithmically from fLo to fHi (both inclusive): the strongest bin within half a column
  // either side, or between the two bins around it where a column is narrower than a bin.
  void Columns(std::span<const float> magnitudes, double fLo, double fHi, std::span<float> columns) const;

 private:
  std::optional<dsp::spectrum::RealFFT> fft_;
  uint32_t generation_ = ~0u;
  double rate_ = 0;
  std::vector<TapFrame> history_;  // circular, FFT size
  size_t write_ = 0;
  std::vector<TapFrame> scratch_;
  std::vector<float> frame_, inMag_, outMag_;
};

}  // namespace studio::editor

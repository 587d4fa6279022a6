// The tool's own measurements, independent of the plug-in: levels of sinusoids at exact
// frequencies, averaged spectra for the plot, and the hum's fundamental in a recording.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/spectrum/goertzel.hpp"

namespace dsp::spectrum {
class RealFFT;
}

namespace quelbrand_batch {

// Level of the sinusoid at each of a few exact frequencies over a long signal.
//
// The signal is cut into segments of equal length; each is Hann-windowed and its DFT is
// taken at every frequency (dsp::spectrum's Goertzel bank, in double precision). The reported level
// is the amplitude of a sinusoid with the mean power of those segments, in dB relative
// to full scale (a full-scale sine reads 0 dB). A window of several seconds keeps the
// leakage from programme content far below the levels that matter here.
class ToneMeter {
 public:
  // `segment` frames per segment (> 1). A last, shorter segment is left out, except that a
  // signal shorter than one segment is measured as a whole. `streams` signals of equal
  // length are measured side by side (the channels before and after, say), which lets
  // their recursions run in parallel.
  // With `every` > 1 only every such segment is measured (the first, then each every-th),
  // which keeps hour-long files cheap while the segments still span the whole file.
  ToneMeter(std::vector<double> frequencies, double sampleRate, int64_t segment, int streams = 1, int64_t every = 1);
  ~ToneMeter();
  ToneMeter(ToneMeter&&) noexcept;

  // Adds n frames to every stream: x[s] points at stream s's samples.
  void Add(const float* const* x, int64_t n);
  void Add(const float* x, int64_t n) { Add(&x, n); }
  // Level in dBFS per frequency (about -300 for digital silence) of one stream.
  std::vector<double> LevelsDb(int stream = 0);

  const std::vector<double>& Frequencies() const noexcept { return freqs_; }
  // Segments measured so far.
  int64_t Segments() const noexcept { return segments_; }

 private:
  void FinishSegment(int64_t length);

  std::vector<double> freqs_;
  double rate_;
  int64_t segment_;
  int streams_;
  std::vector<double> window_;
  double windowSum_ = 0;
  std::vector<std::vector<float>> partial_;            // the current segment of each stream
  std::unique_ptr<dsp::spectrum::GoertzelBank> bank_;  // one detector per frequency
  std::vector<dsp::spectrum::Goertzel> detectors_;     // per stream, per frequency, for a few
  std::vector<std::vector<double>> power_;             // per stream, per frequency: summed over segments
  int64_t every_;
  int64_t pos_ = 0;
  int64_t index_ = 0;  // of the current segment, measured or not
  int64_t segments_ = 0;
};

// Averaged power spectrum (Welch, Hann window, frames of `size` frames) of a long
// signal, taking at most `maxFrames` frames evenly spread over it so that an hour-long
// file costs no more than a minute-long one.
class SpectrumMeter {
 public:
  SpectrumMeter(int size, double sampleRate, int64_t totalFrames, int maxFrames);
  ~SpectrumMeter();
  SpectrumMeter(SpectrumMeter&&) noexcept;
  void Add(const float* x, int64_t n);
  // Power per bin 0 .. size/2 as the level in dBFS of a sinusoid at that bin.
  std::vector<double> LevelsDb() const;
  double BinHz() const noexcept { return rate_ / size_; }

 private:
  void Analyse();

  int size_;
  double rate_;
  int64_t hop_;
  std::unique_ptr<dsp::spectrum::RealFFT> fft_;  // KissFFT's plan, made once
  std::vector<float> frame_;
  std::vector<float> magnitudes_;
  int64_t filled_ = 0;  // samples in frame_
  int64_t skip_ = 0;    // samples still to skip before the next frame starts
  std::vector<double> sum_;
  int count_ = 0;
};

// Frequency of the strongest sinusoid between `lo` and `hi` Hz in a signal, to within
// about a hundredth of a hertz: a windowed DFT on a 0.1 Hz grid, refined around the peak.
// Returns 0 for an empty signal.
double StrongestFrequency(const std::vector<float>& x, double sampleRate, double lo, double hi);

// Frequency response of a filter from its impulse response: |H| in dB at each frequency.
std::vector<double> ResponseDb(const std::vector<float>& impulseResponse, double sampleRate,
                               const std::vector<double>& frequencies);
// The same, evaluated exactly at each frequency (a direct sum, for a few frequencies): the
// floor of a notch narrower than ResponseDb's bins, such as a line canceller's.
std::vector<double> ExactResponseDb(const std::vector<float>& impulseResponse, double sampleRate,
                                    const std::vector<double>& frequencies);

}  // namespace quelbrand_batch

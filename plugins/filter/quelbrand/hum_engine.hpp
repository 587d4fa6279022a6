// The effect's signal path: per channel an optional high-pass (Butterworth or Chebyshev)
// followed by eight notches on the hum fundamental and its first seven harmonics, plus the
// hum detector that capture mode listens with. Settings are applied incrementally, so only
// what changed is redesigned and filter states survive parameter moves.
//
// Threads: built and first updated on the set-up thread before it is published; after
// that only the audio thread touches it, except the graph values, which the editor reads
// through readGraph (a sequence-counter publication).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "base/error.hpp"
#include "dsp/filter/biquad/biquad.hpp"
#include "dsp/filter/design/pass/butterworth.hpp"
#include "dsp/kernel/cascade.hpp"
#include "dsp/spectrum/goertzel.hpp"
#include "plugins/filter/quelbrand/chebyshev.hpp"
#include "plugins/filter/quelbrand/settings.hpp"

namespace quelbrand {

// Notches and detector are designed for this rate whatever the host runs at.
inline constexpr double kDesignRate = 44100;
inline constexpr int kHarmonics = 8;

// Coefficients of notch h (0..7), centred on harmonic h+1, designed at 44100 Hz.
dsp::biquad::Coefficients harmonicCoefficients(const settings& s, int h) noexcept;

// The 21-bin detector (45..65 Hz at 44100 Hz) capture mode listens with. Set-up thread.
base::Result<dsp::spectrum::GoertzelBank> newHumDetector();

// Half a second of frames at `rate`, at least 1 (round half to even).
int captureFramesForRate(double rate) noexcept;

// Where capture decisions go: the processor writes them into "Fundamental Frequency".
// Called on the audio thread from inside humEngine::process; must not block or allocate.
class captureTarget {
 public:
  virtual void fundamentalCaptured(double plain) noexcept = 0;

 protected:
  ~captureTarget() = default;
};

struct humChannel {
  dsp::design::pass::ButterworthCut butter;  // run when the type is 0
  chebyshevCut cheby;                        // run when the type is 1 or 2
  std::array<dsp::biquad::Section, kHarmonics> notches{};

  // One sample through the chain (the reference form of the block kernel).
  float process(const settings& s, float x) noexcept;

  // Zeroes every state word; coefficients stay.
  void resetStates() noexcept;
};

// What the editor's response graph needs from the engine.
struct graphValues {
  int type = 0;            // high-pass type the engine designed
  double rate = 0;         // rate its high-pass is designed for
  double stopband = 0;     // Chebyshev II stopband it was designed with
  double attenuation = 0;  // notch attenuation at publication
};

class humEngine {
 public:
  static constexpr int kChannels = 2;

  // Set-up thread. `highpassRate` is the host rate (single-precision rounded); call
  // update(settings, true) before publishing the engine.
  humEngine(double highpassRate, int captureFrames, dsp::spectrum::GoertzelBank detector);

  humEngine(const humEngine&) = delete;
  humEngine& operator=(const humEngine&) = delete;

  // Audio thread (set-up thread for initial = true). Applies what changed between the
  // stored settings and `next`; no allocation.
  void update(const settings& next, bool initial) noexcept;

  // Audio thread: redesigns all eight notches of both channels in place (states stay).
  void configureHarmonics(const settings& s) noexcept;

  // Audio thread: filters `frames` frames of min(2, channels) channels (inputs and outputs
  // may be the same buffers) and, with capture on, feeds the detector and makes decisions,
  // reported to `target` (may be null). Output buffers beyond two are never written.
  void process(const float* const* inputs, float* const* outputs, int channels, int frames,
               captureTarget* target) noexcept;

  // Any thread: the last complete graph publication, or nothing while one is being written.
  std::optional<graphValues> readGraph() const noexcept;

  const settings& currentSettings() const noexcept { return settings_; }
  double highpassRate() const noexcept { return highpassRate_; }
  double stopband() const noexcept { return stopband_; }
  int captureFrames() const noexcept { return captureFrames_; }
  int captured() const noexcept { return captured_; }
  const humChannel& channel(int c) const noexcept { return channels_[c]; }
  const dsp::spectrum::GoertzelBank& detector() const noexcept { return detector_; }

  // Set-up thread or tests: the instruction-set path the block kernels run (chosen at
  // construction: dsp::kernel::Selected()). Every path gives identical results.
  // setWideKernel(false) picks the generic 128-bit path, true the selected one.
  void setWideKernel(bool wide) noexcept;
  bool wideKernel() const noexcept { return path_ != dsp::kernel::Path::Generic; }
  // False (and nothing changes) for a path this processor cannot run.
  bool setKernelPath(dsp::kernel::Path path) noexcept;
  dsp::kernel::Path kernelPath() const noexcept { return path_; }

 private:
  // With `detect`, the detector steps over the capture sums of the same frames too.
  // Returns bit c set when channel c's states are no longer all finite.
  unsigned filterRun(const float* const* inputs, float* const* outputs, int channels, int offset, int frames,
                     bool detect) noexcept;
  // The kernel's view of the stages the settings run, for one or two channels; state words
  // go in and out separately.
  void buildCascade(bool stereo) noexcept;
  void statesIn() noexcept;
  void statesOut() noexcept;
  void captureRun(const float* const* inputs, int channels, int offset, int frames) noexcept;
  void decide(captureTarget* target) noexcept;
  void publishGraph(const settings& next) noexcept;

  settings settings_{};
  std::array<humChannel, kChannels> channels_{};
  double highpassRate_;
  double stopband_ = 0;
  dsp::spectrum::GoertzelBank detector_;
  int captureFrames_;
  int captured_ = 0;
  dsp::kernel::Path path_;
  // The kernel's view of both channels' stages (coefficients, what each does with its
  // output, the sections it stands for), built again only after something changed
  // coefficients or the cascade's shape (cascadeStale_) or for the other channel count.
  dsp::kernel::StereoCascade cascade_{};
  std::array<std::array<dsp::biquad::Section*, dsp::kernel::StereoCascade::kMaxStages>, 2> sections_{};
  double gain_[2] = {1, 1};  // input gain of the high-pass
  bool cascadeStereo_ = false;
  bool cascadeStale_ = true;
  // Scratch of filterRun, kept here so that no block pays for setting it up: one sub-block
  // of frames (padding zero).
  static constexpr int kSubBlock = 512;
  alignas(64) std::array<double, 2 * kSubBlock + dsp::kernel::kFramePadding> frames_{};
  std::array<double, kSubBlock> sums_{};  // the detector's input of one sub-block
  // Detectors up to this many bins ride along with the filters (the hum detector has 21).
  static constexpr int kCarriedBins = 32;

  std::atomic<uint64_t> graphVersion_{0};
  std::atomic<double> graphRate_{0};
  std::atomic<double> graphStopband_{0};
  std::atomic<double> graphAttenuation_{0};
  std::atomic<int32_t> graphType_{0};
};

}  // namespace quelbrand

// The Studio hum remover's signal path: a tracker that follows the hum's fundamental on the
// host's real sample rate, the removal of its lines, an optional rumble high-pass, and the
// bypass crossfade. Everything that shapes the output lives here, so the output is a
// deterministic function of the input, the settings and the sample positions they change at.
//
// Threads: created on the set-up thread; after publication only the audio thread touches it.
// Nothing here allocates, locks or waits after Create.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/error.hpp"

namespace studio {

inline constexpr double kMinRate = 8000;
inline constexpr double kMaxRate = 384000;
inline constexpr int kMaxChannels = 2;
inline constexpr int kMaxHarmonics = 40;

enum class TrackMode : uint8_t { kOff, kLearn, kFollow };
enum class SearchRange : uint8_t { kNarrow, kMains, kWide };  // ±2 % of Fundamental, 40–70 Hz, 15–480 Hz
enum class RumbleSlope : uint8_t { kOff, k12, k24, k48 };     // dB per octave, Butterworth
enum class OutputMode : uint8_t { kClean, kHumOnly };

// Plain parameter values, already clamped to their ranges.
struct Settings {
  bool bypass = false;
  double fundamentalHz = 50;    // 15..480
  int harmonics = 16;           // 1..40
  double depthDb = 40;          // 0..80, at the fundamental's line
  double slopeDbPerOctave = 0;  // -12..+6, per octave of harmonic number
  double widthHz = 0.5;         // 0.05..10, at the fundamental; line k gets k × width
  TrackMode track = TrackMode::kFollow;
  SearchRange search = SearchRange::kMains;
  bool linked = true;  // one tracker for all channels, or one each
  RumbleSlope rumble = RumbleSlope::kOff;
  double rumbleHz = 40;  // 10..200
  OutputMode output = OutputMode::kClean;
};

// What the tracker knows after the last processed sample.
struct TrackerReport {
  double detectedHz = 0;  // 0 while nothing is found
  double confidence = 0;  // 0..1; 0.5 or more is locked
};

class Engine {
 public:
  virtual ~Engine() = default;

  // Set-up thread. Fails (with a message naming the rate) outside kMinRate..kMaxRate or for
  // channel counts other than 1..kMaxChannels; everything is sized here.
  static base::Result<std::unique_ptr<Engine>> New(double sampleRate, int maxBlockFrames, int channels);

  // Audio thread: the settings for the samples that follow. Moving lines or depths never clicks.
  virtual void SetSettings(const Settings& settings) noexcept = 0;

  // Audio thread: `frames` frames (at most maxBlockFrames) of every channel. Inputs and outputs may
  // be the same buffers. Non-finite input never leaves a filter or the tracker stuck.
  virtual void Process(const float* const* inputs, float* const* outputs, int frames) noexcept = 0;
  virtual void Process(const double* const* inputs, double* const* outputs, int frames) noexcept = 0;

  // Audio thread, after Process: the tracker's state.
  virtual TrackerReport Report() const noexcept = 0;

  // Audio thread, after Process: the fundamental Learn locked on during the last Process call,
  // once; the caller writes it into "Fundamental".
  virtual std::optional<double> TakeLearnedFundamental() noexcept = 0;

  // Set-up thread: start from a fundamental saved with the state (0: nothing known).
  virtual void Resume(double detectedHz) noexcept = 0;

  // Set-up or audio thread: forget all signal history (filter states, tracker evidence); the
  // settings and the resumed fundamental stay.
  virtual void Reset() noexcept = 0;
};

}  // namespace studio

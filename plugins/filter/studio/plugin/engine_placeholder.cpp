// TEMPORARY pass-through stand-in for the Studio engine, so that the plug-in around it can be
// built and tested before the real signal path is part of the tree. It copies input to output,
// finds nothing and learns nothing. Delete this file when the engine library
// (plugins/filter/studio/engine/) is merged; the build already skips it once that library's
// target exists (QB_STUDIO_ENGINE_LINKED).
#ifndef QB_STUDIO_ENGINE_LINKED

#include <algorithm>
#include <cmath>

#include "common/gofmt.hpp"
#include "plugins/filter/studio/studio_engine.hpp"

namespace studio {

namespace {

class passThrough final : public Engine {
 public:
  passThrough(int maxFrames, int channels) : maxFrames_(maxFrames), channels_(channels) {}
  void SetSettings(const Settings& s) noexcept override { settings_ = s; }
  void Process(const float* const* in, float* const* out, int frames) noexcept override { copy(in, out, frames); }
  void Process(const double* const* in, double* const* out, int frames) noexcept override { copy(in, out, frames); }
  TrackerReport Report() const noexcept override { return {}; }
  std::optional<double> TakeLearnedFundamental() noexcept override { return std::nullopt; }
  void Resume(double) noexcept override {}
  void Reset() noexcept override {}

 private:
  template <class T>
  void copy(const T* const* in, T* const* out, int frames) noexcept {
    frames = std::clamp(frames, 0, maxFrames_);
    for (int c = 0; c < channels_; ++c) {
      // Hum only is input minus clean: nothing here.
      if (settings_.output == OutputMode::kHumOnly) {
        std::fill_n(out[c], frames, T(0));
      } else if (in[c] != out[c]) {
        std::copy_n(in[c], frames, out[c]);
      }
    }
  }

  int maxFrames_;
  int channels_;
  Settings settings_;
};

}  // namespace

base::Result<std::unique_ptr<Engine>> Engine::Create(double sampleRate, int maxBlockFrames, int channels) {
  if (!(sampleRate >= kMinRate && sampleRate <= kMaxRate)) {
    return base::Fail(base::Errorf("sample rate %v Hz outside %v..%v Hz", sampleRate, kMinRate, kMaxRate));
  }
  if (channels < 1 || channels > kMaxChannels) {
    return base::Fail(base::Errorf("%d channels (supported: 1..%d)", channels, kMaxChannels));
  }
  if (maxBlockFrames < 1) return base::Fail(base::Errorf("block size %d", maxBlockFrames));
  return std::unique_ptr<Engine>(new passThrough(maxBlockFrames, channels));
}

}  // namespace studio

#endif  // QB_STUDIO_ENGINE_LINKED

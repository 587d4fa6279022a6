#include "plugins/filter/studio/editor/analysis.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace studio::editor {

static_assert(std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free,
              "the audio thread publishes through plain atomic words");

int DecimationFor(double sampleRate) noexcept {
  if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return 1;
  return std::clamp(static_cast<int>(std::lround(sampleRate / 24000)), 1, 64);
}

AnalysisTap::AnalysisTap() : ring_(kRingFrames) {}

void AnalysisTap::Prepare(double sampleRate, int channels, int maxBlockFrames) {
  channels_ = std::clamp(channels, 1, kMaxChannels);
  maxBlock_ = std::max(maxBlockFrames, 0);
  input_.assign(static_cast<size_t>(channels_) * maxBlock_, 0.0f);
  keptFrames_ = -1;
  decimation_ = DecimationFor(sampleRate);
  phase_ = 0;
  sumIn_ = sumOut_ = 0;
  batched_ = 0;
  segmentLength_ = std::max<int64_t>(1, std::llround(sampleRate / kLevelSegments));
  segmentFill_ = 0;
  segmentSum_ = 0;
  segments_.fill(0);
  segmentIndex_ = 0;
  segmentsFull_ = 0;
  removedPower_.store(-1, std::memory_order_relaxed);
  displayRate_.store(sampleRate > 0 ? sampleRate / decimation_ : 0, std::memory_order_relaxed);
  sampleRate_.store(sampleRate > 0 ? sampleRate : 0, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
}

template <typename T>
void AnalysisTap::keepInput(const T* const* in, int channels, int frames) noexcept {
  keptFrames_ = -1;
  if (in == nullptr || frames < 0 || frames > maxBlock_ || channels != channels_) return;
  for (int c = 0; c < channels_; ++c) {
    if (in[c] == nullptr) return;
    float* kept = input_.data() + static_cast<size_t>(c) * maxBlock_;
    for (int i = 0; i < frames; ++i) kept[i] = static_cast<float>(in[c][i]);
  }
  keptFrames_ = frames;
}

template <typename T>
void AnalysisTap::pair(const T* const* out, int frames, bool humOnly) noexcept {
  const int kept = keptFrames_;
  keptFrames_ = -1;
  if (out == nullptr || kept != frames || frames <= 0) return;
  for (int c = 0; c < channels_; ++c) {
    if (out[c] == nullptr) return;
  }
  const float mix = 1.0f / static_cast<float>(channels_);
  for (int i = 0; i < frames; ++i) {
    float in = 0, o = 0, removedSquare = 0;
    for (int c = 0; c < channels_; ++c) {
      const float x = input_[static_cast<size_t>(c) * maxBlock_ + i];
      const float y = static_cast<float>(out[c][i]);
      const float removed = humOnly ? y : x - y;
      // Non-finite samples are left out of the picture rather than poisoning a second of it.
      if (std::isfinite(x) && std::isfinite(y) && std::isfinite(removed)) {
        in += x;
        o += y;
        removedSquare += removed * removed;
      }
    }
    segmentSum_ += removedSquare * mix;
    if (++segmentFill_ == segmentLength_) {
      segments_[segmentIndex_] = segmentSum_;
      segmentIndex_ = (segmentIndex_ + 1) % kLevelSegments;
      segmentsFull_ = std::min(segmentsFull_ + 1, kLevelSegments);
      double total = 0;
      for (int s = 0; s < segmentsFull_; ++s) total += segments_[s];
      removedPower_.store(total / (static_cast<double>(segmentsFull_) * segmentLength_), std::memory_order_relaxed);
      segmentSum_ = 0;
      segmentFill_ = 0;
    }
    sumIn_ += in * mix;
    sumOut_ += o * mix;
    if (++phase_ == decimation_) {
      batch_[batched_++] = {static_cast<float>(sumIn_ / decimation_), static_cast<float>(sumOut_ / decimation_)};
      sumIn_ = sumOut_ = 0;
      phase_ = 0;
      if (batched_ == batch_.size()) flush();
    }
  }
  flush();
  framesSeen_.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
}

void AnalysisTap::flush() noexcept {
  // A full ring means no editor reads it: the frames are dropped, the audio thread never waits.
  (void)ring_.Push(std::span<const TapFrame>(batch_.data(), batched_));
  batched_ = 0;
}

template void AnalysisTap::keepInput(const float* const*, int, int) noexcept;
template void AnalysisTap::keepInput(const double* const*, int, int) noexcept;
template void AnalysisTap::pair(const float* const*, int, bool) noexcept;
template void AnalysisTap::pair(const double* const*, int, bool) noexcept;

std::optional<double> AnalysisTap::RemovedDb() const noexcept {
  const double power = removedPower_.load(std::memory_order_relaxed);
  if (power < 0) return std::nullopt;
  return std::max(-200.0, 10 * std::log10(std::max(power, 1e-20)));
}

AnalysisTap::Summary AnalysisTap::Summarize() const noexcept {
  return Summary{DisplayRate(), SampleRate(), Generation(), FramesSeen(), removedPower_.load(std::memory_order_relaxed),
                 DetectedHz(),  Confidence()};
}

void AnalysisTap::Mirror(const Summary& s) noexcept {
  displayRate_.store(s.displayRate, std::memory_order_release);
  sampleRate_.store(s.sampleRate, std::memory_order_release);
  generation_.store(s.generation, std::memory_order_release);
  framesSeen_.store(s.framesSeen, std::memory_order_relaxed);
  removedPower_.store(s.removedPower, std::memory_order_relaxed);
  detectedHz_.store(s.detectedHz, std::memory_order_relaxed);
  confidence_.store(s.confidence, std::memory_order_relaxed);
}

// ---- the editor's side ----

bool SpectrumAnalyzer::Drain(AnalysisTap& tap) {
  const uint32_t generation = tap.Generation();
  if (generation != generation_ || !fft_) {
    const double rate = tap.DisplayRate();
    generation_ = generation;
    rate_ = rate;
    // About 0.7 s of signal per frame: lines 1.5 Hz apart stay apart at every rate.
    const int size = static_cast<int>(std::bit_floor(static_cast<unsigned>(std::clamp(rate * 0.75, 4096.0, 65536.0))));
    auto fft = dsp::spectrum::RealFFT::New(size, dsp::spectrum::Window::kBlackmanHarris);
    if (!fft) return false;
    fft_ = std::move(*fft);
    history_.assign(static_cast<size_t>(size), TapFrame{});
    write_ = 0;
    scratch_.resize(4096);
    frame_.resize(static_cast<size_t>(size));
    inMag_.assign(static_cast<size_t>(fft_->Bins()), 0.0f);
    outMag_.assign(static_cast<size_t>(fft_->Bins()), 0.0f);
  }
  bool any = false;
  while (size_t n = tap.Frames().Pop(scratch_)) {
    any = true;
    for (size_t i = 0; i < n; ++i) {
      history_[write_] = scratch_[i];
      write_ = (write_ + 1) % history_.size();
    }
  }
  // Frames of an older rate that were still in flight before the new generation.
  if (tap.Generation() != generation_) return Drain(tap) || any;
  return any;
}

void SpectrumAnalyzer::Analyse() {
  if (!fft_) return;
  const size_t n = history_.size();
  for (size_t i = 0; i < n; ++i) frame_[i] = history_[(write_ + i) % n].input;
  (void)fft_->Magnitudes(frame_, inMag_);
  for (size_t i = 0; i < n; ++i) frame_[i] = history_[(write_ + i) % n].output;
  (void)fft_->Magnitudes(frame_, outMag_);
}

void SpectrumAnalyzer::Columns(std::span<const float> magnitudes, double fLo, double fHi,
                               std::span<float> columns) const {
  const size_t count = columns.size();
  const double binHz = BinHz();
  if (count == 0) return;
  if (magnitudes.empty() || !(binHz > 0) || !(fLo > 0) || !(fHi > fLo)) {
    std::fill(columns.begin(), columns.end(), static_cast<float>(kFloorDb));
    return;
  }
  const double step = count > 1 ? std::log(fHi / fLo) / static_cast<double>(count - 1) : 0;
  const int last = static_cast<int>(magnitudes.size()) - 1;
  auto dB = [](double a) { return std::max(kFloorDb, 20 * std::log10(std::max(a, 1e-30))); };
  for (size_t c = 0; c < count; ++c) {
    const double f = fLo * std::exp(step * static_cast<double>(c));
    const double lo = f * std::exp(-step / 2) / binHz, hi = f * std::exp(step / 2) / binHz;
    const int first = static_cast<int>(std::ceil(lo)), end = static_cast<int>(std::floor(hi));
    double a = 0;
    if (first > last) {
      columns[c] = static_cast<float>(kFloorDb);
      continue;
    }
    if (first <= end) {
      for (int k = std::max(first, 0); k <= std::min(end, last); ++k) a = std::max(a, double{magnitudes[k]});
    } else {
      // Narrower than a bin: a parabola in dB through the nearest bin and its neighbours. The
      // window's main lobe is close to a parabola in dB, so a line's peak lands on its true
      // frequency rather than on the bin's.
      const double pos = f / binHz;
      const int k = std::clamp(static_cast<int>(std::lround(pos)), 1, std::max(1, last - 1));
      const double a0 = dB(magnitudes[k - 1]), a1 = dB(magnitudes[k]), a2 = dB(magnitudes[std::min(k + 1, last)]);
      const double t = pos - k;
      const double v = a1 + 0.5 * t * (a2 - a0) + 0.5 * t * t * (a2 - 2 * a1 + a0);
      columns[c] = static_cast<float>(std::max(v, kFloorDb));
      continue;
    }
    columns[c] = static_cast<float>(dB(a));
  }
}

}  // namespace studio::editor

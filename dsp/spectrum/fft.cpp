/*
 * Turns a frame of real samples into one amplitude per frequency bin. New builds the KissFFT plan,
 * the window table and the scale once; Magnitudes then windows the frame, transforms it and scales
 * the result. It writes its intermediate values into buffers held by the object, so two calls on
 * one instance must not overlap.
 */
#include "dsp/spectrum/fft.hpp"

#include <cmath>
#include <numbers>

#include <kiss_fftr.h>

#include "base/format.hpp"

namespace dsp::spectrum {

struct RealFFT::Plan {
  kiss_fftr_cfg cfg = nullptr;
  std::vector<kiss_fft_cpx> bins;
  ~Plan() {
    if (cfg != nullptr) kiss_fftr_free(cfg);
  }
};

namespace {

// Dividing by n rather than n - 1 leaves out the repeated end point: Hann with n = 4 gives 0, 0.5,
// 1, 0.5.
double windowAt(Window window, int i, int n) {
  // Periodic windows: the frame is one period of a repeating analysis.
  const double x = 2 * std::numbers::pi * i / n;
  switch (window) {
    case Window::kRectangular:
      return 1;
    case Window::kHann:
      return 0.5 - 0.5 * std::cos(x);
    case Window::kBlackmanHarris:
      return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
  }
  return 1;
}

}  // namespace

base::Result<RealFFT> RealFFT::New(int size, Window window) {
  if (size < 4 || size % 2 != 0 || size > (1 << 24)) {
    return base::Fail(base::Errorf("fft: size %d is not an even number from 4 to 2^24", size));
  }
  RealFFT f;
  f.size_ = size;
  f.plan_ = std::make_unique<Plan>();
  f.plan_->cfg = kiss_fftr_alloc(size, 0, nullptr, nullptr);
  if (f.plan_->cfg == nullptr) return base::Fail(base::Errorf("fft: no plan for size %d", size));
  f.plan_->bins.resize(static_cast<size_t>(size) / 2 + 1);
  f.window_.resize(static_cast<size_t>(size));
  f.work_.resize(static_cast<size_t>(size));
  double sum = 0;
  for (int i = 0; i < size; ++i) {
    f.window_[i] = static_cast<float>(windowAt(window, i, size));
    sum += f.window_[i];
  }
  // A unit sine on a bin comes out of the transform as sum / 2. Hann at size 8 sums to 4, so the
  // sine reads 2 and the scale 0.5 brings it to 1.
  f.scale_ = static_cast<float>(2 / sum);
  return f;
}

// Defaulted here because destroying the unique_ptr needs the complete Plan, which the header only
// declares.
RealFFT::RealFFT(RealFFT&&) noexcept = default;
RealFFT& RealFFT::operator=(RealFFT&&) noexcept = default;
RealFFT::~RealFFT() = default;

base::Status RealFFT::Magnitudes(std::span<const float> frame, std::span<float> out) noexcept {
  if (!plan_) return base::Fail(base::Error::New("fft: moved-from plan"));
  // The loops below index without bounds checks, so both lengths must match exactly.
  if (frame.size() != static_cast<size_t>(size_) || out.size() != static_cast<size_t>(Bins())) {
    return base::Fail(base::Errorf("fft: frame of %d and %d bins, want %d and %d", static_cast<int>(frame.size()),
                                   static_cast<int>(out.size()), size_, Bins()));
  }
  for (int i = 0; i < size_; ++i) work_[i] = frame[i] * window_[i];
  kiss_fftr(plan_->cfg, work_.data(), plan_->bins.data());
  for (int k = 0; k < Bins(); ++k) {
    const kiss_fft_cpx c = plan_->bins[k];
    // DC and Nyquist have no mirror image: half the one-sided scale.
    const float edge = (k == 0 || k == size_ / 2) ? 0.5f : 1.0f;
    out[k] = std::hypot(c.r, c.i) * scale_ * edge;
  }
  return {};
}

}  // namespace dsp::spectrum

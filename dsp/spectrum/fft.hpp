// A real-input FFT of one size, planned once, and the magnitude spectrum of a windowed frame.
// A thin layer over KissFFT (real transform, single precision).
//
// Threads: a RealFFT belongs to one thread at a time; nothing is shared between instances.
// Construction allocates (plan, window, one work buffer); Magnitudes allocates nothing.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace dsp::spectrum {

enum class Window { kRectangular, kHann, kBlackmanHarris };

class RealFFT {
 public:
  // `size` must be even and at least 4; KissFFT factors 2, 3, 4 and 5 quickly, other sizes work.
  static base::Result<RealFFT> New(int size, Window window = Window::kHann);

  RealFFT(RealFFT&&) noexcept;
  RealFFT& operator=(RealFFT&&) noexcept;
  ~RealFFT();

  int Size() const noexcept { return size_; }
  // Bins 0..Size()/2 inclusive.
  int Bins() const noexcept { return size_ / 2 + 1; }

  // Amplitude of every bin of the windowed frame, scaled so a full-scale sine exactly on a bin
  // reads 1 there (the window's coherent gain is divided out). `frame` holds Size() samples,
  // `out` Bins() values; other lengths fail.
  base::Status Magnitudes(std::span<const float> frame, std::span<float> out) noexcept;

  // The window's samples (Size() of them), for callers that need its gains.
  std::span<const float> WindowSamples() const noexcept { return window_; }

 private:
  struct Plan;
  RealFFT() = default;

  int size_ = 0;
  std::unique_ptr<Plan> plan_;
  std::vector<float> window_;
  std::vector<float> work_;  // the windowed frame, then reused
  float scale_ = 1;          // 2 / sum(window)
};

}  // namespace dsp::spectrum

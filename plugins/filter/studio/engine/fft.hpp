// An in-place radix-2 complex FFT of a size fixed at set-up (tables allocated there only).
#pragma once

#include <complex>
#include <vector>

namespace studio::engine {

class Fft {
 public:
  explicit Fft(int size);
  int Size() const noexcept { return n_; }
  // Forward transform of `data` (Size() values), in place. Audio thread: no allocation.
  void Forward(std::complex<double>* data) const noexcept;

 private:
  int n_;
  std::vector<int> reverse_;
  std::vector<std::complex<double>> twiddle_;
};

}  // namespace studio::engine

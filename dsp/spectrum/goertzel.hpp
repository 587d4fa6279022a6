// Goertzel detectors: the power of one frequency in a running signal, two state words and
// one multiply per sample each. A bin integrates from its last reset; levels of bins of one
// bank compared at the same moment are meaningful, absolute levels are not.
#pragma once

#include <functional>
#include <vector>

#include "base/error.hpp"
#include "dsp/kernel/dispatch.hpp"

namespace dsp::spectrum {

struct goertzelConfig {
  double powerFloor = 1e-300;
};
// Edits a detector's configuration; may refuse with an error.
using GoertzelOption = std::function<base::Status(goertzelConfig&)>;

class Goertzel {
 public:
  // Audio thread (owner); no allocation.
  void ProcessSample(double x) noexcept {
    const double s = coef_ * s0_ + x - s1_;
    s1_ = s0_;
    s0_ = s;
  }
  // 10*log10 of the bin's squared magnitude, floored at powerFloor.
  double DB() const noexcept;
  void Reset() noexcept { s0_ = s1_ = 0; }

  double Frequency() const noexcept { return frequency_; }
  double SampleRate() const noexcept { return sampleRate_; }
  double PowerFloor() const noexcept { return powerFloor_; }
  double Coef() const noexcept { return coef_; }
  double CosW() const noexcept { return cosW_; }
  double SinW() const noexcept { return sinW_; }

 private:
  friend base::Result<Goertzel> NewGoertzel(const std::vector<GoertzelOption>&, double, double);
  friend class GoertzelBank;
  double frequency_ = 0;
  double sampleRate_ = 0;
  double powerFloor_ = 1e-300;
  double coef_ = 0;
  double cosW_ = 0;
  double sinW_ = 0;
  double s0_ = 0;
  double s1_ = 0;
};

// Any thread; validates the rates first, then applies the options in order.
base::Result<Goertzel> NewGoertzel(const std::vector<GoertzelOption>& options, double frequency, double sampleRate);

class GoertzelBank {
 public:
  // Audio thread (owner): one step on every bin, in bin order; no allocation.
  void ProcessSample(double x) noexcept {
    for (Goertzel& g : bins_) g.ProcessSample(x);
  }
  // Audio thread (owner): the same steps for n samples, the bins side by side in register
  // lanes (kernel::Selected(), or the named path); every bin sees exactly the per-sample
  // recursion.
  void ProcessBlock(const double* x, int n) noexcept { ProcessBlock(x, n, kernel::Selected()); }
  void ProcessBlock(const double* x, int n, kernel::Path path) noexcept;
  void Reset() noexcept;

  // Audio thread (owner), for a kernel that steps the bins itself (kernel::
  // GoertzelAlongside): copies out up to `capacity` bins' coefficients and state words and
  // returns how many; PutStates takes the stepped state words back for those bins.
  int CopyStates(double* coef, double* s0, double* s1, int capacity) const noexcept;
  void PutStates(const double* s0, const double* s1, int count) noexcept;

  int Len() const noexcept { return static_cast<int>(bins_.size()); }
  const Goertzel& Bin(int i) const { return bins_[static_cast<size_t>(i)]; }
  Goertzel& Bin(int i) { return bins_[static_cast<size_t>(i)]; }
  double SampleRate() const noexcept { return sampleRate_; }

 private:
  friend base::Result<GoertzelBank> NewGoertzelBank(const std::vector<double>&, const std::vector<GoertzelOption>&,
                                                    double);
  std::vector<Goertzel> bins_;
  double sampleRate_ = 0;
};

// Any thread; allocates. One detector per frequency, in order.
base::Result<GoertzelBank> NewGoertzelBank(const std::vector<double>& frequencies,
                                           const std::vector<GoertzelOption>& options, double sampleRate);

}  // namespace dsp::spectrum

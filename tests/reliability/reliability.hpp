// Shared pieces of the reliability tests: the module loaded once per test binary, and
// signal helpers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "tests/host/host.hpp"

namespace reliability {

// Loaded once and kept loaded for the life of the test process, as hosts keep a module
// they use. (Unloading at exit also unloads the graphics libraries the module pulled in,
// which leaves their start-up allocations behind for the leak checker to report.)
inline testhost::Module* LoadKept(const char* bundle) {
  std::string error;
  auto m = testhost::Module::Load(bundle, &error);
  if (!m) ADD_FAILURE() << "cannot load " << bundle << ": " << error;
  return m.release();
}

inline testhost::Module& QuelbrandModule() {
  static testhost::Module* module = LoadKept(QB_BUNDLE);
  return *module;
}

inline testhost::Module& StudioModule() {
  static testhost::Module* module = LoadKept(QB_STUDIO_BUNDLE);
  return *module;
}

// The classes the tests run on: 0 and 1 the classic editions, kStudio Quelbrand Studio.
inline constexpr int kStudio = 2;
inline std::unique_ptr<testhost::Instance> CreateClass(int cls) {
  return cls == kStudio ? StudioModule().Create(0) : QuelbrandModule().Create(cls);
}

// Fills both input channels with a sine of `hz` at `amp`, continuing from sample `start`.
inline void FillSine(testhost::AudioBlock& block, int n, double hz, double rate, int64_t start, double amp = 0.5) {
  for (auto& ch : block.in)
    for (int i = 0; i < n; ++i)
      ch[static_cast<size_t>(i)] =
          static_cast<float>(amp * std::sin(2 * std::numbers::pi * hz * static_cast<double>(start + i) / rate));
}

inline bool AllFinite(const testhost::AudioBlock& block, int n) {
  for (const auto& ch : block.out)
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(ch[static_cast<size_t>(i)])) return false;
  return true;
}

inline double Rms(const testhost::AudioBlock& block, int channel, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i)
    sum += double(block.out[static_cast<size_t>(channel)][static_cast<size_t>(i)]) *
           block.out[static_cast<size_t>(channel)][static_cast<size_t>(i)];
  return std::sqrt(sum / n);
}

}  // namespace reliability

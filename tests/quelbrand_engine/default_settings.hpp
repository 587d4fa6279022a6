// The settings the default parameter positions give (the high-pass frequency lands one
// single-precision step below 75 Hz), shared by the engine tests and benchmarks.
#pragma once

#include "plugins/filter/quelbrand/settings.hpp"

namespace enginetest {

inline quelbrand::settings defaults() {
  quelbrand::settings s;
  s.highpassActive = true;
  s.capture = false;
  s.highpassType = 0;
  s.highpassOrder = 2;
  s.highpassFrequency = 75 - 1.0 / (1 << 17);
  s.fundamental = 50;
  s.bandwidth = static_cast<double>(0.08f);
  s.attenuation = 48;
  return s;
}

}  // namespace enginetest

// The effect's eight parameters: their fixed IDs (also the IDs in saved states, the program
// bank and the editor), ranges, curves and texts, and how the DSP reads them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "plugins/filter/quelbrand/settings.hpp"
#include "vexkit/framework/param/parameter.hpp"

namespace quelbrand {

enum paramID : uint32_t {
  kHighpassActive = 0,
  kHighpassType = 1,
  kHighpassFrequency = 2,
  kHighpassOrder = 3,
  kFundamental = 4,
  kBandwidth = 5,
  kAttenuation = 6,
  kCapture = 7,
  // Registered by the framework for the factory program list.
  kProgramChange = 8,
};

inline constexpr int kParameterCount = 8;

// Curve factors of the logarithmic parameters (0 = linear).
inline constexpr double kFrequencyCurve = 100;
inline constexpr double kOrderCurve = 16;
inline constexpr double kFundamentalCurve = 3;
inline constexpr double kBandwidthCurve = 10;

// The bandwidth bounds and default are the single-precision values nearest to 0.03, 0.3
// and 0.08: older states were written against those.
inline constexpr double kBandwidthMin = static_cast<double>(0.03f);
inline constexpr double kBandwidthMax = static_cast<double>(0.3f);
inline constexpr double kBandwidthDefault = static_cast<double>(0.08f);

using controlList = std::array<std::shared_ptr<vexkit::param::Parameter>, kParameterCount>;

// The eight parameters in ID order, each at its default. Any thread; allocates.
controlList newControls();

// The plain value the DSP works with, computed in single precision from the normalized
// value with no clamping (so it may differ from GetPlain in the last digit). Any thread.
double releaseValue(const vexkit::param::Parameter& p, double k) noexcept;

// Derives the filter settings from the parameters, each read once, in the order 0, 7, 1, 2,
// 3, 4, 5, 6. Audio thread (also any other); lock-free, no allocation.
settings deriveSettings(const controlList& controls) noexcept;

}  // namespace quelbrand

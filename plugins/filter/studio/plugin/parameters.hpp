// Quelbrand Studio's parameters: their fixed IDs (also the IDs in saved states), ranges, curves
// and texts, and the engine settings they make.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "plugins/filter/studio/studio_engine.hpp"
#include "vexkit/framework/param/parameter.hpp"

namespace studio {

enum ParamID : uint32_t {
  kBypass = 0,
  kFundamental = 1,
  kHarmonics = 2,
  kDepth = 3,
  kSlope = 4,
  kWidth = 5,
  kTrack = 6,
  kSearch = 7,
  kLink = 8,
  kRumble = 9,
  kRumbleFrequency = 10,
  kOutput = 11,
  kDetectedFundamental = 12,
  kConfidence = 13,
  // Registered by the framework for the factory program list.
  kProgram = 14,
};

inline constexpr int kParameterCount = 14;

inline constexpr double kFundamentalMin = 15;
inline constexpr double kFundamentalMax = 480;
inline constexpr double kDetectedMax = 480;

using ParameterList = std::array<std::shared_ptr<vexkit::param::Parameter>, kParameterCount>;

// The parameters in ID order, each at its default. Any thread; allocates.
ParameterList NewParameters();

// The engine settings the parameters give now, each read once. Any thread; lock-free, no
// allocation.
Settings DeriveSettings(const ParameterList& params) noexcept;

// A number typed by a user, with or without the unit (case and spaces around it do not matter):
// "49.95", "60 Hz", "-60 dB". Non-finite numbers fail.
base::Result<double> ParseWithUnit(std::string_view text, std::string_view unit);

}  // namespace studio

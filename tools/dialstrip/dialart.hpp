// The editor's dial artwork, drawn with draw2d: a dark knob with a pointer and a value arc
// on a 270-degree sweep from lower left to lower right. Frame k shows k/64 of the travel.
#pragma once

#include <cstdint>
#include <vector>

namespace dialstrip {

inline constexpr int kFrame = 36;
inline constexpr int kFrames = 65;
inline constexpr int kStripWidth = kFrame * kFrames;  // 2340

enum class style { current, archive };

// The whole strip: kStripWidth x kFrame straight-alpha RGBA pixels, frame k at x = 36 k.
std::vector<std::uint8_t> drawStrip(style s);

}  // namespace dialstrip

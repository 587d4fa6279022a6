// Painting of the editor image: the frequency-response graph of the whole effect, the two
// control groups, the high-pass type selector, the LEDs, the bitmap dials and the caption
// layout, on the logical 396 x 350 canvas scaled to the window's pixel size.
//
// Threads: everything here runs on the host's UI thread (render keeps no state); the dial
// images are decoded once when the module loads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/error.hpp"
#include "draw2d/draw2d.hpp"
#include "plugins/filter/quelbrand/editor.hpp"
#include "plugins/filter/quelbrand/editor_captions.hpp"
#include "plugins/filter/quelbrand/response.hpp"
#include "plugins/filter/quelbrand/settings.hpp"

namespace quelbrand {

// Colours of the editor.
inline constexpr draw2d::Color ivory{222, 219, 217, 255};
inline constexpr draw2d::Color grid{49, 46, 43, 255};
inline constexpr draw2d::Color major{134, 123, 117, 255};
inline constexpr draw2d::Color white{255, 255, 255, 255};
inline constexpr draw2d::Color selectorGrey{166, 166, 166, 255};
inline constexpr draw2d::Color black{0, 0, 0, 255};
inline constexpr draw2d::Color archiveOutline{201, 194, 192, 255};

inline constexpr int kDialFrames = 65;

// The embedded dial strips (PNG, 65 frames of 36 x 36 side by side).
extern const std::span<const std::uint8_t> dialPNG;
extern const std::span<const std::uint8_t> archiveDialPNG;

// Decodes a strip into its 65 frames as premultiplied images.
base::Result<std::vector<draw2d::Image>> loadDialImages(std::span<const std::uint8_t> data);
// The decoded strips of the current and the archive edition.
const std::vector<draw2d::Image>& dialImages();
const std::vector<draw2d::Image>& archiveDialImages();
// The frame that shows a dial position in 0..1 (round half to even over 0..64).
int dialFrame(double position) noexcept;

// Logical x of a frequency: 4 Hz at 9, 1600 Hz at 386, logarithmic, whole units.
double graphX(double frequency) noexcept;
// Logical y of a level in dB: +6 dB at the top, -36 dB at the bottom of the plot.
double graphY(double level, bool archive) noexcept;

// The filter settings the graph shows for a snapshot.
settings graphSettings(const editorSnapshot& state);
// How the graph's high-pass is tuned: as the engine designed it, or, when the engine has not
// applied a type change yet, as it will design it.
filterResponse graphTuning(const editorSnapshot& state, const settings& values) noexcept;

void drawGraph(draw2d::Context& canvas, const settings& values, const editorSnapshot& state,
               vexkit::plugin::EditorSize size, bool archive);
void drawGroup(draw2d::Context& canvas, double x, double y, double width, double headerWidth, bool archive);
void drawLED(draw2d::Context& canvas, const editorRect& bounds, bool active);
void drawArchiveLED(draw2d::Context& canvas, const editorRect& bounds, bool active);
void drawSelector(draw2d::Context& canvas);
void drawArchiveSelector(draw2d::Context& canvas, const editorRect& bounds);

// The captions and value texts of the editor, in logical units.
std::vector<editorLabel> editorLabels(const settings& values, bool archive);

}  // namespace quelbrand

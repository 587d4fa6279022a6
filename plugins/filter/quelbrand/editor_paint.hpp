// Painting of the editor image: the frequency-response graph of the whole effect, the two
// control groups, the high-pass type selector, the LEDs, the bitmap dials and the caption
// layout, on the logical 396 x 350 canvas scaled to the window's pixel size.
//
// Threads: everything here runs on the host's UI thread (render keeps no state); the dial
// images are decoded once when the module loads.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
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
// The decoded strips of the current and the 2009 edition.
const std::vector<draw2d::Image>& dialImages();
const std::vector<draw2d::Image>& archiveDialImages();
// The frame that shows a dial position in 0..1 (round half to even over 0..64).
int dialFrame(double position) noexcept;

// A rounded rectangle outlined with a line of `line` width.
struct outlineBox {
  double x, y, width, height, radius, line;
};

// One control group: its outline and the filled header tab.
struct groupBox {
  double x, y, width, headerWidth;
};

// A caption that an edition places apart from the common layout.
struct captionPlace {
  std::string_view text;
  int x, y;
};

// Everything an edition paints its own way; the rest of the picture is common.
struct editorLook {
  // The graph: where 0 dB sits below the plot's top (graphY), the grid's x positions (on
  // whole units, or on quarter units shifted by half a unit), the 0 dB line's y, the
  // response curve's width and samples per logical unit, and the plot's outline.
  double graphTop;
  bool quarterUnitGrid;
  double zeroLineY;
  double curveWidth;
  int curveSteps;
  outlineBox plot;
  // The two control groups.
  groupBox groups[2];
  double groupLine;
  double groupCorner;
  double headerHeight;
  // The selector, the LEDs and the dial frames.
  void (*drawSelector)(draw2d::Context& canvas, const editorRect& bounds);
  void (*drawLED)(draw2d::Context& canvas, const editorRect& bounds, bool active);
  const std::vector<draw2d::Image>& (*dialStrip)();
  // Captions placed apart, and the shift of every other caption right of x = 196 (the
  // notch group's side).
  std::span<const captionPlace> captionPlaces;
  editorPoint notchShift;
};

const editorLook& currentLook();
const editorLook& archiveLook();

// Logical x of a frequency: 4 Hz at 9, 1600 Hz at 386, logarithmic, whole units.
double graphX(double frequency) noexcept;
// Logical y of a level in dB: +6 dB at the top, -36 dB at the bottom of the plot.
double graphY(double level, const editorLook& look) noexcept;

// The filter settings the graph shows for a snapshot.
settings graphSettings(const editorSnapshot& state);
// How the graph's high-pass is tuned: as the engine designed it, or, when the engine has not
// applied a type change yet, as it will design it.
filterResponse graphTuning(const editorSnapshot& state, const settings& values) noexcept;

void drawGraph(draw2d::Context& canvas, const settings& values, const editorSnapshot& state,
               vexkit::plugin::EditorSize size, const editorLook& look);
void drawGroup(draw2d::Context& canvas, const groupBox& box, const editorLook& look);
// The two editions' LEDs and selectors.
void drawLED(draw2d::Context& canvas, const editorRect& bounds, bool active);
void drawArchiveLED(draw2d::Context& canvas, const editorRect& bounds, bool active);
void drawSelector(draw2d::Context& canvas, const editorRect& bounds);
void drawArchiveSelector(draw2d::Context& canvas, const editorRect& bounds);

// The captions and value texts of the editor, in logical units.
std::vector<editorLabel> editorLabels(const settings& values, const editorLook& look);

}  // namespace quelbrand

// The two editions of the effect, "Quelbrand" and "Quelbrand (2009)": one shared engine and
// parameter set, and one description each of everything else that tells them apart (class,
// programs, capture indicator, editor layout, gestures and look). An edition is chosen once,
// when its class is registered or a processor is made; the code reads the description.
//
// The descriptions are immutable tables; any thread may read them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "plugins/filter/quelbrand/parameters.hpp"

namespace quelbrand {

// ---- editor layout, logical units of the 396 x 350 canvas ----

struct editorPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const editorPoint&, const editorPoint&) = default;
};

// Minimum corner inclusive, maximum corner exclusive.
struct editorRect {
  int minX, minY, maxX, maxY;
  bool contains(editorPoint p) const { return p.x >= minX && p.x < maxX && p.y >= minY && p.y < maxY; }
};

struct editorDial {
  uint32_t id;
  int x, y;         // top-left corner of the 36 x 36 dial square
  double curve;     // logarithmic curve factor k of the parameter
  double exponent;  // display exponent of the dial travel
  double reset;     // plain value a reset press sets (dialPress::anyButtonDrags)
};

struct editorLayout {
  editorDial dials[4];
  editorRect highpassLED;
  editorRect captureLED;
  editorRect capture;
  editorRect selector;
};

// What a button press on a dial does.
enum class dialPress : uint8_t {
  // The left button drags vertically; the right button with Control sets the minimum, the
  // right button alone does nothing.
  leftDrags,
  // Both buttons drag, the left vertically and the right around the dial; with Control the
  // drag starts by setting the dial's reset value.
  anyButtonDrags,
};

struct editorGestures {
  dialPress press;
  bool wheelTurnsDials;
  // Dial travel per logical unit of vertical drag (or wheel step amount) is multiplied by
  // this.
  double travelScale;
};

// How the editor paints an edition (editor_paint.cpp).
struct editorLook;

struct edition {
  std::string_view name;                       // the class name
  std::string_view classIDSuffix;              // appended to the shared class ID
  std::span<const std::string_view> programs;  // factory program names, one bank slot each
  // The capture LED lights only once "Capture Hum Profile" has been written (by the host or
  // automation) since the editor opened; otherwise it follows the parameter alone.
  bool captureLitAfterWrite;
  editorLayout layout;
  editorGestures gestures;
  const editorLook& look;
};

const edition& currentEdition();
const edition& archiveEdition();
// The edition a registration flag names: the 2009 edition when `archive` is set.
inline const edition& editionFor(bool archive) { return archive ? archiveEdition() : currentEdition(); }

}  // namespace quelbrand

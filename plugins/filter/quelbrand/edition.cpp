/*
 * Builds the two edition descriptions that the editor reads for its hit areas, dial response,
 * gestures and painting. Each is a function-local static, made on the first call and returned by
 * reference after that, so callers can keep the reference.
 */
#include "plugins/filter/quelbrand/edition.hpp"

#include <cmath>

#include "plugins/filter/quelbrand/editor_paint.hpp"

namespace quelbrand {

namespace {

// Display exponent of a dial's travel: 2^-c, c a single-precision constant.
double dialExponent(float c) { return std::exp2(-static_cast<double>(c)); }

}  // namespace

// With a travel scale of 2, dragging 100 logical units moves a dial by 100 / 400 * 2 = 0.5 of its
// travel. The reset values are zero because leftDrags never reads them.
const edition& currentEdition() {
  // Static because the edition holds only a span over this array, which has to live as long as the
  // edition does.
  static constexpr std::string_view programs[] = {"Default", "50 Hz", "60 Hz"};
  // The layout is filled by position: four dials, then the highpass LED, capture LED, capture and
  // selector rectangles. An exponent of 2^-1.2, about 0.435, shows a quarter of the range at about
  // 0.55 of the travel.
  static const edition e{
      .name = "Quelbrand",
      .classIDSuffix = "",
      .programs = programs,
      .captureLitAfterWrite = false,
      .layout =
          {
              {
                  {kHighpassFrequency, 43, 270, kFrequencyCurve, dialExponent(1.8f), 0},
                  {kHighpassOrder, 117, 270, kOrderCurve, dialExponent(1.2f), 0},
                  {kFundamental, 222, 269, kFundamentalCurve, dialExponent(1.3f), 0},
                  {kBandwidth, 317, 269, kBandwidthCurve, dialExponent(1.2f), 0},
              },
              {18, 219, 36, 237},
              {197, 218, 215, 236},
              {221, 216, 377, 238},
              {42, 218, 153, 240},
          },
      .gestures = {.press = dialPress::leftDrags, .wheelTurnsDials = true, .travelScale = 2},
      .look = currentLook(),
  };
  return e;
}

// Here the same 100-unit drag moves a dial by 0.25, and the last number of each dial row is the
// plain value that a press with Control sets.
const edition& archiveEdition() {
  static constexpr std::string_view programs[] = {"Default"};
  static const edition e{
      .name = "Quelbrand (2009)",
      .classIDSuffix = ".2009",
      .programs = programs,
      .captureLitAfterWrite = true,
      .layout =
          {
              {
                  {kHighpassFrequency, 43, 270, kFrequencyCurve, dialExponent(1.8f), 20},
                  {kHighpassOrder, 117, 270, kOrderCurve, dialExponent(1.2f), 4},
                  {kFundamental, 221, 270, kFundamentalCurve, dialExponent(1.3f), 50},
                  {kBandwidth, 316, 270, kBandwidthCurve, dialExponent(1.2f), static_cast<double>(0.08f)},
              },
              {18, 221, 34, 237},
              {196, 221, 212, 237},
              {218, 217, 376, 239},
              {40, 218, 153, 240},
          },
      .gestures = {.press = dialPress::anyButtonDrags, .wheelTurnsDials = false, .travelScale = 1},
      .look = archiveLook(),
  };
  return e;
}

}  // namespace quelbrand

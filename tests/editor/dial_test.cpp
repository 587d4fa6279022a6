// Dial travel and the archive edition's circular drag, on the effect's real parameters.

#include <gtest/gtest.h>

#include <cmath>

#include "plugins/filter/quelbrand/editor.hpp"
#include "plugins/filter/quelbrand/parameters.hpp"

namespace {

using namespace quelbrand;

// Tests the dial arithmetic as plain function calls, with no window or plugin instance. Dials come
// from an edition's layout, controls from newControls(), and a dial's id indexes that list. One
// test turns travel amounts into positions and back; the other turns pointer positions into
// values. Amounts are rounded to float first, so the tests use the precision that dialTravel is
// given elsewhere.
double single(double x) { return static_cast<double>(static_cast<float>(x)); }

// The result refers into the layout passed in, which must outlive it. An id without a dial throws,
// so a test cannot go on with the wrong dial.
const editorDial& dialFor(const editorLayout& l, uint32_t id) {
  for (const editorDial& d : l.dials)
    if (d.id == id) return d;
  throw std::logic_error("no dial");
}

TEST(DialTravel, PositionCoversTheWholeRangeAndStepsByTheAmount) {
  const controlList c = newControls();
  for (const editorDial& d : currentEdition().layout.dials) {
    SCOPED_TRACE(c[d.id]->Name);
    const auto& p = *c[d.id];
    EXPECT_DOUBLE_EQ(dialPosition(d, p, 0), 0);
    EXPECT_DOUBLE_EQ(dialPosition(d, p, 1), 1);
    // A wheel notch of the current edition (3/400, doubled) and a fine one (a tenth).
    for (double amount : {single(2 * 3.0 / 400), single(0.1 * 2 * 3.0 / 400), -single(2 * 3.0 / 400)}) {
      const double from = dialPosition(d, p, p.DefaultValue);
      const double to = dialPosition(d, p, dialTravel(d, p, p.DefaultValue, amount));
      // The tolerance grows with the amount: for a notch of 0.015 it is 2e-6 + 3e-6 = 5e-6.
      EXPECT_NEAR(to - from, amount, 2e-6 + 2e-6 * std::abs(amount) * 100) << amount;
    }
    // An amount of 2 is twice the whole travel, so it overshoots from any start.
    EXPECT_DOUBLE_EQ(dialTravel(d, p, 0.5, 2), 1) << "clamped at the end of travel";
    EXPECT_DOUBLE_EQ(dialTravel(d, p, 0.5, -2), 0);
  }
  // The dial shows the DSP's single-precision value, not the registry's plain value.
  EXPECT_NEAR(releasePlain(*c[kHighpassFrequency], kFrequencyCurve, c[kHighpassFrequency]->DefaultValue), 75, 1e-4);
  EXPECT_EQ(releasePlain(*c[kFundamental], kFundamentalCurve, c[kFundamental]->DefaultValue),
            single(releasePlain(*c[kFundamental], kFundamentalCurve, c[kFundamental]->DefaultValue)));
}

TEST(DialTravel, ArchiveCircularDragFollowsThePointerAngle) {
  const controlList c = newControls();
  const editorDial& order = dialFor(archiveEdition().layout, kHighpassOrder);
  const editorDial& fundamental = dialFor(archiveEdition().layout, kFundamental);
  // Example: 135 degrees becomes 360, giving (cx, cy - 20), straight above the centre; y is
  // subtracted because window coordinates grow downwards.
  auto at = [](double cx, double cy, double degrees) {
    // 0 degrees is the lower-left start of the sweep; clockwise positive.
    const double a = (degrees + 225) * M_PI / 180;
    return std::pair{cx + 20 * std::sin(a), cy - 20 * std::cos(a)};
  };
  struct testCase {
    const char* name;
    const editorDial* dial;
    double degrees;
    std::optional<double> plain;
  };
  // The refused case is 8.4375 degrees, which maps to 8.4375 * 16 / 270 = 0.5.
  const testCase cases[] = {
      {"straight above: 135 * 16 / 270", &order, 135, 8},
      {"start direction wraps 0 to the maximum", &order, 0, 16},
      {"end of the sweep", &order, 270, 16},
      {"below the minimum after wrapping: ignored", &order, 0.5 * 270 / 16, std::nullopt},
      {"fundamental straight above", &fundamental, 135, 40.5},
  };
  for (const testCase& t : cases) {
    SCOPED_TRACE(t.name);
    const auto& p = *c[t.dial->id];
    auto [x, y] = at(t.dial->x + 18, t.dial->y + 18, t.degrees);
    const auto v = circularValue(*t.dial, p, x, y);
    // This has to stop the test on a mismatch, because the branch below dereferences t.plain
    // whenever v holds a value.
    ASSERT_EQ(v.has_value(), t.plain.has_value());
    if (v) {
      EXPECT_NEAR(p.Denormalize(*v), *t.plain, 1e-3);
    }
  }
}

}  // namespace

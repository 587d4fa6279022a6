// The effect's parameter table, its texts, and the single-precision values the DSP reads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugins/filter/quelbrand/parameters.hpp"

namespace {

using namespace quelbrand;
using vexkit::param::kCanAutomate;
using vexkit::param::kIsList;

double logPosition(double u, double k) { return std::log1p(k * u) / std::log1p(k); }

TEST(QuelbrandParameters, TableMatchesTheHostFacingDescription) {
  // The bandwidth limits and default are single-precision constants widened to double. Plain 0.08
  // here would differ by about 2e-8 relative, far more than EXPECT_DOUBLE_EQ accepts.
  const double bwU = (static_cast<double>(0.08f) - static_cast<double>(0.03f)) /
                     (static_cast<double>(0.3f) - static_cast<double>(0.03f));
  const struct {
    uint32_t id;
    const char* name;
    const char* unit;
    double min, max;
    // 0 means continuous. Highpass Order has no steps, so it can hold 2.5, which the rounding
    // tests below depend on; Highpass Type has 2 steps for its three choices.
    int32_t steps;
    uint32_t flags;
    double defaultNormalized;
    // 0 marks a linear range, so Attenuation's 0.5 is simply 48 of 96 dB.
    double curve;
  } table[] = {
      {0, "Highpass Active", "", 0, 1, 1, kCanAutomate, 1, 0},
      {1, "Highpass Type", "", 0, 2, 2, kCanAutomate | kIsList, 0, 0},
      {2, "Highpass Frequency", "Hz", 2, 200, 0, kCanAutomate, logPosition(73.0 / 198.0, 100), 100},
      {3, "Highpass Order", "", 1, 16, 0, kCanAutomate, logPosition(1.0 / 15.0, 16), 16},
      {4, "Fundamental Frequency", "Hz", 40, 120, 0, kCanAutomate, logPosition(10.0 / 80.0, 3), 3},
      {5, "Bandwidth", "Oct", 0.029999999329447746, 0.30000001192092896, 0, kCanAutomate, logPosition(bwU, 10), 10},
      {6, "Attenuation", "dB", 0, 96, 0, kCanAutomate, 0.5, 0},
      {7, "Capture Hum Profile", "", 0, 1, 1, kCanAutomate, 0, 0},
  };
  const controlList controls = newControls();
  for (const auto& row : table) {
    // The ID doubles as the index into the list, so reordering the controls breaks every lookup by
    // ID.
    const auto& p = *controls[row.id];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(p.ID, row.id);
    EXPECT_EQ(p.Name, row.name);
    EXPECT_EQ(p.ShortName, row.name);
    EXPECT_EQ(p.Unit, row.unit);
    EXPECT_EQ(p.Min, row.min);
    EXPECT_EQ(p.Max, row.max);
    EXPECT_EQ(p.StepCount, row.steps);
    EXPECT_EQ(p.Flags, row.flags);
    EXPECT_EQ(p.UnitID, 0);
    EXPECT_EQ(p.LogarithmicFactor(), row.curve);
    // The expected value is computed separately through log1p, so a few units in the last place
    // are tolerated; the other fields must match exactly.
    EXPECT_DOUBLE_EQ(p.DefaultValue, row.defaultNormalized);
    EXPECT_EQ(p.GetNormalized(), p.DefaultValue);
  }
}

TEST(QuelbrandParameters, DisplayTexts) {
  const controlList c = newControls();
  const struct {
    uint32_t id;
    double plain;
    const char* text;
  } cases[] = {
      {kHighpassActive, 1, "1"},          {kHighpassActive, 0, "0"},
      {kHighpassType, 0, "Butterworth"},  {kHighpassType, 1, "Chebyshev I"},
      {kHighpassType, 2, "Chebyshev II"}, {kHighpassFrequency, 75, "75.00"},
      {kHighpassOrder, 2, "2"},           {kHighpassOrder, 2.5, "2"},  // half to even
      {kHighpassOrder, 3.5, "4"},         {kHighpassOrder, 16, "16"},
      {kFundamental, 60, "60.00"},        {kBandwidth, static_cast<double>(0.08f), "0.08"},
      {kAttenuation, 48, "48.00"},        {kCapture, 1, "1"},
  };
  for (const auto& tc : cases) {
    const auto& p = *c[tc.id];
    // FormatValue takes a normalized value, so each plain value makes the round trip through the
    // curve. The ties at 2.5 and 3.5 must survive it to round to the even neighbour.
    EXPECT_EQ(p.FormatValue(p.Normalize(tc.plain)), tc.text) << p.Name << " " << tc.plain;
  }
  EXPECT_EQ(c[kHighpassOrder]->FormatValue(c[kHighpassOrder]->GetNormalized()), "2");
  EXPECT_EQ(c[kHighpassType]->FormatValue(c[kHighpassType]->GetNormalized()), "Butterworth");
}

TEST(QuelbrandParameters, TypedText) {
  const controlList c = newControls();
  // The order has no parser of its own: a plain number, clamped into the range.
  auto order = c[kHighpassOrder]->ParseValue("2.5");
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(*order, c[kHighpassOrder]->Normalize(2.5));
  // 40 lies above the maximum of 16, so it lands on normalized 1.0 instead of being rejected.
  auto high = c[kHighpassOrder]->ParseValue("40");
  ASSERT_TRUE(high.has_value());
  EXPECT_EQ(*high, 1.0);
  EXPECT_FALSE(c[kHighpassOrder]->ParseValue("2 poles").has_value());

  // Case is ignored when matching a list entry. Index 2 of 2 steps is normalized 1.0.
  auto type = c[kHighpassType]->ParseValue("chebyshev ii");
  ASSERT_TRUE(type.has_value());
  EXPECT_EQ(*type, 1.0);
  // Leading space is not trimmed, so this text matches no entry.
  EXPECT_FALSE(c[kHighpassType]->ParseValue(" Butterworth").has_value());
}

TEST(QuelbrandParameters, ReleaseValuesOfTheDefaults) {
  const controlList c = newControls();
  const settings s = deriveSettings(c);
  EXPECT_TRUE(s.highpassActive);
  EXPECT_FALSE(s.capture);
  EXPECT_EQ(s.highpassType, 0);
  EXPECT_EQ(s.highpassOrder, 2);
  EXPECT_EQ(s.fundamental, 50.0);
  // This is 0.08f widened to double, not the double 0.08.
  EXPECT_EQ(s.bandwidth, 0.07999999821186066);
  EXPECT_EQ(s.attenuation, 48.0);
  // One single-precision step below 75 Hz: the DSP value is not GetPlain's.
  EXPECT_EQ(s.highpassFrequency, 75.0 - std::ldexp(1.0, -17));

  c[kFundamental]->SetPlain(60);
  // 60 Hz sits at ln(1.75)/ln(4), about 0.404, and must still come back as exactly 60 after the
  // single-precision curve.
  EXPECT_EQ(releaseValue(*c[kFundamental], kFundamentalCurve), 60.0);
}

TEST(QuelbrandParameters, SettingsFollowTheParameters) {
  const controlList c = newControls();
  // A typed order of 2.5 reaches the DSP as 2.5000002 and becomes 3, while the display
  // (from the exact plain value) still shows 2.
  c[kHighpassOrder]->SetPlain(2.5);
  EXPECT_EQ(deriveSettings(c).highpassOrder, 3);
  EXPECT_EQ(c[kHighpassOrder]->FormatValue(c[kHighpassOrder]->GetNormalized()), "2");

  const struct {
    double orderNormalized;
    int order;
  } ends[] = {{0, 1}, {1, 16}};
  // Both ends of the curve must give the exact limits, with no rounding outside 1 to 16.
  for (const auto& e : ends) {
    c[kHighpassOrder]->SetNormalized(e.orderNormalized);
    EXPECT_EQ(deriveSettings(c).highpassOrder, e.order);
  }

  c[kHighpassActive]->SetNormalized(0);
  c[kCapture]->SetNormalized(1);
  c[kHighpassType]->SetNormalized(1);
  c[kAttenuation]->SetNormalized(0.25);
  c[kBandwidth]->SetNormalized(1);
  // Settings are a snapshot, so they are derived again after the changes. Setting several
  // parameters first also exposes a field read from the wrong one.
  const settings s = deriveSettings(c);
  EXPECT_FALSE(s.highpassActive);
  EXPECT_TRUE(s.capture);
  EXPECT_EQ(s.highpassType, 2);
  // Linear range: 0.25 * 96 = 24 dB.
  EXPECT_EQ(s.attenuation, 24.0);
  EXPECT_EQ(s.bandwidth, static_cast<double>(0.3f));
}

}  // namespace

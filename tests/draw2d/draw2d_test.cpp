#include "draw2d/draw2d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using draw2d::Color;
using draw2d::Context;

constexpr Color kBlack{0, 0, 0, 255};
constexpr Color kWhite{255, 255, 255, 255};

Color at(Context& c, int x, int y) {
  auto p = c.Pixels();
  const std::size_t i = (static_cast<std::size_t>(y) * c.Width() + x) * 4;
  return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

bool near(Color a, Color b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         std::abs(a.a - b.a) <= tolerance;
}

// Rows whose pixels differ from black anywhere, with the number of changed pixels each.
std::vector<std::pair<int, int>> changedRows(Context& c) {
  std::vector<std::pair<int, int>> rows;
  for (int y = 0; y < c.Height(); ++y) {
    int n = 0;
    for (int x = 0; x < c.Width(); ++x) n += at(c, x, y) != kBlack;
    if (n > 0) rows.emplace_back(y, n);
  }
  return rows;
}

TEST(Context, StartsZeroedAndClearIgnoresClipAndBlending) {
  Context c(7, 5);
  ASSERT_EQ(c.Pixels().size(), 7u * 5 * 4);
  for (auto b : c.Pixels()) ASSERT_EQ(b, 0);
  c.ClipBox(1, 1, 2, 2);
  c.Clear({10, 20, 30, 40});
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_TRUE(near(at(c, x, y), Color{10, 20, 30, 40}, 1)) << x << "," << y;
}

TEST(Context, FillRectangleCoverageOnAndOffThePixelGrid) {
  struct Case {
    const char* name;
    double scale, y;
    std::vector<std::pair<int, int>> rows;  // changed rows and their widths
    int weight;                             // expected channel value of the changed pixels
  };
  const Case cases[] = {
      {"integer", 1, 112, {{112, 377}}, 255},
      {"half offset", 1, 112.5, {{112, 377}, {113, 377}}, 128},
      {"double scale", 2, 112, {{224, 754}, {225, 754}}, 255},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Context c(792, 300);
    c.Clear(kBlack);
    c.Scale(tc.scale, tc.scale);
    c.SetColor(kWhite);
    c.FillRectangle(9, tc.y, 377, 1);
    EXPECT_EQ(changedRows(c), tc.rows);
    for (auto [row, width] : tc.rows) {
      const int x0 = static_cast<int>(9 * tc.scale);
      EXPECT_EQ(at(c, x0 - 1, row), kBlack);
      EXPECT_TRUE(near(at(c, x0, row),
                       Color{static_cast<std::uint8_t>(tc.weight), static_cast<std::uint8_t>(tc.weight),
                             static_cast<std::uint8_t>(tc.weight), 255},
                       1));
      EXPECT_TRUE(near(at(c, x0 + width - 1, row), at(c, x0, row), 0));
      EXPECT_EQ(at(c, x0 + width, row), kBlack);
    }
  }
}

TEST(Context, BlendsStraightAlphaOverOpaquePixels) {
  Context c(4, 4);
  c.Clear({200, 100, 0, 255});
  c.SetColor({0, 100, 250, 64});
  c.FillRectangle(0, 0, 4, 4);
  // dst + (src - dst) * 64 / 255
  EXPECT_TRUE(near(at(c, 2, 2), Color{150, 100, 63, 255}, 1));
}

TEST(Context, ClipBoxProtectsEverythingOutsideIt) {
  Context c(40, 40);
  c.Clear(kBlack);
  c.Scale(2, 2);  // the box is in device pixels, not world units
  c.ClipBox(10, 10, 30, 20);
  c.SetColor(kWhite);
  c.SetLineWidth(3);
  c.BeginPath();
  c.MoveTo(0, 0);
  c.LineTo(20, 20);
  c.LineTo(0, 20);
  c.ClosePath();
  c.DrawPath(draw2d::kFillAndStroke);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      if (x < 10 || x >= 30 || y < 10 || y >= 20) {
        ASSERT_EQ(at(c, x, y), kBlack) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(at(c, 12, 15), kWhite);
  // A new box replaces the old one.
  c.ClipBox(0, 0, 40, 40);
  c.FillRectangle(0, 0, 2, 2);
  EXPECT_EQ(at(c, 1, 1), kWhite);
}

TEST(Context, StrokeIsCentredOnThePathWithRoundCaps) {
  Context c(30, 30);
  c.Clear(kBlack);
  c.SetColor(kWhite);
  c.BeginPath();
  c.MoveTo(5, 10.5);
  c.LineTo(25, 10.5);
  c.Stroke();
  EXPECT_EQ(changedRows(c), (std::vector<std::pair<int, int>>{{10, 22}}));  // caps add half a pixel each end

  c.Clear(kBlack);
  c.SetLineWidth(4);
  c.BeginPath();
  c.MoveTo(15, 5);
  c.LineTo(15, 25);
  c.Stroke();
  EXPECT_EQ(at(c, 13, 15), kWhite);
  EXPECT_EQ(at(c, 16, 15), kWhite);
  EXPECT_EQ(at(c, 12, 15), kBlack);
  EXPECT_EQ(at(c, 17, 15), kBlack);
  EXPECT_NE(at(c, 15, 26), kBlack);  // round cap beyond the end point
}

TEST(Context, QuadraticCurveBendsTowardsItsControlPoint) {
  Context c(40, 24);
  c.Clear(kBlack);
  c.SetColor(kWhite);
  c.BeginPath();
  c.MoveTo(0, 20);
  c.QuadricCurveTo(20, -20, 40, 20);  // apex at (20, 0); at x = 5 the curve is at y = 11.25
  c.ClosePath();
  c.Fill();
  EXPECT_EQ(at(c, 20, 1), kWhite);
  EXPECT_EQ(at(c, 5, 8), kBlack);
  EXPECT_EQ(at(c, 5, 14), kWhite);
  EXPECT_EQ(at(c, 20, 21), kBlack);
}

TEST(Context, DrawPathFlagsAndNoLine) {
  const Color lineColour{255, 0, 0, 255};
  struct Case {
    const char* name;
    int flag;
    bool noLine;
    Color inside, rim;
  };
  const Case cases[] = {
      {"fill", draw2d::kFillOnly, false, kWhite, kBlack},
      {"stroke", draw2d::kStrokeOnly, false, kBlack, lineColour},
      {"fill and stroke", draw2d::kFillAndStroke, false, kWhite, lineColour},
      {"fill and no line", draw2d::kFillAndStroke, true, kWhite, kBlack},
      {"fill with line colour", draw2d::kFillWithLineColor, false, lineColour, kBlack},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Context c(40, 40);
    c.Clear(kBlack);
    c.SetColor(lineColour);  // line colour red, then a white fill via a gradient of one colour
    const draw2d::GradientStop white[] = {{0, kWhite}, {1, kWhite}};
    c.FillRadialGradientStops(20, 20, 50, white);
    if (tc.noLine) c.NoLine();
    c.SetLineWidth(4);
    c.BeginPath();
    c.MoveTo(10, 10);
    c.LineTo(30, 10);
    c.LineTo(30, 30);
    c.LineTo(10, 30);
    c.ClosePath();
    c.DrawPath(tc.flag);
    EXPECT_EQ(at(c, 20, 20), tc.inside);
    EXPECT_EQ(at(c, 20, 8), tc.rim);  // outside the fill, inside the stroke
  }
}

TEST(Context, RoundedRectangleLimitsItsRadius) {
  struct Case {
    double r;
    bool cornerCovered;
  };
  for (const Case tc : {Case{0, true}, Case{6, false}, Case{1000, false}}) {
    SCOPED_TRACE(tc.r);
    Context c(40, 40);
    c.Clear(kBlack);
    c.SetColor(kWhite);
    c.FillRoundedRectangle(10, 10, 20, 12, tc.r);
    EXPECT_EQ(at(c, 10, 10) == kWhite, tc.cornerCovered);
    EXPECT_EQ(at(c, 20, 16), kWhite);
    EXPECT_EQ(at(c, 20, 10), kWhite);  // top edge centre: a huge radius is limited to half the height
    EXPECT_EQ(at(c, 20, 22), kBlack);
  }
  Context c(40, 40);
  c.Clear(kBlack);
  c.SetColor(kWhite);
  c.DrawRoundedRectangle(10.5, 10.5, 19, 19, 3);
  EXPECT_EQ(at(c, 20, 10), kWhite);
  EXPECT_EQ(at(c, 20, 20), kBlack);  // stroked only
}

TEST(Context, EllipseIsFilledThenStroked) {
  Context c(60, 40);
  c.Clear(kBlack);
  c.SetColor(kWhite);
  c.SetLineWidth(2);
  c.Ellipse(30, 20, 20, 10);
  EXPECT_EQ(at(c, 30, 20), kWhite);
  EXPECT_NE(at(c, 50, 20), kBlack);  // the stroke reaches a unit beyond rx
  EXPECT_EQ(at(c, 30, 31), kBlack);
  EXPECT_EQ(at(c, 12, 12), kBlack);

  c.Clear(kBlack);
  c.NoLine();
  c.Ellipse(30, 20, 20, 10);
  EXPECT_EQ(at(c, 50, 20), kBlack);
  EXPECT_EQ(at(c, 48, 20), kWhite);
}

TEST(Gradient, TableInterpolatesBetweenBracketingStops) {
  const draw2d::GradientStop stops[] = {{0.2, {100, 0, 0, 255}}, {0.6, {200, 100, 50, 255}}, {0.8, {0, 0, 0, 255}}};
  const auto table = draw2d::GradientTable(stops);
  EXPECT_EQ(table[0], (Color{100, 0, 0, 255}));
  EXPECT_EQ(table[51], (Color{100, 0, 0, 255}));  // t = 0.2
  // t = 102/255 = 0.4: halfway between the first two stops
  EXPECT_EQ(table[102], (Color{150, 50, 25, 255}));
  EXPECT_EQ(table[153], (Color{200, 100, 50, 255}));  // t = 0.6
  EXPECT_EQ(table[204], (Color{0, 0, 0, 255}));       // t = 0.8
  EXPECT_EQ(table[255], (Color{0, 0, 0, 255}));
}

TEST(Gradient, RadialColourFollowsDistanceAndMeanScale) {
  const Color c0{206, 204, 203, 255}, c56{196, 194, 193, 255}, c76{103, 103, 103, 255}, c1{0, 0, 0, 255};
  const draw2d::GradientStop stops[] = {{0, c0}, {0.56, c56}, {0.76, c76}, {1, c1}};
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Context c(240, 240);
    c.Clear(kWhite);
    c.Scale(scale, scale);
    // Centre on the middle of device pixel 100 so that samples fall on whole distances.
    c.FillRadialGradientStops(100.5 / scale, 100.5 / scale, 50, stops);
    c.FillRectangle(0, 0, 240, 240);
    auto sample = [&](double d) { return at(c, 100 + static_cast<int>(d * scale), 100); };
    EXPECT_TRUE(near(sample(0), c0, 2));
    EXPECT_TRUE(near(sample(28), c56, 2));  // 56 % of the radius
    EXPECT_TRUE(near(sample(38), c76, 3));
    EXPECT_EQ(sample(50), c1);
    EXPECT_EQ(sample(60), c1);
    // SetColor switches the gradient off.
    c.SetColor({1, 2, 3, 255});
    c.FillRectangle(0, 0, 240, 240);
    EXPECT_EQ(sample(0), (Color{1, 2, 3, 255}));
  }
}

TEST(Image, PremultipliesStraightPixels) {
  const std::uint8_t rgba[] = {255, 128, 0, 128, 10, 20, 30, 255, 99, 99, 99, 0, 0, 0, 0, 0};
  const draw2d::Image img = draw2d::NewImageFromStandardImage(rgba, 2, 2, 8);
  ASSERT_EQ(img.stride, 8);
  EXPECT_EQ(std::vector<std::uint8_t>(img.pixels.begin(), img.pixels.begin() + 12),
            (std::vector<std::uint8_t>{128, 64, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0}));
}

TEST(Image, TransformImageSimpleMapsAndBlends) {
  // 2 x 1 image: opaque red, half-transparent white.
  const std::uint8_t rgba[] = {255, 0, 0, 255, 255, 255, 255, 128};
  const draw2d::Image img = draw2d::NewImageFromStandardImage(rgba, 2, 1, 8);

  Context c(20, 10);
  EXPECT_TRUE(base::Is(c.TransformImageSimple(nullptr, 0, 0, 1, 1).error(), draw2d::ErrImageNil));

  c.Clear(kBlack);
  ASSERT_TRUE(c.TransformImageSimple(&img, 3, 4, 5, 5).has_value());  // one to one
  EXPECT_EQ(at(c, 3, 4), (Color{255, 0, 0, 255}));
  EXPECT_TRUE(near(at(c, 4, 4), Color{128, 128, 128, 255}, 1));  // premultiplied source-over
  EXPECT_EQ(at(c, 5, 4), kBlack);
  EXPECT_EQ(at(c, 3, 5), kBlack);

  // Stretched eight times: bilinear gives a ramp, nearest neighbour two blocks.
  struct Case {
    int filter;
    bool ramp;
  };
  for (const Case tc : {Case{draw2d::kBilinear, true}, Case{draw2d::kNoFilter, false}}) {
    SCOPED_TRACE(tc.filter);
    c.Clear(kBlack);
    c.ImageFilter(tc.filter);
    ASSERT_TRUE(c.TransformImageSimple(&img, 0, 0, 16, 8).has_value());
    EXPECT_EQ(at(c, 0, 3), (Color{255, 0, 0, 255}));
    EXPECT_TRUE(near(at(c, 15, 3), Color{128, 128, 128, 255}, 1));
    const Color mid = at(c, 7, 3);
    EXPECT_EQ(mid.g > 0 && mid.g < 128, tc.ramp) << int(mid.g);
    EXPECT_EQ(at(c, 16, 3), kBlack);
  }
}

TEST(Context, WritesIntoThePixelsSurviveLaterDrawing) {
  Context c(10, 10);
  c.Clear(kBlack);
  auto p = c.Pixels();
  p[(5 * 10 + 5) * 4] = 77;
  c.SetColor(kWhite);
  c.FillRectangle(0, 0, 2, 2);
  EXPECT_EQ(at(c, 5, 5), (Color{77, 0, 0, 255}));
  EXPECT_EQ(at(c, 1, 1), kWhite);
  const std::vector<std::uint8_t> taken = c.TakePixels();
  ASSERT_EQ(taken.size(), 400u);
  EXPECT_EQ(taken[(5 * 10 + 5) * 4], 77);
}

}  // namespace

#include "draw2d/png.hpp"

namespace {

TEST(PNG, RoundTripsRGBAAndRejectsGarbage) {
  std::vector<std::uint8_t> rgba(5 * 3 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37);
  auto encoded = draw2d::EncodePNG(rgba, 5, 3);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().Message();
  auto decoded = draw2d::DecodePNG(*encoded);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().Message();
  EXPECT_EQ(decoded->width, 5);
  EXPECT_EQ(decoded->height, 3);
  EXPECT_EQ(decoded->pixels, rgba);

  std::vector<std::uint8_t> truncated(encoded->begin(), encoded->begin() + encoded->size() / 2);
  EXPECT_FALSE(draw2d::DecodePNG(truncated).has_value());
  const std::uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto bad = draw2d::DecodePNG(garbage);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message().rfind("decode PNG: ", 0), 0u);
  EXPECT_FALSE(draw2d::EncodePNG(rgba, 5, 4).has_value());
}

}  // namespace

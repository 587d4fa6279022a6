// The editor picture, checked the way a person would look at it: sizes and opacity, the
// curve against the engine's response, the grid rows, LEDs, selector, groups, dials and
// where the captions land.
#include "plugins/filter/quelbrand/editor_paint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "base/format.hpp"
#include "draw2d/png.hpp"
#include "plugins/filter/quelbrand/parameters.hpp"
#include "tools/dialstrip/dialart.hpp"

namespace quelbrand {
namespace {

using draw2d::Color;
using vexkit::plugin::EditorSize;

struct picture {
  EditorSize size;
  std::vector<uint8_t> pixels;

  Color at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * size.Width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
  // At a logical point: the device pixel that holds it.
  Color atLogical(double x, double y) const {
    return at(static_cast<int>(x * size.Width / kLogicalWidth), static_cast<int>(y * size.Height / kLogicalHeight));
  }
};

bool near(Color a, Color b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string show(Color c) { return base::Sprintf("(%d, %d, %d, %d)", c.r, c.g, c.b, c.a); }

const controlList& defaults() {
  static const controlList controls = newControls();
  return controls;
}

// A snapshot of parameters at their defaults, with `plain` values set by ID.
editorSnapshot snapshotWith(std::initializer_list<std::pair<uint32_t, double>> plain = {}) {
  editorSnapshot s;
  for (int i = 0; i < kParameterCount; ++i) s.normalized[i] = defaults()[i]->GetNormalized();
  for (auto [id, v] : plain) s.normalized[id] = defaults()[id]->Normalize(v);
  return s;
}

picture paint(const editorSnapshot& s, EditorSize size, bool archive) {
  return {size, render(s, size, editionFor(archive))};
}

constexpr EditorSize kScales[] = {{396, 350}, {495, 438}, {594, 525}, {792, 700}};

TEST(Render, IsOpaqueAtEveryScaleAndEdition) {
  for (bool archive : {false, true}) {
    for (EditorSize size : kScales) {
      SCOPED_TRACE(base::Sprintf("archive %v, %d x %d", archive, size.Width, size.Height));
      const std::vector<uint8_t> px = render(snapshotWith(), size, editionFor(archive));
      ASSERT_EQ(px.size(), static_cast<std::size_t>(size.Width) * size.Height * 4);
      for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255) << "pixel " << i / 4;
    }
  }
}

// The curve's core (pixels brighter than any grid line) in device column x, inside the plot
// and clear of its frame.
std::optional<std::pair<int, int>> curveRows(const picture& p, int x) {
  const int top = static_cast<int>(std::ceil(11.0 * p.size.Height / 350));
  const int bottom = 174 * p.size.Height / 350;
  std::optional<std::pair<int, int>> rows;
  for (int y = top; y < bottom; ++y) {
    if (p.at(x, y).r <= 160) continue;
    if (!rows) rows = {y, y};
    rows->second = y;
  }
  return rows;
}

TEST(Render, CurveFollowsTheEngineResponse) {
  struct Case {
    const char* name;
    editorSnapshot state;
  };
  const Case cases[] = {
      {"defaults", snapshotWith()},
      {"chebyshev I order 8 at 150 Hz, 60 Hz hum",
       [] {
         auto s =
             snapshotWith({{kHighpassType, 1}, {kHighpassOrder, 8}, {kHighpassFrequency, 150}, {kFundamental, 60}});
         s.filterType = 1;
         return s;
       }()},
      {"high-pass off, wide shallow notches",
       snapshotWith({{kHighpassActive, 0}, {kBandwidth, 0.3}, {kAttenuation, 12}})},
  };
  // Smooth stretches of the curve, away from the narrow notches.
  const double frequencies[] = {12, 20, 30, 40, 70, 600, 800, 1200};
  for (const Case& tc : cases) {
    const settings values = graphSettings(tc.state);
    const responseCurve level = responseAt(values, graphTuning(tc.state, values));
    for (bool archive : {false, true}) {
      for (EditorSize size : {EditorSize{396, 350}, EditorSize{792, 700}}) {
        SCOPED_TRACE(base::Sprintf("%s, archive %v, %d px", tc.name, archive, size.Width));
        const picture p = paint(tc.state, size, archive);
        const double s = size.Width / 396.0;
        for (double f : frequencies) {
          const double x = graphX(f);
          const double want = graphY(level(f), editionFor(archive).look);
          if (want < 12 || want > 172) continue;  // outside the plot's clip
          auto rows = curveRows(p, static_cast<int>(x * s));
          ASSERT_TRUE(rows.has_value()) << f << " Hz";
          const double centre = (rows->first + rows->second + 1) / 2.0 / s;
          // The local slope decides how long the stroke's run in one column is.
          const double slope = std::abs(graphY(level(f * 1.02), editionFor(archive).look) -
                                        graphY(level(f / 1.02), editionFor(archive).look));
          EXPECT_NEAR(centre, want, 1.0 + slope) << f << " Hz";
        }
      }
    }
  }
}

TEST(Render, NotchesDipAtTheHarmonicsAndTheHighPassSlopes) {
  const editorSnapshot state =
      snapshotWith({{kHighpassFrequency, 20}, {kFundamental, 60}, {kAttenuation, 30}, {kBandwidth, 0.2}});
  const settings values = graphSettings(state);
  const responseCurve level = responseAt(values, graphTuning(state, values));
  const picture p = paint(state, {792, 700}, false);
  // Deepest point of the drawn curve, and of the engine's response at the graph's sample
  // frequencies, between logical x0 and x1.
  auto drawn = [&](double x0, double x1) {
    int y = 0;
    for (int x = static_cast<int>(x0 * 2); x <= static_cast<int>(x1 * 2); ++x) {
      if (auto rows = curveRows(p, x)) y = std::max(y, rows->second);
    }
    return (y + 1) / 2.0;
  };
  auto sampled = [&](double x0, double x1) {
    double y = 0;
    for (int u = static_cast<int>(x0) - 9; u <= static_cast<int>(x1) - 9; ++u) {
      y = std::max(y, graphY(level(static_cast<float>(4 * std::pow(400.0, u / 377.0))), currentEdition().look));
    }
    return std::min(y, 174.0);
  };
  for (int h = 1; h <= 8; ++h) {
    const double x = graphX(60.0 * h);
    const double depth = 30.0 * (9 - h) / 8;  // the fundamental full depth, the eighth harmonic 1/8
    EXPECT_NEAR(drawn(x - 2, x + 2), sampled(x - 2, x + 2), 1.5) << "harmonic " << h;
    EXPECT_GT(drawn(x - 2, x + 2), graphY(-depth / 2, currentEdition().look)) << "harmonic " << h;
    // Halfway to the next harmonic the curve is back up near 0 dB.
    const double between = graphX(60.0 * (h + 0.5));
    EXPECT_LT(drawn(between - 1, between + 1), graphY(-4, currentEdition().look)) << "after harmonic " << h;
  }
  // Below the 20 Hz corner the second-order high-pass falls by about 12 dB per octave.
  const double y5 = curveRows(p, static_cast<int>(graphX(5) * 2))->first / 2.0;
  const double y10 = curveRows(p, static_cast<int>(graphX(10) * 2))->first / 2.0;
  EXPECT_NEAR((y5 - y10) * 42 / 167, 12, 1.5);
}

TEST(Render, GridRowsAndColumns) {
  // Column 48 (between the 7 and 8 Hz lines, right of the axis labels) where the curve is
  // far below the plot.
  struct Case {
    EditorSize size;
    bool archive;
    int x;
    std::vector<std::pair<int, Color>> rows;
  };
  const Color blk{0, 0, 0, 255};
  const Case cases[] = {
      {{396, 350}, false, 48, {{32, blk}, {33, major}, {34, blk}, {111, blk}, {112, grid}, {113, blk}}},
      {{792, 700}, false, 97, {{65, blk}, {66, major}, {67, major}, {68, blk}, {224, grid}, {225, grid}, {226, blk}}},
      // Archive: the 0 dB line straddles rows 32 (three quarters) and 33 (one quarter).
      {{396, 350}, true, 48, {{31, blk}, {32, {101, 92, 88, 255}}, {33, {34, 31, 29, 255}}, {34, blk}, {112, grid}}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(base::Sprintf("%d px, archive %v", tc.size.Width, tc.archive));
    const picture p = paint(snapshotWith(), tc.size, tc.archive);
    for (auto [row, colour] : tc.rows)
      EXPECT_TRUE(near(p.at(tc.x, row), colour, 2)) << row << " " << show(p.at(tc.x, row));
  }
  // Vertical lines: 10, 100 and 1000 Hz in the stronger colour, 20 Hz in the grid colour,
  // each one unit wide (two pixels at twice the size).
  const picture p1 = paint(snapshotWith({{kHighpassActive, 0}}), {396, 350}, false);
  const picture p2 = paint(snapshotWith({{kHighpassActive, 0}}), {792, 700}, false);
  for (auto [f, colour] :
       {std::pair{10.0, major}, std::pair{100.0, major}, std::pair{1000.0, major}, std::pair{20.0, grid}}) {
    const int x = static_cast<int>(graphX(f));
    EXPECT_EQ(p1.at(x, 150), colour) << f;
    EXPECT_EQ(p1.at(x - 1, 150), (Color{0, 0, 0, 255})) << f;
    EXPECT_EQ(p1.at(x + 1, 150), (Color{0, 0, 0, 255})) << f;
    EXPECT_EQ(p2.at(2 * x, 300), colour) << f;
    EXPECT_EQ(p2.at(2 * x + 1, 300), colour) << f;
    EXPECT_EQ(p2.at(2 * x + 2, 300), (Color{0, 0, 0, 255})) << f;
  }
  EXPECT_EQ(graphX(10), 67);
  EXPECT_EQ(graphX(100), 212);
  EXPECT_EQ(graphX(1000), 356);
  EXPECT_EQ(graphX(4), 9);
  EXPECT_EQ(graphX(1600), 386);
}

TEST(Render, LEDsLitAndUnlit) {
  struct Case {
    bool archive;
    bool lit;
    Color centre;
  };
  const Case cases[] = {
      {false, true, {206, 204, 203, 255}},
      {false, false, {82, 80, 79, 255}},
      {true, true, {224, 223, 222, 255}},
      {true, false, {84, 83, 82, 255}},
  };
  for (const Case& tc : cases) {
    for (EditorSize size : {EditorSize{396, 350}, EditorSize{792, 700}}) {
      SCOPED_TRACE(base::Sprintf("archive %v, lit %v, %d px", tc.archive, tc.lit, size.Width));
      editorSnapshot s = snapshotWith({{kHighpassActive, tc.lit ? 1.0 : 0.0}});
      s.captureLit = tc.lit;
      const picture p = paint(s, size, tc.archive);
      const editorLayout& layout = editionFor(tc.archive).layout;
      for (const editorRect& led : {layout.highpassLED, layout.captureLED}) {
        const double cx = led.minX + (tc.archive ? 7.5 : 9.6), cy = led.minY + (tc.archive ? 7.5 : 9.3);
        EXPECT_TRUE(near(p.atLogical(cx, cy), tc.centre, 4)) << show(p.atLogical(cx, cy));
        // Outside the disc the background stays black.
        EXPECT_EQ(p.atLogical(led.minX + 0.5, led.minY + 0.5), (Color{0, 0, 0, 255}));
      }
    }
  }
  // Only the capture LED follows captureLit.
  editorSnapshot s = snapshotWith({{kHighpassActive, 1}});
  s.captureLit = false;
  const picture p = paint(s, {396, 350}, false);
  EXPECT_GT(
      p.atLogical(currentEdition().layout.highpassLED.minX + 9.6, currentEdition().layout.highpassLED.minY + 9.3).r,
      190);
  EXPECT_LT(p.atLogical(currentEdition().layout.captureLED.minX + 9.6, currentEdition().layout.captureLED.minY + 9.3).r,
            90);
}

TEST(Render, GroupsAndSelector) {
  struct Case {
    bool archive;
    double x, y;  // logical points well inside a shape, outside every caption box
    Color colour;
  };
  const Case cases[] = {
      // current edition: group frames and header tabs
      {false, 8.3, 250, ivory},
      {false, 95.5, 195, ivory},
      {false, 187.3, 250, ivory},
      {false, 387.6, 250, ivory},
      {false, 300.5, 192, ivory},
      {false, 170, 300, black},
      // selector: white frame, grey end boxes, black middle, ivory arrows
      {false, 48.5, 218.5, white},
      {false, 45, 222, selectorGrey},
      {false, 56.5, 230, white},
      {false, 60, 237.5, black},
      {false, 49.5, 229.5, ivory},
      {false, 145.5, 229.5, ivory},
      // archive edition
      {true, 8.5, 250, ivory},
      {true, 186.5, 250, ivory},
      {true, 84, 200, ivory},
      {true, 40.5, 225, archiveOutline},
      {true, 52.5, 225, archiveOutline},
      {true, 140.5, 225, archiveOutline},
      {true, 46.5, 229.5, ivory},
      {true, 146.5, 229.5, ivory},
      {true, 96, 238.5, black},
  };
  for (EditorSize size : {EditorSize{396, 350}, EditorSize{792, 700}}) {
    const picture current = paint(snapshotWith(), size, false);
    const picture archive = paint(snapshotWith(), size, true);
    for (const Case& tc : cases) {
      const Color got = (tc.archive ? archive : current).atLogical(tc.x, tc.y);
      EXPECT_TRUE(near(got, tc.colour, 6))
          << base::Sprintf("archive %v at (%v, %v), %d px: ", tc.archive, tc.x, tc.y, size.Width) << show(got);
    }
  }
}

// A frame composited over black: what the dial square shows at 1x.
Color overBlack(const draw2d::Image& img, int x, int y) {
  const uint8_t* p = img.pixels.data() + y * img.stride + x * 4;
  return {p[0], p[1], p[2], 255};
}

TEST(Render, DialsShowTheFrameOfTheirPosition) {
  const editorSnapshot s = snapshotWith({{kHighpassFrequency, 200}, {kHighpassOrder, 1}, {kFundamental, 50}});
  for (bool archive : {false, true}) {
    SCOPED_TRACE(archive);
    const picture p = paint(s, {396, 350}, archive);
    const auto& frames = archive ? archiveDialImages() : dialImages();
    for (const editorDial& dial : editionFor(archive).layout.dials) {
      const int want = dialFrame(dialPosition(dial, *defaults()[dial.id], s.normalized[dial.id]));
      // The frame that matches the square best is the one its position asks for.
      int best = -1;
      long bestError = 0;
      for (int k = 0; k < kDialFrames; ++k) {
        long error = 0;
        for (int y = 0; y < kDialSize; ++y) {
          for (int x = 0; x < kDialSize; ++x) {
            const Color a = p.at(dial.x + x, dial.y + y), b = overBlack(frames[k], x, y);
            error += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
          }
        }
        if (best < 0 || error < bestError) best = k, bestError = error;
      }
      EXPECT_EQ(best, want) << "dial " << dial.id;
      EXPECT_LT(bestError, 36 * 36) << "dial " << dial.id;  // a copy, up to rounding
    }
  }
  // Ends of the travel: the highest frequency shows the last frame, the lowest order the first.
  EXPECT_EQ(dialFrame(dialPosition(currentEdition().layout.dials[0], *defaults()[kHighpassFrequency],
                                   s.normalized[kHighpassFrequency])),
            64);
  EXPECT_EQ(dialFrame(dialPosition(currentEdition().layout.dials[1], *defaults()[kHighpassOrder],
                                   s.normalized[kHighpassOrder])),
            0);
}

TEST(DialFrame, RoundsHalfToEven) {
  struct Case {
    double position;
    int frame;
  };
  for (const Case tc : {Case{1, 64}, Case{0.5, 32}, Case{1.0 / 128, 0}, Case{3.0 / 128, 2}, Case{0, 0}, Case{-0.1, 0},
                        Case{1.5, 64}, Case{std::nan(""), 0}}) {
    EXPECT_EQ(dialFrame(tc.position), tc.frame) << tc.position;
  }
}

TEST(DialImages, DecodeIntoSixtyFiveFramesWithTransparentCorners) {
  for (auto data : {dialPNG, archiveDialPNG}) {
    auto frames = loadDialImages(data);
    ASSERT_TRUE(frames.has_value()) << frames.error().Message();
    ASSERT_EQ(frames->size(), 65u);
    for (const draw2d::Image& img : *frames) {
      ASSERT_EQ(img.width, 36);
      ASSERT_EQ(img.height, 36);
      ASSERT_EQ(img.stride, 144);
      for (auto [x, y] : {std::pair{0, 0}, std::pair{35, 0}, std::pair{0, 35}, std::pair{35, 35}}) {
        EXPECT_EQ(img.pixels[y * 144 + x * 4 + 3], 0);
      }
      EXPECT_EQ(img.pixels[18 * 144 + 18 * 4 + 3], 255);  // the knob itself is opaque
    }
    // Neighbouring frames differ: the knob turns.
    EXPECT_NE((*frames)[10].pixels, (*frames)[11].pixels);
  }
}

TEST(DialImages, RejectBrokenStrips) {
  const uint8_t garbage[] = {0x89, 'P', 'N', 'G', 0, 0};
  auto bad = loadDialImages(garbage);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message().rfind("load dial images: decode PNG", 0), 0u) << bad.error().Message();

  const std::vector<uint8_t> small(36 * 36 * 4, 255);
  auto png = draw2d::EncodePNG(small, 36, 36);
  ASSERT_TRUE(png.has_value());
  auto wrong = loadDialImages(*png);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().Message(), "load dial images: strip is 36 x 36 pixels, want 2340 x 36");
}

// The embedded strips are what the artwork generator draws today: regenerate them with
// `dialstrip --cpp` after changing the artwork.
TEST(DialImages, EmbeddedStripsMatchTheGenerator) {
  for (auto [data, style] :
       {std::pair{dialPNG, dialstrip::style::current}, std::pair{archiveDialPNG, dialstrip::style::archive}}) {
    auto decoded = draw2d::DecodePNG(data);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->pixels, dialstrip::drawStrip(style));
  }
}

TEST(GraphSettings, DerivesThePlainValuesTheGraphShows) {
  const settings d = graphSettings(snapshotWith());
  EXPECT_TRUE(d.highpassActive);
  EXPECT_FALSE(d.capture);
  EXPECT_EQ(d.highpassType, 0);
  EXPECT_EQ(d.highpassOrder, 2);
  EXPECT_EQ(d.highpassFrequency, 75 - std::ldexp(1.0, -17));
  EXPECT_EQ(d.fundamental, 50);
  EXPECT_EQ(d.bandwidth, kBandwidthDefault);
  EXPECT_EQ(d.attenuation, 48);

  editorSnapshot s = snapshotWith();
  struct Case {
    double typeNormalized, activeNormalized;
    int type;
    bool active;
  };
  for (const Case tc : {Case{0.25, 0.5, 1, true}, Case{0.5, 0.49, 1, false}, Case{0.75, 1, 2, true},
                        Case{1, 0, 2, false}, Case{0.24, 0.51, 0, true}}) {
    s.normalized[kHighpassType] = tc.typeNormalized;
    s.normalized[kHighpassActive] = tc.activeNormalized;
    const settings v = graphSettings(s);
    EXPECT_EQ(v.highpassType, tc.type) << tc.typeNormalized;
    EXPECT_EQ(v.highpassActive, tc.active) << tc.activeNormalized;
  }
  s.normalized[kHighpassOrder] = defaults()[kHighpassOrder]->Normalize(2.5);
  EXPECT_EQ(graphSettings(s).highpassOrder, 3);  // single precision makes 2.5 a little more
}

TEST(GraphTuning, ShowsWhatTheEngineDesignedOrWillDesign) {
  editorSnapshot s = snapshotWith();
  s.rate = 48000;
  s.stopband = 30;
  s.appliedAttenuation = 60;
  s.filterType = 2;
  settings v = graphSettings(s);
  v.highpassType = 2;
  filterResponse t = graphTuning(s, v);
  EXPECT_EQ(t.rate, 48000);
  EXPECT_EQ(t.stopband, 30);
  EXPECT_EQ(t.filterType, 2);
  // The type changed but the engine has not processed a block since: 44100 Hz, and the last
  // published attenuation as stopband.
  v.highpassType = 1;
  t = graphTuning(s, v);
  EXPECT_EQ(t.rate, 44100);
  EXPECT_EQ(t.stopband, 60);
  EXPECT_EQ(t.filterType, 1);

  // And the picture follows: the same parameters, engine on another type, draw another curve.
  editorSnapshot a = snapshotWith({{kHighpassType, 2}});
  a.filterType = 2;
  a.rate = 96000;
  a.stopband = 20;
  editorSnapshot b = a;
  b.filterType = 0;
  EXPECT_NE(render(a, {396, 350}, currentEdition()), render(b, {396, 350}, currentEdition()));
}

TEST(EditorLabels, PlacesTheTableAndShiftsTheArchiveEdition) {
  const settings v = graphSettings(snapshotWith());
  const std::vector<editorLabel> current = editorLabels(v, currentEdition().look);
  ASSERT_EQ(current.size(), 17u);
  EXPECT_EQ(current[0], (editorLabel{"10 Hz", 43, 164, 48, 9, 1, 0x867B75, true}));
  EXPECT_EQ(current[5], (editorLabel{"Highpass", 18, 185, 76, 17, 4, 0, false}));
  EXPECT_EQ(current[7], (editorLabel{"Butterworth", 42, 221, 111, 13, 1, 0xDEDBD9, true}));
  EXPECT_EQ(current[13], (editorLabel{"75 Hz", 26, 312, 69, 16, 4, 0xDEDBD9, true}));
  EXPECT_EQ(current[14].text, "2");
  EXPECT_EQ(current[15].text, "50 Hz");
  EXPECT_EQ(current[16].text, "0.08 Oct");

  const std::vector<editorLabel> archive = editorLabels(v, archiveEdition().look);
  auto find = [&](const char* text) {
    return *std::find_if(archive.begin(), archive.end(), [&](const editorLabel& l) { return l.text == text; });
  };
  struct Case {
    const char* text;
    int x, y;
  };
  for (const Case tc : {Case{"1000 Hz", 331, 165}, Case{"100 Hz", 188, 164}, Case{"Highpass", 11, 184},
                        Case{"Notch Filters", 189, 184}, Case{"Capture Hum Profile", 218, 217},
                        Case{"Bandwidth", 292, 246}, Case{"0.08 Oct", 292, 312}, Case{"Frequency", 18, 246}}) {
    EXPECT_EQ(find(tc.text).x, tc.x) << tc.text;
    EXPECT_EQ(find(tc.text).y, tc.y) << tc.text;
  }
  // Both "Frequency" captions: the right-hand one moved.
  EXPECT_EQ(archive[11].x, 196);
  EXPECT_EQ(archive[11].y, 246);

  settings cheby = v;
  cheby.highpassType = 2;
  EXPECT_EQ(editorLabels(cheby, currentEdition().look)[7].text, "Chebyshev II");
}

// Every caption and value text lands inside its label's box, at every scale, and the
// render shows each in its colour.
TEST(Captions, StayInsideTheirBoxes) {
  const settings v = graphSettings(snapshotWith());
  for (bool archive : {false, true}) {
    for (EditorSize size : kScales) {
      SCOPED_TRACE(base::Sprintf("archive %v, %d px", archive, size.Width));
      const int W = size.Width, H = size.Height;
      for (const editorLabel& label : editorLabels(v, editionFor(archive).look)) {
        std::vector<uint8_t> px(static_cast<std::size_t>(W) * H * 4, 128);  // grey: black titles show
        paintLabels(px, std::span(&label, 1), size);
        // The box: the label's logical rectangle, with its height from the face's rows.
        const int x0 = (label.x * W + 198) / 396, x1 = x0 + (label.width * W + 198) / 396;
        const int y0 = (label.y * H + 175) / 350;
        const int y1 = y0 + static_cast<int>(std::ceil(label.size * 1.25 * H / 350.0)) + 2;
        int inside = 0, outside = 0;
        for (int y = 0; y < H; ++y) {
          for (int x = 0; x < W; ++x) {
            const uint8_t* p = &px[(static_cast<std::size_t>(y) * W + x) * 4];
            if (p[0] == 128 && p[1] == 128 && p[2] == 128) continue;
            (x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside)++;
          }
        }
        EXPECT_GT(inside, 0) << label.text;
        EXPECT_EQ(outside, 0) << label.text;
      }
    }
  }
}

TEST(Captions, AxisLabelsCopyTheirMaskOneToOne) {
  // Factor-1 labels at 1x and 2x: each mask pixel is exactly one device pixel of the axis
  // colour at full opacity, the density-2 face used at 2x.
  for (auto [size, density] : {std::pair{EditorSize{396, 350}, 1}, std::pair{EditorSize{792, 700}, 2}}) {
    SCOPED_TRACE(density);
    const captionFace& face = loadCaptionFaces()[density - 1].at(9);
    const captionMask& m = face.masks.at("-20 dB");
    std::vector<uint8_t> px(static_cast<std::size_t>(size.Width) * size.Height * 4, 0);
    const editorLabel label{"-20 dB", 9, 107, 32, 9, 1, 0x867B75, false};
    paintLabels(px, std::span(&label, 1), size);
    const int x0 = 9 * density, y0 = 107 * density;
    const int cols = 32 * density;
    int lit = 0;
    for (int y = 0; y < face.rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        const uint8_t* p = &px[(static_cast<std::size_t>(y0 + y) * size.Width + x0 + x) * 4];
        const bool set = x + 8 < m.advance + 16 && m.pixels[y * (m.advance + 16) + x + 8] != 0;
        ASSERT_EQ(p[0], set ? 0x86 : 0) << x << "," << y;
        ASSERT_EQ(p[2], set ? 0x75 : 0) << x << "," << y;
        lit += set;
      }
    }
    EXPECT_GT(lit, 20);
  }
}

TEST(Captions, DensityTwoFacesFromAHeightOf525) {
  // A factor-1 label painted at height H samples the face of its density; the one-to-one
  // pictures at 350 (density 1) and 700 (density 2) are those faces. So the label at 525 is
  // the 700 picture resampled, and the label at 524 the 350 picture resampled.
  const editorLabel label{"-20 dB", 9, 107, 32, 9, 1, 0xFFFFFF, false};
  auto paintAt = [&](EditorSize size) {
    picture p{size, std::vector<uint8_t>(static_cast<std::size_t>(size.Width) * size.Height * 4, 0)};
    paintLabels(p.pixels, std::span(&label, 1), size);
    return p;
  };
  const picture one = paintAt({396, 350}), two = paintAt({792, 700});
  struct Case {
    EditorSize size;
    const picture& reference;
    int referenceHeight;
  };
  for (const Case& tc : {Case{{594, 525}, two, 700}, Case{{593, 524}, one, 350}}) {
    SCOPED_TRACE(tc.size.Height);
    const picture p = paintAt(tc.size);
    const int W = tc.size.Width, H = tc.size.Height, RW = tc.reference.size.Width;
    const int x0 = (9 * W + 198) / 396, y0 = (107 * H + 175) / 350;
    const int rx0 = (9 * RW + 198) / 396, ry0 = (107 * tc.referenceHeight + 175) / 350;
    int lit = 0;
    for (int y = 0; y < 12 * H / 350; ++y) {
      for (int x = 0; x < (32 * W + 198) / 396; ++x) {
        const int rx = x * tc.referenceHeight / H, ry = y * tc.referenceHeight / H;
        ASSERT_EQ(p.at(x0 + x, y0 + y).r, tc.reference.at(rx0 + rx, ry0 + ry).r) << x << "," << y;
        lit += p.at(x0 + x, y0 + y).r != 0;
      }
    }
    EXPECT_GT(lit, 20);
  }
}

TEST(Captions, CentredTextWiderThanItsBoxIsCutAtBothEnds) {
  const EditorSize size{396, 350};
  auto paintOne = [&](const editorLabel& label) {
    std::vector<uint8_t> px(396 * 350 * 4, 0);
    paintLabels(px, std::span(&label, 1), size);
    int minX = 396, maxX = -1;
    for (int y = 0; y < 350; ++y)
      for (int x = 0; x < 396; ++x)
        if (px[(y * 396 + x) * 4] != 0) minX = std::min(minX, x), maxX = std::max(maxX, x);
    return std::pair{minX, maxX};
  };
  // "Capture Hum Profile" is far wider than 40 units: centred, it fills the box edge to edge.
  auto [minX, maxX] = paintOne({"Capture Hum Profile", 100, 100, 40, 17, 4, 0xFFFFFF, true});
  EXPECT_LE(minX, 101);
  EXPECT_GE(maxX, 138);
  EXPECT_GE(minX, 100);
  EXPECT_LE(maxX, 139);
  // Uncentred, the same text starts at the box's left edge.
  auto [l2, r2] = paintOne({"Capture Hum Profile", 100, 100, 400, 17, 4, 0xFFFFFF, false});
  EXPECT_LE(l2, 102);
  EXPECT_GT(r2, 200);
}

TEST(Captions, SupersampledLabelsBlendEdgesInTheirColour) {
  std::vector<uint8_t> px(396 * 350 * 4, 0);
  const editorLabel label{"Highpass", 18, 185, 76, 17, 4, 0xDEDBD9, false};
  paintLabels(px, std::span(&label, 1), {396, 350});
  int full = 0, partial = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    if (px[i] == 0) continue;
    // Every painted pixel is the ivory colour at some opacity.
    EXPECT_NEAR(px[i + 1], px[i] * 219.0 / 222, 1.5);
    (px[i] == 222 ? full : partial)++;
  }
  EXPECT_GT(full, 30);
  EXPECT_GT(partial, 30);
}

TEST(Render, ShowsCaptionsAndValues) {
  // Different values change only the value labels' boxes.
  const picture a = paint(snapshotWith(), {396, 350}, false);
  const picture b = paint(snapshotWith({{kHighpassOrder, 9}}), {396, 350}, false);
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 396; ++x) {
      if (a.at(x, y) == b.at(x, y)) continue;
      const bool inOrderDial = x >= 117 && x < 153 && y >= 270 && y < 306;
      const bool inOrderValue = x >= 102 && x < 167 && y >= 312 && y < 335;
      const bool inGraph = x >= 9 && x < 386 && y >= 9 && y < 176;
      ASSERT_TRUE(inOrderDial || inOrderValue || inGraph) << x << "," << y;
    }
  }
  // The title on its tab is black text on ivory.
  int dark = 0;
  for (int y = 186; y < 203; ++y)
    for (int x = 18; x < 94; ++x) dark += a.at(x, y).r < 40;
  EXPECT_GT(dark, 40);
}

}  // namespace
}  // namespace quelbrand

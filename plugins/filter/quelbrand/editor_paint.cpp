#include "plugins/filter/quelbrand/editor_paint.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/format.hpp"
#include "draw2d/png.hpp"
#include "plugins/filter/quelbrand/parameters.hpp"

namespace quelbrand {
namespace {

using vexkit::plugin::EditorSize;

constexpr double kLnPlotSpan = 5.991464547107982;  // ln(400): 4 Hz to 1600 Hz

double single(double x) { return static_cast<double>(static_cast<float>(x)); }

// Round half to even (the default floating-point rounding mode).
double roundEven(double x) { return std::nearbyint(x); }

// The eight parameters' ranges and curves; their values are never read (the snapshot
// carries the values the picture shows).
const controlList& ranges() {
  static const controlList controls = newControls();
  return controls;
}

const vexkit::param::Parameter& rangeOf(uint32_t id) { return *ranges()[id]; }

// The dial strips, decoded when the module loads: a strip that does not decode is a broken
// build, and the module must not load with it.
std::vector<draw2d::Image> mustLoad(std::span<const std::uint8_t> data, const char* name) {
  auto images = loadDialImages(data);
  if (!images) {
    std::fprintf(stderr, "vexkit: %s: %s\n", name, images.error().Message().c_str());
    std::abort();
  }
  return std::move(*images);
}

const std::vector<draw2d::Image>& currentStrip() {
  static const std::vector<draw2d::Image> images = mustLoad(dialPNG, "dial images");
  return images;
}

const std::vector<draw2d::Image>& archiveStrip() {
  static const std::vector<draw2d::Image> images = mustLoad(archiveDialPNG, "archive dial images");
  return images;
}

[[maybe_unused]] const bool decodedAtLoad = (currentStrip(), archiveStrip(), true);

void triangle(draw2d::Context& canvas, double x0, double y0, double x1, double y1, double x2, double y2) {
  canvas.BeginPath();
  canvas.MoveTo(x0, y0);
  canvas.LineTo(x1, y1);
  canvas.LineTo(x2, y2);
  canvas.ClosePath();
  canvas.Fill();
}

void gradientDisc(draw2d::Context& canvas, double gx, double gy, double gr, std::span<const draw2d::GradientStop> stops,
                  double cx, double cy, double r) {
  canvas.NoLine();
  canvas.FillRadialGradientStops(gx, gy, gr, stops);
  canvas.Ellipse(cx, cy, r, r);
}

draw2d::Color grey3(int r, int g, int b) {
  return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255};
}

}  // namespace

base::Result<std::vector<draw2d::Image>> loadDialImages(std::span<const std::uint8_t> data) {
  auto picture = draw2d::DecodePNG(data);
  if (!picture) return base::Fail(base::Errorf("load dial images: %w", picture.error()));
  if (picture->width != kDialSize * kDialFrames || picture->height != kDialSize) {
    return base::Fail(base::Errorf("load dial images: strip is %d x %d pixels, want %d x %d", picture->width,
                                   picture->height, kDialSize * kDialFrames, kDialSize));
  }
  std::vector<draw2d::Image> frames;
  frames.reserve(kDialFrames);
  const int stride = picture->width * 4;
  for (int k = 0; k < kDialFrames; ++k) {
    const std::span<const std::uint8_t> rows(picture->pixels.data() + k * kDialSize * 4,
                                             picture->pixels.size() - k * kDialSize * 4);
    frames.push_back(draw2d::NewImageFromStandardImage(rows, kDialSize, kDialSize, stride));
  }
  return frames;
}

const std::vector<draw2d::Image>& dialImages() { return currentStrip(); }
const std::vector<draw2d::Image>& archiveDialImages() { return archiveStrip(); }

int dialFrame(double position) noexcept {
  if (!(position >= 0)) return 0;
  if (position >= 1) return kDialFrames - 1;
  return static_cast<int>(roundEven(64 * position));
}

double graphX(double frequency) noexcept { return 9 + roundEven(377 * std::log(frequency / 4) / kLnPlotSpan); }

double graphY(double level, const editorLook& look) noexcept { return (6 - level) * 167 / 42 + look.graphTop; }

settings graphSettings(const editorSnapshot& state) {
  const auto& n = state.normalized;
  settings s;
  s.highpassActive = n[kHighpassActive] >= 0.5;
  s.capture = false;
  s.highpassType = static_cast<int>(std::round(2 * n[kHighpassType]));
  s.highpassFrequency = releasePlain(rangeOf(kHighpassFrequency), kFrequencyCurve, n[kHighpassFrequency]);
  s.highpassOrder = static_cast<int>(roundEven(releasePlain(rangeOf(kHighpassOrder), kOrderCurve, n[kHighpassOrder])));
  s.fundamental = releasePlain(rangeOf(kFundamental), kFundamentalCurve, n[kFundamental]);
  s.bandwidth = releasePlain(rangeOf(kBandwidth), kBandwidthCurve, n[kBandwidth]);
  s.attenuation = releasePlain(rangeOf(kAttenuation), 0, n[kAttenuation]);
  return s;
}

filterResponse graphTuning(const editorSnapshot& state, const settings& values) noexcept {
  if (state.filterType == values.highpassType) {
    return {state.stopband, state.rate, state.filterType};
  }
  // The engine redesigns a changed type at 44100 Hz with the last attenuation as stopband.
  return {state.appliedAttenuation, 44100, values.highpassType};
}

void drawGraph(draw2d::Context& canvas, const settings& values, const editorSnapshot& state, EditorSize size,
               const editorLook& look) {
  const double W = size.Width, H = size.Height;
  canvas.ClipBox(9 * W / 396, 9 * H / 350, 386 * W / 396, 176 * H / 350);

  // Vertical lines at 1..9 of every decade; the decades themselves stronger.
  for (double decade : {1.0, 10.0, 100.0, 1000.0}) {
    for (int mark = 1; mark <= 9; ++mark) {
      const double f = decade * mark;
      if (f <= 4 || f >= 1600) continue;
      canvas.SetColor(mark == 1 ? major : grid);
      const double x =
          look.quarterUnitGrid ? roundEven(4 * (9 + 377 * std::log(f / 4) / kLnPlotSpan)) / 4 - 0.5 : graphX(f);
      canvas.FillRectangle(x, 9, 1, 167);
    }
  }
  canvas.SetColor(major);
  canvas.FillRectangle(9, look.zeroLineY, 377, 1);
  canvas.SetColor(grid);
  canvas.FillRectangle(9, 112, 377, 1);

  const responseCurve level = responseAt(values, graphTuning(state, values));
  canvas.SetColor(ivory);
  canvas.SetLineWidth(look.curveWidth);
  canvas.LineJoin(draw2d::kJoinRound);
  const int n = 377 * look.curveSteps;
  canvas.BeginPath();
  for (int i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) / look.curveSteps;
    const double f = single(4 * std::pow(400.0, u / 377));
    const double y = graphY(level(f), look);
    if (i == 0) {
      canvas.MoveTo(9 + u, y);
    } else {
      canvas.LineTo(9 + u, y);
    }
  }
  canvas.Stroke();

  canvas.ClipBox(0, 0, W, H);
  const outlineBox& box = look.plot;
  canvas.SetLineWidth(box.line);
  canvas.DrawRoundedRectangle(box.x, box.y, box.width, box.height, box.radius);
}

void drawGroup(draw2d::Context& canvas, const groupBox& box, const editorLook& look) {
  const double x = box.x, y = box.y;
  canvas.SetColor(ivory);
  const double lw = look.groupLine;
  canvas.SetLineWidth(lw);
  canvas.DrawRoundedRectangle(x + lw / 2, y + lw / 2, box.width - lw, 160 - lw, look.groupCorner);

  // The header tab: top-left corner radius 7, bottom-right 8.
  const double h = y + look.headerHeight;
  const double r = x + box.headerWidth;
  canvas.BeginPath();
  canvas.MoveTo(x + 7, y);
  canvas.LineTo(r, y);
  canvas.LineTo(r, h - 8);
  canvas.QuadricCurveTo(r, h, r - 8, h);
  canvas.LineTo(x, h);
  canvas.LineTo(x, y + 7);
  canvas.QuadricCurveTo(x, y, x + 7, y);
  canvas.ClosePath();
  canvas.Fill();
}

void drawLED(draw2d::Context& canvas, const editorRect& bounds, bool active) {
  const int b = active ? 206 : 82;
  const draw2d::GradientStop stops[] = {
      {0, grey3(b, b - 2, b - 3)},
      {0.56, grey3(b - 10, b - 12, b - 13)},
      {0.76, grey3(b / 2, b / 2, b / 2)},
      {1, black},
  };
  gradientDisc(canvas, bounds.minX + 9.6, bounds.minY + 9.3, 6.7, stops, bounds.minX + 9, bounds.minY + 10, 6.6);
}

void drawArchiveLED(draw2d::Context& canvas, const editorRect& bounds, bool active) {
  const int inner = active ? 224 : 84;
  const int outer = active ? 184 : 62;
  const draw2d::GradientStop stops[] = {
      {0, grey3(inner, inner - 1, inner - 2)},
      {0.65, grey3(outer, outer - 1, outer - 2)},
      {1, grey3(24, 23, 22)},
  };
  gradientDisc(canvas, bounds.minX + 7.5, bounds.minY + 7.5, 7.3, stops, bounds.minX + 8, bounds.minY + 8, 7.5);
}

void drawSelector(draw2d::Context& canvas, const editorRect&) {
  canvas.SetColor(white);
  canvas.FillRoundedRectangle(42, 218, 111, 22, 2);
  canvas.SetColor(selectorGrey);
  canvas.FillRectangle(44, 220, 11, 18);
  canvas.FillRectangle(140, 220, 11, 18);
  canvas.SetColor(black);
  canvas.FillRectangle(57, 220, 81, 18);
  canvas.SetColor(ivory);
  for (double s : {-1.0, 1.0}) {
    const double d = 48 * s + 97.5;
    triangle(canvas, d + 3.5 * s, 229.5, d - 2 * s, 224.5, d - 2 * s, 234.5);
  }
}

void drawArchiveSelector(draw2d::Context& canvas, const editorRect& bounds) {
  const double bx = bounds.minX, by = bounds.minY;
  const double w = bounds.maxX - bounds.minX, h = bounds.maxY - bounds.minY;
  canvas.SetColor(archiveOutline);
  canvas.SetLineWidth(1);
  canvas.DrawRoundedRectangle(bx + 0.5, by + 0.5, w - 1, h - 1, 0);
  canvas.FillRectangle(bx + 12, by + 1, 1, h - 2);
  canvas.FillRectangle(bx + w - 13, by + 1, 1, h - 2);
  canvas.SetColor(ivory);
  for (double s : {-1.0, 1.0}) {
    const double a = (w / 2 - 6) * s + bx + w / 2;
    const double c = by + h / 2;
    triangle(canvas, a + 2.5 * s, c, a - 2 * s, c - 5, a - 2 * s, c + 5);
  }
}

const editorLook& currentLook() {
  static const editorLook look{
      .graphTop = 8.5,
      .quarterUnitGrid = false,
      .zeroLineY = 33,
      .curveWidth = 1.8,
      .curveSteps = 1,
      .plot = {8.75, 8.75, 377.5, 167.5, 6, 1.5},
      .groups = {{8, 183, 172, 88}, {187, 182, 201, 115}},
      .groupLine = 1.5,
      .groupCorner = 8,
      .headerHeight = 23,
      .drawSelector = drawSelector,
      .drawLED = drawLED,
      .dialStrip = dialImages,
      .captionPlaces = {},
      .notchShift = {0, 0},
  };
  return look;
}

const editorLook& archiveLook() {
  static constexpr captionPlace places[] = {
      {"Highpass", 11, 184}, {"Notch Filters", 189, 184}, {"Capture Hum Profile", 218, 217}};
  static const editorLook look{
      .graphTop = 9,
      .quarterUnitGrid = true,
      .zeroLineY = 32.25,
      .curveWidth = 2.25,
      .curveSteps = 4,
      .plot = {9, 9, 376.75, 166.75, 3, 2},
      .groups = {{8, 183, 172, 79}, {186, 183, 201, 106}},
      .groupLine = 2,
      .groupCorner = 4,
      .headerHeight = 22.5,
      .drawSelector = drawArchiveSelector,
      .drawLED = drawArchiveLED,
      .dialStrip = archiveDialImages,
      .captionPlaces = places,
      .notchShift = {-1, 1},
  };
  return look;
}

std::vector<editorLabel> editorLabels(const settings& values, const editorLook& look) {
  constexpr uint32_t axis = 0x867B75, title = 0, ivoryRGB = 0xDEDBD9;
  const int type = std::clamp(values.highpassType, 0, 2);
  auto axisLabel = [&](std::string text, int x, int y, int width, bool center) {
    return editorLabel{std::move(text), x, y, width, 9, 1, axis, center};
  };
  auto caption = [&](std::string text, int x, int y, int width, uint32_t rgb, bool center) {
    return editorLabel{std::move(text), x, y, width, 17, 4, rgb, center};
  };
  auto value = [&](std::string text, int x, int y, int width) {
    return editorLabel{std::move(text), x, y, width, 16, 4, ivoryRGB, true};
  };
  std::vector<editorLabel> labels = {
      axisLabel("10 Hz", static_cast<int>(graphX(10)) - 24, 164, 48, true),
      axisLabel("100 Hz", static_cast<int>(graphX(100)) - 24, 164, 48, true),
      axisLabel("1000 Hz", static_cast<int>(graphX(1000)) - 24, 164, 48, true),
      axisLabel(" 0 dB", 9, 28, 25, false),
      axisLabel("-20 dB", 9, 107, 32, false),
      caption("Highpass", 18, 185, 76, title, false),
      caption("Notch Filters", 197, 184, 102, title, false),
      editorLabel{highpassTypes[type], 42, 221, 111, 13, 1, ivoryRGB, true},
      caption("Capture Hum Profile", 220, 216, 157, ivoryRGB, false),
      caption("Frequency", 18, 246, 85, ivoryRGB, true),
      caption("Order", 109, 246, 51, ivoryRGB, true),
      caption("Frequency", 197, 245, 85, ivoryRGB, true),
      caption("Bandwidth", 293, 245, 84, ivoryRGB, true),
      value(displayNumber(values.highpassFrequency) + " Hz", 26, 312, 69),
      value(std::to_string(values.highpassOrder), 102, 312, 65),
      value(displayNumber(values.fundamental) + " Hz", 197, 311, 85),
      value(displayNumber(values.bandwidth) + " Oct", 293, 311, 84),
  };
  for (editorLabel& l : labels) {
    const auto placed = std::find_if(look.captionPlaces.begin(), look.captionPlaces.end(),
                                     [&](const captionPlace& c) { return c.text == l.text; });
    if (placed != look.captionPlaces.end()) {
      l.x = placed->x, l.y = placed->y;
    } else if (l.x > 196) {
      l.x += look.notchShift.x, l.y += look.notchShift.y;
    }
  }
  return labels;
}

std::vector<uint8_t> render(const editorSnapshot& state, EditorSize size, const edition& e) {
  const int W = std::max(size.Width, 0), H = std::max(size.Height, 0);
  draw2d::Context canvas(W, H);
  canvas.Clear(black);
  if (W != kLogicalWidth || H != kLogicalHeight) canvas.ImageFilter(draw2d::kBilinear);
  canvas.Scale(static_cast<double>(W) / kLogicalWidth, static_cast<double>(H) / kLogicalHeight);

  const settings values = graphSettings(state);
  const editorLayout& layout = e.layout;
  const editorLook& look = e.look;
  drawGraph(canvas, values, state, {W, H}, look);
  for (const groupBox& group : look.groups) drawGroup(canvas, group, look);
  look.drawSelector(canvas, layout.selector);
  look.drawLED(canvas, layout.highpassLED, values.highpassActive);
  look.drawLED(canvas, layout.captureLED, state.captureLit);

  const std::vector<draw2d::Image>& frames = look.dialStrip();
  for (const editorDial& dial : layout.dials) {
    const double position = dialPosition(dial, rangeOf(dial.id), state.normalized[dial.id]);
    const draw2d::Image& frame = frames[dialFrame(position)];
    (void)canvas.TransformImageSimple(&frame, dial.x, dial.y, dial.x + kDialSize, dial.y + kDialSize);
  }

  std::vector<uint8_t> pixels = canvas.TakePixels();
  paintLabels(pixels, editorLabels(values, look), {W, H});
  return pixels;
}

}  // namespace quelbrand

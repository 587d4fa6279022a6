/*
 * Paints the editor as an RGBA image from a Frame, and supplies the geometry behind that picture.
 * LayoutFor places the boxes in logical pixels, AxisFor maps frequency and level onto the graph
 * box, and FillSpectrum samples the analyzer along that same axis. Renderer::Render then draws
 * shapes on a canvas it keeps between calls, while the text is queued. Once the pixels have been
 * taken from the canvas, paintText blends the queued strings over them, so text lies above every
 * shape. The glyph cache is shared by the whole process and guarded by a mutex.
 */
#include "plugins/filter/studio/editor/paint.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "base/format.hpp"
#include "draw2d/draw2d.hpp"
#include "internal/fontstore/fontstore.hpp"

namespace studio::editor {

namespace {

using draw2d::Color;

// The palette is fully opaque; translucent uses go through withAlpha at the place of drawing.
constexpr Color kBackground{19, 21, 25, 255};
constexpr Color kPanel{28, 31, 37, 255};
constexpr Color kPlotBg{11, 13, 16, 255};
constexpr Color kGrid{32, 36, 43, 255};
constexpr Color kGridMajor{52, 58, 68, 255};
constexpr Color kText{218, 222, 228, 255};
constexpr Color kDim{128, 136, 148, 255};
constexpr Color kBoxFill{38, 42, 50, 255};
constexpr Color kBoxHot{50, 56, 66, 255};
constexpr Color kAccent{255, 156, 56, 255};
constexpr Color kInput{70, 170, 226, 255};
constexpr Color kOutputColor{118, 214, 140, 255};
constexpr Color kMarker{250, 214, 96, 255};
constexpr Color kLockOn{84, 214, 122, 255};
constexpr Color kLockOff{86, 92, 102, 255};
constexpr Color kBypassOn{232, 86, 70, 255};
constexpr Color kManual{240, 190, 70, 255};

// a must lie in 0 to 255, since the cast would wrap any other value.
Color withAlpha(Color c, int a) { return {c.r, c.g, c.b, static_cast<uint8_t>(a)}; }

// ---- text, rasterised at device size from cached glyphs ----

struct GlyphKey {
  char32_t ch;
  // Pixel size in 1/64 steps, so that the map compares integers and not doubles: 19.5 pixels
  // becomes 1248.
  int size64;
  bool bold;
  friend auto operator<=>(const GlyphKey&, const GlyphKey&) = default;
};

// The returned reference is used after the lock is released. That holds because no entry is ever
// erased or changed once inserted; adding eviction would break the callers. The cache therefore
// grows with each new character, size and weight.
const fontstore::Glyph& glyph(char32_t ch, double size, bool bold) {
  static std::mutex mutex;
  static std::map<GlyphKey, fontstore::Glyph> cache;
  const GlyphKey key{ch, static_cast<int>(std::lround(size * 64)), bold};
  std::lock_guard lock(mutex);
  auto it = cache.find(key);
  // Rasterises at the rounded size of the key, not the size asked for, so the cached glyph does
  // not depend on which caller came first.
  if (it == cache.end()) it = cache.emplace(key, fontstore::RenderGlyph(ch, key.size64 / 64.0, bold)).first;
  return it->second;  // map nodes stay put
}

}  // namespace

enum class Align { kLeft, kCentre, kRight };

// One string waiting to be painted. Position and size are logical and get multiplied by the scale
// in paintText, so glyphs are rasterised at their final size and never stretched.
struct Text {
  std::string text;
  double x, baseline;  // logical; x is the left, centre or right edge by align
  double size;         // logical pixels per em
  Color color;
  bool bold = false;
  Align align = Align::kLeft;
};

namespace {

// Sums the same whole-pixel advances that paintText moves its pen by, so centred and right-aligned
// text ends where this width says.
int advance(std::u32string_view text, double size, bool bold) {
  int total = 0;
  for (char32_t ch : text) total += glyph(ch, size, bold).Advance;
  return total;
}

// rgba must hold width * height * 4 bytes. Alignment is resolved in device pixels after scaling,
// and glyph pixels outside the image are skipped one by one, so text may hang over any edge.
void paintText(std::span<uint8_t> rgba, int width, int height, double scale, const Text& t) {
  const std::u32string chars = fontstore::DecodeUTF8(t.text);
  const double size = t.size * scale;
  int pen = static_cast<int>(std::lround(t.x * scale));
  const int w = advance(chars, size, t.bold);
  if (t.align == Align::kCentre) pen -= w / 2;
  if (t.align == Align::kRight) pen -= w;
  const int base = static_cast<int>(std::lround(t.baseline * scale));
  for (char32_t ch : chars) {
    const fontstore::Glyph& g = glyph(ch, size, t.bold);
    const int gw = g.Bounds.Width();
    for (int gy = 0; gy < g.Bounds.Height(); ++gy) {
      // Glyph bounds are relative to the pen and the baseline, so minY is negative for the part
      // above the baseline.
      const int y = base + g.Bounds.minY + gy;
      if (y < 0 || y >= height) continue;
      for (int gx = 0; gx < gw; ++gx) {
        const int x = pen + g.Bounds.minX + gx;
        if (x < 0 || x >= width) continue;
        const int a = g.Coverage[static_cast<size_t>(gy) * gw + gx] * t.color.a / 255;
        if (a == 0) continue;
        uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        // Source-over blending with 127 added to round to nearest: 218 over 28 at a = 128 gives
        // (27904 + 3556 + 127) / 255 = 123. The alpha byte of the pixel is left as it was.
        p[0] = static_cast<uint8_t>((t.color.r * a + p[0] * (255 - a) + 127) / 255);
        p[1] = static_cast<uint8_t>((t.color.g * a + p[1] * (255 - a) + 127) / 255);
        p[2] = static_cast<uint8_t>((t.color.b * a + p[2] * (255 - a) + 127) / 255);
      }
    }
    pen += g.Advance;
  }
}

double textWidth(std::string_view text, double size, bool bold) {
  // Logical width at 1x; good enough for fitting labels.
  return advance(fontstore::DecodeUTF8(text), size, bold);
}

// The position in these arrays is the plain value of the choice, so their order must match the
// enums. They are shorter than the names in ValueText in order to fit the segments.
constexpr const char* kTrackLabels[] = {"Off", "Learn", "Follow"};
constexpr const char* kSearchLabels[] = {"Narrow", "Mains", "Wide"};
constexpr const char* kLinkLabels[] = {"Linked", "Per ch."};
constexpr const char* kRumbleLabels[] = {"Off", "12", "24", "48"};

// The two panel rows, left to right. The detected fundamental and the confidence are in neither,
// so LayoutFor gives them no box; drawHeader shows them instead.
constexpr Control kNumberRow[] = {kFundamental, kHarmonics, kDepth, kSlope, kWidth, kRumbleFrequency};
constexpr Control kChoiceRow[] = {kTrack, kSearch, kLink, kRumble, kBypass, kOutput};
// Relative widths matched by position to kChoiceRow; just their proportions matter, because
// LayoutFor divides by their sum.
constexpr double kChoiceWeights[] = {3, 3, 2.4, 3.2, 1.5, 1.7};

const char* caption(Control c) {
  switch (c) {
    case kRumbleFrequency:
      return "Rumble Freq.";
    case kRumble:
      return "Rumble dB/oct";
    case kOutput:
      return "Output";
    default:
      // data() is usable as a C string here because the titles are views of whole string literals.
      // c must be a real control, not kControlCount.
      return kTitles[c].data();
  }
}

}  // namespace

// Compares member by member, so a field added to Frame or Settings must be added here too, or a
// change in it goes unnoticed. Doubles are compared exactly, and a frame holding a NaN in one of
// them is unequal even to itself.
bool operator==(const Frame& a, const Frame& b) {
  const Settings &s = a.settings, &t = b.settings;
  const bool sameSettings = s.bypass == t.bypass && s.fundamentalHz == t.fundamentalHz && s.harmonics == t.harmonics &&
                            s.depthDb == t.depthDb && s.slopeDbPerOctave == t.slopeDbPerOctave &&
                            s.widthHz == t.widthHz && s.track == t.track && s.search == t.search &&
                            s.linked == t.linked && s.rumble == t.rumble && s.rumbleHz == t.rumbleHz &&
                            s.output == t.output;
  return sameSettings && a.rate == b.rate && a.detectedHz == b.detectedHz && a.confidence == b.confidence &&
         a.removedDb == b.removedDb && a.showOutput == b.showOutput && a.takenOver == b.takenOver && a.hot == b.hot &&
         a.markerHot == b.markerHot && a.markerHeld == b.markerHeld && a.editing == b.editing &&
         a.editText == b.editText && a.editCaret == b.editCaret && a.spectrum == b.spectrum &&
         a.reference == b.reference;
}

// ---- axes and layout ----

double GraphAxis::X(double f) const {
  // Equal frequency ratios take equal widths: fLo lands on x0, fHi on x1 and their geometric mean
  // halfway. The lower bound on f keeps the logarithm defined for zero and negative input. The
  // result is not limited to the plot.
  return plot.x0 + plot.W() * std::log(std::max(f, 1e-9) / fLo) / std::log(fHi / fLo);
}
// The inverse of X: the fraction of the width becomes a fraction of the logarithmic span.
double GraphAxis::Frequency(double x) const { return fLo * std::exp((x - plot.x0) / plot.W() * std::log(fHi / fLo)); }
// Screen y grows downwards, so dbTop maps to y0 and lower levels to larger y. Levels off the scale
// give positions outside the plot, which the curve drawing clamps.
double GraphAxis::Y(double db) const { return plot.y0 + plot.H() * (dbTop - db) / (dbTop - dbBottom); }

// Leaves 20 % of room above the highest line that is in reach, within 2000 Hz and half the sample
// rate. 50 Hz with 16 lines ends at 800, so the axis stops at 2000; 480 Hz with 40 lines ends at
// 19200 and asks for 23040, which a rate of 44100 cuts to 22050. The last bound keeps the axis at
// 100 Hz or more.
double AxisTop(const Settings& s, double fundamentalHz, double rate) noexcept {
  double highest = 0;
  for (int k = 1; k <= s.harmonics; ++k) {
    const double f = k * fundamentalHz;
    if (f > 0.45 * rate) break;
    highest = f;
  }
  double top = std::max(2000.0, 1.2 * highest);
  if (rate > 0) top = std::min(top, rate / 2);
  return std::max(top, 100.0);
}

Kind KindOf(Control c) noexcept {
  switch (c) {
    case kTrack:
    case kSearch:
    case kLink:
    case kRumble:
      return Kind::kChoice;
    case kBypass:
    case kOutput:
      return Kind::kToggle;
    case kDetected:
    case kConfidence:
      return Kind::kReadout;
    default:
      return Kind::kNumber;
  }
}

// An empty span marks a control that is not a choice; SegmentAt relies on that.
std::span<const char* const> ChoiceLabels(Control c) noexcept {
  switch (c) {
    case kTrack:
      return kTrackLabels;
    case kSearch:
      return kSearchLabels;
    case kLink:
      return kLinkLabels;
    case kRumble:
      return kRumbleLabels;
    default:
      return {};
  }
}

// All boxes are in logical pixels. The header and panel have fixed heights and the graph takes
// what remains, so a small h shrinks the graph alone.
Layout LayoutFor(double w, double h) {
  Layout l;
  l.width = w;
  l.height = h;
  l.header = {0, 0, w, 40};
  l.panel = {0, h - 132, w, h};
  // The 24 pixels between graph and panel hold the frequency labels, and the 50 on the left the
  // decibel labels.
  l.graph = {50, 48, w - 14, h - 132 - 24};
  l.sourceSwitch = {w - 14 - 116, 9, w - 14, 31};
  const double gap = 10, left = 14, right = w - 14;
  // Six boxes have five gaps between them: at w = 1000 that leaves 972 - 50 = 922, or about 153.7
  // for each.
  const double numberWidth = (right - left - gap * 5) / 6;
  for (int i = 0; i < 6; ++i) {
    const double x = left + i * (numberWidth + gap);
    l.controls[kNumberRow[i]] = {x, l.panel.y0 + 26, x + numberWidth, l.panel.y0 + 56};
  }
  double total = 0;
  for (double wt : kChoiceWeights) total += wt;
  // Width of one weight unit. The weights add up to 14.8, so at w = 1000 a unit is about 62.3 and
  // Track, with weight 3, gets about 187.
  const double unit = (right - left - gap * 5) / total;
  double x = left;
  for (int i = 0; i < 6; ++i) {
    const double cw = kChoiceWeights[i] * unit;
    l.controls[kChoiceRow[i]] = {x, l.panel.y0 + 88, x + cw, l.panel.y0 + 118};
    x += cw + gap;
  }
  return l;
}

int Layout::SegmentAt(Control c, double x, double y) const {
  const auto labels = ChoiceLabels(c);
  const Box& b = controls[c];
  if (labels.empty() || !b.Contains(x, y)) return -1;
  // Truncates the position to a segment: 130 pixels into a box 186 wide with three labels gives
  // 2.09, so segment 2. The clamp covers a point on the right edge, which would compute one past
  // the last.
  return std::clamp(static_cast<int>((x - b.x0) / b.W() * labels.size()), 0, static_cast<int>(labels.size()) - 1);
}

Control Layout::ControlAt(double x, double y) const {
  for (int c = 0; c < kControlCount; ++c) {
    // Controls without a box have no width and are passed over. kControlCount is returned when
    // nothing is hit, so callers must test for it before indexing.
    if (controls[c].W() > 0 && controls[c].Contains(x, y)) return static_cast<Control>(c);
  }
  return kControlCount;
}

GraphAxis AxisFor(const Frame& frame, const Layout& layout) {
  GraphAxis a;
  a.plot = layout.graph;
  // The lower frequency and the decibel limits stay at GraphAxis's defaults. The upper end follows
  // the fundamental in use, so a new detection can rescale the graph.
  a.fHi = AxisTop(frame.settings, LinesFundamental(frame.settings, frame.detectedHz), frame.rate);
  return a;
}

// Centred on the fundamental and not held inside the plot, so near an end of the axis it reaches
// past the edge.
Box MarkerHandle(const Frame& frame, const Layout& layout) {
  const GraphAxis a = AxisFor(frame, layout);
  const double x = a.X(LinesFundamental(frame.settings, frame.detectedHz));
  return {x - 34, a.plot.y0 + 5, x + 34, a.plot.y0 + 23};
}

// Settings, detectedHz, rate and showOutput must be set in the frame beforehand, since they decide
// the axis and which signal comes first. Use the layout and scale the frame will be painted with,
// so that columns match device pixels.
void FillSpectrum(Frame& frame, const SpectrumAnalyzer& analyzer, const Layout& layout, double scale) {
  const GraphAxis a = AxisFor(frame, layout);
  // One value for each device pixel of the plot, and at least the two that drawSpectrum needs to
  // interpolate.
  const size_t n = static_cast<size_t>(std::max(2.0, std::round(a.plot.W() * scale)));
  frame.spectrum.resize(n);
  frame.reference.resize(n);
  const auto shown = frame.showOutput ? analyzer.Output() : analyzer.Input();
  const auto other = frame.showOutput ? analyzer.Input() : analyzer.Output();
  analyzer.Columns(shown, a.fLo, a.fHi, frame.spectrum);
  analyzer.Columns(other, a.fLo, a.fHi, frame.reference);
}

// ---- painting ----

namespace {

// The drawing calls in logical units, scaled here rather than by the canvas transform, so one
// canvas serves frame after frame. Clip boxes stay in device pixels, as the canvas takes them.
struct Canvas {
  draw2d::Context& d;
  double s;
  int Width() const { return d.Width(); }
  int Height() const { return d.Height(); }
  void ClipBox(double x1, double y1, double x2, double y2) { d.ClipBox(x1, y1, x2, y2); }
  void SetColor(Color c) { d.SetColor(c); }
  void SetLineWidth(double w) { d.SetLineWidth(w * s); }
  void LineJoin(int j) { d.LineJoin(j); }
  void NoLine() { d.NoLine(); }
  void BeginPath() { d.BeginPath(); }
  void MoveTo(double x, double y) { d.MoveTo(x * s, y * s); }
  void LineTo(double x, double y) { d.LineTo(x * s, y * s); }
  void ClosePath() { d.ClosePath(); }
  // Device-pixel path points, for shapes that must sit exactly on the pixel grid.
  void MoveToDevice(double x, double y) { d.MoveTo(x, y); }
  void LineToDevice(double x, double y) { d.LineTo(x, y); }
  void Fill() { d.Fill(); }
  void Stroke() { d.Stroke(); }
  void FillRectangle(double x, double y, double w, double h) { d.FillRectangle(x * s, y * s, w * s, h * s); }
  void FillRoundedRectangle(double x, double y, double w, double h, double r) {
    d.FillRoundedRectangle(x * s, y * s, w * s, h * s, r * s);
  }
  void DrawRoundedRectangle(double x, double y, double w, double h, double r) {
    d.DrawRoundedRectangle(x * s, y * s, w * s, h * s, r * s);
  }
  void Ellipse(double cx, double cy, double rx, double ry) { d.Ellipse(cx * s, cy * s, rx * s, ry * s); }
};

// Shapes reach the canvas at once while text is only queued, so a box drawn later cannot cover a
// label queued earlier.
struct Painter {
  Canvas& canvas;
  std::vector<Text>& texts;

  void box(const Box& b, double r, Color fill) {
    canvas.SetColor(fill);
    canvas.FillRoundedRectangle(b.x0, b.y0, b.W(), b.H(), r);
  }
  void outline(const Box& b, double r, Color line, double width) {
    canvas.SetColor(line);
    canvas.SetLineWidth(width);
    // A stroke straddles its path, so the path is inset by half the width to keep the outline
    // inside the box.
    canvas.DrawRoundedRectangle(b.x0 + width / 2, b.y0 + width / 2, b.W() - width, b.H() - width, r);
  }
  void text(std::string s, double x, double baseline, double size, Color c, bool bold = false, Align a = Align::kLeft) {
    texts.push_back({std::move(s), x, baseline, size, c, bold, a});
  }
};

void drawGrid(Painter& p, const GraphAxis& a) {
  Canvas& c = p.canvas;
  p.box(a.plot, 4, kPlotBg);
  c.ClipBox(0, 0, c.Width(), c.Height());
  for (double decade = 1; decade <= 100000; decade *= 10) {
    for (int m = 1; m <= 9; ++m) {
      const double f = decade * m;
      // The margin at the low end drops a line that would coincide with the left border, even
      // after rounding; the test at fHi does the same on the right.
      if (f <= a.fLo * 1.0001 || f >= a.fHi) continue;
      c.SetColor(m == 1 ? kGridMajor : kGrid);
      // Rounded to whole logical pixels so that the lines stay crisp at scale 1.
      c.FillRectangle(std::round(a.X(f)), a.plot.y0, 1, a.plot.H());
    }
  }
  for (int db = 0; db >= -120; db -= 20) {
    const double y = std::round(a.Y(db));
    c.SetColor(db == 0 ? kGridMajor : kGrid);
    c.FillRectangle(a.plot.x0, y, a.plot.W(), 1);
    p.text(db == 0 ? "0 dB" : base::Sprintf("%d", db), a.plot.x0 - 6, y + 4, 10, kDim, false, Align::kRight);
  }
  for (double f :
       {10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0, 50000.0, 100000.0}) {
    // The tolerance keeps a label that falls on the end of the axis, such as 2000 Hz when AxisTop
    // returns 2000.
    if (f < a.fLo || f > a.fHi * 1.0001) continue;
    std::string label = f >= 1000 ? base::Sprintf("%gk", f / 1000) : base::Sprintf("%g", f);
    if (f < a.fLo * 1.5) label += " Hz";
    p.text(label, a.X(f), a.plot.y1 + 15, 10, kDim, false, Align::kCentre);
  }
}

// Spreads the columns evenly over the plot, the first on its left edge and the last on its right.
// With filled set it draws the main signal as an area and a solid line; otherwise just a thin
// translucent line.
void drawSpectrum(Painter& p, const GraphAxis& a, std::span<const float> columns, Color color, bool filled,
                  double scale) {
  // Besides having nothing to draw, fewer than two columns would make size() - 2 wrap around
  // below.
  if (columns.size() < 2) return;
  Canvas& c = p.canvas;
  const double step = a.plot.W() / static_cast<double>(columns.size() - 1);
  // Device row of the curve at device column edge x.
  auto rowAt = [&](double x) {
    // Position as a fractional column index. i stops at the last but one so that i + 1 exists, and
    // t is clamped so the curve stays level beyond either end.
    const double u = (x - a.plot.x0 * scale) / (step * scale);
    const size_t i = std::min(static_cast<size_t>(std::max(u, 0.0)), columns.size() - 2);
    const double t = std::clamp(u - static_cast<double>(i), 0.0, 1.0);
    const double db = columns[i] * (1 - t) + columns[i + 1] * t;
    // Limiting the row to 2 pixels outside the plot hides off-scale stretches behind the clip and
    // keeps very low levels from producing huge coordinates.
    return scale * std::clamp(a.Y(db), a.plot.y0 - 2, a.plot.y1 + 2);
  };
  c.ClipBox(a.plot.x0 * scale, a.plot.y0 * scale, a.plot.x1 * scale, a.plot.y1 * scale);
  // Both the area and the line are drawn as boxes of one device column each, on whole pixels:
  // the canvas fills such box paths without scan conversion, where a polygon or a stroke of a
  // thousand segments would take most of a frame's time.
  const double bottom = std::ceil(a.plot.y1 * scale);
  const double left = std::floor(a.plot.x0 * scale), right = std::ceil(a.plot.x1 * scale);
  // A whole number of device pixels, never less than one: the filled curve's 1.2 gives 1 at scale
  // 1 and 2 at scale 2.
  const double thick = std::max(1.0, std::round((filled ? 1.2 : 1.0) * scale));
  auto box = [&](double x, double y0, double y1) {
    c.MoveToDevice(x, y0);
    c.LineToDevice(x + 1, y0);
    c.LineToDevice(x + 1, y1);
    c.LineToDevice(x, y1);
    c.ClosePath();
  };
  if (filled) {
    c.BeginPath();
    for (double x = left; x < right; ++x) {
      const double top = std::round(rowAt(x + 0.5));
      if (top < bottom) box(x, top, bottom);
    }
    c.SetColor(withAlpha(color, 70));
    c.Fill();
  }
  // The line: each column spans the curve from its left to its right edge, at least `thick`.
  c.BeginPath();
  for (double x = left; x < right; ++x) {
    // The curve's extent over the column: its edges and every column point inside it, so a
    // peak keeps its height.
    double ya = std::min(rowAt(x), rowAt(x + 1)), yb = std::max(rowAt(x), rowAt(x + 1));
    // The column indices under the two edges of this device pixel; the loop visits the whole
    // indices between them.
    const double u0 = (x - a.plot.x0 * scale) / (step * scale), u1 = (x + 1 - a.plot.x0 * scale) / (step * scale);
    for (auto i = static_cast<long>(std::ceil(std::max(u0, 0.0)));
         i <= static_cast<long>(u1) && i < static_cast<long>(columns.size()); ++i) {
      const double yi = scale * std::clamp(a.Y(columns[static_cast<size_t>(i)]), a.plot.y0 - 2, a.plot.y1 + 2);
      ya = std::min(ya, yi);
      yb = std::max(yb, yi);
    }
    double top = std::round(ya - thick / 2), low = std::round(yb + thick / 2);
    if (low - top < thick) low = top + thick;
    box(x, top, low);
  }
  c.SetColor(filled ? color : withAlpha(color, 110));
  c.Fill();
  // Clipping is canvas state, so it is opened again for whatever draws next.
  c.ClipBox(0, 0, c.Width(), c.Height());
}

void drawLines(Painter& p, const Frame& f, const Layout& l, const GraphAxis& a, double scale) {
  Canvas& c = p.canvas;
  const double f0 = LinesFundamental(f.settings, f.detectedHz);
  c.ClipBox(a.plot.x0 * scale, a.plot.y0 * scale, a.plot.x1 * scale, a.plot.y1 * scale);
  double lastLabel = -1e9;
  for (int k = 1; k <= f.settings.harmonics; ++k) {
    const double fk = k * f0;
    // The same limit as in ResponseDb, so no line is marked that the curve does not show.
    if (fk > 0.45 * f.rate || fk > a.fHi) break;
    const double x = a.X(fk);
    // The fundamental is kept out of this loop's drawing because its marker is painted after the
    // curve.
    c.SetColor(withAlpha(kMarker, k == 1 ? 0 : 60));
    if (k > 1) c.FillRectangle(x - 0.5, a.plot.y0 + 26, 1, a.plot.H() - 40);
    // On a logarithmic axis higher harmonics crowd together, so a number needs 16 pixels from the
    // last one printed. The fundamental sets the first position, which keeps numbers away from its
    // marker.
    if (k > 1 && x - lastLabel >= 16) {
      p.text(base::Sprintf("%d", k), x, a.plot.y1 - 5, 9, withAlpha(kMarker, 170), false, Align::kCentre);
      lastLabel = x;
    } else if (k == 1) {
      lastLabel = x;
    }
  }

  // The response of the current settings.
  const int n = std::max(2, static_cast<int>(a.plot.W() * scale));
  c.BeginPath();
  for (int i = 0; i < n; ++i) {
    const double x = a.plot.x0 + a.plot.W() * i / (n - 1);
    // A notch is far narrower than a column: a column holding a line shows its depth.
    const double half = a.plot.W() / (n - 1) / 2;
    const double lo = a.Frequency(x - half), hi = a.Frequency(x + half);
    double db = ResponseDb(f.settings, f0, f.rate, a.Frequency(x));
    if (f0 > 0) {
      // Starts at the first harmonic inside the column: for 148 to 152 Hz and a fundamental of 50,
      // ceil(2.96) = 3, and 150 Hz is sampled. Without this, a notch between two sample points
      // would vanish or flicker as the size changes.
      for (int k = std::max(1, static_cast<int>(std::ceil(lo / f0))); k * f0 < hi && k <= f.settings.harmonics; ++k) {
        db = std::min(db, ResponseDb(f.settings, f0, f.rate, k * f0));
      }
    }
    const double y = std::clamp(a.Y(db), a.plot.y0 - 2, a.plot.y1 + 2);
    if (i == 0) {
      c.MoveTo(x, y);
    } else {
      c.LineTo(x, y);
    }
  }
  // Under bypass ResponseDb returns 0 dB everywhere, so what gets dimmed is a flat line.
  c.SetColor(f.settings.bypass ? withAlpha(kAccent, 90) : kAccent);
  c.SetLineWidth(1.6);
  c.LineJoin(draw2d::kJoinBevel);
  c.Stroke();

  // The fundamental's marker: a line and a handle to drag.
  const double x = a.X(f0);
  const Color markerColor = f.markerHeld ? kText : kMarker;
  c.SetColor(withAlpha(markerColor, f.markerHot || f.markerHeld ? 230 : 160));
  // Begins 23 pixels down, at the lower edge of the box from MarkerHandle.
  c.FillRectangle(x - 0.75, a.plot.y0 + 23, 1.5, a.plot.H() - 23);
  // The clip is lifted before the handle is drawn, because the handle may extend past the plot.
  c.ClipBox(0, 0, c.Width(), c.Height());
  const Box h = MarkerHandle(f, l);
  p.box(h, 9, f.markerHeld ? kMarker : f.markerHot ? Color{80, 70, 40, 255} : Color{58, 52, 34, 255});
  p.outline(h, 9, kMarker, 1);
  p.text(base::Sprintf("%.2f Hz", f0), (h.x0 + h.x1) / 2, h.y0 + 13, 11, f.markerHeld ? kBackground : kMarker, true,
         Align::kCentre);
}

// Lays the read-outs out from right to left: x is the right edge still free, and each item moves
// it by its own width plus a gap. Reordering the blocks therefore moves everything after them.
void drawHeader(Painter& p, const Frame& f, const Layout& l) {
  p.box(l.header, 0, kPanel);
  p.text("Quelbrand", 14, 26, 16, kText, true);
  p.text("Studio", 14 + textWidth("Quelbrand", 16, true) + 5, 26, 16, kAccent, false);

  // From the right: the spectrum source switch, the removed level, the detection and the lock.
  const Box& s = l.sourceSwitch;
  p.box(s, 5, kBoxFill);
  const Box half = f.showOutput ? Box{s.x0 + s.W() / 2, s.y0, s.x1, s.y1} : Box{s.x0, s.y0, s.x0 + s.W() / 2, s.y1};
  p.box(half, 5, f.showOutput ? withAlpha(kOutputColor, 200) : withAlpha(kInput, 200));
  p.text("Input", s.x0 + s.W() / 4, s.y0 + 15, 11, f.showOutput ? kDim : kBackground, true, Align::kCentre);
  p.text("Output", s.x0 + 3 * s.W() / 4, s.y0 + 15, 11, f.showOutput ? kBackground : kDim, true, Align::kCentre);

  double x = s.x0 - 16;
  const std::string removed = f.removedDb ? base::Sprintf("%.1f dBFS", std::max(*f.removedDb, -99.9)) : "– dBFS";
  p.text(removed, x, 25, 13, kText, true, Align::kRight);
  // Reserves the width of a wide sample figure, so the items to the left hold still while the
  // digits change; a longer text still gets its room.
  x -= std::max(textWidth("-99.9 dBFS", 13, true), textWidth(removed, 13, true)) + 6;
  p.text("Removed", x, 25, 11, kDim, false, Align::kRight);
  x -= textWidth("Removed", 11, false) + 22;

  // Confidence as a small meter with its figure.
  const double conf = std::clamp(f.confidence, 0.0, 1.0);
  const Box meter{x - 60, 17, x, 23};
  p.box(meter, 3, kBoxFill);
  if (conf > 0) p.box({meter.x0, meter.y0, meter.x0 + meter.W() * conf, meter.y1}, 3, Locked(conf) ? kLockOn : kDim);
  p.canvas.SetColor(kText);
  // The tick stands at 0.5, the threshold of Locked, where the bar changes colour.
  p.canvas.FillRectangle(meter.x0 + meter.W() * 0.5, 15, 1, 10);
  p.text(base::Sprintf("%.2f", conf), meter.x0 - 6, 25, 11, kText, false, Align::kRight);
  x = meter.x0 - 6 - textWidth("0.00", 11, false) - 16;

  const std::string detected = f.detectedHz > 0 ? base::Sprintf("%.2f Hz", f.detectedHz) : "– Hz";
  p.text(detected, x, 25, 13, kText, true, Align::kRight);
  x -= std::max(textWidth("000.00 Hz", 13, true), textWidth(detected, 13, true)) + 6;
  p.text("Detected", x, 25, 11, kDim, false, Align::kRight);
  x -= textWidth("Detected", 11, false) + 16;

  // Lock: plain words for what the tracker does.
  const bool tracking = f.settings.track != TrackMode::kOff;
  const bool locked = tracking && Locked(f.confidence);
  // takenOver matters just while tracking is off, where it tells a manual takeover from plain
  // "off".
  const std::string state = !tracking ? (f.takenOver ? "MANUAL" : "TRACK OFF") : locked ? "LOCKED" : "SEARCHING";
  const Color stateColor = !tracking ? kManual : locked ? kLockOn : kDim;
  // 19 pixels for the dot and its margin before the text, and 7 after it.
  const double sw = textWidth(state, 10, true) + 26;
  const Box pill{x - sw, 11, x, 29};
  p.box(pill, 9, kBoxFill);
  p.canvas.NoLine();
  p.canvas.SetColor(tracking ? (locked ? kLockOn : kLockOff) : kManual);
  p.canvas.Ellipse(pill.x0 + 10, 20, 4, 4);
  p.text(state, pill.x0 + 19, 24, 10, stateColor, true);
}

void drawControls(Painter& p, const Frame& f, const Layout& l) {
  p.box(l.panel, 0, kPanel);
  p.canvas.SetColor(kBackground);
  p.canvas.FillRectangle(0, l.panel.y0, l.width, 1);
  const Settings& s = f.settings;
  // The reverse of ParameterSet::Values: turns settings back into plain values, so that ValueText
  // and the segment index can be used. The inverted Link flag is undone here, giving 0 for linked.
  auto plainOf = [&](Control c) -> double {
    switch (c) {
      case kFundamental:
        return s.fundamentalHz;
      case kHarmonics:
        return s.harmonics;
      case kDepth:
        return s.depthDb;
      case kSlope:
        return s.slopeDbPerOctave;
      case kWidth:
        return s.widthHz;
      case kRumbleFrequency:
        return s.rumbleHz;
      case kTrack:
        return static_cast<double>(s.track);
      case kSearch:
        return static_cast<double>(s.search);
      case kLink:
        return s.linked ? 0 : 1;
      case kRumble:
        return static_cast<double>(s.rumble);
      case kBypass:
        return s.bypass ? 1 : 0;
      case kOutput:
        return s.output == OutputMode::kHumOnly ? 1 : 0;
      default:
        return 0;
    }
  };
  for (int i = 0; i < kControlCount; ++i) {
    const Control c = static_cast<Control>(i);
    const Box& b = l.controls[c];
    // Skips the controls LayoutFor did not place.
    if (b.W() <= 0) continue;
    const bool hot = f.hot == c;
    p.text(caption(c), b.x0 + 1, b.y0 - 7, 11, kDim);
    switch (KindOf(c)) {
      case Kind::kNumber: {
        p.box(b, 5, hot ? kBoxHot : kBoxFill);
        if (f.editing == c) {
          p.outline(b, 5, kAccent, 1.5);
          p.text(f.editText, b.x0 + 10, b.y0 + 20, 14, kText, true);
          // The caret counts bytes of the text, and a position beyond the end is treated as the
          // end. Measuring the text before it gives the caret's x, so size and weight must match
          // the line drawn above.
          const std::string before = f.editText.substr(0, std::clamp<size_t>(f.editCaret, 0, f.editText.size()));
          p.canvas.SetColor(kAccent);
          p.canvas.FillRectangle(b.x0 + 10 + textWidth(before, 14, true), b.y0 + 7, 1.5, 17);
        } else {
          p.text(ValueText(c, plainOf(c)), (b.x0 + b.x1) / 2, b.y0 + 20, 14, kText, true, Align::kCentre);
        }
        break;
      }
      case Kind::kChoice: {
        const auto labels = ChoiceLabels(c);
        const int selected = static_cast<int>(plainOf(c));
        p.box(b, 5, kBoxFill);
        const double segment = b.W() / labels.size();
        for (size_t k = 0; k < labels.size(); ++k) {
          const Box seg{b.x0 + k * segment, b.y0, b.x0 + (k + 1) * segment, b.y1};
          const bool on = static_cast<int>(k) == selected;
          if (on)
            p.box({seg.x0 + 2, seg.y0 + 2, seg.x1 - 2, seg.y1 - 2}, 4,
                  c == kTrack && k == 0 && f.takenOver ? kManual : kAccent);
          // Dividers touching the lit segment are left out: with segment 1 of 3 selected none is
          // drawn, with segment 0 just the one before segment 2.
          if (k > 0 && !on && static_cast<int>(k) != selected + 1) {
            p.canvas.SetColor(kPanel);
            p.canvas.FillRectangle(seg.x0, seg.y0 + 7, 1, seg.H() - 14);
          }
          p.text(labels[k], (seg.x0 + seg.x1) / 2, b.y0 + 19, 11,
                 on    ? kBackground
                 : hot ? kText
                       : kDim,
                 on, Align::kCentre);
        }
        break;
      }
      case Kind::kToggle: {
        const bool on = plainOf(c) >= 0.5;
        const Color lit = c == kBypass ? kBypassOn : kAccent;
        p.box(b, 5, on ? lit : hot ? kBoxHot : kBoxFill);
        // The label names the lit state and does not change, so an unlit Output button means the
        // clean signal.
        const char* label = c == kBypass ? "Bypass" : "Hum only";
        p.canvas.NoLine();
        p.canvas.SetColor(on ? kBackground : kLockOff);
        p.canvas.Ellipse(b.x0 + 14, (b.y0 + b.y1) / 2, 4, 4);
        p.text(label, (b.x0 + b.x1) / 2 + 6, b.y0 + 19, 12, on ? kBackground : kText, true, Align::kCentre);
        break;
      }
      case Kind::kReadout:
        break;
    }
  }
}

}  // namespace

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

// Resizes out to fit and overwrites it. A zero or negative size leaves it empty, and an unusable
// scale is taken as 1. The canvas and text list are members reused from frame to frame, so one
// Renderer must not be used from two threads at once.
void Renderer::Render(const Frame& frame, int width, int height, double scale, std::vector<uint8_t>& out) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  out.resize(static_cast<size_t>(width) * height * 4);
  if (width == 0 || height == 0) return;
  // A new canvas is made just when the pixel size changes; a change of scale alone keeps it, as
  // scaling happens in Canvas.
  if (!canvas_ || canvas_->Width() != width || canvas_->Height() != height) {
    canvas_ = std::make_unique<draw2d::Context>(width, height);
  }
  draw2d::Context& canvas = *canvas_;
  Canvas c{canvas, scale};
  // The canvas keeps its state between frames: every frame starts from the same one.
  c.ClipBox(0, 0, width, height);
  c.LineJoin(draw2d::kJoinRound);
  c.SetLineWidth(1);
  // The background as a fill on the drawing surface (the whole frame is drawn again).
  c.SetColor(kBackground);
  // One logical pixel extra covers any rounding in width / scale, so no old pixels remain at the
  // right and bottom edges.
  c.FillRectangle(0, 0, width / scale + 1, height / scale + 1);
  const Layout layout = LayoutFor(width / scale, height / scale);
  const GraphAxis axis = AxisFor(frame, layout);
  texts_.clear();
  Painter p{c, texts_};

  drawHeader(p, frame, layout);
  // drawGrid fills the plot's background, so it has to come before the spectra and the response;
  // the main spectrum goes over the reference, and the response curve over both.
  drawGrid(p, axis);
  if (!frame.reference.empty())
    drawSpectrum(p, axis, frame.reference, frame.showOutput ? kInput : kOutputColor, false, scale);
  drawSpectrum(p, axis, frame.spectrum, frame.showOutput ? kOutputColor : kInput, true, scale);
  drawLines(p, frame, layout, axis, scale);
  c.SetColor(kGridMajor);
  c.SetLineWidth(1);
  // Drawn after the curves so the border stays visible; the half-pixel inset keeps the one-pixel
  // stroke inside the plot.
  c.DrawRoundedRectangle(axis.plot.x0 + 0.5, axis.plot.y0 + 0.5, axis.plot.W() - 1, axis.plot.H() - 1, 4);
  drawControls(p, frame, layout);

  // Taking the pixels leaves the canvas's surface current: the next frame draws on it without
  // converting a buffer back first.
  out = canvas.TakePixels();
  // Must follow TakePixels, since the text is blended straight into the finished image and never
  // passes through the canvas.
  for (const Text& t : texts_) paintText(out, width, height, scale, t);
}

// For single pictures: the canvas is built and dropped on every call, so repeated frames are
// better served by keeping a Renderer.
std::vector<uint8_t> Render(const Frame& frame, int width, int height, double scale) {
  Renderer r;
  std::vector<uint8_t> out;
  r.Render(frame, width, height, scale, out);
  return out;
}

}  // namespace studio::editor

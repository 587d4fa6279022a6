#include "tools/dialstrip/dialart.hpp"

#include <cmath>
#include <cstring>

#include "draw2d/draw2d.hpp"

namespace dialstrip {
namespace {

using draw2d::Color;

constexpr double kCentre = 18;
constexpr double kSweepStart = -135;  // degrees clockwise from straight up
constexpr double kSweep = 270;

constexpr Color kIvory{222, 219, 217, 255};

double radians(double degrees) { return degrees * M_PI / 180; }
double px(double degrees, double r) { return kCentre + r * std::sin(radians(degrees)); }
double py(double degrees, double r) { return kCentre - r * std::cos(radians(degrees)); }

// A stroked arc from angle a to angle b (degrees, clockwise from up).
void arc(draw2d::Context& c, double r, double a, double b) {
  if (b <= a) return;
  const int steps = std::max(1, static_cast<int>(std::ceil((b - a) / 2.5)));
  c.BeginPath();
  c.MoveTo(px(a, r), py(a, r));
  for (int i = 1; i <= steps; ++i) {
    const double t = a + (b - a) * i / steps;
    c.LineTo(px(t, r), py(t, r));
  }
  c.Stroke();
}

void disc(draw2d::Context& c, double cx, double cy, double r) {
  c.NoLine();
  c.Ellipse(cx, cy, r, r);
}

void line(draw2d::Context& c, double angle, double r0, double r1) {
  c.BeginPath();
  c.MoveTo(px(angle, r0), py(angle, r0));
  c.LineTo(px(angle, r1), py(angle, r1));
  c.Stroke();
}

// Dark knob with an ivory value arc: the current edition.
void drawCurrent(draw2d::Context& c, double position) {
  const double angle = kSweepStart + kSweep * position;

  // Track and value arc.
  c.SetLineWidth(2.4);
  c.SetColor({58, 54, 51, 255});
  arc(c, 15.6, kSweepStart, kSweepStart + kSweep);
  c.SetColor(kIvory);
  arc(c, 15.6, kSweepStart, angle);
  // End stops of the sweep.
  c.SetLineWidth(1.2);
  c.SetColor({134, 123, 117, 255});
  line(c, kSweepStart, 13.9, 17.4);
  line(c, kSweepStart + kSweep, 13.9, 17.4);

  // Drop shadow, body, rim and cap.
  c.SetColor({0, 0, 0, 150});
  disc(c, kCentre, kCentre + 1.1, 12.9);
  const draw2d::GradientStop body[] = {{0, {150, 142, 137, 255}}, {0.5, {88, 82, 78, 255}}, {1, {30, 28, 27, 255}}};
  c.SetColor({16, 15, 14, 255});  // the rim
  c.SetLineWidth(0.9);
  c.FillRadialGradientStops(14.5, 12.5, 19, body);
  c.Ellipse(kCentre, kCentre, 12.2, 12.2);
  // Grip marks on the skirt turn with the knob.
  c.SetColor({14, 13, 12, 120});
  c.SetLineWidth(0.7);
  for (int i = 0; i < 30; ++i) line(c, angle + i * 12.0, 10.2, 11.9);
  const draw2d::GradientStop cap[] = {{0, {118, 112, 107, 255}}, {0.7, {68, 64, 61, 255}}, {1, {46, 43, 41, 255}}};
  c.SetColor({20, 19, 18, 200});  // the cap's edge
  c.SetLineWidth(0.6);
  c.FillRadialGradientStops(15.5, 14, 14, cap);
  c.Ellipse(kCentre, kCentre, 9.6, 9.6);
  // A thin highlight on the upper edge of the cap catches the light.
  c.SetColor({172, 164, 158, 120});
  c.SetLineWidth(0.8);
  arc(c, 9.0, -75, 35);

  // Pointer, with a dark edge so that it reads on the light part of the cap.
  c.SetColor({10, 9, 8, 160});
  c.SetLineWidth(3.2);
  line(c, angle, 3.4, 9.4);
  c.SetColor(kIvory);
  c.SetLineWidth(2.0);
  line(c, angle, 3.4, 9.4);
}

// Brushed-steel knob with a dark pointer and a tick scale: the archive edition.
void drawArchive(draw2d::Context& c, double position) {
  const double angle = kSweepStart + kSweep * position;

  c.SetColor({150, 140, 134, 255});
  c.SetLineWidth(1);
  for (int i = 0; i <= 10; ++i) line(c, kSweepStart + kSweep * i / 10, 15.3, 17.3);

  c.SetColor({0, 0, 0, 140});
  disc(c, kCentre, kCentre + 1, 13.3);
  const draw2d::GradientStop body[] = {{0, {236, 233, 230, 255}}, {0.55, {172, 166, 162, 255}}, {1, {84, 80, 77, 255}}};
  c.SetColor({40, 38, 36, 255});
  c.SetLineWidth(0.9);
  c.FillRadialGradientStops(14, 12.5, 20, body);
  c.Ellipse(kCentre, kCentre, 12.6, 12.6);
  const draw2d::GradientStop cap[] = {{0, {214, 210, 206, 255}}, {1, {150, 145, 141, 255}}};
  c.FillRadialGradientStops(16, 14.5, 13, cap);
  disc(c, kCentre, kCentre, 9.2);

  c.SetColor({28, 26, 25, 255});
  c.SetLineWidth(2);
  line(c, angle, 4.2, 11.4);
}

}  // namespace

std::vector<std::uint8_t> drawStrip(style s) {
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(kStripWidth) * kFrame * 4);
  for (int k = 0; k < kFrames; ++k) {
    draw2d::Context c(kFrame, kFrame);  // starts fully transparent
    if (s == style::archive) {
      drawArchive(c, k / 64.0);
    } else {
      drawCurrent(c, k / 64.0);
    }
    const auto pixels = c.Pixels();
    for (int y = 0; y < kFrame; ++y) {
      std::memcpy(strip.data() + (static_cast<std::size_t>(y) * kStripWidth + k * kFrame) * 4,
                  pixels.data() + static_cast<std::size_t>(y) * kFrame * 4, kFrame * 4);
    }
  }
  return strip;
}

}  // namespace dialstrip

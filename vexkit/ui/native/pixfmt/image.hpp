// Plain geometry and the RGBA image view that the window layer presents.
#pragma once

#include <cstdint>
#include <span>

namespace vexkit::native::pixfmt {

struct Point {
  int X = 0;
  int Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Half-open rectangle [Min, Max).
struct Rect {
  Point Min;
  Point Max;

  int Dx() const { return Max.X - Min.X; }
  int Dy() const { return Max.Y - Min.Y; }
  bool Empty() const { return Min.X >= Max.X || Min.Y >= Max.Y; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline Rect RectOf(int width, int height) { return Rect{{0, 0}, {width, height}}; }

// An RGBA image (8 bits per channel, red first, 4 bytes per pixel). Pixel (x, y) of the
// rectangle is at Pix[(y - Rect.Min.Y) * Stride + (x - Rect.Min.X) * 4]; the view does not
// own its pixels.
struct Image {
  std::span<const uint8_t> Pix;
  int Stride = 0;
  pixfmt::Rect Rect;

  int Width() const { return Rect.Dx(); }
  int Height() const { return Rect.Dy(); }
};

}  // namespace vexkit::native::pixfmt

// Conversion of RGBA images to the ZPixmap layout of an X server's TrueColor visual.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.hpp"
#include "vexkit/ui/native/pixfmt/image.hpp"

namespace vexkit::native::pixfmt {

inline const base::Error ErrFormat = base::Error::New("pixfmt: unsupported pixel format");

// An 8-bit value scaled to the width of `mask` (rounded) and shifted into place.
uint32_t Channel(uint32_t mask, uint8_t value);

// The target format of a window: its visual's masks and the server's pixmap format.
struct Visual {
  uint8_t Depth = 0;
  uint8_t BitsPerPixel = 0;
  uint8_t ScanlinePad = 0;  // bits; 0 counts as 32
  bool MSBFirst = false;
  uint32_t Red = 0;
  uint32_t Green = 0;
  uint32_t Bl = 0;

  // Bytes per row of a frame `width` pixels wide, padded to the scanline pad.
  int Stride(int width) const;
  // The alpha bits that must be set in every pixel (depth 32 only).
  uint32_t Opaque() const;
  // True for the little-endian 32-bit BGRX/BGRA layout that takes the byte-shuffle path.
  bool Fast() const;
  uint32_t Pixel(uint8_t r, uint8_t g, uint8_t b) const;

  // Writes rows [y0, y1) of a width x height frame into dst (rows of Stride(width) bytes),
  // sampling `src` by nearest neighbour when its size differs. Row padding is left as it is.
  // Any thread; touches only dst.
  base::Status Convert(std::span<uint8_t> dst, const Image& src, int width, int height, int y0, int y1) const;
};

}  // namespace vexkit::native::pixfmt

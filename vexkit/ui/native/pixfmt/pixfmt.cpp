/*
 * Turns RGBA rows into the byte layout that a TrueColor X visual expects. Convert checks the
 * format and both buffers first, then samples the source by nearest neighbour and writes through
 * one of two paths: a byte shuffle when Fast holds, or three lookup tables built with Channel for
 * other masks, depths and byte orders. Stride fixes the row length that callers and Convert must
 * agree on. No state is kept between calls.
 */
#include "vexkit/ui/native/pixfmt/pixfmt.hpp"

#include <bit>
#include <vector>

namespace vexkit::native::pixfmt {

// Example: mask 0xf800 and value 128 give unit 2048 and max 31, so (31 * 128 + 127) / 255 = 16 and
// the result is 0x8000. Working in 64 bits keeps wide masks from overflowing.
uint32_t Channel(uint32_t mask, uint8_t value) {
  if (mask == 0) return 0;
  const uint64_t unit = uint64_t{1} << std::countr_zero(mask);
  const uint64_t max = mask / unit;
  return static_cast<uint32_t>(unit * ((max * value + 127) / 255));
}

// Example: 3 pixels of 24 bits with a 32-bit pad are 72 bits, rounded up to 3 units, or 12 bytes.
int Visual::Stride(int width) const {
  const int pad = ScanlinePad == 0 ? 32 : ScanlinePad;
  const int64_t bits = int64_t{width} * BitsPerPixel;
  const int64_t units = (bits + pad - 1) / pad;
  return static_cast<int>(pad * units / 8);
}

uint32_t Visual::Opaque() const {
  if (Depth != 32) return 0;
  return ~(Red | Green | Bl);
}

bool Visual::Fast() const {
  return BitsPerPixel == 32 && !MSBFirst && Red == 0xff0000 && Green == 0xff00 && Bl == 0xff;
}

uint32_t Visual::Pixel(uint8_t r, uint8_t g, uint8_t b) const {
  return Channel(Red, r) | Channel(Green, g) | Channel(Bl, b) | Opaque();
}

base::Status Visual::Convert(std::span<uint8_t> dst, const Image& src, int width, int height, int y0, int y1) const {
  if (BitsPerPixel != 8 && BitsPerPixel != 16 && BitsPerPixel != 24 && BitsPerPixel != 32) {
    return base::Fail(ErrFormat);
  }
  if (width < 0 || height < 0) return base::Fail(base::Error::New("pixfmt: destination too small"));
  const size_t stride = static_cast<size_t>(Stride(width));
  if (dst.size() < static_cast<size_t>(height) * stride || y0 < 0 || y1 > height || y1 < y0) {
    return base::Fail(base::Error::New("pixfmt: destination too small"));
  }
  // An empty row range succeeds here before the source image is looked at.
  if (y0 == y1 || width == 0) return {};

  // The caller's image must hold every pixel its rectangle claims; sampling past the end
  // of a short buffer would read foreign memory.
  const int srcW = src.Width();
  const int srcH = src.Height();
  // The last source row needs only its pixels, not a full stride.
  if (srcW <= 0 || srcH <= 0 || src.Stride < srcW * 4 ||
      src.Pix.size() <
          static_cast<size_t>(srcH - 1) * static_cast<size_t>(src.Stride) + static_cast<size_t>(srcW) * 4) {
    return base::Fail(base::Error::New("pixfmt: source too small"));
  }

  // Source byte offsets are worked out once per column and reused for each row.
  std::vector<size_t> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    const int64_t sx = srcW == width ? x : int64_t{srcW} * x / width;
    columns[static_cast<size_t>(x)] = static_cast<size_t>(sx) * 4;
  }

  const int bytes = BitsPerPixel / 8;
  const bool fast = Fast();
  const uint8_t alpha = static_cast<uint8_t>(Opaque() >> 24);
  // Pixel(r, g, b) by table: three lookups per pixel instead of three divisions.
  uint32_t red[256], green[256], blue[256];
  if (!fast) {
    // The opaque bits sit in the red table alone; the OR below carries them into each pixel.
    const uint32_t opaque = Opaque();
    for (int v = 0; v < 256; ++v) {
      red[v] = Channel(Red, static_cast<uint8_t>(v)) | opaque;
      green[v] = Channel(Green, static_cast<uint8_t>(v));
      blue[v] = Channel(Bl, static_cast<uint8_t>(v));
    }
  }
  for (int y = y0; y < y1; ++y) {
    const int64_t sy = srcH == height ? y : int64_t{y} * srcH / height;
    const uint8_t* srow = src.Pix.data() + static_cast<size_t>(sy) * static_cast<size_t>(src.Stride);
    uint8_t* out = dst.data() + static_cast<size_t>(y) * stride;
    if (fast) {
      for (size_t c : columns) {
        const uint8_t* p = srow + c;
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        out[3] = alpha;
        out += 4;
      }
      continue;
    }
    for (size_t c : columns) {
      const uint8_t* p = srow + c;
      const uint32_t pixel = red[p[0]] | green[p[1]] | blue[p[2]];
      for (int i = 0; i < bytes; ++i) {
        const int shift = MSBFirst ? 8 * (bytes - 1 - i) : 8 * i;
        out[i] = shift >= 32 ? 0 : static_cast<uint8_t>(pixel >> shift);
      }
      out += bytes;
    }
  }
  return {};
}

}  // namespace vexkit::native::pixfmt

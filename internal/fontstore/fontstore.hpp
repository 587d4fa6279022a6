// The font store: glyphs of the embedded Liberation Sans Regular and Bold faces, at any
// pixel size, as 8-bit coverage masks.
//
// Sizes are pixels per em (72 dots per inch), rounded to 1/64 pixel, fully hinted. The
// fonts are parsed once, on first use; a face per (size, weight) is created on first use
// and kept for the life of the process. Every function is safe to call from any thread:
// face creation and glyph rendering are serialised by one mutex, held per call. A font
// FreeType cannot parse, open or size is thrown as std::runtime_error: callers reached from
// the host run inside the boundary guard, never on the audio thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fontstore {

// The embedded font files (Liberation Sans 2.1.5).
std::span<const std::uint8_t> LiberationSansRegular();
std::span<const std::uint8_t> LiberationSansBold();

// Integer pixel rectangle [minX, maxX) x [minY, maxY); y grows downwards.
struct Rect {
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  int Width() const noexcept { return maxX - minX; }
  int Height() const noexcept { return maxY - minY; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Glyph {
  int Advance = 0;                     // whole pixels
  Rect Bounds;                         // of the glyph image, relative to the pen point on the baseline
  std::vector<std::uint8_t> Coverage;  // row-major over Bounds; empty without an image
};

struct FaceMetrics {
  int ascent = 0;   // whole pixels above the baseline, rounded up
  int descent = 0;  // whole pixels below the baseline, rounded up
};

// Ascent and descent of the face.
FaceMetrics Metrics(double size, bool bold);

// One character's glyph; a character the font has no glyph for renders as "?".
Glyph RenderGlyph(char32_t ch, double size, bool bold);

// Sum of the glyph advances over the UTF-8 text.
int Advance(std::string_view text, double size, bool bold);

// Draws the text into a row-major 8-bit mask (stride bytes per row, rows rows), pen
// starting at x on the given baseline row, keeping the larger value per byte and
// clipping to the mask. Returns the total advance.
int Draw(std::span<std::uint8_t> mask, int stride, int rows, int x, int baseline, std::string_view text, double size,
         bool bold);

// A new zeroed width x height mask with the text drawn in it. With channels other than 1,
// each coverage byte is repeated channels times (interleaved).
std::vector<std::uint8_t> Cell(std::string_view text, double size, bool bold, int width, int height, int x,
                               int baseline, int channels);

// Tells, once per product, on standard error that the captions use the Liberation Sans
// fallback. Later calls for the same product text do nothing.
void Fallback(std::string_view product);

// The characters of a UTF-8 text; malformed bytes become U+FFFD.
std::u32string DecodeUTF8(std::string_view text);

}  // namespace fontstore

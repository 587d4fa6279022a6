// The editor's texts: captions and value labels pre-rendered once from the embedded font
// into 0/1 masks at two pixel densities, and blended into the finished RGBA image with box
// supersampling. Numbers are composed from single-character masks on every paint.
//
// Threads: the once-built faces and menu pixels may be requested from any thread; painting
// runs on the host's UI thread and writes only the buffer it is given.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexkit/plugin/editor.hpp"

namespace quelbrand {

// One caption placed on the logical 396 x 350 canvas.
struct editorLabel {
  std::string text;
  int x = 0, y = 0, width = 0;  // logical units
  int size = 0;                 // caption face key: 9, 13, 16 or 17
  int factor = 1;               // supersampling factor: 1 or 4
  uint32_t rgb = 0;             // 0xRRGGBB
  bool center = false;          // centre the text in `width`
  friend bool operator==(const editorLabel&, const editorLabel&) = default;
};

// A text as a 0/1 mask: rows x (advance + 16) bytes, the text starting 8 columns in, row
// `ascent` of the face being the baseline.
struct captionMask {
  int advance = 0;
  std::vector<uint8_t> pixels;
};

struct captionFace {
  int rows = 0;  // ascent + descent of the face
  std::map<std::string, captionMask, std::less<>> masks;

  // The stored mask of exactly `text`, or one composed from single-character masks
  // (characters without a mask are skipped and take no room).
  captionMask mask(std::string_view text) const;
  // Like mask(), without copying a stored mask: composed ones are built in `scratch`.
  const captionMask& maskRef(std::string_view text, captionMask& scratch) const;
};

using captionFaceSet = std::map<int, captionFace>;  // by caption size

inline constexpr std::array<int, 4> captionSizes = {9, 13, 16, 17};
inline constexpr std::array<const char*, 3> highpassTypes = {"Butterworth", "Chebyshev I", "Chebyshev II"};
// The characters value labels are composed from.
inline constexpr std::string_view valueCharacters = " +-.0123456789HOcetz";

// Face pixel size of caption size `size` at density 1 or 2.
int captionPixelSize(int size, int density) noexcept;

// The two density sets (index 0: density 1, index 1: density 2), built once on first use.
// The first build tells standard error that the captions use the fallback font.
const std::array<captionFaceSet, 2>& loadCaptionFaces();

// Draws the labels into an RGBA buffer of size.Width x size.Height (alpha untouched).
void paintLabels(std::span<uint8_t> pixels, std::span<const editorLabel> labels, vexkit::plugin::EditorSize size);

inline constexpr int kTypeMenuColumns = 91;
inline constexpr int kTypeMenuRows = 17;
inline constexpr int kTypeMenuItemBytes = kTypeMenuColumns * kTypeMenuRows * 3;

// RGB pixels of the three high-pass type menu items (17 rows of 91 columns each, black text
// on white), item r at byte offset r * 4641. Built once.
const std::vector<uint8_t>& typeMenuPixels();

// v at 4 significant digits, trailing zeros dropped, exponent form below 1e-4 and from 1e4.
std::string displayNumber(double v);

}  // namespace quelbrand

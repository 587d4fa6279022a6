// FreeType behind the font store. One FT_Face per (size, weight) key, all created from the
// embedded bytes; FreeType objects are not thread-safe, so every use is under faceMutex.
#include "internal/fontstore/fontstore.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/format.hpp"
#include "base/utf8.hpp"

namespace fontstore {
namespace {

struct faceKey {
  double size;
  bool bold;
  friend auto operator<=>(const faceKey&, const faceKey&) = default;
};

// The parsed fonts. A parse failure is kept and raised again on every later use.
struct fallbackFonts {
  FT_Library library = nullptr;
  std::string failure;

  fallbackFonts() {
    if (FT_Init_FreeType(&library) != 0) {
      failure = "fontstore: cannot start the font rasteriser";
      library = nullptr;
      return;
    }
    // Parse each font once up front so that a broken embedding shows at first use.
    for (bool bold : {false, true}) {
      FT_Face probe = nullptr;
      const auto data = bold ? LiberationSansBold() : LiberationSansRegular();
      if (FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &probe) != 0) {
        failure =
            base::Sprintf("fontstore: cannot parse the embedded Liberation Sans %s font", bold ? "Bold" : "Regular");
        return;
      }
      FT_Done_Face(probe);
    }
  }
  // Frees every face made from the library too: a host may unload and load the module again.
  ~fallbackFonts() {
    if (library != nullptr) FT_Done_FreeType(library);
  }
  fallbackFonts(const fallbackFonts&) = delete;
  fallbackFonts& operator=(const fallbackFonts&) = delete;
};

std::mutex faceMutex;
std::map<faceKey, FT_Face> faces;  // guarded by faceMutex; only grows

fallbackFonts& fonts() {
  static fallbackFonts parsed;
  if (!parsed.failure.empty()) throw std::runtime_error(parsed.failure);
  return parsed;
}

// The face for a key; faceMutex must be held.
FT_Face faceFor(double size, bool bold) {
  fallbackFonts& f = fonts();
  const faceKey key{size, bold};
  if (auto it = faces.find(key); it != faces.end()) return it->second;
  const auto data = bold ? LiberationSansBold() : LiberationSansRegular();
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(f.library, data.data(), static_cast<FT_Long>(data.size()), 0, &face) != 0) {
    throw std::runtime_error("fontstore: cannot open the embedded font");
  }
  const auto charSize = static_cast<FT_F26Dot6>(std::lround(std::clamp(size, 1.0 / 64, 16384.0) * 64));
  if (FT_Set_Char_Size(face, 0, charSize, 72, 72) != 0) {
    FT_Done_Face(face);
    throw std::runtime_error(base::Sprintf("fontstore: cannot size the font at %v pixels", size));
  }
  faces.emplace(key, face);
  return face;
}

int ceil64(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }

}  // namespace

std::u32string DecodeUTF8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const base::DecodedRune r = base::DecodeRune(text.substr(i));
    out.push_back(r.rune);
    i += r.width;
  }
  return out;
}

FaceMetrics Metrics(double size, bool bold) {
  std::lock_guard lock(faceMutex);
  FT_Face face = faceFor(size, bold);
  // From the font's own units: FreeType's size metrics are already rounded to whole pixels.
  const FT_Long scale = face->size->metrics.y_scale;
  return {ceil64(FT_MulFix(face->ascender, scale)), ceil64(-FT_MulFix(face->descender, scale))};
}

Glyph RenderGlyph(char32_t ch, double size, bool bold) {
  std::lock_guard lock(faceMutex);
  FT_Face face = faceFor(size, bold);
  FT_UInt index = FT_Get_Char_Index(face, ch);
  if (index == 0) index = FT_Get_Char_Index(face, U'?');
  Glyph glyph;
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return glyph;
  FT_GlyphSlot slot = face->glyph;
  glyph.Advance = static_cast<int>((slot->advance.x + 32) >> 6);
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return glyph;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return glyph;
  const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
  glyph.Bounds = {slot->bitmap_left, -slot->bitmap_top, slot->bitmap_left + w, -slot->bitmap_top + h};
  glyph.Coverage.resize(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    std::copy(row, row + w, glyph.Coverage.begin() + static_cast<std::ptrdiff_t>(y) * w);
  }
  return glyph;
}

int Advance(std::string_view text, double size, bool bold) {
  int total = 0;
  for (char32_t ch : DecodeUTF8(text)) total += RenderGlyph(ch, size, bold).Advance;
  return total;
}

int Draw(std::span<std::uint8_t> mask, int stride, int rows, int x, int baseline, std::string_view text, double size,
         bool bold) {
  rows = std::min<long>(rows, stride > 0 ? static_cast<long>(mask.size() / stride) : 0);
  int pen = x;
  for (char32_t ch : DecodeUTF8(text)) {
    const Glyph g = RenderGlyph(ch, size, bold);
    const int gw = g.Bounds.Width();
    for (int gy = 0; gy < g.Bounds.Height(); ++gy) {
      const int my = baseline + g.Bounds.minY + gy;
      if (my < 0 || my >= rows) continue;
      for (int gx = 0; gx < gw; ++gx) {
        const int mx = pen + g.Bounds.minX + gx;
        if (mx < 0 || mx >= stride) continue;
        std::uint8_t& dst = mask[static_cast<std::size_t>(my) * stride + mx];
        dst = std::max(dst, g.Coverage[static_cast<std::size_t>(gy) * gw + gx]);
      }
    }
    pen += g.Advance;
  }
  return pen - x;
}

std::vector<std::uint8_t> Cell(std::string_view text, double size, bool bold, int width, int height, int x,
                               int baseline, int channels) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(width) * height);
  Draw(mask, width, height, x, baseline, text, size, bold);
  if (channels == 1) return mask;
  const int n = std::max(channels, 0);
  std::vector<std::uint8_t> out;
  out.reserve(mask.size() * n);
  for (std::uint8_t v : mask) out.insert(out.end(), n, v);
  return out;
}

void Fallback(std::string_view product) {
  static std::mutex warnedMutex;
  static std::set<std::string, std::less<>> warned;
  {
    std::lock_guard lock(warnedMutex);
    if (!warned.emplace(product).second) return;
  }
  // The standard logger's prefix: local date and time.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  const std::string line =
      base::Sprintf("%s %s: built without the %s tag; captions use the Liberation Sans fallback (see FONTS.md)\n",
                    stamp, std::string(product), "vexkit_fonts");
  std::fputs(line.c_str(), stderr);
}

}  // namespace fontstore

#include "plugins/filter/quelbrand/editor_captions.hpp"

#include <algorithm>
#include <charconv>

#include "internal/fontstore/fontstore.hpp"

namespace quelbrand {
namespace {

// The texts pre-rendered per caption size.
std::vector<std::string> captionTexts(int size) {
  switch (size) {
    case 9:
      return {"10 Hz", "100 Hz", "1000 Hz", " 0 dB", "-20 dB"};
    case 13:
      return {highpassTypes.begin(), highpassTypes.end()};
    case 16: {
      std::vector<std::string> chars;
      for (char c : valueCharacters) chars.emplace_back(1, c);
      return chars;
    }
    case 17:
      return {"Highpass", "Notch Filters", "Capture Hum Profile", "Frequency", "Order", "Bandwidth"};
    default:
      return {};
  }
}

captionFace buildFace(int size, int density) {
  const double px = captionPixelSize(size, density);
  const fontstore::FaceMetrics m = fontstore::Metrics(px, false);
  captionFace face;
  face.rows = m.ascent + m.descent;
  for (const std::string& text : captionTexts(size)) {
    const int advance = fontstore::Advance(text, px, false);
    std::vector<uint8_t> cell = fontstore::Cell(text, px, false, advance + 16, face.rows, 8, m.ascent, 1);
    for (uint8_t& v : cell) v = v >= 128 ? 1 : 0;
    face.masks.emplace(text, captionMask{advance, std::move(cell)});
  }
  return face;
}

}  // namespace

int captionPixelSize(int size, int density) noexcept {
  const int k = size < 16 ? 1 : 4;
  return density * ((k * ((72 * size + 48) / 96) * 96 + 36) / 72);
}

const captionMask& captionFace::maskRef(std::string_view text, captionMask& scratch) const {
  if (auto it = masks.find(text); it != masks.end()) return it->second;
  std::vector<const captionMask*> parts;
  parts.reserve(text.size());
  int advance = 0;
  for (char c : text) {
    auto it = masks.find(std::string_view(&c, 1));
    if (it == masks.end()) continue;
    parts.push_back(&it->second);
    advance += it->second.advance;
  }
  const int stride = advance + 16;
  scratch.advance = advance;
  scratch.pixels.assign(static_cast<std::size_t>(rows) * stride, 0);
  int q = 0;
  for (const captionMask* m : parts) {
    const int width = m->advance + 16;
    for (int y = 0; y < rows; ++y) {
      const uint8_t* src = m->pixels.data() + static_cast<std::size_t>(y) * width;
      uint8_t* dst = scratch.pixels.data() + static_cast<std::size_t>(y) * stride + q;
      for (int j = 0; j < width; ++j) dst[j] |= src[j];
    }
    q += m->advance;
  }
  return scratch;
}

captionMask captionFace::mask(std::string_view text) const {
  captionMask scratch;
  return maskRef(text, scratch);
}

const std::array<captionFaceSet, 2>& loadCaptionFaces() {
  static const std::array<captionFaceSet, 2> faces = [] {
    fontstore::Fallback("Quelbrand");
    std::array<captionFaceSet, 2> built;
    for (int density = 1; density <= 2; ++density) {
      for (int size : captionSizes) built[density - 1].emplace(size, buildFace(size, density));
    }
    return built;
  }();
  return faces;
}

void paintLabels(std::span<uint8_t> pixels, std::span<const editorLabel> labels, vexkit::plugin::EditorSize size) {
  const int W = size.Width, H = size.Height;
  if (W <= 0 || H <= 0 || pixels.size() < static_cast<std::size_t>(W) * H * 4) return;
  const int density = H < 525 ? 1 : 2;
  const captionFaceSet& faces = loadCaptionFaces()[density - 1];
  const int g = 350 * density;
  captionMask scratch;
  for (const editorLabel& label : labels) {
    auto faceIt = faces.find(label.size);
    if (faceIt == faces.end()) continue;
    const captionFace& face = faceIt->second;
    const captionMask& m = face.maskRef(label.text, scratch);
    const int R = face.rows;
    const int f = std::max(label.factor, 1);
    const int stride = m.advance + 16;

    // The label's box in device pixels (integer arithmetic throughout: the positions must
    // not drift between scale factors).
    const int x0 = (label.x * W + 198) / 396;
    const int y0 = (label.y * H + 175) / 350;
    const int cols = (label.width * W + 198) / 396;
    const int rows = (f + (R * H + g - 1) / g - 1) / f;
    int left = 0;
    if (label.center) {
      const int tw = ((m.advance * H + g / 2) / g) / f;
      left = f * ((cols - tw) / 2);
    }
    const int maxY = std::min(rows, H - y0);
    const int maxX = std::min(cols, W - x0);
    const long limit = static_cast<long>(stride) * H;
    const uint8_t cr = (label.rgb >> 16) & 0xff, cg = (label.rgb >> 8) & 0xff, cb = label.rgb & 0xff;
    for (int y = 0; y < maxY; ++y) {
      if (y0 + y < 0) continue;
      for (int x = 0; x < maxX; ++x) {
        if (x0 + x < 0) continue;
        int coverage = 0;
        for (int dy = 0; dy < f; ++dy) {
          const int sy = density * (f * y + dy) * 350 / H;
          if (sy >= R) continue;
          const uint8_t* row = m.pixels.data() + static_cast<std::size_t>(stride) * sy;
          for (int dx = 0; dx < f; ++dx) {
            const long t = static_cast<long>(f * x + dx - left) * density * 350 + 8L * H;
            if (t >= 0 && t < limit) coverage += row[t / H];
          }
        }
        if (coverage == 0) continue;
        const int alpha = (coverage * 255 + f * f / 2) / (f * f);
        uint8_t* p = pixels.data() + (static_cast<std::size_t>(y0 + y) * W + x0 + x) * 4;
        auto blend = [alpha](uint8_t old, uint8_t c) {
          return static_cast<uint8_t>(((255 - alpha) * old + alpha * c + 127) / 255);
        };
        p[0] = blend(p[0], cr);
        p[1] = blend(p[1], cg);
        p[2] = blend(p[2], cb);
      }
    }
  }
}

const std::vector<uint8_t>& typeMenuPixels() {
  static const std::vector<uint8_t> items = [] {
    std::vector<uint8_t> out(3 * kTypeMenuItemBytes, 255);
    const captionFace& face = loadCaptionFaces()[0].at(13);
    for (int r = 0; r < 3; ++r) {
      const captionMask m = face.mask(highpassTypes[r]);
      const int stride = m.advance + 16;
      uint8_t* item = out.data() + r * kTypeMenuItemBytes;
      for (int y = 0; y < std::min(face.rows, kTypeMenuRows); ++y) {
        for (int x = 0; x < std::min(m.advance, kTypeMenuColumns); ++x) {
          if (m.pixels[static_cast<std::size_t>(stride) * y + 8 + x] == 0) continue;
          uint8_t* p = item + (y * kTypeMenuColumns + x) * 3;
          p[0] = p[1] = p[2] = 0;
        }
      }
    }
    return out;
  }();
  return items;
}

std::string displayNumber(double v) {
  // %g at precision 4 is exactly the rule: 4 significant digits, trailing zeros and point
  // removed, exponent form (at least two digits) below 1e-4 and from 1e4 on. to_chars gives
  // it without the process locale, which a host may have set to one with a decimal comma.
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 4);
  return std::string(text, r.ec == std::errc{} ? r.ptr : text);
}

}  // namespace quelbrand

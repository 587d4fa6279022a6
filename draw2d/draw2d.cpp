// draw2d on cairo. cairo works on a premultiplied, native-endian ARGB32 surface; the
// canvas's public buffer is straight-alpha RGBA. The two are kept in step lazily: drawing
// happens on the surface, and the RGBA buffer is brought up to date only when someone
// asks for it (and copied back if drawing continues after they may have written to it).
#include "draw2d/draw2d.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace draw2d {
namespace {

double unit(std::uint8_t v) { return v / 255.0; }

void setSource(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, unit(c.r), unit(c.g), unit(c.b), unit(c.a)); }

bool finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// A cairo surface holding a premultiplied Image, for use as a pattern source.
cairo_surface_t* surfaceOf(const Image& image) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(y) * image.stride;
    auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < image.width; ++x, src += 4) {
      dst[x] = std::uint32_t{src[3]} << 24 | std::uint32_t{src[0]} << 16 | std::uint32_t{src[1]} << 8 | src[2];
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

std::array<Color, 256> GradientTable(std::span<const GradientStop> stops) {
  std::array<Color, 256> table{};
  if (stops.empty()) return table;
  for (int i = 0; i < 256; ++i) {
    const double t = i / 255.0;
    if (t <= stops.front().position) {
      table[i] = stops.front().color;
      continue;
    }
    if (t >= stops.back().position) {
      table[i] = stops.back().color;
      continue;
    }
    std::size_t k = 1;
    while (k < stops.size() - 1 && stops[k].position < t) ++k;
    const GradientStop& lo = stops[k - 1];
    const GradientStop& hi = stops[k];
    const double span = hi.position - lo.position;
    const double f = span > 0 ? (t - lo.position) / span : 1.0;
    auto mix = [f](std::uint8_t a, std::uint8_t b) {
      return static_cast<std::uint8_t>(std::lround(a + (static_cast<double>(b) - a) * f));
    };
    table[i] = {mix(lo.color.r, hi.color.r), mix(lo.color.g, hi.color.g), mix(lo.color.b, hi.color.b),
                mix(lo.color.a, hi.color.a)};
  }
  return table;
}

Image NewImageFromStandardImage(std::span<const std::uint8_t> rgba, int width, int height, int stride) {
  Image image;
  if (width <= 0 || height <= 0 || stride < 4 * width ||
      rgba.size() < static_cast<std::size_t>(stride) * (height - 1) + 4 * static_cast<std::size_t>(width)) {
    return image;
  }
  image.width = width;
  image.height = height;
  image.stride = 4 * width;
  image.pixels.resize(static_cast<std::size_t>(image.stride) * height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = rgba.data() + static_cast<std::size_t>(y) * stride;
    std::uint8_t* dst = image.pixels.data() + static_cast<std::size_t>(y) * image.stride;
    for (int x = 0; x < width; ++x, src += 4, dst += 4) {
      const unsigned a = src[3];
      for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((src[c] * a + 127) / 255);
      dst[3] = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

struct Context::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::vector<std::uint8_t> buffer;
  // Which side holds the current picture: the cairo surface, or the RGBA buffer that was
  // handed out (and may have been written to).
  bool bufferCurrent = false;
  Color fill{0, 0, 0, 255};
  Color line{0, 0, 0, 255};
  cairo_pattern_t* gradient = nullptr;
  cairo_filter_t filter = CAIRO_FILTER_BILINEAR;

  ~Impl() {
    if (gradient != nullptr) cairo_pattern_destroy(gradient);
    if (cr != nullptr) cairo_destroy(cr);
    if (surface != nullptr) cairo_surface_destroy(surface);
  }

  void dropGradient() {
    if (gradient != nullptr) cairo_pattern_destroy(gradient);
    gradient = nullptr;
  }

  // Runs `draw` with the current path preserved around it.
  template <class F>
  void keepingPath(F&& draw) {
    cairo_path_t* path = cairo_copy_path(cr);
    draw();
    cairo_new_path(cr);
    if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
    cairo_path_destroy(path);
  }
};

Context::Context(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), impl_(std::make_unique<Impl>()) {
  impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  impl_->cr = cairo_create(impl_->surface);
  cairo_t* cr = impl_->cr;
  cairo_set_line_width(cr, 1.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

Context::~Context() = default;
Context::Context(Context&&) noexcept = default;
Context& Context::operator=(Context&&) noexcept = default;

void Context::toSurface() {
  if (!impl_->bufferCurrent) return;
  impl_->bufferCurrent = false;
  cairo_surface_flush(impl_->surface);
  unsigned char* data = cairo_image_surface_get_data(impl_->surface);
  const int stride = cairo_image_surface_get_stride(impl_->surface);
  const std::uint8_t* src = impl_->buffer.data();
  for (int y = 0; y < height_; ++y) {
    auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < width_; ++x, src += 4) {
      const unsigned a = src[3];
      unsigned r = src[0], g = src[1], b = src[2];
      if (a != 255) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
      }
      dst[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  cairo_surface_mark_dirty(impl_->surface);
}

void Context::toBuffer() {
  if (impl_->bufferCurrent) return;
  impl_->bufferCurrent = true;
  cairo_surface_flush(impl_->surface);
  const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
  const int stride = cairo_image_surface_get_stride(impl_->surface);
  impl_->buffer.resize(static_cast<std::size_t>(width_) * height_ * 4);
  std::uint8_t* dst = impl_->buffer.data();
  for (int y = 0; y < height_; ++y) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < width_; ++x, dst += 4) {
      const std::uint32_t p = src[x];
      const unsigned a = p >> 24;
      unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (a != 255) {
        if (a == 0) {
          r = g = b = 0;
        } else {
          r = std::min(255u, (r * 255 + a / 2) / a);
          g = std::min(255u, (g * 255 + a / 2) / a);
          b = std::min(255u, (b * 255 + a / 2) / a);
        }
      }
      dst[0] = static_cast<std::uint8_t>(r);
      dst[1] = static_cast<std::uint8_t>(g);
      dst[2] = static_cast<std::uint8_t>(b);
      dst[3] = static_cast<std::uint8_t>(a);
    }
  }
}

std::span<std::uint8_t> Context::Pixels() {
  toBuffer();
  return impl_->buffer;
}

std::vector<std::uint8_t> Context::TakePixels() {
  toBuffer();
  std::vector<std::uint8_t> out = std::move(impl_->buffer);
  impl_->buffer.clear();
  // The surface still holds the picture; the next Pixels() rebuilds a buffer from it.
  impl_->bufferCurrent = false;
  return out;
}

void Context::Clear(Color color) {
  cairo_new_path(impl_->cr);
  // Written straight into the RGBA buffer: exact for any alpha, and no blending.
  impl_->buffer.resize(static_cast<std::size_t>(width_) * height_ * 4);
  std::uint8_t* p = impl_->buffer.data();
  for (std::size_t i = 0, n = impl_->buffer.size(); i < n; i += 4) {
    p[i] = color.r;
    p[i + 1] = color.g;
    p[i + 2] = color.b;
    p[i + 3] = color.a;
  }
  impl_->bufferCurrent = true;
}

void Context::Scale(double sx, double sy) {
  // A singular or non-finite transform would put cairo into a sticky error state.
  if (!finite(sx, sy) || sx == 0 || sy == 0) return;
  cairo_scale(impl_->cr, sx, sy);
}

void Context::ClipBox(double x1, double y1, double x2, double y2) {
  if (!finite(x1, y1) || !finite(x2, y2)) return;
  cairo_t* cr = impl_->cr;
  impl_->keepingPath([&] {
    cairo_matrix_t world;
    cairo_get_matrix(cr, &world);
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1));
    cairo_clip(cr);
    cairo_set_matrix(cr, &world);
  });
}

void Context::SetColor(Color color) {
  impl_->fill = color;
  impl_->line = color;
  impl_->dropGradient();
}

void Context::SetLineWidth(double width) {
  if (!std::isfinite(width) || width < 0) return;
  lineWidth_ = width;
  cairo_set_line_width(impl_->cr, width);
}

void Context::LineJoin(int join) {
  cairo_line_join_t j = CAIRO_LINE_JOIN_ROUND;
  switch (join) {
    case kJoinMiter:
    case kJoinMiterRevert:
      j = CAIRO_LINE_JOIN_MITER;
      break;
    case kJoinBevel:
      j = CAIRO_LINE_JOIN_BEVEL;
      break;
    default:
      break;
  }
  cairo_set_line_join(impl_->cr, j);
}

void Context::NoLine() { impl_->line.a = 0; }

void Context::BeginPath() { cairo_new_path(impl_->cr); }

void Context::MoveTo(double x, double y) {
  if (finite(x, y)) cairo_move_to(impl_->cr, x, y);
}

void Context::LineTo(double x, double y) {
  if (!finite(x, y)) return;
  if (cairo_has_current_point(impl_->cr)) {
    cairo_line_to(impl_->cr, x, y);
  } else {
    cairo_move_to(impl_->cr, x, y);
  }
}

void Context::QuadricCurveTo(double xCtrl, double yCtrl, double xTo, double yTo) {
  if (!finite(xCtrl, yCtrl) || !finite(xTo, yTo)) return;
  cairo_t* cr = impl_->cr;
  if (!cairo_has_current_point(cr)) cairo_move_to(cr, xCtrl, yCtrl);
  double x0 = 0, y0 = 0;
  cairo_get_current_point(cr, &x0, &y0);
  // The cubic with control points two thirds of the way to the quadratic's control point
  // traces the same curve.
  cairo_curve_to(cr, x0 + 2.0 / 3.0 * (xCtrl - x0), y0 + 2.0 / 3.0 * (yCtrl - y0), xTo + 2.0 / 3.0 * (xCtrl - xTo),
                 yTo + 2.0 / 3.0 * (yCtrl - yTo), xTo, yTo);
}

void Context::ClosePath() { cairo_close_path(impl_->cr); }

void Context::DrawPath(int flag) {
  toSurface();
  cairo_t* cr = impl_->cr;
  auto fillWith = [&](bool lineColour) {
    if (!lineColour && impl_->gradient != nullptr) {
      cairo_matrix_t world;
      cairo_get_matrix(cr, &world);
      // The gradient lives in device space: its pattern space is the device.
      cairo_pattern_set_matrix(impl_->gradient, &world);
      cairo_set_source(cr, impl_->gradient);
    } else {
      setSource(cr, lineColour ? impl_->line : impl_->fill);
    }
    cairo_fill_preserve(cr);
  };
  switch (flag) {
    case kFillOnly:
      fillWith(false);
      break;
    case kFillWithLineColor:
      fillWith(true);
      break;
    case kStrokeOnly:
    case kFillAndStroke:
      if (flag == kFillAndStroke) fillWith(false);
      if (impl_->line.a != 0 && lineWidth_ > 0) {
        setSource(cr, impl_->line);
        cairo_stroke_preserve(cr);
      }
      break;
    default:
      break;
  }
}

void Context::FillRectangle(double x, double y, double w, double h) {
  BeginPath();
  MoveTo(x, y);
  LineTo(x + w, y);
  LineTo(x + w, y + h);
  LineTo(x, y + h);
  ClosePath();
  DrawPath(kFillOnly);
}

void Context::roundedRectanglePath(double x, double y, double w, double h, double r) {
  BeginPath();
  if (!finite(x, y) || !finite(w, h) || !std::isfinite(r)) return;
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  r = std::clamp(r, 0.0, std::min(w, h) / 2);
  cairo_t* cr = impl_->cr;
  if (r == 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  constexpr double kQuarter = M_PI / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kQuarter, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kQuarter);
  cairo_arc(cr, x + r, y + h - r, r, kQuarter, 2 * kQuarter);
  cairo_arc(cr, x + r, y + r, r, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cr);
}

void Context::DrawRoundedRectangle(double x, double y, double w, double h, double r) {
  roundedRectanglePath(x, y, w, h, r);
  DrawPath(kStrokeOnly);
}

void Context::FillRoundedRectangle(double x, double y, double w, double h, double r) {
  roundedRectanglePath(x, y, w, h, r);
  DrawPath(kFillOnly);
}

void Context::Ellipse(double cx, double cy, double rx, double ry) {
  BeginPath();
  if (!finite(cx, cy) || !finite(rx, ry) || rx <= 0 || ry <= 0) return;
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_close_path(cr);
  DrawPath(kFillAndStroke);
}

void Context::FillRadialGradientStops(double x, double y, double r, std::span<const GradientStop> stops) {
  if (!finite(x, y) || !std::isfinite(r) || stops.empty()) return;
  cairo_t* cr = impl_->cr;
  double cx = x, cy = y;
  cairo_user_to_device(cr, &cx, &cy);
  double dx = r, dy = r;
  cairo_user_to_device_distance(cr, &dx, &dy);
  const double radius = std::hypot(dx, dy) / std::sqrt(2.0);
  impl_->dropGradient();
  impl_->gradient = cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::max(radius, 1e-9));
  const std::array<Color, 256> table = GradientTable(stops);
  for (int i = 0; i < 256; ++i) {
    const Color c = table[i];
    cairo_pattern_add_color_stop_rgba(impl_->gradient, i / 255.0, unit(c.r), unit(c.g), unit(c.b), unit(c.a));
  }
  cairo_pattern_set_extend(impl_->gradient, CAIRO_EXTEND_PAD);
}

void Context::ImageFilter(int filter) {
  impl_->filter = filter == kNoFilter ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR;
}

base::Status Context::TransformImageSimple(const Image* image, double x1, double y1, double x2, double y2) {
  if (image == nullptr) return base::Fail(ErrImageNil);
  if (image->width <= 0 || image->height <= 0 || !finite(x1, y1) || !finite(x2, y2) || x1 == x2 || y1 == y2) {
    return {};
  }
  toSurface();
  cairo_t* cr = impl_->cr;
  cairo_surface_t* source = surfaceOf(*image);
  impl_->keepingPath([&] {
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, image->width / (x2 - x1), image->height / (y2 - y1));
    cairo_matrix_translate(&m, -x1, -y1);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, impl_->filter);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_new_path(cr);
    cairo_rectangle(cr, std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1));
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
  });
  cairo_surface_destroy(source);
  return {};
}

}  // namespace draw2d

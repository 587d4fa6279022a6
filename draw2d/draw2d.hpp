// Anti-aliased 2D vector drawing on an RGBA pixel buffer.
//
// A `Context` is a canvas bound to one buffer of width * height * 4 bytes, rows top-down,
// bytes R, G, B, A with straight alpha. It offers the small set of operations the editor
// paints with: a world transform (scaling), a device clip box, paths with quadratic
// curves, round-joined strokes, rounded rectangles, ellipses, radial gradients through a
// 256-entry colour table and scaled images with bilinear filtering.
//
// The rasteriser behind it is private to this layer; nothing of it shows here.
//
// Threading: a Context and its Images belong to one thread at a time (the editor's UI
// thread); they share no state with each other.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace draw2d {

// Four 8-bit channels, straight (not premultiplied) alpha.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

// One stop of a gradient: position in 0..1 and its colour.
struct GradientStop {
  double position = 0;
  Color color;
};

// The 256-entry colour table of a gradient: entry i is the colour at t = i / 255.
std::array<Color, 256> GradientTable(std::span<const GradientStop> stops);

// An RGBA image with premultiplied alpha, 8 bits per channel, `stride` bytes per row.
struct Image {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> pixels;
};

// A premultiplied image from straight-alpha RGBA rows (`stride` bytes apart) of a
// width x height picture.
Image NewImageFromStandardImage(std::span<const std::uint8_t> rgba, int width, int height, int stride);

inline constexpr int kFillOnly = 0;
inline constexpr int kStrokeOnly = 1;
inline constexpr int kFillAndStroke = 2;
inline constexpr int kFillWithLineColor = 3;

inline constexpr int kJoinMiter = 0;
inline constexpr int kJoinMiterRevert = 1;
inline constexpr int kJoinRound = 2;
inline constexpr int kJoinBevel = 3;

inline constexpr int kNoFilter = 0;
inline constexpr int kBilinear = 1;

inline const base::Error ErrImageNil = base::Error::New("image is nil");

class Context {
 public:
  // A zeroed width x height buffer: identity transform, clip box the whole buffer, line
  // width 1, round caps and joins, non-zero fill rule, bilinear image filter, source-over
  // blending, opaque black fill and line colours.
  Context(int width, int height);
  ~Context();
  Context(Context&&) noexcept;
  Context& operator=(Context&&) noexcept;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }

  // Every pixel set to `color` (no blending, no clip); the current path emptied.
  void Clear(Color color);
  // The world transform is followed by a scaling.
  void Scale(double sx, double sy);
  // Device-pixel rectangle [x1, x2) x [y1, y2), not transformed; replaces the previous box.
  void ClipBox(double x1, double y1, double x2, double y2);
  // Fill and line colour both set; any gradient fill switched off.
  void SetColor(Color color);
  void SetLineWidth(double width);
  double LineWidth() const noexcept { return lineWidth_; }
  // 0 miter, 1 miter-revert, 2 round, 3 bevel; caps stay round.
  void LineJoin(int join);
  // Line colour fully transparent: strokes draw nothing.
  void NoLine();

  void BeginPath();
  void ResetPath() { BeginPath(); }
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void QuadricCurveTo(double xCtrl, double yCtrl, double xTo, double yTo);
  void ClosePath();
  void ClosePolygon() { ClosePath(); }

  // 0 fill; 1 stroke; 2 fill then stroke; 3 fill with the line colour. The path stays.
  void DrawPath(int flag);
  void Fill() { DrawPath(kFillOnly); }
  void Stroke() { DrawPath(kStrokeOnly); }

  void FillRectangle(double x, double y, double w, double h);
  void DrawRoundedRectangle(double x, double y, double w, double h, double r);
  void FillRoundedRectangle(double x, double y, double w, double h, double r);
  // Replaces the path with a closed ellipse and draws it filled, then stroked.
  void Ellipse(double cx, double cy, double rx, double ry);

  // The fill becomes a radial gradient centred at (x, y) with radius r (world units,
  // scaled by the transform's mean scale), coloured through GradientTable(stops).
  void FillRadialGradientStops(double x, double y, double r, std::span<const GradientStop> stops);

  // 0 nearest neighbour, 1 bilinear.
  void ImageFilter(int filter);
  // The whole image mapped onto the world rectangle (x1, y1) - (x2, y2), composited
  // premultiplied source-over inside it.
  base::Status TransformImageSimple(const Image* image, double x1, double y1, double x2, double y2);

  // The canvas's RGBA bytes: the pixel buffer itself. Writes into it are kept; later
  // drawing continues on what was written.
  std::span<std::uint8_t> Pixels();
  // Hands the buffer over; the canvas is empty afterwards.
  std::vector<std::uint8_t> TakePixels();

 private:
  struct Impl;
  void toSurface();
  void toBuffer();
  void roundedRectanglePath(double x, double y, double w, double h, double r);

  int width_ = 0;
  int height_ = 0;
  double lineWidth_ = 1;
  std::unique_ptr<Impl> impl_;
};

}  // namespace draw2d

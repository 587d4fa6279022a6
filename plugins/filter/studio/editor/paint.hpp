// The Studio editor's picture: the live spectrum with the lines, the response of the current
// settings over it, the readouts and every control, laid out for any logical size and drawn at
// any scale (text is rasterised at the device size, so it stays sharp).
//
// Threads: the host's UI thread (or any one thread: rendering keeps no shared state except the
// font store's own caches).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugins/filter/studio/editor/analysis.hpp"
#include "plugins/filter/studio/editor/model.hpp"

namespace draw2d {
class Context;
}

namespace studio::editor {

inline constexpr int kDefaultWidth = 820;
inline constexpr int kDefaultHeight = 480;
inline constexpr int kMinWidth = 640;
inline constexpr int kMinHeight = 400;
inline constexpr int kMaxWidth = 2400;
inline constexpr int kMaxHeight = 1600;

// Logical rectangle [x0, x1) x [y0, y1).
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Contains(double x, double y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  double W() const { return x1 - x0; }
  double H() const { return y1 - y0; }
  friend bool operator==(const Box&, const Box&) = default;
};

// The log-frequency and dB axes of the graph.
struct GraphAxis {
  Box plot;
  double fLo = 10, fHi = 2000;
  double dbTop = 6, dbBottom = -126;
  double X(double f) const;
  double Frequency(double x) const;
  double Y(double db) const;
};

// The frequency the axis ends at for these settings: 1.2 × the highest notched line, at least
// 2 kHz, at most half the rate.
double AxisTop(const Settings& s, double fundamentalHz, double rate) noexcept;

// How a control is shown: a number box, a row of choices or a toggle.
enum class Kind { kNumber, kChoice, kToggle, kReadout };
Kind KindOf(Control c) noexcept;
// Choice labels of a choice control (empty for others).
std::span<const char* const> ChoiceLabels(Control c) noexcept;

struct Layout {
  double width = kDefaultWidth, height = kDefaultHeight;
  Box header, graph, panel;
  std::array<Box, kControlCount> controls{};  // empty for the read-only ones
  Box sourceSwitch;                           // input / output spectrum
  // The segment of a choice control under (x, y), or -1.
  int SegmentAt(Control c, double x, double y) const;
  // The control under (x, y), or kControlCount.
  Control ControlAt(double x, double y) const;
};
Layout LayoutFor(double logicalWidth, double logicalHeight);

// Everything a picture depends on; compared exactly to decide whether to draw.
struct Frame {
  Settings settings;
  double rate = 48000;
  double detectedHz = 0;
  double confidence = 0;
  std::optional<double> removedDb;
  bool showOutput = false;
  bool takenOver = false;       // the user grabbed the lines while tracking
  Control hot = kControlCount;  // under the pointer
  bool markerHot = false;
  bool markerHeld = false;
  Control editing = kControlCount;  // the control whose value is being typed
  std::string editText;
  int editCaret = 0;
  std::vector<float> spectrum;   // dBFS per device column of the plot, of the shown signal
  std::vector<float> reference;  // the other signal, drawn as a thin line (may be empty)
  friend bool operator==(const Frame& a, const Frame& b);
};

// The axis of a frame at a layout.
GraphAxis AxisFor(const Frame& frame, const Layout& layout);
// Where the fundamental's marker handle sits.
Box MarkerHandle(const Frame& frame, const Layout& layout);

// The analyzer's last spectra as the plot's columns (one per device pixel of the plot width
// at `scale`): the shown signal and the other one.
void FillSpectrum(Frame& frame, const SpectrumAnalyzer& analyzer, const Layout& layout, double scale);

struct Text;

// Draws frames, keeping its canvas and buffers from one frame to the next.
class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  // As Render, into `out` (resized; its storage is reused).
  void Render(const Frame& frame, int width, int height, double scale, std::vector<uint8_t>& out);

 private:
  std::unique_ptr<draw2d::Context> canvas_;
  std::vector<Text> texts_;
};

// The editor image at width x height device pixels for `scale` device pixels per logical unit:
// RGBA rows top-down, fully opaque.
std::vector<uint8_t> Render(const Frame& frame, int width, int height, double scale);

}  // namespace studio::editor

#include "tools/quelbrand-batch/plot.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/format.hpp"

namespace quelbrand_batch {

namespace {

constexpr int kWidth = 1400;
constexpr int kHeight = 820;
constexpr double kLeft = 86, kRight = 86, kTop = 92, kBottom = 70;
constexpr const char* kFont = "Liberation Sans";
constexpr int kSteps = 8;  // horizontal grid divisions of 12 dB

struct Rgb {
  double r, g, b;
};
constexpr Rgb kInk{0.13, 0.15, 0.18};
constexpr Rgb kGrid{0.86, 0.88, 0.91};
constexpr Rgb kMinorGrid{0.93, 0.94, 0.96};
constexpr Rgb kInput{0.62, 0.66, 0.72};
constexpr Rgb kOutput{0.10, 0.38, 0.78};
constexpr Rgb kResponse{0.90, 0.40, 0.05};
constexpr Rgb kHarmonic{0.75, 0.12, 0.22};

// Frame of the plot area: log frequency across, two dB scales up.
struct Axes {
  double x0, x1, y0, y1;  // pixels: left, right, top, bottom
  double fmin, fmax;
  double levelTop, levelBottom;        // dBFS, left scale
  double responseTop, responseBottom;  // dB, right scale
  double X(double f) const { return x0 + (x1 - x0) * std::log(f / fmin) / std::log(fmax / fmin); }
  double YLevel(double db) const { return y0 + (y1 - y0) * (levelTop - db) / (levelTop - levelBottom); }
  double YResponse(double db) const { return y0 + (y1 - y0) * (responseTop - db) / (responseTop - responseBottom); }
};

void SetColor(cairo_t* cr, Rgb c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// Draws `s` with its left, middle or right (alignX 0, 0.5, 1) at x, centred on y.
void Text(cairo_t* cr, double x, double y, const std::string& s, double size, bool bold, double alignX) {
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, "0", &e);  // digits' height, so labels of one row share a baseline
  const double baseline = y - (e.y_bearing + e.height / 2);
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_move_to(cr, x - e.x_advance * alignX, baseline);
  cairo_show_text(cr, s.c_str());
}

std::string HzLabel(double f) {
  if (f >= 1000) return base::Sprintf("%gk", f / 1000);
  return base::Sprintf("%g", f);
}

// Points (x, y) of a curve sampled at increasing frequencies, several samples falling in
// one pixel column merged by `pick` (max for spectra, min for the response so that the
// floor of a narrow notch stays visible).
std::vector<std::pair<double, double>> Columns(const Axes& a, const std::vector<double>& hz,
                                               const std::vector<double>& db, const std::function<double(double)>& y,
                                               const std::function<double(double, double)>& pick) {
  std::vector<std::pair<double, double>> pts;
  long lastColumn = -1;
  for (size_t i = 0; i < hz.size(); ++i) {
    if (hz[i] < a.fmin || hz[i] > a.fmax) continue;
    const double x = a.X(hz[i]);
    const long col = std::lround(x);
    if (col == lastColumn && !pts.empty()) {
      pts.back().second = pick(pts.back().second, db[i]);
    } else {
      pts.emplace_back(x, db[i]);
      lastColumn = col;
    }
  }
  for (auto& p : pts) p.second = y(p.second);
  return pts;
}

void Polyline(cairo_t* cr, const std::vector<std::pair<double, double>>& pts) {
  for (size_t i = 0; i < pts.size(); ++i) {
    if (i == 0)
      cairo_move_to(cr, pts[i].first, pts[i].second);
    else
      cairo_line_to(cr, pts[i].first, pts[i].second);
  }
}

}  // namespace

base::Status WritePlot(const std::string& path, const PlotData& d) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);

  // Level scale: from just above the loudest bin down 96 dB, in 12 dB steps; the
  // response scale shares the grid, 0 dB one step below the top.
  double peak = -300;
  for (size_t k = 1; k < d.inputDb.size(); ++k)
    if (k * d.binHz >= 20 && k * d.binHz <= d.maxHz) peak = std::max({peak, d.inputDb[k], d.outputDb[k]});
  const double top = std::ceil((peak + 3) / 12) * 12;
  Axes a{kLeft, kWidth - kRight, kTop, kHeight - kBottom, 20, d.maxHz, top, top - 12 * kSteps, 12, 12 - 12 * kSteps};

  SetColor(cr, {1, 1, 1});
  cairo_paint(cr);

  // Title.
  SetColor(cr, kInk);
  Text(cr, kLeft, 30, d.title, 22, true, 0);
  SetColor(cr, kInk, 0.7);
  Text(cr, kLeft, 58, d.subtitle, 14, false, 0);

  // Grid: decades and their 2 and 5 multiples labelled, the other multiples faint.
  cairo_set_line_width(cr, 1);
  for (double dec = 10; dec <= 100000; dec *= 10) {
    for (int m = 1; m <= 9; ++m) {
      const double f = dec * m;
      if (f < a.fmin || f > a.fmax) continue;
      const bool major = m == 1 || m == 2 || m == 5;
      SetColor(cr, major ? kGrid : kMinorGrid);
      const double x = std::round(a.X(f)) + 0.5;
      cairo_move_to(cr, x, a.y0);
      cairo_line_to(cr, x, a.y1);
      cairo_stroke(cr);
      if (major) {
        SetColor(cr, kInk, 0.8);
        Text(cr, x, a.y1 + 16, HzLabel(f), 13, false, 0.5);
      }
    }
  }
  for (int i = 0; i <= kSteps; ++i) {
    const double y = std::round(a.y0 + (a.y1 - a.y0) * i / kSteps) + 0.5;
    SetColor(cr, kGrid);
    cairo_move_to(cr, a.x0, y);
    cairo_line_to(cr, a.x1, y);
    cairo_stroke(cr);
    SetColor(cr, kInk, 0.8);
    Text(cr, a.x0 - 8, y, base::Sprintf("%.0f", a.levelTop - 12 * i), 13, false, 1);
    SetColor(cr, kResponse);
    const double r = a.responseTop - 12 * i;
    Text(cr, a.x1 + 8, y, r == 0 ? std::string("0") : base::Sprintf("%+.0f", r), 13, false, 0);
  }
  SetColor(cr, kInk);
  Text(cr, (a.x0 + a.x1) / 2, kHeight - 22, "frequency (Hz)", 14, false, 0.5);
  cairo_save(cr);
  cairo_translate(cr, 24, (a.y0 + a.y1) / 2);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0, "level (dBFS)", 14, false, 0.5);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, kWidth - 22, (a.y0 + a.y1) / 2);
  cairo_rotate(cr, M_PI / 2);
  SetColor(cr, kResponse);
  Text(cr, 0, 0, "plug-in response (dB)", 14, false, 0.5);
  cairo_restore(cr);

  cairo_save(cr);
  cairo_rectangle(cr, a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0);
  cairo_clip(cr);

  // Harmonic markers.
  const double dashes[] = {5, 4};
  for (size_t h = 0; h < d.harmonicsHz.size(); ++h) {
    const double f = d.harmonicsHz[h];
    if (f < a.fmin || f > a.fmax) continue;
    const double x = a.X(f);
    cairo_set_dash(cr, dashes, 2, 0);
    SetColor(cr, kHarmonic, 0.45);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, x, a.y0);
    cairo_line_to(cr, x, a.y1);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    SetColor(cr, kHarmonic);
    Text(cr, x, a.y0 + 12 + (h % 2) * 16, base::Sprintf("%d", static_cast<int>(h + 1)), 12, true, 0.5);
  }

  std::vector<double> binHz(d.inputDb.size());
  for (size_t k = 0; k < binHz.size(); ++k) binHz[k] = k * d.binHz;
  auto level = [&](double db) { return a.YLevel(std::max(db, a.levelBottom - 20)); };
  auto maxOf = [](double p, double q) { return std::max(p, q); };
  auto minOf = [](double p, double q) { return std::min(p, q); };

  // Input: a soft filled area; output: a line over it.
  const auto in = Columns(a, binHz, d.inputDb, level, maxOf);
  if (!in.empty()) {
    Polyline(cr, in);
    cairo_line_to(cr, in.back().first, a.y1 + 30);
    cairo_line_to(cr, in.front().first, a.y1 + 30);
    cairo_close_path(cr);
    SetColor(cr, kInput, 0.35);
    cairo_fill_preserve(cr);
    SetColor(cr, kInput);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
  }
  const auto out = Columns(a, binHz, d.outputDb, level, maxOf);
  Polyline(cr, out);
  SetColor(cr, kOutput);
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);

  auto response = [&](double db) { return a.YResponse(std::max(db, a.responseBottom - 20)); };
  const auto resp = Columns(a, d.responseHz, d.responseDb, response, minOf);
  Polyline(cr, resp);
  SetColor(cr, kResponse);
  cairo_set_line_width(cr, 2.2);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_restore(cr);

  // Frame and legend.
  SetColor(cr, kInk, 0.6);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, a.x0 + 0.5, a.y0 + 0.5, a.x1 - a.x0 - 1, a.y1 - a.y0 - 1);
  cairo_stroke(cr);
  struct Entry {
    const char* label;
    Rgb color;
    double width;
    bool dashed;
  };
  const Entry entries[] = {{"input spectrum", kInput, 6, false},
                           {"output spectrum", kOutput, 2, false},
                           {"plug-in response (right scale)", kResponse, 3, false},
                           {"hum harmonics", kHarmonic, 1, true}};
  // One row above the plot's top right corner, where no curve can hide under it.
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 13);
  double x = a.x1;
  const double y = kTop - 16;
  for (size_t i = std::size(entries); i-- > 0;) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, entries[i].label, &e);
    x -= e.x_advance;
    SetColor(cr, kInk);
    Text(cr, x, y, entries[i].label, 13, false, 0);
    x -= 40;
    SetColor(cr, entries[i].color, entries[i].dashed ? 0.8 : 1);
    cairo_set_line_width(cr, entries[i].width);
    if (entries[i].dashed) cairo_set_dash(cr, dashes, 2, 0);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 30, y);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    x -= 22;
  }

  cairo_surface_flush(surface);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  // The text went through cairo's font cache and fontconfig; a plot is drawn once per
  // run, so hand their memory back rather than leave it for the process exit.
  cairo_debug_reset_static_data();
  FcFini();
  if (status != CAIRO_STATUS_SUCCESS)
    return base::Fail(base::Errorf("write plot %q: %s", path, cairo_status_to_string(status)));
  return {};
}

}  // namespace quelbrand_batch

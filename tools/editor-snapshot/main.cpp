// editor-snapshot: the editor image for given parameter values and edition, as a PNG.
//
//   editor-snapshot [--archive] [--scale F] [--lit] [--engine TYPE,RATE,STOPBAND,ATTENUATION]
//                   [NAME=PLAIN ...] OUT.png
//
// NAME is one of active, type, frequency, order, fundamental, bandwidth, attenuation, capture
// (parameter IDs 0..7) and PLAIN its plain value (type: 0 Butterworth, 1 Chebyshev I,
// 2 Chebyshev II). Unset parameters keep their defaults. --lit lights the capture LED (as an
// editor would while capture runs); --engine gives the graph values the engine published
// (default: type 0 at 44100 Hz, stopband 48, attenuation 48).
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/number.hpp"
#include "draw2d/png.hpp"
#include "plugins/filter/quelbrand/editor.hpp"
#include "plugins/filter/quelbrand/parameters.hpp"

namespace {

constexpr const char* kNames[quelbrand::kParameterCount] = {"active",      "type",      "frequency",   "order",
                                                            "fundamental", "bandwidth", "attenuation", "capture"};

int usage(const char* why) {
  std::fprintf(stderr,
               "editor-snapshot: %s\n"
               "usage: editor-snapshot [--archive] [--scale F] [--lit] [--engine TYPE,RATE,STOPBAND,ATTENUATION]\n"
               "                       [NAME=PLAIN ...] OUT.png\n"
               "names: active type frequency order fundamental bandwidth attenuation capture\n",
               why);
  return 2;
}

bool number(std::string_view text, double& out) {
  const std::optional<double> v = base::ParseNumber(text);
  if (v) out = *v;
  return v.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  const quelbrand::controlList controls = quelbrand::newControls();
  quelbrand::editorSnapshot state;
  for (int i = 0; i < quelbrand::kParameterCount; ++i) state.normalized[i] = controls[i]->GetNormalized();
  bool archive = false;
  double scale = 1;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--archive") {
      archive = true;
    } else if (arg == "--lit") {
      state.captureLit = true;
    } else if (arg == "--scale" && i + 1 < argc) {
      if (!number(argv[++i], scale) || scale < 0.5 || scale > 8) return usage("--scale wants 0.5 to 8");
    } else if (arg == "--engine" && i + 1 < argc) {
      double type = 0;
      if (std::sscanf(argv[++i], "%lf,%lf,%lf,%lf", &type, &state.rate, &state.stopband, &state.appliedAttenuation) !=
          4) {
        return usage("--engine wants TYPE,RATE,STOPBAND,ATTENUATION");
      }
      state.filterType = static_cast<int32_t>(type);
    } else if (auto eq = arg.find('='); eq != std::string_view::npos) {
      const std::string_view name = arg.substr(0, eq);
      double plain = 0;
      if (!number(arg.substr(eq + 1), plain)) return usage("a parameter value is not a number");
      int id = 0;
      while (id < quelbrand::kParameterCount && name != kNames[id]) ++id;
      if (id == quelbrand::kParameterCount) return usage("unknown parameter name");
      state.normalized[id] = controls[id]->Normalize(plain);
    } else if (!arg.starts_with("--") && out.empty()) {
      out = arg;
    } else {
      return usage("unexpected argument");
    }
  }
  if (out.empty()) return usage("no output file");

  const vexkit::plugin::EditorSize size{static_cast<int32_t>(std::round(quelbrand::kLogicalWidth * scale)),
                                        static_cast<int32_t>(std::round(quelbrand::kLogicalHeight * scale))};
  const std::vector<uint8_t> pixels = quelbrand::render(state, size, quelbrand::editionFor(archive));
  if (auto st = draw2d::WritePNGFile(out, pixels, size.Width, size.Height); !st) {
    std::fprintf(stderr, "editor-snapshot: %s\n", st.error().Message().c_str());
    return 1;
  }
  return 0;
}

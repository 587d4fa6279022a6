// The Studio editor's view of the plug-in: its parameters found by title, the settings they
// stand for, and the snapshot of everything a picture depends on.
//
// Threads: the parameters' values are atomics the audio thread may write; everything here
// reads them on the host's UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/filter/studio/studio_engine.hpp"
#include "vexkit/framework/param/parameter.hpp"

namespace studio::editor {

class AnalysisTap;

// The parameters the editor shows, in panel order.
enum Control : int {
  kBypass,
  kFundamental,
  kHarmonics,
  kDepth,
  kSlope,
  kWidth,
  kTrack,
  kSearch,
  kLink,
  kRumble,
  kRumbleFrequency,
  kOutput,
  kDetected,
  kConfidence,
  kControlCount
};

// The parameter titles, as the plug-in names them.
inline constexpr std::array<std::string_view, kControlCount> kTitles = {"Bypass",
                                                                        "Fundamental",
                                                                        "Harmonics",
                                                                        "Depth",
                                                                        "Slope",
                                                                        "Width",
                                                                        "Track",
                                                                        "Search",
                                                                        "Link",
                                                                        "Rumble",
                                                                        "Rumble Frequency",
                                                                        "Output",
                                                                        "Detected Fundamental",
                                                                        "Confidence"};

// The editor's parameters, each null where the plug-in has no parameter of that title.
class ParameterSet {
 public:
  ParameterSet() = default;
  explicit ParameterSet(std::span<const std::shared_ptr<vexkit::param::Parameter>> all);

  const vexkit::param::Parameter* operator[](Control c) const { return params_[c].get(); }
  double Normalized(Control c) const;
  double Plain(Control c) const;
  // The plain values as engine settings (missing parameters keep the engine's defaults).
  Settings Values() const;

 private:
  std::array<std::shared_ptr<vexkit::param::Parameter>, kControlCount> params_{};
};

// The Studio class's parameters as the editor expects them (titles, ranges, defaults), for the
// snapshot tool and tests that run the editor without the plug-in.
std::vector<std::shared_ptr<vexkit::param::Parameter>> ReferenceParameters();

// The fundamental the lines sit on now: the detected one while tracking has found one,
// else "Fundamental".
double LinesFundamental(const Settings& s, double detectedHz) noexcept;
// Locked: confidence 0.5 or more.
inline bool Locked(double confidence) noexcept { return confidence >= 0.5; }

// Display text of a control's plain value ("50.00 Hz", "-6.0 dB/oct", "Follow").
std::string ValueText(Control c, double plain);

// Magnitude (dB) of the line removal and rumble filter of `s` with lines on `fundamentalHz`,
// at `f` Hz, for a host running at `rate`: each line a second-order notch of the line's depth
// (Depth plus Slope per octave of harmonic number) and its -3 dB width (k × Width), lines above
// 0.45 × rate left out; the rumble a Butterworth high-pass of its order.
double ResponseDb(const Settings& s, double fundamentalHz, double rate, double f) noexcept;

}  // namespace studio::editor

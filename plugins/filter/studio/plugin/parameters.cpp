/*
 * Defines the plug-in's parameters, turns typed text into numbers and converts the parameters'
 * current values into engine settings. NewParameters builds the list once per processor; from then
 * on the host, the factory programs and the block report change values inside those shared
 * objects. DeriveSettings reads them back when the engine is restarted and again for every
 * processed block. The two must agree: ranges and choice numbers set up in the first are repeated
 * as plain literals in the second.
 */
#include "plugins/filter/studio/plugin/parameters.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/format.hpp"
#include "vexkit/framework/param/textfold.hpp"

namespace studio {

using vexkit::param::Builder;
using vexkit::param::ChoiceOption;
namespace textfold = vexkit::param::textfold;

// Folds case and trims, cuts one trailing unit, trims again, then parses what is left: "60 Hz"
// becomes "60 hz", then "60". A failure from ParseNumber is handed on unchanged.
base::Result<double> ParseWithUnit(std::string_view text, std::string_view unit) {
  std::string folded = textfold::Lower(textfold::TrimSpace(text));
  const std::string foldedUnit = textfold::Lower(unit);
  // An empty unit skips the cut. The length test must come before compare, because the subtraction
  // is unsigned and would wrap for text shorter than the unit.
  if (!foldedUnit.empty() && folded.size() >= foldedUnit.size() &&
      folded.compare(folded.size() - foldedUnit.size(), foldedUnit.size(), foldedUnit) == 0) {
    folded.resize(folded.size() - foldedUnit.size());
    folded = std::string(textfold::TrimSpace(folded));
  }
  base::Result<double> number = vexkit::param::ParseNumber(folded);
  if (!number) return number;
  if (!std::isfinite(*number)) {
    // Quotes the text as the user typed it, not the folded copy.
    return base::Fail(base::Errorf("parse number %q: %w", text, vexkit::param::ErrSyntax));
  }
  return *number;
}

namespace {

// A continuous parameter shown with `decimals` digits and read back with or without its unit.
Builder continuous(uint32_t id, const char* name, double min, double max, double def, const char* unit, int decimals) {
  // The doubled percent sign survives this first pass: with 2 decimals the result is "%.2f".
  std::string format = base::Sprintf("%%.%df", decimals);
  // An owned copy, since the parsing callback keeps it after this function has returned.
  std::string unitText = unit;
  return std::move(Builder::New(id, name).Range(min, max).Default(def).Unit(unit).Formatter(
      [format](double plain) { return base::Sprintf(format, plain); },
      [unitText](std::string_view text) { return ParseWithUnit(text, unitText); }));
}

// Assigns the flags instead of adding to them, so flags set while building do not survive.
std::shared_ptr<vexkit::param::Parameter> readOnly(std::shared_ptr<vexkit::param::Parameter> p) {
  // Shown to the host, never automated or saved as an edit: the plug-in reports them.
  p->Flags = vexkit::param::kIsReadOnly;
  return p;
}

}  // namespace

// Each slot's index is its parameter ID, and every slot must be filled: DeriveSettings
// dereferences them all without a null check. kProgram lies one past the end and must not be used
// as an index here.
ParameterList NewParameters() {
  ParameterList p;
  p[kBypass] = Builder::New(kBypass, "Bypass").Toggle().Default(0).AddFlags(vexkit::param::kIsBypass).Build();
  // Geometric from 15 to 480 Hz: with k = max/min - 1 the curve is min * (max/min)^u.
  p[kFundamental] = continuous(kFundamental, "Fundamental", kFundamentalMin, kFundamentalMax, 50, "Hz", 2)
                        .Logarithmic(kFundamentalMax / kFundamentalMin - 1)
                        .Build();
  // Steps counts the intervals between values, one fewer than the values themselves.
  p[kHarmonics] = Builder::New(kHarmonics, "Harmonics")
                      .Range(1, kMaxHarmonics)
                      .Steps(kMaxHarmonics - 1)
                      .Default(16)
                      .Formatter([](double plain) { return base::Sprintf("%.0f", plain); },
                                 [](std::string_view text) { return ParseWithUnit(text, ""); })
                      .Build();
  // Depth is an attenuation: "-60 dB" typed as a gain means the same 60 dB as "60".
  p[kDepth] = Builder::New(kDepth, "Depth")
                  .Range(0, 80)
                  .Default(40)
                  .Unit("dB")
                  .Formatter([](double plain) { return base::Sprintf("%.1f", plain); },
                             [](std::string_view text) -> base::Result<double> {
                               base::Result<double> v = ParseWithUnit(text, "dB");
                               if (!v) return v;
                               return std::fabs(*v);
                             })
                  .Build();
  p[kSlope] = continuous(kSlope, "Slope", -12, 6, 0, "dB/oct", 1).Build();
  p[kWidth] = continuous(kWidth, "Width", 0.05, 10, 0.5, "Hz", 2).Build();
  // The option numbers are cast straight to TrackMode in DeriveSettings, so they must match that
  // enum's values; Search and Rumble depend on their enums in the same way.
  p[kTrack] = Builder::Choice(kTrack, "Track",
                              {ChoiceOption{0, "Off", {}}, ChoiceOption{1, "Learn", {}}, ChoiceOption{2, "Follow", {}}})
                  .Default(2)
                  .Build();
  p[kSearch] =
      Builder::Choice(kSearch, "Search",
                      {ChoiceOption{0, "Narrow", {}}, ChoiceOption{1, "Mains", {}}, ChoiceOption{2, "Wide", {}}})
          .Default(1)
          .Build();
  p[kLink] =
      Builder::Choice(kLink, "Link", {ChoiceOption{0, "Linked", {}}, ChoiceOption{1, "Per channel", {"per-channel"}}})
          .Build();
  p[kRumble] =
      Builder::Choice(kRumble, "Rumble",
                      {ChoiceOption{0, "Off", {}}, ChoiceOption{1, "12 dB/oct", {"12", "12 db"}},
                       ChoiceOption{2, "24 dB/oct", {"24", "24 db"}}, ChoiceOption{3, "48 dB/oct", {"48", "48 db"}}})
          .Build();
  // Here k is 19, so the middle of the control lies near 44.7 Hz (10 times the square root of 20),
  // not at 105 Hz.
  p[kRumbleFrequency] =
      continuous(kRumbleFrequency, "Rumble Frequency", 10, 200, 40, "Hz", 1).Logarithmic(200.0 / 10.0 - 1).Build();
  p[kOutput] =
      Builder::Choice(kOutput, "Output", {ChoiceOption{0, "Clean", {}}, ChoiceOption{1, "Hum only", {"hum"}}}).Build();
  // The range starts at 0 rather than kFundamentalMin because the processor reports 0 when the
  // engine's value is not finite.
  p[kDetectedFundamental] =
      readOnly(continuous(kDetectedFundamental, "Detected Fundamental", 0, kDetectedMax, 0, "Hz", 2).Build());
  p[kConfidence] = readOnly(continuous(kConfidence, "Confidence", 0, 1, 0, "", 2).Build());
  return p;
}

namespace {

// Drops the fraction, then limits the index to 0..last inclusive, so the casts below stay within
// the listed options: with last = 2, 1.9 gives 1 and 7 gives 2.
int choice(const vexkit::param::Parameter& p, int last) noexcept {
  return std::clamp(static_cast<int>(std::trunc(p.GetPlain())), 0, last);
}

}  // namespace

// The values are read one after another, so a change made on another thread meanwhile can yield a
// mix of old and new settings; the next block reads them all again.
Settings DeriveSettings(const ParameterList& p) noexcept {
  Settings s;
  s.bypass = p[kBypass]->GetPlain() >= 0.5;
  s.fundamentalHz = std::clamp(p[kFundamental]->GetPlain(), kFundamentalMin, kFundamentalMax);
  // Rounds to the nearest count, unlike the choices, which truncate: 16.7 gives 17.
  s.harmonics = std::clamp(static_cast<int>(std::lround(p[kHarmonics]->GetPlain())), 1, kMaxHarmonics);
  s.depthDb = std::clamp(p[kDepth]->GetPlain(), 0.0, 80.0);
  s.slopeDbPerOctave = std::clamp(p[kSlope]->GetPlain(), -12.0, 6.0);
  s.widthHz = std::clamp(p[kWidth]->GetPlain(), 0.05, 10.0);
  s.track = static_cast<TrackMode>(choice(*p[kTrack], 2));
  s.search = static_cast<SearchRange>(choice(*p[kSearch], 2));
  // Option 0 is "Linked", so the flag is true for index zero.
  s.linked = choice(*p[kLink], 1) == 0;
  s.rumble = static_cast<RumbleSlope>(choice(*p[kRumble], 3));
  s.rumbleHz = std::clamp(p[kRumbleFrequency]->GetPlain(), 10.0, 200.0);
  s.output = static_cast<OutputMode>(choice(*p[kOutput], 1));
  return s;
}

}  // namespace studio

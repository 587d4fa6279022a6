/*
 * Turns a plug-in's parameters into engine settings, display text and a computed filter curve.
 * Parameters are matched by title when the set is built, and Values() then reads them into a
 * Settings that LinesFundamental and ResponseDb work from. Choice parameters travel as plain
 * numbers, so the order of names in ReferenceParameters, the arrays in ValueText and the enum
 * casts in Values must agree. The functions keep no state of their own, and a parameter that was
 * not found falls back to a default.
 */
#include "plugins/filter/studio/editor/model.hpp"

#include <algorithm>
#include <cmath>

#include "base/format.hpp"

namespace studio::editor {

namespace {

using vexkit::param::Builder;
using vexkit::param::ChoiceOption;
using vexkit::param::Parameter;

// Rounds to the nearest choice and clamps, so the result can index an array of count entries: with
// count 3, 1.6 gives 2 and 7 also gives 2. count must be at least 1.
int index(double plain, int count) { return std::clamp(static_cast<int>(std::lround(plain)), 0, count - 1); }

}  // namespace

// Null entries are skipped, and where two parameters share a title the first one in the span wins.
// The titles must match exactly, including case and spaces.
ParameterSet::ParameterSet(std::span<const std::shared_ptr<Parameter>> all) {
  for (const auto& p : all) {
    if (!p) continue;
    for (int c = 0; c < kControlCount; ++c) {
      if (p->Name == kTitles[c] && !params_[c]) params_[c] = p;
    }
  }
}

double ParameterSet::Normalized(Control c) const { return params_[c] ? params_[c]->GetNormalized() : 0; }
double ParameterSet::Plain(Control c) const { return params_[c] ? params_[c]->GetPlain() : 0; }

Settings ParameterSet::Values() const {
  Settings s;
  // The fallback is a plain value, not a normalized one; for numbers it is whatever Settings was
  // constructed with.
  auto plain = [&](Control c, double fallback) { return params_[c] ? params_[c]->GetPlain() : fallback; };
  s.bypass = plain(kBypass, 0) >= 0.5;
  s.fundamentalHz = plain(kFundamental, s.fundamentalHz);
  // Rounded and clamped because this count bounds the harmonic loops in ResponseDb and in the
  // painting.
  s.harmonics = std::clamp(static_cast<int>(std::lround(plain(kHarmonics, s.harmonics))), 1, kMaxHarmonics);
  s.depthDb = plain(kDepth, s.depthDb);
  s.slopeDbPerOctave = plain(kSlope, s.slopeDbPerOctave);
  s.widthHz = plain(kWidth, s.widthHz);
  s.track = static_cast<TrackMode>(index(plain(kTrack, 2), 3));
  s.search = static_cast<SearchRange>(index(plain(kSearch, 1), 3));
  // Choice 0 is "Linked", so the flag is true for the lower value, the reverse of a usual toggle.
  s.linked = index(plain(kLink, 0), 2) == 0;
  s.rumble = static_cast<RumbleSlope>(index(plain(kRumble, 0), 4));
  s.rumbleHz = plain(kRumbleFrequency, s.rumbleHz);
  s.output = index(plain(kOutput, 0), 2) == 0 ? OutputMode::kClean : OutputMode::kHumOnly;
  return s;
}

std::vector<std::shared_ptr<Parameter>> ReferenceParameters() {
  auto choice = [](uint32_t id, std::string_view title, std::initializer_list<const char*> names, double def) {
    std::vector<ChoiceOption> options;
    double v = 0;
    // Plain values count up from 0 in list order, which is what lets index() turn them back into
    // array positions and enum values.
    for (const char* n : names) options.push_back({v++, n, {}});
    return Builder::Choice(id, std::string(title), options).Default(def).AddFlags(vexkit::param::kCanAutomate).Build();
  };
  auto number = [](uint32_t id, std::string_view title, double lo, double hi, double def, const char* unit) {
    return Builder::New(id, std::string(title))
        .Range(lo, hi)
        .Default(def)
        .Unit(unit)
        .AddFlags(vexkit::param::kCanAutomate);
  };
  std::vector<std::shared_ptr<Parameter>> p;
  p.push_back(
      Builder::New(0, "Bypass").Toggle().AddFlags(vexkit::param::kIsBypass | vexkit::param::kCanAutomate).Build());
  // The Logarithmic arguments here equal hi / lo - 1: 480 / 15 - 1 = 31, and likewise 199 for
  // Width and 19 for Rumble Frequency. A changed range needs its argument worked out again.
  p.push_back(number(1, "Fundamental", 15, 480, 50, "Hz").Logarithmic(31).Build());
  // Whole numbers from 1 to 40 have 39 intervals between them, hence 39 steps.
  p.push_back(number(2, "Harmonics", 1, 40, 16, "").Steps(39).Build());
  p.push_back(number(3, "Depth", 0, 80, 40, "dB").Build());
  p.push_back(number(4, "Slope", -12, 6, 0, "dB/oct").Build());
  p.push_back(number(5, "Width", 0.05, 10, 0.5, "Hz").Logarithmic(199).Build());
  p.push_back(choice(6, "Track", {"Off", "Learn", "Follow"}, 2));
  p.push_back(choice(7, "Search", {"Narrow", "Mains", "Wide"}, 1));
  p.push_back(choice(8, "Link", {"Linked", "Per channel"}, 0));
  p.push_back(choice(9, "Rumble", {"Off", "12 dB/oct", "24 dB/oct", "48 dB/oct"}, 0));
  p.push_back(number(10, "Rumble Frequency", 10, 200, 40, "Hz").Logarithmic(19).Build());
  p.push_back(choice(11, "Output", {"Clean", "Hum only"}, 0));
  p.push_back(
      Builder::New(12, "Detected Fundamental").Range(0, 480).Unit("Hz").AddFlags(vexkit::param::kIsReadOnly).Build());
  p.push_back(Builder::New(13, "Confidence").Range(0, 1).AddFlags(vexkit::param::kIsReadOnly).Build());
  return p;
}

double LinesFundamental(const Settings& s, double detectedHz) noexcept {
  // Zero, negative, NaN and infinite detections fall through to the manual value, so callers may
  // pass the read-out before anything has been found.
  if (s.track != TrackMode::kOff && detectedHz > 0 && std::isfinite(detectedHz)) return detectedHz;
  return s.fundamentalHz;
}

std::string ValueText(Control c, double plain) {
  static constexpr const char* kTrackNames[] = {"Off", "Learn", "Follow"};
  static constexpr const char* kSearchNames[] = {"Narrow", "Mains", "Wide"};
  static constexpr const char* kLinkNames[] = {"Linked", "Per channel"};
  static constexpr const char* kRumbleNames[] = {"Off", "12 dB/oct", "24 dB/oct", "48 dB/oct"};
  switch (c) {
    case kBypass:
      return plain >= 0.5 ? "On" : "Off";
    case kFundamental:
    case kDetected:
      return base::Sprintf("%.2f Hz", plain);
    case kHarmonics:
      return base::Sprintf("%d", static_cast<int>(std::lround(plain)));
    case kDepth:
      return base::Sprintf("%.1f dB", plain);
    case kSlope:
      // Negative zero compares equal to 0 and is replaced, since the + flag would otherwise print
      // it as "-0.0".
      return base::Sprintf("%+.1f dB/oct", plain == 0 ? 0.0 : plain);
    case kWidth:
      // Narrow widths get a second decimal: 0.5 reads "0.50 Hz" and 2.5 reads "2.5 Hz".
      return base::Sprintf(plain < 1 ? "%.2f Hz" : "%.1f Hz", plain);
    case kTrack:
      return kTrackNames[index(plain, 3)];
    case kSearch:
      return kSearchNames[index(plain, 3)];
    case kLink:
      return kLinkNames[index(plain, 2)];
    case kRumble:
      return kRumbleNames[index(plain, 4)];
    case kRumbleFrequency:
      return base::Sprintf(plain < 100 ? "%.1f Hz" : "%.0f Hz", plain);
    case kOutput:
      return index(plain, 2) == 0 ? "Clean" : "Hum only";
    case kConfidence:
      return base::Sprintf("%.2f", plain);
    case kControlCount:
      break;
  }
  return {};
}

double ResponseDb(const Settings& s, double fundamentalHz, double rate, double f) noexcept {
  // Written as !(f > 0) so that NaN is refused along with zero, which would divide by zero in the
  // rumble term.
  if (!(f > 0) || s.bypass) return 0;
  double power = 1;
  if (fundamentalHz > 0 && std::isfinite(fundamentalHz)) {
    for (int k = 1; k <= s.harmonics; ++k) {
      const double fk = k * fundamentalHz;
      if (fk > 0.45 * rate) break;
      // Slope counts octaves above the fundamental: 40 dB with -12 dB/oct leaves 40 - 36 = 4 dB at
      // k = 8. At k = 16 the sum is -8, and the floor of 0 keeps the notch from becoming a boost.
      const double depth = std::max(0.0, s.depthDb + s.slopeDbPerOctave * std::log2(k));
      const double g2 = std::pow(10.0, -depth / 10);
      const double bw = k * s.widthHz;
      // Second-order band-stop of finite depth: g at the line, -3 dB (for deep notches) at ±bw/2.
      const double d = f * f - fk * fk;
      const double b = f * bw;
      // At f = fk the term d is zero and the factor is exactly g2; far from the line d dominates
      // and the factor nears 1. Factors multiply because the notches act in series.
      power *= (d * d + g2 * b * b) / (d * d + b * b);
    }
  }
  if (s.rumble != RumbleSlope::kOff) {
    const int order = s.rumble == RumbleSlope::k12 ? 2 : s.rumble == RumbleSlope::k24 ? 4 : 8;
    // At f = rumbleHz the divisor is 2 for any order, so the corner always sits at -3 dB; the
    // order alters just the steepness.
    power /= 1 + std::pow(s.rumbleHz / f, 2 * order);
  }
  // The floor keeps the logarithm finite; it corresponds to -300 dB.
  return 10 * std::log10(std::max(power, 1e-30));
}

}  // namespace studio::editor

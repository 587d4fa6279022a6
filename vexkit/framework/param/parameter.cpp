#include "vexkit/framework/param/parameter.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "base/format.hpp"
#include "vexkit/framework/param/textfold.hpp"

namespace vexkit::param {

namespace {

// Below this a curve factor is numerically indistinguishable from a straight line.
constexpr double kCurveEpsilon = 2.220446049250313e-16;

bool finite(double v) { return std::isfinite(v); }
double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

void Smoother::SetTarget(double target) {
  if (!finite(target)) return;
  if (std::fabs(target - target_.load()) < threshold_) return;
  target_.store(target);
  smoothing_.store(true);
}

void Parameter::SetNormalized(double v) noexcept {
  if (!finite(v)) return;
  v = clamp01(v);
  value_.exchange(v);
  if (Smoother* s = smoother_.load()) s->SetTarget(Denormalize(v));
}

void Parameter::SetPlain(double x) noexcept {
  if (!finite(x)) return;
  SetNormalized(Normalize(x));
}

double Parameter::Normalize(double plain) const noexcept {
  if (std::isnan(plain)) return 0;
  if (StepCount > 0) return clamp01((plain - Min) / static_cast<double>(StepCount));
  if (Max <= Min) return 0;
  const double u = clamp01((plain - Min) / (Max - Min));
  if (logarithmicFactor_ > kCurveEpsilon && u > 0 && u < 1) {
    return std::log1p(u * logarithmicFactor_) / logarithmicScale_;
  }
  return u;
}

double Parameter::Denormalize(double n) const noexcept {
  if (std::isnan(n)) n = 0;
  n = clamp01(n);
  if (StepCount > 0) return std::round(static_cast<double>(StepCount) * n) + Min;
  if (logarithmicFactor_ <= 0) return n * (Max - Min) + Min;
  if (n == 0) return Min;
  if (n == 1) return Max;
  double u = n;
  if (logarithmicFactor_ > kCurveEpsilon) u = clamp01(std::expm1(n * logarithmicScale_) / logarithmicFactor_);
  const double plain = Min + u * (Max - Min);
  return plain > Max ? Max : plain;
}

std::string Parameter::FormatValue(double normalized) const {
  const double plain = Denormalize(normalized);
  if (formatFunc_) return formatFunc_(plain);
  return base::Sprintf(StepCount <= 0 ? "%.2f" : "%.0f", plain);
}

base::Result<double> ParseNumber(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // A second sign, or white space anywhere at the ends, is a syntax error.
  const bool hex = rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
  if (hex) rest.remove_prefix(2);
  if (rest.empty() || rest.front() == '+' || rest.front() == '-') {
    return base::Fail(base::Errorf("parse number %q: %w", text, ErrSyntax));
  }
  const auto format = hex ? std::chars_format::hex : std::chars_format::general;
  double value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, format);
  const char* stop = rest.data() + rest.size();
  if (ec == std::errc::result_out_of_range && end == stop) {
    // Overflow is an error; underflow quietly becomes the nearest tiny value or zero.
    long double wide = 0;
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the range ends at stop
    const auto w = std::from_chars(rest.data(), stop, wide, format);
    bool overflow = false;
    if (w.ec == std::errc()) {
      overflow = std::fabs(wide) > static_cast<long double>(std::numeric_limits<double>::max());
      value = overflow ? 0 : static_cast<double>(wide);
    } else {
      const size_t e = rest.find_first_of(hex ? "pP" : "eE");
      overflow = e == std::string_view::npos || e + 1 >= rest.size() || rest[e + 1] != '-';
      value = 0;
    }
    if (overflow) return base::Fail(base::Errorf("parse number %q: %w", text, ErrRange));
    ec = std::errc();
  }
  if (ec != std::errc() || end != rest.data() + rest.size()) {
    return base::Fail(base::Errorf("parse number %q: %w", text, ErrSyntax));
  }
  return negative ? -value : value;
}

base::Result<double> Parameter::ParseValue(std::string_view text) const {
  base::Result<double> plain = parseFunc_ ? parseFunc_(text) : ParseNumber(text);
  if (!plain) return plain;
  return Normalize(*plain);
}

// ---- Builder --------------------------------------------------------------------------------

Builder Builder::New(uint32_t id, std::string name) {
  Builder b;
  b.param_ = std::shared_ptr<Parameter>(new Parameter());
  b.param_->ID = id;
  b.param_->ShortName = name;
  b.param_->Name = std::move(name);
  b.param_->Flags = kCanAutomate;
  return b;
}

Builder& Builder::Range(double min, double max) {
  param_->Min = min;
  param_->Max = max;
  return *this;
}

Builder& Builder::Toggle() {
  param_->Min = 0;
  param_->Max = 1;
  param_->StepCount = 1;
  return *this;
}

Builder& Builder::Unit(std::string unit) {
  param_->Unit = std::move(unit);
  return *this;
}

Builder& Builder::Default(double plain) {
  if (!finite(plain)) {
    errs_.push_back(base::Errorf("default value %v: %w", plain, ErrInvalidNumber));
    return *this;
  }
  rawDefault_ = plain;
  return *this;
}

Builder& Builder::Steps(int32_t n) {
  if (n < 0) {
    errs_.push_back(base::Errorf("step count %d: %w", n, ErrInvalidStepCount));
    return *this;
  }
  param_->StepCount = n;
  return *this;
}

Builder& Builder::Logarithmic(double k) {
  if (!finite(k) || k <= 0) {
    errs_.push_back(base::Errorf("factor %v: %w", k, ErrInvalidCurveFactor));
    return *this;
  }
  param_->logarithmicFactor_ = k;
  param_->logarithmicScale_ = std::log1p(k);
  return *this;
}

Builder& Builder::Formatter(FormatFunc format, ParseFunc parse) {
  param_->formatFunc_ = std::move(format);
  param_->parseFunc_ = std::move(parse);
  return *this;
}

Builder& Builder::AddFlags(uint32_t bits) {
  param_->Flags |= bits;
  return *this;
}

base::Error Builder::validate() const {
  std::vector<base::Error> errs = errs_;
  const Parameter& p = *param_;
  if (p.Name.empty()) errs.push_back(ErrMissingName);
  if (p.Max <= p.Min) errs.push_back(base::Errorf("%q: min %v, max %v: %w", p.Name, p.Min, p.Max, ErrInvalidRange));
  const double span = p.Max - p.Min;
  if (p.StepCount > 0 && (std::isnan(span) || static_cast<double>(p.StepCount) != span)) {
    errs.push_back(base::Errorf("%q: range %v..%v does not span %d steps: %w", p.Name, p.Min, p.Max, p.StepCount,
                                ErrInvalidStepCount));
  }
  if (p.logarithmicFactor_ > 0) {
    if (p.StepCount > 0) {
      errs.push_back(base::Errorf("%q: logarithmic normalization requires a continuous parameter: %w", p.Name,
                                  ErrInvalidStepCount));
    }
    if (!finite(span)) {
      errs.push_back(
          base::Errorf("%q: logarithmic normalization requires a finite range span: %w", p.Name, ErrInvalidRange));
    }
  }
  return base::Error::Join(errs);
}

std::shared_ptr<Parameter> Builder::TryBuild(base::Error* err) {
  param_->DefaultValue = param_->Normalize(rawDefault_);
  param_->SetNormalized(param_->DefaultValue);
  base::Error e = validate();
  if (err != nullptr) *err = std::move(e);
  return param_;
}

Builder Builder::Choice(uint32_t id, const std::string& name, const std::vector<ChoiceOption>& options) {
  Builder b = New(id, name);
  if (options.empty()) {
    b.Range(0, 1);
    b.param_->formatFunc_ = [](double) { return std::string(); };
    b.errs_.push_back(base::Errorf("%q: %w", name, ErrNoOptions));
    return b;
  }
  b.Range(options.front().Value, options.back().Value)
      .Steps(static_cast<int32_t>(options.size()) - 1)
      .Default(options.front().Value)
      .AddFlags(kIsList);
  b.param_->formatFunc_ = [options](double plain) -> std::string {
    for (const ChoiceOption& o : options) {
      if (o.Value == plain) return o.Name;
    }
    const double index = std::trunc(plain);
    if (index >= 0 && index < static_cast<double>(options.size())) return options[static_cast<size_t>(index)].Name;
    return "Unknown";
  };
  b.param_->parseFunc_ = [options](std::string_view text) -> base::Result<double> {
    const std::string folded = textfold::Lower(textfold::TrimSpace(text));
    for (const ChoiceOption& o : options) {
      if (textfold::EqualFold(text, o.Name)) return o.Value;
      for (const std::string& alias : o.Aliases) {
        if (folded == textfold::Lower(alias)) return o.Value;
      }
    }
    return base::Fail(base::Errorf("%w: %s", ErrUnknownOption, text));
  };
  return b;
}

}  // namespace vexkit::param

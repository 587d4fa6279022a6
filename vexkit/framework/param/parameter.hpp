// Automatable values: one Parameter per value, holding its current position in normalized form
// (0..1) as one atomic 64-bit word, with its plain range, curve and text conversion.
//
// A Builder assembles and validates a parameter; errors are collected, never thrown, and a
// parameter that fails validation is still usable.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vexkit::param {

// ParameterInfo flag bits as the host reads them.
inline constexpr uint32_t kCanAutomate = 1;
inline constexpr uint32_t kIsReadOnly = 2;
inline constexpr uint32_t kIsWrapAround = 4;
inline constexpr uint32_t kIsList = 8;
inline constexpr uint32_t kIsHidden = 16;
inline constexpr uint32_t kIsProgramChange = 0x8000;
inline constexpr uint32_t kIsBypass = 0x10000;

inline const base::Error ErrInvalidNumber = base::Error::New("invalid number");
inline const base::Error ErrUnknownOption = base::Error::New("unknown option");
inline const base::Error ErrNoOptions = base::Error::New("choice parameter requires at least one option");
inline const base::Error ErrDuplicateID = base::Error::New("parameter ID already registered");
inline const base::Error ErrMissingName = base::Error::New("parameter name must not be empty");
inline const base::Error ErrInvalidRange = base::Error::New("parameter max must be greater than min");
inline const base::Error ErrInvalidCurveFactor = base::Error::New("invalid logarithmic curve factor");
inline const base::Error ErrInvalidStepCount = base::Error::New("invalid step count");
// Failures of the plain-number reader.
inline const base::Error ErrSyntax = base::Error::New("invalid syntax");
inline const base::Error ErrRange = base::Error::New("value out of range");

// Reads a plain number: decimal or exponent notation, an optional sign, "0x" hexadecimal floats,
// "inf" and "nan"; no surrounding spaces, no unit. "parse number %q: %w" around ErrSyntax or
// ErrRange (overflow; underflow gives the nearest representable value).
base::Result<double> ParseNumber(std::string_view text);

// Receives plain targets of a parameter. How it moves towards them is its own business; the
// parameter only ever calls SetTarget. Safe to call from any thread.
class Smoother {
 public:
  explicit Smoother(double threshold = 0.0) : threshold_(threshold) {}

  // Ignores non-finite targets and targets closer than the threshold to the current one.
  void SetTarget(double target);
  double Target() const { return target_.load(); }
  bool Smoothing() const { return smoothing_.load(); }

 private:
  double threshold_;
  std::atomic<double> target_{0.0};
  std::atomic<bool> smoothing_{false};
};

// Plain value -> display text.
using FormatFunc = std::function<std::string(double plain)>;
// Display text -> plain value.
using ParseFunc = std::function<base::Result<double>(std::string_view text)>;

class Builder;

// One automatable value. Created by a Builder, shared by reference, never copied. Every field but
// the value is fixed once built; the value may be read and written from any thread without a lock
// (one atomic word; concurrent writers race and the last store wins).
class Parameter {
 public:
  Parameter(const Parameter&) = delete;
  Parameter& operator=(const Parameter&) = delete;

  uint32_t ID = 0;
  std::string Name;
  std::string ShortName;
  std::string Unit;
  double Min = 0;
  double Max = 0;
  double DefaultValue = 0;  // normalized
  int32_t StepCount = 0;    // 0 continuous; n > 0: n+1 values Min, Min+1, ..., Min+n
  uint32_t Flags = 0;
  int32_t UnitID = 0;

  // Any thread; never blocks or allocates.
  double GetNormalized() const noexcept { return value_.load(); }
  double GetPlain() const noexcept { return Denormalize(GetNormalized()); }
  // Non-finite input is ignored; anything else is clamped to [0, 1]. Any thread, lock-free.
  void SetNormalized(double v) noexcept;
  // Non-finite input is ignored; otherwise SetNormalized(Normalize(x)).
  void SetPlain(double x) noexcept;

  double Normalize(double plain) const noexcept;
  double Denormalize(double normalized) const noexcept;
  std::string FormatValue(double normalized) const;
  base::Result<double> ParseValue(std::string_view text) const;

  double LogarithmicFactor() const noexcept { return logarithmicFactor_; }
  bool HasFormatter() const noexcept { return static_cast<bool>(formatFunc_); }
  bool HasParser() const noexcept { return static_cast<bool>(parseFunc_); }

  // Attaches (or with null detaches) a smoother that receives every stored value as a plain
  // target. The smoother must outlive the parameter or be detached first.
  void AttachSmoother(Smoother* smoother) noexcept { smoother_.store(smoother); }

 private:
  friend class Builder;
  Parameter() = default;

  std::atomic<double> value_{0.0};
  std::atomic<Smoother*> smoother_{nullptr};
  double logarithmicFactor_ = 0;  // k; 0 = linear
  double logarithmicScale_ = 0;   // ln(1 + k)
  FormatFunc formatFunc_;
  ParseFunc parseFunc_;
};

static_assert(std::atomic<double>::is_always_lock_free, "parameter values must be lock-free");

// One entry of a list parameter.
struct ChoiceOption {
  double Value = 0;
  std::string Name;
  std::vector<std::string> Aliases;
};

// Assembles one parameter. Every step returns the builder so calls chain; errors are collected
// and reported together by TryBuild.
class Builder {
 public:
  static Builder New(uint32_t id, std::string name);
  // A list parameter whose options carry the plain values 0, 1, 2, ... in order.
  static Builder Choice(uint32_t id, const std::string& name, const std::vector<ChoiceOption>& options);

  Builder& Range(double min, double max);
  Builder& Toggle();
  Builder& Unit(std::string unit);
  Builder& Default(double plain);
  Builder& Steps(int32_t n);
  Builder& Logarithmic(double k);
  Builder& Formatter(FormatFunc format, ParseFunc parse);
  Builder& AddFlags(uint32_t bits);

  // Sets the default, starts the value there and validates. The parameter is returned in every
  // case; the error (empty when valid) joins every problem found.
  std::shared_ptr<Parameter> TryBuild(base::Error* err);
  std::shared_ptr<Parameter> Build() { return TryBuild(nullptr); }

 private:
  Builder() = default;
  base::Error validate() const;

  std::shared_ptr<Parameter> param_;
  double rawDefault_ = 0;
  std::vector<base::Error> errs_;
};

}  // namespace vexkit::param

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "vexkit/framework/param/parameter.hpp"
#include "vexkit/framework/param/registry.hpp"

namespace {

using vexkit::param::Builder;
using vexkit::param::ChoiceOption;
using vexkit::param::Parameter;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::shared_ptr<Parameter> linear(double min, double max, double def = 0) {
  return Builder::New(1, "Linear").Range(min, max).Default(def).Build();
}

std::shared_ptr<Parameter> logarithmic(double min, double max, double k, double def) {
  return Builder::New(2, "Curve").Range(min, max).Logarithmic(k).Default(def).Build();
}

std::vector<ChoiceOption> highpassTypes() {
  return {{0, "Butterworth", {}}, {1, "Chebyshev I", {}}, {2, "Chebyshev II", {}}};
}

TEST(Parameter, SetNormalizedClampsAndIgnoresNonFinite) {
  auto p = linear(0, 10, 5);
  struct Case {
    double in;
    double stored;
  } cases[] = {{0.25, 0.25}, {1.5, 1.0}, {-0.2, 0.0}, {kNaN, 0.0}, {kInf, 0.0}, {-kInf, 0.0}};
  for (const Case& c : cases) {
    p->SetNormalized(0.0);
    p->SetNormalized(c.in);
    EXPECT_EQ(p->GetNormalized(), c.stored) << c.in;
  }
  p->SetNormalized(0.7);
  p->SetNormalized(kNaN);
  EXPECT_EQ(p->GetNormalized(), 0.7);
  p->SetPlain(kInf);
  EXPECT_EQ(p->GetNormalized(), 0.7);
  p->SetPlain(2.5);
  EXPECT_EQ(p->GetNormalized(), 0.25);
}

TEST(Parameter, DefaultIsNormalizedAndStartsTheValue) {
  auto p = linear(40, 120, 60);
  EXPECT_EQ(p->DefaultValue, 0.25);
  EXPECT_EQ(p->GetNormalized(), 0.25);
  EXPECT_EQ(p->GetPlain(), 60);
  EXPECT_EQ(p->Name, p->ShortName);
  EXPECT_EQ(p->Flags, vexkit::param::kCanAutomate);
}

TEST(Parameter, DiscreteValuesRoundHalfAwayFromZero) {
  auto p = Builder::New(3, "Steps").Range(0, 2).Steps(2).Build();
  struct Case {
    double n;
    double plain;
  } cases[] = {{0.2, 0}, {0.25, 1}, {0.5, 1}, {0.75, 2}, {1, 2}, {kNaN, 0}, {-3, 0}};
  for (const Case& c : cases) EXPECT_EQ(p->Denormalize(c.n), c.plain) << c.n;
  EXPECT_EQ(p->Normalize(1), 0.5);
  EXPECT_EQ(p->Normalize(7), 1.0);
  EXPECT_EQ(p->Normalize(kNaN), 0.0);
}

TEST(Parameter, LogarithmicCurveMatchesWorkedValues) {
  auto hp = logarithmic(2, 200, 100, 75);
  EXPECT_NEAR(hp->Normalize(75), std::log(1 + 100.0 * 73 / 198) / std::log(101.0), 1e-15);
  EXPECT_NEAR(hp->Denormalize(0.5), 2 + 198 * (std::sqrt(101.0) - 1) / 100, 1e-12);
  auto fundamental = logarithmic(40, 120, 3, 50);
  EXPECT_NEAR(fundamental->Normalize(50), std::log(1 + 3 * 10.0 / 80) / std::log(4.0), 1e-15);
  EXPECT_NEAR(fundamental->Normalize(60), std::log(1 + 3 * 20.0 / 80) / std::log(4.0), 1e-15);
  // A large factor spends more travel on the low end.
  EXPECT_GT(hp->Normalize(20), (20.0 - 2) / 198);
}

TEST(Parameter, LogarithmicEndsAreExactAndRoundTrips) {
  auto p = logarithmic(0.029999999329447746, 0.30000001192092896, 10, 0.07999999821186066);
  EXPECT_EQ(p->Denormalize(0), p->Min);
  EXPECT_EQ(p->Denormalize(1), p->Max);
  EXPECT_EQ(p->Denormalize(kNaN), p->Min);
  for (double x : {0.03, 0.05, 0.1, 0.2, 0.29}) {
    EXPECT_NEAR(p->Denormalize(p->Normalize(x)), x, 1e-15) << x;
  }
  EXPECT_EQ(p->Normalize(-1), 0.0);
  EXPECT_EQ(p->Normalize(5), 1.0);
  EXPECT_LE(p->Denormalize(0.9999999999999999), p->Max);
}

TEST(Parameter, EmptyRangeNormalizesToZeroAndDenormalizesToMin) {
  auto p = linear(0, 0);
  for (double v : {-1.0, 0.0, 0.5, 3.0}) {
    EXPECT_EQ(p->Normalize(v), 0.0);
    EXPECT_EQ(p->Denormalize(v), 0.0);
  }
}

TEST(Parameter, FormatsWithoutFormatter) {
  auto continuous = linear(0, 100, 75);
  EXPECT_EQ(continuous->FormatValue(continuous->GetNormalized()), "75.00");
  auto toggle = Builder::New(4, "Switch").Toggle().Build();
  EXPECT_EQ(toggle->FormatValue(1), "1");
  EXPECT_EQ(toggle->FormatValue(0), "0");
  auto withUnit = Builder::New(5, "Gain").Range(0, 96).Unit("dB").Build();
  EXPECT_EQ(withUnit->FormatValue(0.5), "48.00");  // the unit is shown by the host
}

TEST(Parameter, ParsesPlainNumbersAndNormalizes) {
  auto p = linear(0, 100);
  struct Case {
    const char* text;
    double normalized;
  } ok[] = {{"50", 0.5}, {"2.5e1", 0.25}, {"+10", 0.1}, {"-5", 0}, {"1e9", 1}, {"1e-400", 0}, {"0x1p4", 0.16}};
  for (const Case& c : ok) {
    auto v = p->ParseValue(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().Message();
    EXPECT_DOUBLE_EQ(*v, c.normalized) << c.text;
  }
  for (const char* bad : {"", " 5", "5 ", "5Hz", "abc", "--5", "1,5"}) {
    auto v = p->ParseValue(bad);
    ASSERT_FALSE(v) << bad;
    EXPECT_TRUE(v.error().Is(vexkit::param::ErrSyntax)) << bad;
  }
  auto huge = p->ParseValue("1e400");
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().Is(vexkit::param::ErrRange));
}

TEST(Parameter, CustomFormatterAndParserAreUsed) {
  auto p = Builder::New(6, "Order")
               .Range(1, 16)
               .Formatter([](double plain) { return "order " + std::to_string(static_cast<int>(plain)); },
                          [](std::string_view text) -> base::Result<double> {
                            if (text == "max") return 16.0;
                            return base::Fail(base::Error::New("no"));
                          })
               .Build();
  EXPECT_EQ(p->FormatValue(1), "order 16");
  EXPECT_EQ(*p->ParseValue("max"), 1.0);
  EXPECT_EQ(p->ParseValue("min").error().Message(), "no");
}

TEST(Choice, FormatsAndParsesOptions) {
  auto p = Builder::Choice(1, "Highpass Type", highpassTypes()).Build();
  EXPECT_EQ(p->StepCount, 2);
  EXPECT_EQ(p->Flags, vexkit::param::kCanAutomate | vexkit::param::kIsList);
  EXPECT_EQ(p->FormatValue(0.5), "Chebyshev I");
  EXPECT_EQ(p->FormatValue(p->DefaultValue), "Butterworth");
  // The formatter receives plain values; 7 names no option.
  auto fallback = Builder::Choice(1, "T", highpassTypes()).Range(0, 9).Steps(9).Build();
  EXPECT_EQ(fallback->FormatValue(fallback->Normalize(7)), "Unknown");

  EXPECT_EQ(*p->ParseValue("chebyshev i"), 0.5);
  EXPECT_EQ(*p->ParseValue("CHEBYSHEV II"), 1.0);
  auto blank = p->ParseValue(" Butterworth");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().Is(vexkit::param::ErrUnknownOption));
  EXPECT_EQ(blank.error().Message(), "unknown option:  Butterworth");
}

TEST(Choice, AliasesAreTrimmedAndCaseFolded) {
  std::vector<ChoiceOption> options = {{0, "Off", {"no", "Aus"}}, {1, "On", {"YES"}}};
  auto p = Builder::Choice(9, "Mode", options).Build();
  EXPECT_EQ(*p->ParseValue("  yes\t"), 1.0);
  EXPECT_EQ(*p->ParseValue("AUS"), 0.0);
  EXPECT_FALSE(p->ParseValue(" on "));  // names are compared untrimmed
  // Case folding reaches beyond ASCII.
  auto greek = Builder::Choice(10, "G", {{0, "Ωmega", {}}, {1, "Äpfel", {}}}).Build();
  EXPECT_EQ(*greek->ParseValue("ωMEGA"), 0.0);
  EXPECT_EQ(*greek->ParseValue("äPFEL"), 1.0);
}

TEST(Choice, WithoutOptionsReportsAndFormatsEmpty) {
  base::Error err;
  auto p = Builder::Choice(2, "Empty", {}).TryBuild(&err);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is(vexkit::param::ErrNoOptions));
  EXPECT_EQ(err.Message(), "\"Empty\": choice parameter requires at least one option");
  EXPECT_EQ(p->FormatValue(0.3), "");
  EXPECT_EQ(p->Min, 0);
  EXPECT_EQ(p->Max, 1);
}

TEST(Builder, ValidationCollectsEveryProblemInOrder) {
  struct Case {
    const char* what;
    Builder builder;
    std::string message;
    std::vector<base::Error> identities;
  };
  Case cases[] = {
      {"valid", Builder::New(1, "Ok").Range(0, 1), "", {}},
      {"empty name and inverted range",
       Builder::New(1, "").Range(5, 1),
       "parameter name must not be empty\n\"\": min 5, max 1: parameter max must be greater than min",
       {vexkit::param::ErrMissingName, vexkit::param::ErrInvalidRange}},
      {"builder errors first",
       Builder::New(1, "B").Range(0, 3).Default(kNaN).Steps(-1).Logarithmic(0),
       "default value NaN: invalid number\nstep count -1: invalid step count\nfactor 0: invalid logarithmic curve "
       "factor",
       {vexkit::param::ErrInvalidNumber, vexkit::param::ErrInvalidStepCount, vexkit::param::ErrInvalidCurveFactor}},
      {"steps do not span the range",
       Builder::New(1, "S").Range(0, 3).Steps(2),
       "\"S\": range 0..3 does not span 2 steps: invalid step count",
       {vexkit::param::ErrInvalidStepCount}},
      {"curve on a discrete parameter",
       Builder::New(1, "L").Range(0, 2).Steps(2).Logarithmic(2),
       "\"L\": logarithmic normalization requires a continuous parameter: invalid step count",
       {vexkit::param::ErrInvalidStepCount}},
      {"curve over an infinite span",
       Builder::New(1, "I").Range(0, kInf).Logarithmic(2),
       "\"I\": logarithmic normalization requires a finite range span: parameter max must be greater than min",
       {vexkit::param::ErrInvalidRange}},
  };
  for (Case& c : cases) {
    base::Error err;
    auto p = c.builder.TryBuild(&err);
    ASSERT_NE(p, nullptr) << c.what;
    EXPECT_EQ(err.Message(), c.message) << c.what;
    for (const base::Error& id : c.identities) EXPECT_TRUE(err.Is(id)) << c.what;
  }
}

TEST(Builder, RejectedDefaultLeavesThePreviousOne) {
  auto p = Builder::New(1, "D").Range(0, 10).Default(4).Default(kInf).Build();
  EXPECT_EQ(p->GetPlain(), 4);
}

TEST(Smoother, ReceivesPlainTargets) {
  vexkit::param::Smoother s(0.5);
  auto p = linear(0, 10);
  p->AttachSmoother(&s);
  p->SetNormalized(0.3);
  EXPECT_DOUBLE_EQ(s.Target(), 3);
  EXPECT_TRUE(s.Smoothing());
  s.SetTarget(3.2);  // closer than the threshold
  EXPECT_DOUBLE_EQ(s.Target(), 3);
  s.SetTarget(kNaN);
  EXPECT_DOUBLE_EQ(s.Target(), 3);
  p->AttachSmoother(nullptr);
}

TEST(Registry, KeepsRegistrationOrderAndFindsByID) {
  vexkit::param::Registry r;
  auto a = Builder::New(7, "A").Range(0, 1).Default(0.5).Build();
  auto b = Builder::New(2, "B").Range(0, 1).Build();
  ASSERT_TRUE(r.Add({a, b}));
  EXPECT_EQ(r.Count(), 2);
  EXPECT_EQ(r.GetByIndex(0), a.get());
  EXPECT_EQ(r.GetByIndex(1), b.get());
  EXPECT_EQ(r.GetByIndex(2), nullptr);
  EXPECT_EQ(r.GetByIndex(-1), nullptr);
  EXPECT_EQ(r.Get(2), b.get());
  bool found = true;
  EXPECT_EQ(r.GetOK(99, &found), nullptr);
  EXPECT_FALSE(found);
  EXPECT_EQ(r.GetNormalized(7, &found), 0.5);
  EXPECT_TRUE(found);
  EXPECT_EQ(r.GetNormalized(99, &found), 0.0);
  EXPECT_FALSE(found);
  auto all = r.All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], a);
}

TEST(Registry, DuplicateStopsAfterRegisteringTheOnesBefore) {
  vexkit::param::Registry r;
  auto p3 = Builder::New(3, "Three").Range(0, 1).Build();
  auto p4 = Builder::New(4, "Four").Range(0, 1).Build();
  auto again = Builder::New(3, "Three again").Range(0, 1).Build();
  auto p5 = Builder::New(5, "Five").Range(0, 1).Build();
  auto st = r.Add({p3, p4, again, p5});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(vexkit::param::ErrDuplicateID));
  EXPECT_EQ(st.error().Message(), "parameter ID already registered: 3");
  EXPECT_EQ(r.Count(), 2);
  EXPECT_EQ(r.Get(3), p3.get());
  EXPECT_EQ(r.Get(5), nullptr);
  // A later Add still works and keeps the order.
  ASSERT_TRUE(r.Add({p5}));
  EXPECT_EQ(r.GetByIndex(2), p5.get());
}

}  // namespace

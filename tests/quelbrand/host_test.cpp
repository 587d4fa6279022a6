// The built Quelbrand module loaded as a host loads it: its classes, parameters and programs,
// measured hum removal, capture, state and the handling of bad host input.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/filter/design/pass/butterworth.hpp"
#include "plugins/filter/quelbrand/processor.hpp"
#include "tests/host/class_id.hpp"
#include "tests/host/host.hpp"

namespace {

namespace abi = vexkit::abi;
using testhost::AudioBlock;
using testhost::Instance;
using testhost::Module;
using testhost::Text;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kCurrent = 0;
constexpr int kArchive = 1;

class QuelbrandHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    module_ = Module::Load(QUELBRAND_BUNDLE, &error).release();
    ASSERT_NE(module_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(module_, nullptr); }

  static std::unique_ptr<Instance> create(int cls) {
    auto inst = module_->Create(cls);
    EXPECT_NE(inst, nullptr);
    if (inst != nullptr) {
      EXPECT_EQ(inst->Initialize(), abi::kResultOk);
    }
    return inst;
  }
  static abi::IUnitInfo* units(Instance& inst) { return static_cast<abi::IUnitInfo*>(inst.Query(abi::IUnitInfo_iid)); }

  static Module* module_;
};

Module* QuelbrandHost::module_ = nullptr;

// Amplitude of the component at `freq` in x[start, start + n) (n spanning whole cycles).
double amplitude(const std::vector<float>& x, size_t start, size_t n, double freq, double rate) {
  double re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 2 * std::numbers::pi * freq * static_cast<double>(i) / rate;
    re += x[start + i] * std::cos(w);
    im += x[start + i] * std::sin(w);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(n);
}

double dB(double ratio) { return 20 * std::log10(ratio); }

// Runs `seconds` of a sum of sines through a started instance (both channels alike) and
// returns the output of channel 0.
std::vector<float> run(Instance& inst, double rate, double seconds, const std::vector<double>& freqs, double amp,
                       int blockSize = 512) {
  const size_t total = static_cast<size_t>(seconds * rate);
  std::vector<float> out(total);
  AudioBlock block(blockSize);
  for (size_t t = 0; t < total;) {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blockSize), total - t));
    for (int i = 0; i < n; ++i) {
      double x = 0;
      for (double f : freqs) x += amp * std::sin(2 * std::numbers::pi * f * static_cast<double>(t + i) / rate);
      block.in[0][i] = block.in[1][i] = static_cast<float>(x);
    }
    EXPECT_EQ(inst.Process(block, n), abi::kResultOk);
    std::copy_n(block.out[0].begin(), n, out.begin() + static_cast<std::ptrdiff_t>(t));
    t += static_cast<size_t>(n);
  }
  return out;
}

// ---- classes -------------------------------------------------------------------------------

TEST_F(QuelbrandHost, RegistersTwoClassesWithIDsFromTheirTexts) {
  ASSERT_EQ(module_->ClassCount(), 2);
  const struct {
    int index;
    const char* name;
    bool archive;
  } classes[] = {{kCurrent, "Quelbrand", false}, {kArchive, "Quelbrand (2009)", true}};
  for (const auto& c : classes) {
    abi::tresult r = abi::kResultFalse;
    const abi::PClassInfo info = module_->ClassInfo(c.index, &r);
    ASSERT_EQ(r, abi::kResultOk);
    EXPECT_STREQ(info.name, c.name);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    const auto want = testhost::ExpectedClassID(quelbrand::humRemoval(c.archive).GetInfo().ID);
    EXPECT_EQ(std::memcmp(info.cid, want.data(), 16), 0) << c.name;
  }
  EXPECT_NE(std::memcmp(module_->ClassInfo(0).cid, module_->ClassInfo(1).cid, 16), 0);

  abi::PFactoryInfo f{};
  ASSERT_EQ(module_->Factory()->vtbl->getFactoryInfo(module_->Factory(), &f), abi::kResultOk);
  EXPECT_STREQ(f.vendor, "Kestrun");
  EXPECT_STRNE(f.url, "");
  EXPECT_STREQ(f.email, "");
  EXPECT_EQ(f.flags, 16);
}

TEST_F(QuelbrandHost, ParametersAsTheHostSeesThem) {
  const double bwU = (static_cast<double>(0.08f) - static_cast<double>(0.03f)) /
                     (static_cast<double>(0.3f) - static_cast<double>(0.03f));
  auto logPos = [](double u, double k) { return std::log1p(k * u) / std::log1p(k); };
  const struct {
    abi::ParamID id;
    const char* title;
    const char* units;
    int32_t steps;
    int32_t flags;
    double def;
  } table[] = {
      {0, "Highpass Active", "", 1, 1, 1},
      {1, "Highpass Type", "", 2, 1 | 8, 0},
      {2, "Highpass Frequency", "Hz", 0, 1, logPos(73.0 / 198.0, 100)},
      {3, "Highpass Order", "", 0, 1, logPos(1.0 / 15.0, 16)},
      {4, "Fundamental Frequency", "Hz", 0, 1, logPos(10.0 / 80.0, 3)},
      {5, "Bandwidth", "Oct", 0, 1, logPos(bwU, 10)},
      {6, "Attenuation", "dB", 0, 1, 0.5},
      {7, "Capture Hum Profile", "", 1, 1, 0},
  };
  for (int cls : {kCurrent, kArchive}) {
    auto inst = create(cls);
    auto* ec = inst->controller;
    ASSERT_EQ(ec->vtbl->getParameterCount(ec), 9);
    for (int i = 0; i < 8; ++i) {
      const auto& row = table[i];
      abi::ParameterInfo info{};
      ASSERT_EQ(ec->vtbl->getParameterInfo(ec, i, &info), abi::kResultOk);
      SCOPED_TRACE(row.title);
      EXPECT_EQ(info.id, row.id);
      EXPECT_EQ(Text(info.title), row.title);
      EXPECT_EQ(Text(info.shortTitle), row.title);
      EXPECT_EQ(Text(info.units), row.units);
      EXPECT_EQ(info.stepCount, row.steps);
      EXPECT_EQ(info.flags, row.flags);
      EXPECT_EQ(info.unitId, 0);
      EXPECT_NEAR(info.defaultNormalizedValue, row.def, 1e-15);
    }
    abi::ParameterInfo program{};
    ASSERT_EQ(ec->vtbl->getParameterInfo(ec, 8, &program), abi::kResultOk);
    EXPECT_EQ(program.id, 8u);
    EXPECT_EQ(Text(program.title), "Program");
    EXPECT_EQ(program.flags, 1 | 8 | 0x8000);
    EXPECT_EQ(program.stepCount, cls == kCurrent ? 2 : 0);

    abi::char16 text[128] = {};
    ASSERT_EQ(ec->vtbl->getParamStringByValue(ec, 3, inst->GetParam(3), text), abi::kResultOk);
    EXPECT_EQ(Text(text), "2");
    ASSERT_EQ(ec->vtbl->getParamStringByValue(ec, 1, 0.5, text), abi::kResultOk);
    EXPECT_EQ(Text(text), "Chebyshev I");
  }
}

TEST_F(QuelbrandHost, FactoryProgramList) {
  const struct {
    int cls;
    std::vector<std::string> names;
  } editions[] = {{kCurrent, {"Default", "50 Hz", "60 Hz"}}, {kArchive, {"Default"}}};
  for (const auto& e : editions) {
    auto inst = create(e.cls);
    abi::IUnitInfo* u = units(*inst);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->vtbl->getProgramListCount(u), 1);
    abi::ProgramListInfo list{};
    ASSERT_EQ(u->vtbl->getProgramListInfo(u, 0, &list), abi::kResultOk);
    EXPECT_EQ(list.id, 1);
    EXPECT_EQ(Text(list.name), "Factory Programs");
    ASSERT_EQ(list.programCount, static_cast<int32_t>(e.names.size()));
    for (int i = 0; i < list.programCount; ++i) {
      abi::char16 name[128] = {};
      ASSERT_EQ(u->vtbl->getProgramName(u, 1, i, name), abi::kResultOk);
      EXPECT_EQ(Text(name), e.names[static_cast<size_t>(i)]);
    }
    abi::char16 name[128] = {};
    EXPECT_EQ(u->vtbl->getProgramName(u, 1, list.programCount, name), abi::kResultFalse);
    abi::Release(u);
    // Programs are its only unit feature; it maps no MIDI controllers.
    EXPECT_EQ(inst->Query(abi::IMidiMapping_iid), nullptr);
  }
}

// ---- the effect's sound ---------------------------------------------------------------------

// Default parameters at 44100 Hz: every hum harmonic loses its share of the 48 dB (48, 42,
// ..., 6 dB), measured against the same instance with the notches flat so that only the
// notches are compared; tones between the notches keep their level. The flat reference
// itself is checked against the Butterworth high-pass design.
TEST_F(QuelbrandHost, RemovesHumAndKeepsWhatLiesBetween) {
  constexpr double kRate = 44100;
  const std::vector<double> hum = {50, 100, 150, 200, 250, 300, 350, 400};
  const std::vector<double> tones = {75, 1000, 5000};
  std::vector<double> all = hum;
  all.insert(all.end(), tones.begin(), tones.end());

  auto notched = create(kCurrent);
  auto flat = create(kCurrent);
  ASSERT_EQ(flat->SetParam(quelbrand::kAttenuation, 0), abi::kResultOk);
  ASSERT_EQ(notched->Start(kRate, 512), abi::kResultOk);
  ASSERT_EQ(flat->Start(kRate, 512), abi::kResultOk);
  constexpr double kAmp = 0.05;
  // The narrowest notch (q above 200) needs about ten seconds to settle to its full depth.
  const auto y = run(*notched, kRate, 13, all, kAmp);
  const auto ref = run(*flat, kRate, 13, all, kAmp);
  const size_t start = static_cast<size_t>(12 * kRate), n = static_cast<size_t>(kRate);

  dsp::design::pass::ButterworthCut highpass;
  highpass.Configure(2, true, 75 - std::ldexp(1.0, -17), kRate);
  auto highpassDB = [&](double f) {
    return 10 * std::log10(highpass.Sections()[0].coefficients.MagnitudeSquared(f, kRate));
  };

  for (size_t h = 0; h < hum.size(); ++h) {
    const double f = hum[h];
    const double lost = dB(amplitude(ref, start, n, f, kRate) / amplitude(y, start, n, f, kRate));
    EXPECT_NEAR(lost, 48.0 * static_cast<double>(8 - h) / 8.0, 1.0) << f << " Hz";
    EXPECT_NEAR(dB(amplitude(ref, start, n, f, kRate) / kAmp), highpassDB(f), 0.05) << f << " Hz";
  }
  for (double f : tones) {
    const double level = dB(amplitude(y, start, n, f, kRate) / kAmp);
    EXPECT_NEAR(level, highpassDB(f), 0.1) << f << " Hz";
  }
}

// Capture through the host: a decision every half second lands in "Fundamental Frequency".
TEST_F(QuelbrandHost, CaptureSetsTheFundamental) {
  const struct {
    const char* name;
    double rate;
    std::vector<double> hum;
    double expect;
  } cases[] = {
      {"60 Hz at 44100 Hz", 44100, {60}, 60},
      {"silence", 44100, {}, 45},
      {"50 Hz at 48000 Hz", 48000, {50}, 46},
  };
  for (const auto& c : cases) {
    auto inst = create(kCurrent);
    ASSERT_EQ(inst->SetParam(quelbrand::kCapture, 1), abi::kResultOk);
    ASSERT_EQ(inst->Start(c.rate, 512), abi::kResultOk);
    run(*inst, c.rate, 0.45, c.hum, 0.3);
    EXPECT_EQ(inst->GetPlain(quelbrand::kFundamental), 50.0) << c.name;
    run(*inst, c.rate, 0.05, c.hum, 0.3);
    EXPECT_NEAR(inst->GetPlain(quelbrand::kFundamental), c.expect, 1e-9) << c.name;
  }
}

// ---- state and programs ---------------------------------------------------------------------

TEST_F(QuelbrandHost, StateSizesAndBitExactRoundTrip) {
  const struct {
    int cls;
    size_t size;
  } editions[] = {{kCurrent, 330}, {kArchive, 202}};
  for (const auto& e : editions) {
    auto source = create(e.cls);
    abi::tresult r = abi::kResultFalse;
    EXPECT_EQ(source->SaveState(&r).size(), e.size);
    EXPECT_EQ(r, abi::kResultOk);

    // Values no default has, down to the last bit.
    const double odd[] = {0.0,         0.5,  0.123456789012345,  std::nextafter(0.3, 1.0),
                          0.999999999, 0.25, 0.7071067811865476, 1.0};
    for (abi::ParamID id = 0; id < 8; ++id) ASSERT_EQ(source->SetParam(id, odd[id]), abi::kResultOk);
    const auto saved = source->SaveState(&r);
    ASSERT_EQ(r, abi::kResultOk);

    auto target = create(e.cls);
    ASSERT_EQ(target->LoadState(saved), abi::kResultOk);
    for (abi::ParamID id = 0; id < 9; ++id) {
      EXPECT_EQ(std::bit_cast<uint64_t>(target->GetParam(id)), std::bit_cast<uint64_t>(source->GetParam(id))) << id;
    }
    EXPECT_EQ(target->SaveState(), saved);
  }
}

TEST_F(QuelbrandHost, StateOfTheOtherEditionIsRejectedAndChangesNothing) {
  auto current = create(kCurrent);
  auto archive = create(kArchive);
  ASSERT_EQ(current->SetParam(quelbrand::kAttenuation, 0.1), abi::kResultOk);
  ASSERT_EQ(archive->SetParam(quelbrand::kAttenuation, 0.9), abi::kResultOk);
  const auto fromCurrent = current->SaveState();
  const auto fromArchive = archive->SaveState();

  EXPECT_EQ(current->LoadState(fromArchive), abi::kResultFalse);
  EXPECT_EQ(archive->LoadState(fromCurrent), abi::kResultFalse);
  EXPECT_EQ(current->SaveState(), fromCurrent);
  EXPECT_EQ(archive->SaveState(), fromArchive);

  // A corrupt program bank inside an otherwise valid state is rejected as a whole.
  auto other = create(kCurrent);
  ASSERT_EQ(other->SetParam(quelbrand::kAttenuation, 0.9), abi::kResultOk);
  const auto before = other->SaveState();
  const struct {
    const char* name;
    size_t at;
    uint8_t value;
  } corruptions[] = {
      {"magic", 134, 'X'}, {"value above 1", 134 + 4 + 7, 0x7F},  // the last byte of slot 0 control 0: exponent bits
  };
  for (const auto& c : corruptions) {
    auto bad = fromCurrent;
    ASSERT_EQ(std::memcmp(bad.data() + 134, "PB01", 4), 0);
    bad[c.at] = c.value;
    EXPECT_EQ(other->LoadState(bad), abi::kResultFalse) << c.name;
    EXPECT_EQ(other->SaveState(), before) << c.name;
  }
}

// Programs as memory slots, selected from the controller while processing is off.
TEST_F(QuelbrandHost, ProgramsKeepTheirEdits) {
  auto inst = create(kCurrent);
  auto attenuation = [&] { return inst->GetPlain(quelbrand::kAttenuation); };
  ASSERT_EQ(inst->SetParam(quelbrand::kProgramChange, 1.0), abi::kResultOk);  // "60 Hz"
  EXPECT_EQ(inst->GetPlain(quelbrand::kFundamental), 60.0);
  EXPECT_EQ(inst->GetPlain(quelbrand::kProgramChange), 2.0);
  ASSERT_EQ(inst->SetParam(quelbrand::kAttenuation, 0.25), abi::kResultOk);  // 24 dB under "60 Hz"

  ASSERT_EQ(inst->SetParam(quelbrand::kProgramChange, 0.0), abi::kResultOk);  // "Default"
  EXPECT_EQ(inst->GetPlain(quelbrand::kFundamental), 50.0);
  EXPECT_EQ(attenuation(), 48.0);
  ASSERT_EQ(inst->SetParam(quelbrand::kProgramChange, 1.0), abi::kResultOk);
  EXPECT_EQ(attenuation(), 24.0);

  // The slots travel with the state.
  const auto saved = inst->SaveState();
  auto copy = create(kCurrent);
  ASSERT_EQ(copy->LoadState(saved), abi::kResultOk);
  EXPECT_EQ(copy->GetPlain(quelbrand::kProgramChange), 2.0);
  ASSERT_EQ(copy->SetParam(quelbrand::kProgramChange, 0.0), abi::kResultOk);
  EXPECT_EQ(copy->GetPlain(quelbrand::kAttenuation), 48.0);
  ASSERT_EQ(copy->SetParam(quelbrand::kProgramChange, 1.0), abi::kResultOk);
  EXPECT_EQ(copy->GetPlain(quelbrand::kAttenuation), 24.0);

  // The archive edition has nothing to switch to.
  auto old = create(kArchive);
  ASSERT_EQ(old->SetParam(quelbrand::kAttenuation, 0.25), abi::kResultOk);
  old->SetParam(quelbrand::kProgramChange, 1.0);
  EXPECT_EQ(old->GetPlain(quelbrand::kAttenuation), 24.0);
}

// While processing runs, a controller selection waits for the start of the next block; a
// program change inside a block takes effect at its sample.
TEST_F(QuelbrandHost, ProgramChangesWhileProcessing) {
  auto inst = create(kCurrent);
  ASSERT_EQ(inst->Start(44100, 256), abi::kResultOk);
  AudioBlock block(256);
  block.Fill(0);
  ASSERT_EQ(inst->SetParam(quelbrand::kProgramChange, 1.0), abi::kResultOk);
  EXPECT_EQ(inst->GetPlain(quelbrand::kFundamental), 50.0);
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  EXPECT_EQ(inst->GetPlain(quelbrand::kFundamental), 60.0);

  block.inputChanges.Add(quelbrand::kProgramChange, 100, 0.0);
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  EXPECT_EQ(inst->GetPlain(quelbrand::kFundamental), 50.0);
  EXPECT_EQ(inst->GetPlain(quelbrand::kProgramChange), 0.0);
  inst->Stop();
}

// The host always sees what runs. A program applied on the host's thread (processing off) is
// followed by restartComponent(kParamValuesChanged); one applied on the audio thread is
// reported as output parameter changes of that block, at its sample. Capture stays silent.
TEST_F(QuelbrandHost, TheHostIsToldWhatAProgramChanged) {
  auto inst = create(kCurrent);
  testhost::ComponentHandler handler;
  ASSERT_EQ(inst->controller->vtbl->setComponentHandler(inst->controller, handler.Interface()), abi::kResultOk);
  ASSERT_EQ(inst->SetParam(quelbrand::kProgramChange, 1.0), abi::kResultOk);  // "60 Hz"
  EXPECT_EQ(inst->GetPlain(quelbrand::kFundamental), 60.0);
  auto restarts = handler.CallsOf("restartComponent");
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].arg, abi::kParamValuesChanged);

  ASSERT_EQ(inst->Start(44100, 256), abi::kResultOk);
  handler.ClearCalls();
  AudioBlock block(256);
  block.Fill(0);
  ASSERT_EQ(inst->SetParam(quelbrand::kProgramChange, 0.0), abi::kResultOk);  // "Default", pending
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  EXPECT_EQ(inst->GetPlain(quelbrand::kFundamental), 50.0);
  EXPECT_EQ(block.outputChanges.LastValue(quelbrand::kFundamental), inst->GetParam(quelbrand::kFundamental));
  EXPECT_EQ(block.outputChanges.LastValue(quelbrand::kProgramChange), 0.0);

  block.ClearHostData();
  block.inputChanges.Add(quelbrand::kProgramChange, 100, 1.0);
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  ASSERT_EQ(block.outputChanges.Count(), 1);  // only the fundamental differs between the two
  const auto& queue = block.outputChanges.Queue(0);
  EXPECT_EQ(queue.Id(), static_cast<abi::ParamID>(quelbrand::kFundamental));
  ASSERT_EQ(queue.Points().size(), 1u);
  EXPECT_EQ(queue.Points()[0].offset, 100);
  EXPECT_EQ(queue.Points()[0].value, inst->GetParam(quelbrand::kFundamental));
  EXPECT_TRUE(handler.CallsOf("restartComponent").empty());
  inst->Stop();

  // The capture path writes the fundamental without telling anyone, as before.
  auto capture = create(kCurrent);
  ASSERT_EQ(capture->SetParam(quelbrand::kCapture, 1), abi::kResultOk);
  ASSERT_EQ(capture->Start(44100, 512), abi::kResultOk);
  AudioBlock hum(512);
  for (int b = 0; b < 50; ++b) {
    for (auto& ch : hum.in) {
      for (int i = 0; i < 512; ++i)
        ch[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 60 * (b * 512 + i) / 44100.0));
    }
    hum.ClearHostData();
    ASSERT_EQ(capture->Process(hum, 512), abi::kResultOk);
    EXPECT_EQ(hum.outputChanges.Count(), 0) << b;
  }
  EXPECT_NEAR(capture->GetPlain(quelbrand::kFundamental), 60, 1e-9);
  capture->Stop();
  inst->controller->vtbl->setComponentHandler(inst->controller, nullptr);
}

// ---- bad host input -------------------------------------------------------------------------

// A set-up with an unusable rate fails and leaves the running engine alone: the instance goes
// on exactly like a twin that never saw the bad set-up.
TEST_F(QuelbrandHost, BadSampleRatesKeepThePreviousEngine) {
  for (double rate : {0.0, -44100.0, kNaN, kInf, -kInf}) {
    auto inst = create(kCurrent);
    auto twin = create(kCurrent);
    ASSERT_EQ(inst->Start(44100, 512), abi::kResultOk);
    ASSERT_EQ(twin->Start(44100, 512), abi::kResultOk);
    const std::vector<double> hum = {50, 100, 1000};
    run(*inst, 44100, 0.2, hum, 0.2);
    run(*twin, 44100, 0.2, hum, 0.2);
    inst->SetProcessing(false);
    EXPECT_EQ(inst->Setup(rate, 512), abi::kResultFalse) << rate;
    inst->SetProcessing(true);
    const auto a = run(*inst, 44100, 0.2, hum, 0.2);
    const auto b = run(*twin, 44100, 0.2, hum, 0.2);
    EXPECT_EQ(a, b) << rate;
  }
}

TEST_F(QuelbrandHost, ParameterValuesFromTheHost) {
  auto inst = create(kCurrent);
  const double start = inst->GetParam(quelbrand::kAttenuation);
  const struct {
    double sent;
    double stored;
  } controller[] = {{kNaN, start}, {kInf, start}, {-kInf, start}, {1.5, 1.0}, {-0.2, 0.0}, {0.3, 0.3}};
  for (const auto& c : controller) {
    EXPECT_EQ(inst->SetParam(quelbrand::kAttenuation, c.sent), abi::kResultOk) << c.sent;
    EXPECT_EQ(inst->GetParam(quelbrand::kAttenuation), c.stored) << c.sent;
    inst->SetParam(quelbrand::kAttenuation, start);
  }

  // The same values as automation inside a block; the block is processed either way.
  ASSERT_EQ(inst->Start(44100, 128), abi::kResultOk);
  AudioBlock block(128);
  for (const auto& c : controller) {
    block.Fill(0.1f);
    block.ClearHostData();
    block.inputChanges.Add(quelbrand::kAttenuation, 3, c.sent);
    block.inputChanges.Add(quelbrand::kFundamental, 0, c.sent);
    ASSERT_EQ(inst->Process(block, 128), abi::kResultOk) << c.sent;
    EXPECT_EQ(inst->GetParam(quelbrand::kAttenuation), c.stored) << c.sent;
    for (float y : block.out[0]) ASSERT_TRUE(std::isfinite(y)) << c.sent;
    block.ClearHostData();
    block.inputChanges.Add(quelbrand::kAttenuation, 0, start);
    ASSERT_EQ(inst->Process(block, 128), abi::kResultOk);
  }
  inst->Stop();
}

}  // namespace

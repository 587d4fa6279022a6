// The built Quelbrand Studio module loaded as a host loads it: its class, parameters, texts,
// programs, state, buses, sample sizes and what it reports to the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "plugins/filter/studio/plugin/parameters.hpp"
#include "plugins/filter/studio/plugin/processor.hpp"
#include "tests/host/block64.hpp"
#include "tests/host/class_id.hpp"
#include "tests/host/host.hpp"

namespace {

namespace abi = vexkit::abi;
using testhost::AudioBlock;
using testhost::AudioBlock64;
using testhost::ComponentHandler;
using testhost::Instance;
using testhost::Module;

// Also serves as a marker: in the table of typed texts it stands for a refused entry, and in the
// Learn test for a value not yet seen.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Speaker arrangements are bit masks with one bit for each speaker, so the number of set bits is
// the channel count: one here, two in kStereo.
constexpr uint64_t kMono = 0x80000;
constexpr uint64_t kStereo = 0x3;

// Reads up to the terminating zero, so the buffer must hold one. Characters outside ASCII turn
// into '?', which makes an unexpected one visible in a failed comparison.
std::string fromUTF16(const abi::char16* s) {
  std::string out;
  for (; *s != 0; ++s) out.push_back(*s < 128 ? static_cast<char>(*s) : '?');
  return out;
}

// Widens byte by byte, which is right for ASCII text only. The zero at the end is needed because
// the controller gets a bare pointer and no length.
std::vector<abi::char16> toUTF16(const std::string& s) {
  std::vector<abi::char16> out(s.begin(), s.end());
  out.push_back(0);
  return out;
}

// The normalized position of a plain Fundamental: 15 × 32^u.
double fundamentalPos(double hz) { return std::log(hz / 15) / std::log(32.0); }

// Shares two loaded modules between its tests, the Studio one under test and the classic one used
// as a contrast. Instances are made inside the tests, so parameter values and engine state do not
// carry over from one test to the next.
class StudioHost : public ::testing::Test {
 protected:
  // release() gives up ownership, so the modules are not unloaded when the unique_ptr goes away. A
  // failed load leaves a null pointer, which the assertion turns into the loader's message.
  static void SetUpTestSuite() {
    std::string error;
    module_ = Module::Load(STUDIO_BUNDLE, &error).release();
    ASSERT_NE(module_, nullptr) << error;
    quelbrand_ = Module::Load(QUELBRAND_BUNDLE, &error).release();
    ASSERT_NE(quelbrand_, nullptr) << error;
  }
  // Both modules stay loaded for the life of the process, as hosts keep a module they use
  // (unloading at exit leaves start-up allocations of the libraries they pulled in behind for
  // the leak checker).
  void SetUp() override { ASSERT_NE(module_, nullptr); }

  // Gives back an instance that is initialized but not yet set up or active. The checks are EXPECT
  // because a gtest ASSERT cannot be used in a function that returns a value. The default argument
  // is evaluated at the call, after the suite has set module_.
  static std::unique_ptr<Instance> create(const Module& m = *module_, int cls = 0) {
    auto inst = m.Create(cls);
    EXPECT_NE(inst, nullptr);
    if (inst != nullptr) {
      EXPECT_EQ(inst->Initialize(), abi::kResultOk);
    }
    return inst;
  }
  // Uses the controller's own conversion, so callers can write plain units without repeating the
  // curve of the parameter.
  static double normalized(Instance& inst, abi::ParamID id, double plain) {
    return inst.controller->vtbl->plainParamToNormalized(inst.controller, id, plain);
  }
  // Makes the set-up call with a chosen sample size, which the tests need for 64-bit blocks. It
  // does not activate anything: callers still go through SetActive and SetProcessing, in that
  // order.
  static abi::tresult setup(Instance& inst, double rate, int32_t maxBlock, int32_t sampleSize) {
    abi::ProcessSetup s{};
    s.processMode = abi::kRealtime;
    s.symbolicSampleSize = sampleSize;
    s.maxSamplesPerBlock = maxBlock;
    s.sampleRate = rate;
    return inst.audio->vtbl->setupProcessing(inst.audio, &s);
  }
  // Asks for one input and one output bus. The masks are by-value parameters, so their addresses
  // can stand in for arrays of one element.
  static abi::tresult arrange(Instance& inst, uint64_t in, uint64_t out) {
    return inst.audio->vtbl->setBusArrangements(inst.audio, &in, 1, &out, 1);
  }
  static std::vector<double> allValues(Instance& inst) {
    std::vector<double> v;
    for (abi::ParamID id = 0; id <= studio::kProgram; ++id) v.push_back(inst.GetParam(id));
    return v;
  }

  static Module* module_;
  static Module* quelbrand_;
};

Module* StudioHost::module_ = nullptr;
Module* StudioHost::quelbrand_ = nullptr;

// ---- class and parameters -----------------------------------------------------------------

TEST_F(StudioHost, OneClassWithItsVendorAndCategory) {
  ASSERT_EQ(module_->ClassCount(), 1);
  // Starts as a failure, so a call that left the result untouched would not pass for a success.
  abi::tresult r = abi::kResultFalse;
  const abi::PClassInfo info = module_->ClassInfo(0, &r);
  ASSERT_EQ(r, abi::kResultOk);
  EXPECT_STREQ(info.name, "Quelbrand Studio");
  EXPECT_STREQ(info.category, "Audio Module Class");
  // Class IDs are 16 raw bytes that may contain zeros, hence memcmp over the full length and not a
  // string comparison.
  const auto want = testhost::ExpectedClassID(studio::kClassID);
  EXPECT_EQ(std::memcmp(info.cid, want.data(), 16), 0);
  // Not the ID of either classic edition.
  for (int i = 0; i < quelbrand_->ClassCount(); ++i) {
    // Hosts tell plug-ins apart by this ID; a shared one would make saved sessions ambiguous
    // between the editions.
    EXPECT_NE(std::memcmp(info.cid, quelbrand_->ClassInfo(i).cid, 16), 0);
  }

  abi::PFactoryInfo f{};
  ASSERT_EQ(module_->Factory()->vtbl->getFactoryInfo(module_->Factory(), &f), abi::kResultOk);
  EXPECT_STREQ(f.vendor, "Kestrun");
  // The category travels on the second factory face (next test).
}

TEST_F(StudioHost, HostsReadTheCategoryVendorAndVersionThroughTheSecondFactoryFace) {
  // Ardour's scanner asks for IPluginFactory2 and files the class under its sub-categories.
  abi::IPluginFactory2* f2 = abi::Query<abi::IPluginFactory2>(module_->Factory(), abi::IPluginFactory2_iid);
  ASSERT_NE(f2, nullptr);
  abi::PClassInfo2 info;
  // Filled with a non-zero pattern first, so bytes the call leaves alone stay 0x5A. Without it the
  // checks for cleared field ends could pass on memory that happened to be zero.
  std::memset(&info, 0x5A, sizeof info);
  ASSERT_EQ(f2->vtbl->getClassInfo2(f2, 0, &info), abi::kResultOk);
  EXPECT_STREQ(info.name, "Quelbrand Studio");
  EXPECT_STREQ(info.category, "Audio Module Class");
  EXPECT_EQ(info.cardinality, abi::kManyInstances);
  EXPECT_EQ(std::memcmp(info.cid, module_->ClassInfo(0).cid, 16), 0);
  EXPECT_EQ(info.classFlags, 0u);
  EXPECT_STREQ(info.subCategories, "Fx|Restoration");
  EXPECT_STREQ(info.vendor, "Kestrun");
  EXPECT_STREQ(info.version, "1.0.0");
  EXPECT_STREQ(info.sdkVersion, "VST 3.7.14");
  // The unused ends of the fields are cleared, as hosts copy them whole.
  EXPECT_EQ(info.subCategories[sizeof info.subCategories - 1], 0);
  EXPECT_EQ(info.version[sizeof info.version - 1], 0);
  // The indices on either side of the only valid one, 0. The record is filled again for each, so
  // clearing done for -1 cannot be credited to 1.
  for (const int32_t bad : {-1, 1}) {
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(f2->vtbl->getClassInfo2(f2, bad, &info), abi::kResultFalse) << bad;
    const abi::PClassInfo2 zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0) << "record cleared for index " << bad;
  }
  // A missing record is told apart from a bad index: the result is kInvalidArgument here and
  // kResultFalse above.
  EXPECT_EQ(f2->vtbl->getClassInfo2(f2, 0, nullptr), abi::kInvalidArgument);
  // Gives back the reference that the query took.
  abi::Release(f2);

  // The classic editions' module keeps its one factory face.
  void* obj = &obj;
  // obj pointed at itself before the call, so finding it null afterwards proves that the refused
  // query cleared it.
  EXPECT_EQ(abi::QueryInterface(quelbrand_->Factory(), abi::IPluginFactory2_iid, &obj), abi::kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(StudioHost, ParametersAsTheHostSeesThem) {
  // Bits of the VST3 parameter flags, combined by OR: a list the host may automate has 1 | 8 = 9.
  // The 0x8000 in the Program row is the bit that marks a program change parameter.
  constexpr int32_t kAuto = 1, kList = 8, kReadOnly = 2, kBypass = 0x10000;
  const struct {
    abi::ParamID id;
    const char* title;
    const char* units;
    // One less than the number of values, and 0 for a continuous parameter: 40 harmonics give 39
    // steps, the four Rumble settings give 3.
    int32_t steps;
    int32_t flags;
    // Normalized. Harmonics 16 in 1 to 40 is (16 - 1) / 39; Slope 0 in -12 to 6 is 12 / 18; Width
    // 0.5 in 0.05 to 10 is 0.45 / 9.95. Rumble Frequency is logarithmic: 40 Hz in 10 to 200 is log
    // 4 / log 20.
    double def;
  } table[] = {
      {studio::kBypass, "Bypass", "", 1, kAuto | kBypass, 0},
      {studio::kFundamental, "Fundamental", "Hz", 0, kAuto, fundamentalPos(50)},
      {studio::kHarmonics, "Harmonics", "", 39, kAuto, 15.0 / 39.0},
      {studio::kDepth, "Depth", "dB", 0, kAuto, 0.5},
      {studio::kSlope, "Slope", "dB/oct", 0, kAuto, 12.0 / 18.0},
      {studio::kWidth, "Width", "Hz", 0, kAuto, 0.45 / 9.95},
      {studio::kTrack, "Track", "", 2, kAuto | kList, 1},
      {studio::kSearch, "Search", "", 2, kAuto | kList, 0.5},
      {studio::kLink, "Link", "", 1, kAuto | kList, 0},
      {studio::kRumble, "Rumble", "", 3, kAuto | kList, 0},
      {studio::kRumbleFrequency, "Rumble Frequency", "Hz", 0, kAuto, std::log(4.0) / std::log(20.0)},
      {studio::kOutput, "Output", "", 1, kAuto | kList, 0},
      {studio::kDetectedFundamental, "Detected Fundamental", "Hz", 0, kReadOnly, 0},
      {studio::kConfidence, "Confidence", "", 0, kReadOnly, 0},
      {studio::kProgram, "Program", "", 4, kAuto | kList | 0x8000, 0.5},
  };
  auto inst = create();
  auto* ec = inst->controller;
  ASSERT_EQ(ec->vtbl->getParameterCount(ec), static_cast<int32_t>(std::size(table)));
  // The controller is asked by index and answers with an ID, so this also fixes the order in which
  // hosts list the parameters.
  for (int i = 0; i < static_cast<int>(std::size(table)); ++i) {
    const auto& row = table[i];
    SCOPED_TRACE(row.title);
    abi::ParameterInfo info{};
    ASSERT_EQ(ec->vtbl->getParameterInfo(ec, i, &info), abi::kResultOk);
    EXPECT_EQ(info.id, row.id);
    EXPECT_EQ(fromUTF16(info.title), row.title);
    EXPECT_EQ(fromUTF16(info.units), row.units);
    EXPECT_EQ(info.stepCount, row.steps);
    EXPECT_EQ(info.flags, row.flags);
    EXPECT_NEAR(info.defaultNormalizedValue, row.def, 1e-12);
    // Exact on purpose: a new instance holds the very number it announces as its default, whereas
    // the row's own value is only matched to within rounding.
    EXPECT_EQ(inst->GetParam(row.id), info.defaultNormalizedValue);
  }
  // The ranges' ends, as plain values.
  const struct {
    abi::ParamID id;
    double min, max;
  } ranges[] = {{studio::kFundamental, 15, 480},
                {studio::kHarmonics, 1, 40},
                {studio::kDepth, 0, 80},
                {studio::kSlope, -12, 6},
                {studio::kWidth, 0.05, 10},
                {studio::kRumbleFrequency, 10, 200},
                {studio::kDetectedFundamental, 0, 480},
                {studio::kConfidence, 0, 1}};
  // Checks that 0 and 1 land on the ends of the range, for the linear curves as well as the
  // logarithmic ones.
  for (const auto& r : ranges) {
    EXPECT_NEAR(ec->vtbl->normalizedParamToPlain(ec, r.id, 0), r.min, 1e-12) << r.id;
    EXPECT_NEAR(ec->vtbl->normalizedParamToPlain(ec, r.id, 1), r.max, 1e-12) << r.id;
  }
  // Fundamental is logarithmic: each octave takes the same share of the range.
  EXPECT_NEAR(ec->vtbl->normalizedParamToPlain(ec, studio::kFundamental, 0.2), 30, 1e-9);
  // The range 15 to 480 spans five octaves, so one octave is 0.2 of the travel: 0.2 gives 15 × 2 =
  // 30 and 0.6 gives 15 × 8 = 120.
  EXPECT_NEAR(ec->vtbl->normalizedParamToPlain(ec, studio::kFundamental, 0.6), 120, 1e-9);
}

TEST_F(StudioHost, TextsAndTypedValues) {
  auto inst = create();
  auto* ec = inst->controller;
  // Plain values and the text a host shows for them. Numbers are rounded to a fixed count of
  // decimals (60.004 becomes 60.00) and carry no unit, since the unit is a separate field of the
  // parameter record.
  const struct {
    abi::ParamID id;
    double plain;
    const char* text;
  } shown[] = {
      {studio::kFundamental, 49.95, "49.95"},
      {studio::kFundamental, 16.7, "16.70"},
      {studio::kFundamental, 60.004, "60.00"},
      {studio::kHarmonics, 16, "16"},
      {studio::kDepth, 40, "40.0"},
      {studio::kSlope, -3, "-3.0"},
      {studio::kWidth, 0.5, "0.50"},
      {studio::kTrack, 0, "Off"},
      {studio::kTrack, 1, "Learn"},
      {studio::kTrack, 2, "Follow"},
      {studio::kSearch, 0, "Narrow"},
      {studio::kSearch, 1, "Mains"},
      {studio::kSearch, 2, "Wide"},
      {studio::kLink, 0, "Linked"},
      {studio::kLink, 1, "Per channel"},
      {studio::kRumble, 0, "Off"},
      {studio::kRumble, 3, "48 dB/oct"},
      {studio::kOutput, 1, "Hum only"},
      {studio::kDetectedFundamental, 0, "0.00"},
      {studio::kConfidence, 0.5, "0.50"},
  };
  for (const auto& s : shown) {
    abi::char16 text[128] = {};
    // The call takes a normalized value, so the plain one goes through the controller's conversion
    // first; an error in that curve would show up here too.
    ASSERT_EQ(ec->vtbl->getParamStringByValue(ec, s.id, normalized(*inst, s.id, s.plain), text), abi::kResultOk);
    EXPECT_EQ(fromUTF16(text), s.text) << s.id << " " << s.plain;
  }

  // Texts a user may type. Numbers outside the range are clamped (1000 gives 480, 5 Hz gives 15),
  // Depth takes 60 with or without a minus sign, list entries match in any case, and Rumble also
  // accepts the bare slope, 24 giving entry 2.
  const struct {
    abi::ParamID id;
    const char* text;
    double plain;  // NaN: refused
  } typed[] = {
      {studio::kFundamental, "49.95", 49.95},
      {studio::kFundamental, "60 Hz", 60},
      {studio::kFundamental, " 16.7hz ", 16.7},
      {studio::kFundamental, "1000", 480},
      {studio::kFundamental, "5 Hz", 15},
      {studio::kFundamental, "fifty", kNaN},
      {studio::kFundamental, "nan", kNaN},
      {studio::kFundamental, "Hz", kNaN},
      {studio::kDepth, "-60 dB", 60},
      {studio::kDepth, "60", 60},
      {studio::kDepth, "25.5dB", 25.5},
      {studio::kSlope, "-6 dB/oct", -6},
      {studio::kSlope, "+3", 3},
      {studio::kWidth, "2 Hz", 2},
      {studio::kHarmonics, "24", 24},
      {studio::kRumbleFrequency, "80 Hz", 80},
      {studio::kTrack, "learn", 1},
      {studio::kSearch, "WIDE", 2},
      {studio::kLink, "per channel", 1},
      {studio::kRumble, "24", 2},
      {studio::kRumble, "12 dB/oct", 1},
      {studio::kOutput, "hum only", 1},
      {studio::kTrack, "sometimes", kNaN},
  };
  for (const auto& t : typed) {
    SCOPED_TRACE(t.text);
    double value = -1;
    auto text = toUTF16(t.text);
    const abi::tresult r = ec->vtbl->getParamValueByString(ec, t.id, text.data(), &value);
    if (std::isnan(t.plain)) {
      // Any result but success counts as a refusal; what the call left in value is not examined.
      EXPECT_NE(r, abi::kResultOk);
      continue;
    }
    ASSERT_EQ(r, abi::kResultOk);
    // Compared in plain units, so one table serves linear, logarithmic and list parameters alike.
    EXPECT_NEAR(ec->vtbl->normalizedParamToPlain(ec, t.id, value), t.plain, 1e-9);
  }
}

// ---- state ----------------------------------------------------------------------------------

// Non-default values everywhere, set from the controller.
void editAll(Instance& inst) {
  // A value's place in the array is the ID of the parameter it goes to, so the order must follow
  // the IDs. Fractions such as 1/3 and 0.123456789012345 have no exact binary form and would
  // expose a state that stored fewer digits than a double holds.
  const double values[] = {1, 0.123456789012345, 0.7, 0.3333333333333333, 0.1, 0.9, 0, 1, 1, 2.0 / 3.0, 0.25, 1};
  for (abi::ParamID id = 0; id < std::size(values); ++id) ASSERT_EQ(inst.SetParam(id, values[id]), abi::kResultOk);
}

TEST_F(StudioHost, StateRoundTripIsBitExact) {
  auto inst = create();
  editAll(*inst);
  const auto saved = inst->SaveState();
  // Two empty states would compare equal, so an empty one has to fail before the comparison.
  ASSERT_FALSE(saved.empty());
  auto copy = create();
  ASSERT_EQ(copy->LoadState(saved), abi::kResultOk);
  EXPECT_EQ(copy->SaveState(), saved);
  for (abi::ParamID id = 0; id <= studio::kProgram; ++id) {
    // Comparing the bits is stricter than ==, which would let 0.0 pass for -0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(copy->GetParam(id)), std::bit_cast<uint64_t>(inst->GetParam(id))) << id;
  }
}

// The section after the parameter records: tag, version, last detected fundamental.
std::vector<uint8_t> withDetected(std::vector<uint8_t> state, double hz) {
  // The value is the last eight bytes of the state, lowest byte first. The state arrives by value,
  // so the caller's copy stays as it was; it must be at least eight bytes long.
  const uint64_t bits = std::bit_cast<uint64_t>(hz);
  for (size_t i = 0; i < 8; ++i) state[state.size() - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  return state;
}

TEST_F(StudioHost, StateKeepsTheLastDetectedFundamental) {
  auto inst = create();
  const auto fresh = inst->SaveState();
  const auto at = withDetected(fresh, 50.27);
  auto copy = create();
  ASSERT_EQ(copy->LoadState(at), abi::kResultOk);
  // Getting the same bytes back shows that the value was read on load and is written again on
  // save.
  EXPECT_EQ(copy->SaveState(), at);
  // It goes on through set-up and processing (where nothing new is found).
  ASSERT_EQ(copy->Start(48000, 256), abi::kResultOk);
  AudioBlock block(256);
  block.Fill(0);
  ASSERT_EQ(copy->Process(block, 256), abi::kResultOk);
  copy->Stop();
  // A silent block has no hum to find, so it must not replace the remembered value, and neither
  // may set-up or activation.
  EXPECT_EQ(copy->SaveState(), at);
}

TEST_F(StudioHost, ForeignAndDamagedStatesAreRejectedWhole) {
  auto source = create();
  editAll(*source);
  // Has non-default parameters and a detected value, so the final load of this state really has
  // something to bring in.
  const auto good = withDetected(source->SaveState(), 60.1);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
  for (int cls = 0; cls < quelbrand_->ClassCount(); ++cls) {
    auto other = create(*quelbrand_, cls);
    // One changed value, so that the foreign state is not merely a set of defaults.
    other->SetParam(4, 0.9);
    bad.emplace_back("classic edition " + std::to_string(cls), other->SaveState());
  }
  // Covers the lengths from 0 to one byte short of the whole, so a cut inside any field has to be
  // noticed.
  for (size_t n = 0; n < good.size(); ++n) {
    bad.emplace_back("truncated to " + std::to_string(n), std::vector<uint8_t>(good.begin(), good.begin() + n));
  }
  // The custom section one byte longer than ours (its length field sits after the 15 records).
  auto longer = good;
  // 14 header bytes, 15 records of 12 bytes and a 4-byte marker put the length field at offset
  // 198. Length and data grow by one together, so the stream stays consistent in itself and only
  // the section's own size rule can refuse it.
  longer[14 + 15 * 12 + 4] += 1;
  longer.push_back(0);
  bad.emplace_back("a byte too many", longer);
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 16; ++i) {
    std::vector<uint8_t> noise(good.size());
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    bad.emplace_back("random bytes", noise);
  }
  auto version = good;
  // Counted from the end: the value takes the last 8 bytes, the version starts 12 bytes from the
  // end and the tag 20.
  version[good.size() - 12] = 2;  // the section's version
  bad.emplace_back("newer section version", version);
  auto tag = good;
  // Flips a single bit in the tag's first byte and leaves the rest of the state valid.
  tag[good.size() - 20] ^= 0x20;
  bad.emplace_back("wrong section tag", tag);
  // Not-a-number, infinity and values outside the accepted range, 481 being just above the 480 Hz
  // top of Fundamental. The bytes are well formed, so the value itself has to be checked.
  for (double hz : {kNaN, kInf, 7.0, 481.0, -50.0})
    bad.emplace_back("detected " + std::to_string(hz), withDetected(good, hz));
  // The framework's stream with no custom section at all: 6 + 4 + 4 + 15 × 12 bytes, marker 0.
  auto bare = good;
  // Cuts the state right after the marker, 198 bytes in, and the next line sets the marker to 0.
  // The parameter records stay intact, so a load that applied them before noticing the absent
  // section would change the instance.
  bare.resize(14 + 15 * 12 + 4);
  std::fill(bare.end() - 4, bare.end(), uint8_t{0});
  bad.emplace_back("no custom section", bare);

  auto inst = create();
  // Moves Depth off its default, so a refused load that reset the parameters would be seen as well
  // as one that applied some of them.
  inst->SetParam(studio::kDepth, 0.2);
  const auto before = inst->SaveState();
  for (const auto& [what, bytes] : bad) {
    EXPECT_NE(inst->LoadState(bytes), abi::kResultOk) << what;
    // Fatal, unlike the line above, because once a refused state has altered the instance the
    // comparisons that follow mean nothing.
    ASSERT_EQ(inst->SaveState(), before) << what;
  }
  // And the good one still loads.
  EXPECT_EQ(inst->LoadState(good), abi::kResultOk);
  EXPECT_EQ(inst->SaveState(), good);
}

// ---- programs -------------------------------------------------------------------------------

struct programValues {
  // One row of expected plain values; list parameters are given by entry number, so track 2 is
  // Follow and search 1 is Mains.
  const char* name;
  double fundamental;
  double harmonics;
  double track;
  double search;
};

// The order is that of the program numbers, and the test selects row i with the normalized value i
// / 4.
constexpr programValues kPrograms[] = {
    {"50 Hz mains", 50, 16, 2, 0},       {"60 Hz mains", 60, 16, 2, 0},     {"Follow mains", 50, 16, 2, 1},
    {"16.7 Hz railway", 16.7, 40, 2, 0}, {"400 Hz aircraft", 400, 8, 2, 0},
};

TEST_F(StudioHost, FactoryProgramsSetTheParameters) {
  auto inst = create();
  auto* u = static_cast<abi::IUnitInfo*>(inst->Query(abi::IUnitInfo_iid));
  ASSERT_NE(u, nullptr);
  abi::ProgramListInfo list{};
  ASSERT_EQ(u->vtbl->getProgramListInfo(u, 0, &list), abi::kResultOk);
  ASSERT_EQ(list.programCount, static_cast<int32_t>(std::size(kPrograms)));
  for (int i = 0; i < list.programCount; ++i) {
    abi::char16 name[128] = {};
    ASSERT_EQ(u->vtbl->getProgramName(u, list.id, i, name), abi::kResultOk);
    EXPECT_EQ(fromUTF16(name), kPrograms[i].name);
  }
  abi::Release(u);

  ComponentHandler handler;
  ASSERT_EQ(inst->controller->vtbl->setComponentHandler(inst->controller, handler.Interface()), abi::kResultOk);
  // Each program from a different one, so that every selection is applied; edits in between
  // are overwritten, Bypass stays.
  ASSERT_EQ(inst->SetParam(studio::kBypass, 1), abi::kResultOk);
  // A new instance stands on program 2, so 0 is already a change, and no entry equals the one
  // before it. The list ends on 4, which the check after the loop selects again.
  for (int i : {0, 1, 3, 4, 2, 4}) {
    const auto& p = kPrograms[i];
    SCOPED_TRACE(p.name);
    // Edits to two values that kPrograms has no column for. The program must bring Depth back to
    // 40 and Rumble to Off.
    inst->SetParam(studio::kDepth, 0.9);
    inst->SetParam(studio::kRumble, 1);
    // Comes after the edits, so only calls caused by the program selection are counted.
    handler.ClearCalls();
    ASSERT_EQ(inst->SetParam(studio::kProgram, i / 4.0), abi::kResultOk);
    EXPECT_NEAR(inst->GetPlain(studio::kFundamental), p.fundamental, 1e-9);
    EXPECT_EQ(inst->GetPlain(studio::kHarmonics), p.harmonics);
    EXPECT_EQ(inst->GetPlain(studio::kTrack), p.track);
    EXPECT_EQ(inst->GetPlain(studio::kSearch), p.search);
    EXPECT_EQ(inst->GetPlain(studio::kDepth), 40);
    EXPECT_EQ(inst->GetPlain(studio::kRumble), 0);
    EXPECT_EQ(inst->GetPlain(studio::kBypass), 1);
    EXPECT_EQ(inst->GetPlain(studio::kProgram), i);
    // Applied on the host's thread: the host is asked to read the values again, once.
    const auto restarts = handler.CallsOf("restartComponent");
    ASSERT_EQ(restarts.size(), 1u);
    // This flag asks for the values only, not for a new look at buses or latency.
    EXPECT_EQ(restarts[0].arg, abi::kParamValuesChanged);
  }
  // The current program again changes nothing and asks for nothing.
  handler.ClearCalls();
  // 1.0 is program 4, the one the loop finished on.
  ASSERT_EQ(inst->SetParam(studio::kProgram, 1.0), abi::kResultOk);
  EXPECT_TRUE(handler.CallsOf("restartComponent").empty());
  // The handler is declared after the instance and so is destroyed before it. Detaching it here
  // keeps the controller from holding a pointer to an object that is gone.
  inst->controller->vtbl->setComponentHandler(inst->controller, nullptr);
}

// While processing runs, a program the host selects on its controller side is applied by the
// next block, and one it sends inside a block at its sample: either way the block reports every
// value the program changed, at that sample, and nothing asks for a restart.
TEST_F(StudioHost, ProgramsAppliedWhileProcessingAreReportedWithTheBlock) {
  auto inst = create();
  ComponentHandler handler;
  ASSERT_EQ(inst->controller->vtbl->setComponentHandler(inst->controller, handler.Interface()), abi::kResultOk);
  ASSERT_EQ(inst->Start(48000, 256), abi::kResultOk);
  AudioBlock block(256);
  block.Fill(0);
  // Gets the reports that follow a set-up out of the way, so what later blocks report comes from
  // the program changes.
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  handler.ClearCalls();

  // Looks in the block as it stands at the time of the call. A parameter without a queue gives an
  // empty list, which is how the test recognizes a value that was not reported.
  auto pointsOf = [&](abi::ParamID id) {
    for (int32_t q = 0; q < block.outputChanges.Count(); ++q) {
      if (block.outputChanges.Queue(q).Id() == id) return block.outputChanges.Queue(q).Points();
    }
    return std::vector<vexkit::host::Point>{};
  };

  ASSERT_EQ(inst->SetParam(studio::kProgram, 0.25), abi::kResultOk);  // "60 Hz mains"
  EXPECT_NEAR(inst->GetPlain(studio::kFundamental), 50, 1e-9);        // waits for the block
  // Drops the changes of the block before; otherwise old points would be counted with the new
  // ones.
  block.ClearHostData();
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  EXPECT_NEAR(inst->GetPlain(studio::kFundamental), 60, 1e-9);
  // These differ between the starting program, Follow mains, and 60 Hz mains: 50 becomes 60, and
  // Search goes from Mains to Narrow.
  for (abi::ParamID id : {studio::kFundamental, studio::kSearch}) {
    const auto points = pointsOf(id);
    ASSERT_EQ(points.size(), 1u) << id;
    EXPECT_EQ(points[0].offset, 0);
    // The reported point and the stored parameter must be the same number, so host and plug-in
    // cannot drift apart by rounding.
    EXPECT_EQ(points[0].value, inst->GetParam(id));
  }
  // Unchanged values are not reported.
  EXPECT_TRUE(pointsOf(studio::kDepth).empty());
  // Both programs have Track on Follow, so there is nothing to tell.
  EXPECT_TRUE(pointsOf(studio::kTrack).empty());

  block.ClearHostData();
  block.inputChanges.Add(studio::kProgram, 100, 1.0);  // "400 Hz aircraft"
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  EXPECT_NEAR(inst->GetPlain(studio::kFundamental), 400, 1e-9);
  // Harmonics goes from 16 to 8 here. Width is reported as well, so this program changes a
  // parameter that kPrograms does not list.
  for (abi::ParamID id : {studio::kFundamental, studio::kHarmonics, studio::kWidth}) {
    const auto points = pointsOf(id);
    ASSERT_EQ(points.size(), 1u) << id;
    // The reports carry the offset of the program change that caused them, so a host records them
    // at sample 100 and not at the start of the block.
    EXPECT_EQ(points[0].offset, 100);
    EXPECT_EQ(points[0].value, inst->GetParam(id));
  }
  EXPECT_TRUE(handler.CallsOf("restartComponent").empty());
  inst->Stop();
  inst->controller->vtbl->setComponentHandler(inst->controller, nullptr);
}

// ---- processing -----------------------------------------------------------------------------

TEST_F(StudioHost, ProcessesBothSampleSizesWithoutLatencyOrTail) {
  auto inst = create();
  EXPECT_EQ(inst->audio->vtbl->canProcessSampleSize(inst->audio, abi::kSample32), abi::kResultOk);
  EXPECT_EQ(inst->audio->vtbl->canProcessSampleSize(inst->audio, abi::kSample64), abi::kResultOk);
  // The value 2 is neither of the two sample sizes, so it must be turned down and not treated as
  // 64-bit.
  EXPECT_EQ(inst->audio->vtbl->canProcessSampleSize(inst->audio, 2), abi::kResultFalse);
  // Zero latency means hosts do not shift the track to compensate, so the output has to line up
  // with the input sample for sample.
  EXPECT_EQ(inst->audio->vtbl->getLatencySamples(inst->audio), 0u);
  EXPECT_EQ(inst->audio->vtbl->getTailSamples(inst->audio), 0u);
  // The classic editions keep refusing 64-bit blocks.
  for (int cls = 0; cls < quelbrand_->ClassCount(); ++cls) {
    auto other = create(*quelbrand_, cls);
    EXPECT_EQ(other->audio->vtbl->canProcessSampleSize(other->audio, abi::kSample64), abi::kResultFalse);
  }
}

// One signal with automation inside the blocks, through a 64-bit and a 32-bit instance: the
// outputs agree within single-precision rounding, and every sample of every block is written.
TEST_F(StudioHost, SixtyFourBitBlocksMatchThirtyTwoBitOnes) {
  constexpr double kRate = 48000;
  constexpr int kBlock = 480;
  auto narrow = create();
  auto wide = create();
  ASSERT_EQ(narrow->Start(kRate, kBlock), abi::kResultOk);
  // The set-up is done step by step here because the sample size has to be 64-bit, and it must be
  // known before activation.
  ASSERT_EQ(setup(*wide, kRate, kBlock, abi::kSample64), abi::kResultOk);
  ASSERT_EQ(wide->SetActive(true), abi::kResultOk);
  ASSERT_EQ(wide->SetProcessing(true), abi::kResultOk);
  AudioBlock a(kBlock);
  AudioBlock64 b(kBlock);
  double worst = 0;
  // 200 blocks of 480 frames are two seconds at 48 kHz.
  for (int blk = 0; blk < 200; ++blk) {
    a.ClearHostData();
    b.inputChanges.Clear();
    b.outputChanges.Clear();
    // Hits blocks 3, 10, 17 and so on. Block 3 moves Fundamental to 50.3 and Output to Hum only,
    // block 10 moves them to 50.0 and back to normal. Offsets 123 and 300 lie inside the block, so
    // both instances have to split it at the same places.
    if (blk % 7 == 3) {
      const double f = normalized(*narrow, studio::kFundamental, 50 + blk % 5 * 0.1);
      a.inputChanges.Add(studio::kFundamental, 123, f);
      b.inputChanges.Add(studio::kFundamental, 123, f);
      a.inputChanges.Add(studio::kOutput, 300, blk % 2);
      b.inputChanges.Add(studio::kOutput, 300, blk % 2);
    }
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < kBlock; ++i) {
        const double t = (blk * kBlock + i) / kRate;
        // Rounded to float before it goes to either instance. The 64-bit one thus hears exactly
        // the same numbers, and any difference comes from the processing and the output format.
        const float x = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 50.1 * t) +
                                           0.2 * std::sin(2 * std::numbers::pi * (440 + c * 3) * t));
        a.in[c][i] = x;
        b.in[c][i] = x;
        // A mark far beyond the input, whose peak is at most 0.5, so a sample left unwritten can
        // be recognized below.
        a.out[c][i] = -777.0f;
        b.out[c][i] = -777.0;
      }
    }
    ASSERT_EQ(narrow->Process(a, kBlock), abi::kResultOk);
    ASSERT_EQ(wide->audio->vtbl->process(wide->audio, &b.Data(kBlock)), abi::kResultOk);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < kBlock; ++i) {
        ASSERT_NE(b.out[c][i], -777.0) << blk << " " << c << " " << i;
        worst = std::max(worst, std::fabs(b.out[c][i] - static_cast<double>(a.out[c][i])));
      }
    }
  }
  // Float steps just below 0.5 are about 3e-8, so the limit leaves room for rounding but not for a
  // change applied at a different sample.
  EXPECT_LT(worst, 1e-5);
  narrow->Stop();
  wide->Stop();
}

// A change inside a block takes effect at its sample: two instances fed alike, one of them
// switched to Hum only at sample 300, agree bit for bit before it and differ after, at both
// sample sizes.
TEST_F(StudioHost, ChangesInsideABlockTakeEffectAtTheirSample) {
  constexpr double kRate = 48000;
  constexpr int kBlock = 512, kAt = 300;
  // Fresh instances for each size, because the sample size belongs to the set-up.
  for (int32_t size : {abi::kSample32, abi::kSample64}) {
    SCOPED_TRACE(size);
    auto changed = create();
    auto steady = create();
    for (auto* inst : {changed.get(), steady.get()}) {
      ASSERT_EQ(setup(*inst, kRate, kBlock, size), abi::kResultOk);
      ASSERT_EQ(inst->SetActive(true), abi::kResultOk);
      ASSERT_EQ(inst->SetProcessing(true), abi::kResultOk);
    }
    AudioBlock a(kBlock), b(kBlock);
    AudioBlock64 a64(kBlock), b64(kBlock);
    for (int blk = 0; blk < 20; ++blk) {
      for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kBlock; ++i) {
          const double t = (blk * kBlock + i) / kRate;
          const double x =
              0.3 * std::sin(2 * std::numbers::pi * 1234.5 * t) + 0.05 * std::sin(2 * std::numbers::pi * 50 * t);
          a.in[c][i] = b.in[c][i] = static_cast<float>(x);
          a64.in[c][i] = b64.in[c][i] = x;
        }
      }
      a.ClearHostData();
      a64.inputChanges.Clear();
      // The change comes in the last of the 20 blocks, so the buffers still hold that block when
      // the loop ends and the comparison can read them there. The steady instance gets no changes
      // at all.
      if (blk == 19) {
        a.inputChanges.Add(studio::kOutput, kAt, 1.0);
        a64.inputChanges.Add(studio::kOutput, kAt, 1.0);
      }
      if (size == abi::kSample64) {
        ASSERT_EQ(changed->audio->vtbl->process(changed->audio, &a64.Data(kBlock)), abi::kResultOk);
        ASSERT_EQ(steady->audio->vtbl->process(steady->audio, &b64.Data(kBlock)), abi::kResultOk);
      } else {
        ASSERT_EQ(changed->Process(a, kBlock), abi::kResultOk);
        ASSERT_EQ(steady->Process(b, kBlock), abi::kResultOk);
      }
    }
    for (int c = 0; c < 2; ++c) {
      bool differsAfter = false;
      for (int i = 0; i < kBlock; ++i) {
        const double x = size == abi::kSample64 ? a64.out[c][i] : a.out[c][i];
        const double y = size == abi::kSample64 ? b64.out[c][i] : b.out[c][i];
        if (i < kAt) {
          // Exact equality: a change applied from the start of the block would already show at
          // sample 0, one sample early at 299.
          ASSERT_EQ(x, y) << "channel " << c << " sample " << i;
        } else {
          // One differing sample is enough, since the two outputs may coincide at single points,
          // for example where the signal crosses zero.
          differsAfter = differsAfter || x != y;
        }
      }
      EXPECT_TRUE(differsAfter) << "channel " << c;
    }
  }
}

// Activation starts from no signal history but the fundamental last found: an instance that
// heard a hum and is activated again processes like a fresh one that loaded its state, bit for
// bit (offline bounces rely on it; hosts activate before they export).
TEST_F(StudioHost, ActivationStartsWhereTheStateDoes) {
  constexpr double kRate = 48000;
  constexpr int kBlock = 256;
  // Time is counted from the block number, so the waveform runs on without a break from block to
  // block. The hum has 16 harmonics falling as 1/k, under a quiet tone that is not one of them.
  auto hum = [](AudioBlock& block, int blk, double hz) {
    for (auto& ch : block.in) {
      for (int i = 0; i < kBlock; ++i) {
        const double t = (blk * kBlock + i) / kRate;
        double x = 0.02 * std::sin(2 * std::numbers::pi * 1234.5 * t);
        for (int k = 1; k <= 16; ++k) x += 0.03 / k * std::sin(2 * std::numbers::pi * hz * k * t);
        ch[i] = static_cast<float>(x);
      }
    }
  };
  auto used = create();
  ASSERT_EQ(used->Start(kRate, kBlock), abi::kResultOk);
  AudioBlock a(kBlock), b(kBlock);
  for (int blk = 0; blk < 1201; ++blk) {  // a length no decision grid divides
    hum(b, blk, 50.3);
    ASSERT_EQ(used->Process(b, kBlock), abi::kResultOk);
  }
  // Only a check that a lock took place. Without one the instance would have little history to
  // forget and the comparison would show nothing.
  ASSERT_NEAR(used->GetPlain(studio::kDetectedFundamental), 50.3, 0.5);  // it found the hum
  used->Stop();
  // A session reloaded into the running instance and into a fresh one: reactivation forgets
  // what the instance heard and starts from the state.
  const auto saved = used->SaveState();
  ASSERT_EQ(used->LoadState(saved), abi::kResultOk);
  auto fresh = create();
  ASSERT_EQ(fresh->LoadState(saved), abi::kResultOk);
  // The fresh instance gets a full set-up, whereas the used one is only activated again. That
  // isolates activation as the step that has to clear the history; both run at the same rate and
  // block size.
  ASSERT_EQ(fresh->Start(kRate, kBlock), abi::kResultOk);
  ASSERT_EQ(used->SetActive(true), abi::kResultOk);
  ASSERT_EQ(used->SetProcessing(true), abi::kResultOk);
  for (int blk = 0; blk < 600; ++blk) {
    // A different frequency from the 50.3 Hz heard before. Both instances have to move from the
    // saved value to the new one, and leftover filter or tracker state would make them do it
    // differently.
    hum(a, blk, 49.9);
    hum(b, blk, 49.9);
    a.ClearHostData();
    b.ClearHostData();
    ASSERT_EQ(fresh->Process(a, kBlock), abi::kResultOk);
    ASSERT_EQ(used->Process(b, kBlock), abi::kResultOk);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < kBlock; ++i) ASSERT_EQ(a.out[c][i], b.out[c][i]) << "block " << blk << " sample " << i;
    }
  }
  fresh->Stop();
  used->Stop();
}

TEST_F(StudioHost, MonoAndStereoBuses) {
  auto inst = create();
  // The requests run in order on one instance. Mixed widths and six channels are refused, and the
  // list ends on mono after stereo, so the arrangement read back next must be the last accepted
  // one.
  const struct {
    uint64_t in, out;
    bool accepted;
  } requests[] = {{kMono, kStereo, false}, {kStereo, kMono, false},  {0x3F, 0x3F, false},
                  {kMono, kMono, true},    {kStereo, kStereo, true}, {kMono, kMono, true}};
  for (const auto& r : requests) {
    EXPECT_EQ(arrange(*inst, r.in, r.out), r.accepted ? abi::kResultOk : abi::kResultFalse) << r.in << " " << r.out;
  }
  uint64_t got = 0;
  // Direction 0 is the input; the bus record below is read with direction 1, the output, so both
  // sides are seen to have become mono.
  ASSERT_EQ(inst->audio->vtbl->getBusArrangement(inst->audio, 0, 0, &got), abi::kResultOk);
  EXPECT_EQ(got, kMono);
  abi::BusInfo bus{};
  ASSERT_EQ(inst->component->vtbl->getBusInfo(inst->component, 0, 1, 0, &bus), abi::kResultOk);
  EXPECT_EQ(bus.channelCount, 1);

  ASSERT_EQ(inst->Start(44100, 128), abi::kResultOk);
  // Not while active.
  EXPECT_EQ(arrange(*inst, kStereo, kStereo), abi::kResultFalse);
  AudioBlock mono(128, 1, 1);
  for (int i = 0; i < 128; ++i) mono.in[0][i] = static_cast<float>(std::sin(i * 0.1));
  std::fill(mono.out[0].begin(), mono.out[0].end(), -777.0f);
  ASSERT_EQ(inst->Process(mono, 128), abi::kResultOk);
  // Checks for a written value as well as a finite one, since the mark -777 is itself finite.
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(std::isfinite(mono.out[0][i]) && mono.out[0][i] != -777.0f) << i;
  // Stereo buffers no longer match the buses: silence, never a crash.
  AudioBlock stereo(128);
  stereo.Fill(0.5f);
  // The host's buffers have two channels while the buses have one. The call must still report
  // success, so the channel counts cannot be taken for granted during processing.
  ASSERT_EQ(inst->Process(stereo, 128), abi::kResultOk);
  inst->Stop();
  ASSERT_EQ(arrange(*inst, kStereo, kStereo), abi::kResultOk);
  ASSERT_EQ(inst->Start(44100, 128), abi::kResultOk);
  stereo.Fill(0.5f);
  ASSERT_EQ(inst->Process(stereo, 128), abi::kResultOk);
  for (int c = 0; c < 2; ++c) EXPECT_NE(stereo.out[c][127], -777.0f);
  inst->Stop();
  // Arranged after the set-up, with no new one: the next blocks already run on the new buses.
  ASSERT_EQ(arrange(*inst, kMono, kMono), abi::kResultOk);
  // Activation without a set-up call: the engine has to be matched to the new channel count here,
  // from the rate and block size given earlier.
  ASSERT_EQ(inst->SetActive(true), abi::kResultOk);
  ASSERT_EQ(inst->SetProcessing(true), abi::kResultOk);
  std::fill(mono.out[0].begin(), mono.out[0].end(), -777.0f);
  ASSERT_EQ(inst->Process(mono, 128), abi::kResultOk);
  for (int i = 0; i < 128; ++i) ASSERT_NE(mono.out[0][i], -777.0f) << i;
  inst->Stop();
}

// Runs `blocks` blocks of a two-tone signal and returns channel 0.
std::vector<float> runTones(Instance& inst, int blocks, int n, double rate) {
  // Time starts at zero on each call, so a second call repeats the same input with a jump in
  // phase. That does no harm to comparisons between instances that are called alike.
  AudioBlock block(n);
  std::vector<float> out;
  for (int b = 0; b < blocks; ++b) {
    for (auto& ch : block.in) {
      for (int i = 0; i < n; ++i) {
        const double t = (b * n + i) / rate;
        ch[i] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 50.2 * t) +
                                   0.25 * std::sin(2 * std::numbers::pi * 997 * t));
      }
    }
    block.ClearHostData();
    EXPECT_EQ(inst.Process(block, n), abi::kResultOk);
    out.insert(out.end(), block.out[0].begin(), block.out[0].begin() + n);
  }
  return out;
}

// A set-up the engine cannot be built for fails and the running engine goes on exactly like a
// twin's that never saw it.
TEST_F(StudioHost, RatesOutsideTheEnginesRangeFailAndKeepThePreviousEngine) {
  // One hertz beyond either end of the range, then zero, a negative rate and values that are not
  // finite; a plain comparison against the limits can miss NaN, as comparisons with it are false.
  for (double rate : {7999.0, 384001.0, 0.0, -48000.0, kNaN, kInf}) {
    auto inst = create();
    auto twin = create();
    ASSERT_EQ(inst->Start(48000, 512), abi::kResultOk);
    ASSERT_EQ(twin->Start(48000, 512), abi::kResultOk);
    // Both instances are given the same 20 blocks first, so they have equal filter and tracker
    // state when one of them meets the bad set-up.
    runTones(*inst, 20, 512, 48000);
    runTones(*twin, 20, 512, 48000);
    // Only processing is switched off, not activation, so a successful restart cannot hide an
    // engine that was lost or cleared.
    inst->SetProcessing(false);
    EXPECT_EQ(inst->Setup(rate, 512), abi::kResultFalse) << rate;
    inst->SetProcessing(true);
    // Compares 10240 samples exactly; an engine rebuilt by the failed set-up would have lost the
    // history of the first run and differ.
    EXPECT_EQ(runTones(*inst, 20, 512, 48000), runTones(*twin, 20, 512, 48000)) << rate;
  }
  // Both ends of the range are accepted.
  for (double rate : {8000.0, 384000.0}) {
    auto inst = create();
    EXPECT_EQ(inst->Start(rate, 512), abi::kResultOk) << rate;
  }
}

TEST_F(StudioHost, ParameterValuesFromTheHostAreClamped) {
  auto inst = create();
  const double start = inst->GetParam(studio::kDepth);
  const struct {
    double sent;
    // Values that are not finite leave the stored one alone, whereas finite ones outside 0 to 1
    // are clamped to the nearer end. In both cases the call itself reports success.
    double stored;
  } values[] = {{kNaN, start}, {kInf, start}, {-kInf, start}, {1.5, 1.0}, {-0.2, 0.0}, {0.3, 0.3}};
  for (const auto& v : values) {
    EXPECT_EQ(inst->SetParam(studio::kDepth, v.sent), abi::kResultOk) << v.sent;
    EXPECT_EQ(inst->GetParam(studio::kDepth), v.stored) << v.sent;
    // Back to the default, because the first three rows expect to find it there.
    inst->SetParam(studio::kDepth, start);
  }
  ASSERT_EQ(inst->Start(48000, 128), abi::kResultOk);
  AudioBlock block(128);
  for (const auto& v : values) {
    block.Fill(0.1f);
    block.ClearHostData();
    // Sends the value to the writable parameters below the read-only ones, each at its own sample
    // (ID 0 at 5, ID 1 at 6), so the block is split many times while odd values arrive.
    for (abi::ParamID id = 0; id < studio::kDetectedFundamental; ++id) block.inputChanges.Add(id, 5 + id, v.sent);
    ASSERT_EQ(inst->Process(block, 128), abi::kResultOk) << v.sent;
    EXPECT_EQ(inst->GetParam(studio::kDepth), v.stored) << v.sent;
    for (const auto& ch : block.out)
      for (float y : ch) ASSERT_TRUE(std::isfinite(y)) << v.sent;
    block.ClearHostData();
    // Undoes the change the way a host would during playback, with a change at sample 0, so the
    // next row starts from the default again.
    block.inputChanges.Add(studio::kDepth, 0, start);
    ASSERT_EQ(inst->Process(block, 128), abi::kResultOk);
  }
  inst->Stop();
}

// The read-only values reach the host as output changes of the processed block: once after
// set-up, then whenever they change; the host cannot make them stick.
TEST_F(StudioHost, ReadOnlyValuesAreOutputChanges) {
  auto inst = create();
  ASSERT_EQ(inst->Start(48000, 256), abi::kResultOk);
  AudioBlock block(256);
  block.Fill(0);
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  // The first block after set-up reports even values of zero, so the host does not go on showing
  // something older.
  EXPECT_EQ(block.outputChanges.LastValue(studio::kDetectedFundamental), 0.0);
  EXPECT_EQ(block.outputChanges.LastValue(studio::kConfidence), 0.0);
  block.ClearHostData();
  // A host's attempt to write a read-only value. It must not be stored, or the host would see a
  // confidence that the tracker did not produce.
  block.inputChanges.Add(studio::kConfidence, 0, 0.9);
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  EXPECT_EQ(inst->GetParam(studio::kConfidence), 0.0);
  EXPECT_EQ(inst->GetParam(studio::kDetectedFundamental), 0.0);
  block.ClearHostData();
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  // Counts the queues of all parameters, so repeating an unchanged value in each block would fail
  // here.
  EXPECT_EQ(block.outputChanges.Count(), 0);  // nothing new

  // A state whose records hold other read-only values: the next block tells the host again.
  auto state = inst->SaveState();
  // Records start after 14 bytes and take 12 each, in ID order. The first 4 bytes of a record come
  // before its 8-byte value, hence the final + 4.
  const size_t detectedRecord = 14 + 12 * studio::kDetectedFundamental + 4;
  const uint64_t half = std::bit_cast<uint64_t>(0.5);
  for (size_t i = 0; i < 8; ++i) state[detectedRecord + i] = static_cast<uint8_t>(half >> (8 * i));
  ASSERT_EQ(inst->LoadState(state), abi::kResultOk);
  // The loaded value is visible at once, before any block has run: 0.5 stands for 240 Hz of the
  // 480 Hz range.
  EXPECT_EQ(inst->GetParam(studio::kDetectedFundamental), 0.5);
  block.ClearHostData();
  ASSERT_EQ(inst->Process(block, 256), abi::kResultOk);
  // Compared with the parameter as it is after the block, so the check holds whether processing
  // kept 0.5 or replaced it.
  EXPECT_EQ(block.outputChanges.LastValue(studio::kDetectedFundamental), inst->GetParam(studio::kDetectedFundamental));
  inst->Stop();
}

// Learn finds a steady hum, locks, writes the value into Fundamental and tells the host in the
// block where it happened; the session then saves it.
TEST_F(StudioHost, LearnWritesTheFundamentalAndReportsIt) {
  constexpr double kRate = 48000, kHum = 59.83;
  constexpr int kBlock = 512;
  auto inst = create();
  // Track has three entries, so 0.5 is entry 1, Learn; the default is Follow.
  ASSERT_EQ(inst->SetParam(studio::kTrack, 0.5), abi::kResultOk);
  ASSERT_EQ(inst->Start(kRate, kBlock), abi::kResultOk);
  AudioBlock block(kBlock);
  double reported = kNaN;
  double detected = kNaN;
  int reports = 0;
  // 6 × 48000 / 512 is 562.5, cut to 562 whole blocks, just under six seconds for the hum to be
  // found.
  for (int b = 0; b < static_cast<int>(6 * kRate / kBlock); ++b) {
    for (auto& ch : block.in) {
      for (int i = 0; i < kBlock; ++i) {
        const double t = (b * kBlock + i) / kRate;
        double x = 0;
        for (int k = 1; k <= 8; ++k) x += 0.05 / k * std::sin(2 * std::numbers::pi * kHum * k * t);
        ch[i] = static_cast<float>(x);
      }
    }
    block.ClearHostData();
    ASSERT_EQ(inst->Process(block, kBlock), abi::kResultOk);
    // LastValue gives NaN when the block holds no change for the parameter, so only real reports
    // are counted.
    if (double v = block.outputChanges.LastValue(studio::kFundamental); !std::isnan(v)) {
      reported = v;
      ++reports;
    }
    if (double v = block.outputChanges.LastValue(studio::kDetectedFundamental); !std::isnan(v)) detected = v;
  }
  // Exactly one report: Learn writes once and then holds. Fatal, because without a report the
  // values below are still NaN.
  ASSERT_EQ(reports, 1);
  EXPECT_EQ(reported, inst->GetParam(studio::kFundamental));
  // This hum and no other (how close the tracker gets is the engine tests' business); held
  // since, so the last detected value is the learned one.
  EXPECT_NEAR(inst->GetPlain(studio::kFundamental), kHum, 0.5);
  // Detected Fundamental is linear over 0 to 480, so multiplying by 480 gives hertz, while
  // Fundamental is logarithmic and has to be converted by the controller. The two are therefore
  // compared in hertz and not as normalized values.
  EXPECT_NEAR(detected * 480, inst->GetPlain(studio::kFundamental), 1e-9);
  inst->Stop();
  // The saved session starts where it stopped.
  const auto saved = inst->SaveState();
  auto copy = create();
  ASSERT_EQ(copy->LoadState(saved), abi::kResultOk);
  // The learned value reaches the copy through the state alone, which shows that Learn changed the
  // stored parameter and not just the running engine.
  EXPECT_EQ(copy->GetParam(studio::kFundamental), inst->GetParam(studio::kFundamental));
  EXPECT_EQ(copy->SaveState(), saved);
}

}  // namespace

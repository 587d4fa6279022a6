// The LV2 entry points of quelbrand.lv2 against the VST3 component core: state bytes shared
// by both formats, values the plug-in sets itself, bad host input and block-size independence.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include <lv2/patch/patch.h>

#include "plugins/filter/quelbrand/parameters.hpp"
#include "plugins/filter/quelbrand/processor.hpp"
#include "tests/lv2/host.hpp"
#include "vexkit/plugin/component_impl.hpp"

namespace {

using lv2host::Plugin;
using lv2host::SavedState;

// The rate the archive detector was designed at: capture hears 60 Hz as 60 Hz.
constexpr double kRate = 44100;
// The published port numbering: audio ins, audio outs, the eight controls, notify.
constexpr uint32_t kControls = 8;
constexpr float kDefaults[kControls] = {1, 0, 75, 2, 50, 0.08f, 48, 0};
enum : uint32_t { kActive, kType, kFrequency, kOrder, kFundamental, kBandwidth, kAttenuation, kCapture };

struct Variant {
  std::string uri;
  uint32_t channels;
  bool archive;
};
const Variant kVariants[] = {{lv2host::kCurrentStereo, 2, false},
                             {lv2host::kCurrentMono, 1, false},
                             {lv2host::kArchiveStereo, 2, true},
                             {lv2host::kArchiveMono, 1, true}};

uint32_t controlPort(const Variant& v, uint32_t control) { return 2 * v.channels + control; }
uint32_t portCount(const Variant& v) { return 2 * v.channels + kControls + 1; }

std::unique_ptr<Plugin> make(const Variant& v, uint32_t frames, int32_t maxBlock = 0) {
  auto p = std::make_unique<Plugin>(v.uri, kRate, true, maxBlock);
  if (!p->Ok()) return p;
  p->ConnectAll(portCount(v), v.channels, frames);
  for (uint32_t c = 0; c < kControls; ++c) p->Control(controlPort(v, c)) = kDefaults[c];
  p->Activate();
  return p;
}

// The VST3 component core of the same edition, set up as the VST3 factory sets it up.
std::unique_ptr<vexkit::plugin::componentImpl> vst3Component(bool archive) {
  auto c = vexkit::plugin::newComponent(quelbrand::humRemoval(archive).CreateProcessor());
  EXPECT_TRUE(c->createFactoryPrograms());
  EXPECT_TRUE(c->Initialize(nullptr));
  return c;
}

std::vector<uint8_t> stateBytes(Plugin& p) {
  SavedState s;
  EXPECT_EQ(p.Save(s), LV2_STATE_SUCCESS);
  const LV2_URID chunk = p.map().Map(LV2_ATOM__Chunk);
  for (const auto& [key, value] : s.values) {
    if (p.map().Unmap(key).ends_with("#state")) {
      EXPECT_EQ(value.first, chunk);
      return value.second;
    }
  }
  ADD_FAILURE() << "no state key";
  return {};
}

// A parameter of the instance, read through the VST3 core loading its state.
double normalized(Plugin& p, bool archive, uint32_t id) {
  auto c = vst3Component(archive);
  EXPECT_TRUE(c->SetState(stateBytes(p)));
  return c->GetParamNormalized(id);
}

void fillTone(Plugin& p, uint32_t channels, double hz, uint32_t frames, uint64_t start) {
  for (uint32_t c = 0; c < channels; ++c) {
    for (uint32_t i = 0; i < frames; ++i) {
      p.Audio(c)[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * double(start + i) / kRate));
    }
  }
}

TEST(LV2State, SameBytesAsTheVST3Component) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.uri);
    auto p = make(v, 256);
    ASSERT_TRUE(p->Ok());
    p->Run(256);
    auto vst3 = vst3Component(v.archive);
    EXPECT_EQ(stateBytes(*p), *vst3->GetState()) << "defaults";

    // LV2 -> VST3: a moved port is in the bytes, and the VST3 core takes them whole.
    p->Control(controlPort(v, kFundamental)) = 60;
    p->Control(controlPort(v, kAttenuation)) = 24;
    p->Run(256);
    const std::vector<uint8_t> saved = stateBytes(*p);
    ASSERT_TRUE(vst3->SetState(saved));
    EXPECT_EQ(*vst3->GetState(), saved);
    quelbrand::controlList reference = quelbrand::newControls();
    EXPECT_DOUBLE_EQ(vst3->GetParamNormalized(quelbrand::kFundamental),
                     reference[quelbrand::kFundamental]->Normalize(60));

    // VST3 -> LV2: a state with no port record (as another format writes it) restores whole.
    ASSERT_TRUE(vst3->SetParamNormalized(quelbrand::kHighpassFrequency, 0.3));
    const std::vector<uint8_t> fromVst3 = *vst3->GetState();
    auto q = make(v, 256);
    SavedState s;
    s.values[q->map().Map((v.uri.substr(0, v.uri.rfind('/')) + "#state").c_str())] = {q->map().Map(LV2_ATOM__Chunk),
                                                                                      fromVst3};
    ASSERT_EQ(q->Restore(s), LV2_STATE_SUCCESS);
    q->Run(256);  // the host's ports, still at their defaults, were not moved: nothing changes
    EXPECT_EQ(stateBytes(*q), fromVst3);
  }
}

TEST(LV2State, BadStatesAreRefusedAndChangeNothing) {
  const Variant& v = kVariants[0];
  auto p = make(v, 64);
  ASSERT_TRUE(p->Ok());
  p->Control(controlPort(v, kFundamental)) = 57;
  p->Run(64);
  SavedState good;
  ASSERT_EQ(p->Save(good), LV2_STATE_SUCCESS);
  const LV2_URID stateKey = p->map().Map("https://www.kestrun.com/lv2/quelbrand#state");
  ASSERT_TRUE(good.values.count(stateKey));

  struct Case {
    const char* name;
    std::function<void(SavedState&)> damage;
    LV2_State_Status want;
  };
  const std::vector<Case> cases = {
      {"missing", [&](SavedState& s) { s.values.erase(stateKey); }, LV2_STATE_ERR_NO_PROPERTY},
      {"wrong type", [&](SavedState& s) { s.values[stateKey].first = p->map().Map(LV2_ATOM__String); },
       LV2_STATE_ERR_BAD_TYPE},
      {"truncated", [&](SavedState& s) { s.values[stateKey].second.resize(s.values[stateKey].second.size() - 3); },
       LV2_STATE_ERR_UNKNOWN},
      {"empty", [&](SavedState& s) { s.values[stateKey].second.clear(); }, LV2_STATE_ERR_UNKNOWN},
      {"garbage", [&](SavedState& s) { s.values[stateKey].second = {'V', 'E', 'X', 1, 2, 3}; }, LV2_STATE_ERR_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto q = make(v, 64);
    q->Run(64);
    const std::vector<uint8_t> before = stateBytes(*q);
    SavedState bad = good;
    c.damage(bad);
    EXPECT_EQ(q->Restore(bad), c.want);
    EXPECT_EQ(stateBytes(*q), before);
  }
}

TEST(LV2Instance, HostInputRefusedCleanly) {
  const Variant& v = kVariants[0];
  for (double rate : {0.0, -48000.0, std::nan(""), double(INFINITY)}) {
    EXPECT_FALSE(Plugin(v.uri, rate).Ok()) << rate;
  }

  // Without urid:map the effect runs, but state is refused with the documented result.
  Plugin bare(v.uri, kRate, false);
  ASSERT_TRUE(bare.Ok());
  bare.ConnectAll(portCount(v), v.channels, 128);
  for (uint32_t c = 0; c < kControls; ++c) bare.Control(controlPort(v, c)) = kDefaults[c];
  bare.Activate();
  fillTone(bare, v.channels, 50, 128, 0);
  bare.Run(128);
  SavedState s;
  EXPECT_EQ(bare.Save(s), LV2_STATE_ERR_NO_FEATURE);
  EXPECT_EQ(bare.Restore(s), LV2_STATE_ERR_NO_FEATURE);

  // Nothing connected at all, then only the outputs: no crash, silence where it can be written.
  Plugin unconnected(v.uri, kRate);
  ASSERT_TRUE(unconnected.Ok());
  unconnected.Activate();
  unconnected.Run(256);
  std::vector<float> left(256, 1.0f), right(256, 1.0f);
  unconnected.desc().connect_port(unconnected.handle(), 2, left.data());
  unconnected.desc().connect_port(unconnected.handle(), 3, right.data());
  unconnected.Run(256);
  EXPECT_EQ(left, std::vector<float>(256, 0.0f));
  EXPECT_EQ(right, std::vector<float>(256, 0.0f));
}

TEST(LV2Instance, ControlValuesAreClampedAndNonNumbersIgnored) {
  const Variant& v = kVariants[0];
  struct Case {
    float value;
    double want;  // normalized fundamental after the block
  };
  quelbrand::controlList reference = quelbrand::newControls();
  const Case cases[] = {{std::nanf(""), reference[quelbrand::kFundamental]->Normalize(70)},
                        {INFINITY, reference[quelbrand::kFundamental]->Normalize(70)},
                        {1e9f, 1.0},
                        {-5.0f, 0.0},
                        {120.0f, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto p = make(v, 64);
    p->Control(controlPort(v, kFundamental)) = 70;
    p->Run(64);
    p->Control(controlPort(v, kFundamental)) = c.value;
    p->Run(64);
    EXPECT_DOUBLE_EQ(normalized(*p, false, quelbrand::kFundamental), c.want);
  }
}

// Capture sets "Fundamental Frequency" inside the plug-in: the host's port stays where it was,
// the value is announced as a patch:Set, survives the unchanged port and a save and restore,
// and gives way only when the host really moves the port.
TEST(LV2Instance, CapturedFundamentalIsKeptAndAnnounced) {
  const Variant& v = kVariants[0];
  constexpr uint32_t kBlock = 512;
  auto p = make(v, kBlock);
  p->Control(controlPort(v, kCapture)) = 1;
  const LV2_URID patchSet = p->map().Map(LV2_PATCH__Set);
  const LV2_URID property = p->map().Map(LV2_PATCH__property);
  const LV2_URID value = p->map().Map(LV2_PATCH__value);
  const LV2_URID fundamental = p->map().Map("https://www.kestrun.com/lv2/quelbrand#fundamental_frequency");
  float announced = 0;
  for (uint64_t done = 0; done < uint64_t(kRate); done += kBlock) {
    fillTone(*p, v.channels, 60, kBlock, done);
    p->Run(kBlock);
    LV2_ATOM_SEQUENCE_FOREACH(p->Notify(), ev) {
      const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
      if (obj->body.otype != patchSet) continue;
      const LV2_Atom* prop = nullptr;
      const LV2_Atom* val = nullptr;
      lv2_atom_object_get(obj, property, &prop, value, &val, 0);
      ASSERT_NE(prop, nullptr);
      ASSERT_NE(val, nullptr);
      if (reinterpret_cast<const LV2_Atom_URID*>(prop)->body == fundamental) {
        announced = reinterpret_cast<const LV2_Atom_Float*>(val)->body;
      }
    }
  }
  EXPECT_NEAR(announced, 60, 0.5);
  p->Control(controlPort(v, kCapture)) = 0;
  p->Run(kBlock);
  quelbrand::controlList reference = quelbrand::newControls();
  const double captured = normalized(*p, false, quelbrand::kFundamental);
  EXPECT_NEAR(reference[quelbrand::kFundamental]->Denormalize(captured), 60, 0.5);

  // The host restores its own port values (fundamental still 50) after the state.
  SavedState s;
  ASSERT_EQ(p->Save(s), LV2_STATE_SUCCESS);
  auto q = make(v, kBlock);
  ASSERT_EQ(q->Restore(s), LV2_STATE_SUCCESS);
  q->Run(kBlock);
  EXPECT_DOUBLE_EQ(normalized(*q, false, quelbrand::kFundamental), captured);

  q->Control(controlPort(v, kFundamental)) = 55;
  q->Run(kBlock);
  EXPECT_DOUBLE_EQ(normalized(*q, false, quelbrand::kFundamental), reference[quelbrand::kFundamental]->Normalize(55));
}

TEST(LV2Instance, OutputDoesNotDependOnBlockSize) {
  constexpr uint32_t kTotal = 24000;
  std::vector<float> input(kTotal);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
  for (uint32_t i = 0; i < kTotal; ++i) {
    input[i] = noise(rng) + static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 50 * i / kRate));
  }
  struct Case {
    uint32_t block;
    int32_t maxBlock;  // the host's bufsz:maxBlockLength, 0 for none
  };
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.uri);
    std::vector<std::vector<float>> outputs;
    for (Case c : {Case{kTotal, 0}, Case{64, 0}, Case{1000, 0}, Case{kTotal, 256}}) {
      auto p = make(v, c.block, c.maxBlock);
      ASSERT_TRUE(p->Ok());
      std::vector<float> out;
      for (uint32_t done = 0; done < kTotal; done += c.block) {
        const uint32_t n = std::min(c.block, kTotal - done);
        for (uint32_t ch = 0; ch < v.channels; ++ch) std::copy_n(input.begin() + done, n, p->Audio(ch).begin());
        p->Run(n);
        out.insert(out.end(), p->Audio(v.channels).begin(), p->Audio(v.channels).begin() + n);
      }
      outputs.push_back(std::move(out));
    }
    EXPECT_NE(outputs[0], input);
    for (size_t i = 1; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], outputs[0]) << "case " << i;
  }
}

}  // namespace

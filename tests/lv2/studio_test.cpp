// "Quelbrand Studio" through quelbrand-studio.lv2 against its VST3 bundle, both loaded as hosts
// load them: the same samples at its defaults at any block size, and the same state bytes in
// both directions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include <lv2/atom/util.h>

#include "plugins/filter/studio/plugin/processor.hpp"
#include "tests/host/host.hpp"
#include "tests/lv2/host.hpp"

namespace {

namespace abi = vexkit::abi;

constexpr double kRate = 48000;
// The published stereo port numbering: 2 ins, 2 outs, 12 controls, 2 read-only outputs, notify.
constexpr uint32_t kFirstControl = 4;
constexpr uint32_t kPorts = 19;
const float kDefaults[12] = {0, 50, 16, 40, 0, 0.5f, 2, 1, 0, 0, 40, 0};
enum : uint32_t { kDepthControl = 3 };
const std::string kStereo = "https://www.kestrun.com/lv2/quelbrand-studio/stereo";
const std::string kStateKey = "https://www.kestrun.com/lv2/quelbrand-studio#state";

std::unique_ptr<lv2host::Plugin> makeLV2(uint32_t frames) {
  auto p = std::make_unique<lv2host::Plugin>(kStereo, kRate);
  if (!p->Ok()) return p;
  p->ConnectAll(kPorts, 2, frames);
  for (uint32_t c = 0; c < 12; ++c) p->Control(kFirstControl + c) = kDefaults[c];
  p->Activate();
  return p;
}

std::vector<uint8_t> lv2State(lv2host::Plugin& p) {
  lv2host::SavedState s;
  EXPECT_EQ(p.Save(s), LV2_STATE_SUCCESS);
  return s.values[p.map().Map(kStateKey.c_str())].second;
}

std::vector<float> signal(size_t n, int channel) {
  std::mt19937 rng(11 + channel);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = noise(rng) + static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 50.2 * double(i) / kRate + channel));
  }
  return x;
}

TEST(StudioLV2, SameSamplesAndStateAsTheVST3Bundle) {
  std::string error;
  auto module = testhost::Module::Load(STUDIO_BUNDLE, &error);
  ASSERT_NE(module, nullptr) << error;
  auto vst3 = module->Create(0);
  ASSERT_NE(vst3, nullptr);
  constexpr int32_t kVst3Block = 512;
  ASSERT_EQ(vst3->Start(kRate, kVst3Block), abi::kResultOk);

  constexpr size_t kTotal = 96000;
  const std::vector<float> in[2] = {signal(kTotal, 0), signal(kTotal, 1)};
  std::vector<float> viaVst3[2];
  testhost::AudioBlock block(kVst3Block);
  for (size_t done = 0; done < kTotal; done += kVst3Block) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(kVst3Block, kTotal - done));
    for (int c = 0; c < 2; ++c) std::copy_n(in[c].begin() + long(done), n, block.in[c].begin());
    ASSERT_EQ(vst3->Process(block, n), abi::kResultOk);
    for (int c = 0; c < 2; ++c) viaVst3[c].insert(viaVst3[c].end(), block.out[c].begin(), block.out[c].begin() + n);
  }

  // Another block size on the LV2 side: the output does not depend on it.
  constexpr uint32_t kLV2Block = 700;
  auto lv2 = makeLV2(kLV2Block);
  ASSERT_TRUE(lv2->Ok());
  std::vector<float> viaLV2[2];
  for (size_t done = 0; done < kTotal; done += kLV2Block) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kLV2Block, kTotal - done));
    for (int c = 0; c < 2; ++c) std::copy_n(in[c].begin() + long(done), n, lv2->Audio(size_t(c)).begin());
    lv2->Run(n);
    for (int c = 0; c < 2; ++c) {
      viaLV2[c].insert(viaLV2[c].end(), lv2->Audio(size_t(2 + c)).begin(), lv2->Audio(size_t(2 + c)).begin() + n);
    }
  }
  for (int c = 0; c < 2; ++c) EXPECT_EQ(viaLV2[c], viaVst3[c]) << "channel " << c;

  EXPECT_EQ(lv2State(*lv2), vst3->SaveState()) << "defaults";
  lv2->Control(kFirstControl + kDepthControl) = 25;
  lv2->Run(64);
  const std::vector<uint8_t> moved = lv2State(*lv2);
  ASSERT_EQ(vst3->LoadState(moved), abi::kResultOk);
  EXPECT_EQ(vst3->SaveState(), moved);

  auto back = makeLV2(64);
  lv2host::SavedState s;
  s.values[back->map().Map(kStateKey.c_str())] = {back->map().Map(LV2_ATOM__Chunk), vst3->SaveState()};
  ASSERT_EQ(back->Restore(s), LV2_STATE_SUCCESS);
  back->Run(64);
  EXPECT_EQ(lv2State(*back), moved);
  vst3->Stop();
}

// The editor data on the notify port: the running instance's analysis summary and display
// frames, which an editor's copy of the effect (as the LV2 UI holds one) takes over whole.
TEST(StudioLV2, AnalysisTravelsOnTheNotifyPort) {
  auto lv2 = makeLV2(512);
  ASSERT_TRUE(lv2->Ok());
  const LV2_URID editorData = lv2->map().Map("https://www.kestrun.com/lv2/quelbrand-studio#EditorData");
  const LV2_URID chunk = lv2->map().Map(LV2_ATOM__Chunk);
  auto copy = studio::StudioPlugin().CreateProcessor();
  ASSERT_TRUE(copy->Initialize(kRate, 512));
  auto* mirror = dynamic_cast<vexkit::plugin::EditorDataProvider*>(copy.get());
  ASSERT_NE(mirror, nullptr);

  const std::vector<float> in = signal(512 * 40, 0);
  size_t messages = 0, frames = 0;
  for (size_t block = 0; block < 40; ++block) {
    for (int c = 0; c < 2; ++c) std::copy_n(in.begin() + long(block * 512), 512, lv2->Audio(size_t(c)).begin());
    lv2->Run(512);
    LV2_ATOM_SEQUENCE_FOREACH(lv2->Notify(), ev) {
      const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
      if (obj->body.otype != editorData) continue;
      const LV2_Atom* data = nullptr;
      lv2_atom_object_get(obj, editorData, &data, 0);
      ASSERT_NE(data, nullptr);
      ASSERT_EQ(data->type, chunk);
      const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(data)), data->size);
      mirror->ApplyEditorData(bytes);
      // What the copy now shows is what was sent: its own editor data reads back the same.
      std::vector<uint8_t> again(8192);
      again.resize(mirror->ReadEditorData(again));
      EXPECT_EQ(again, std::vector<uint8_t>(bytes.begin(), bytes.end()));
      ++messages;
      uint32_t n = 0;
      std::memcpy(&n, bytes.data() + 1 + 8 + 8 + 4 + 8 + 8 + 4 + 4, sizeof n);
      frames += n;
    }
  }
  EXPECT_EQ(messages, 40u) << "one per block while display frames arrive";
  EXPECT_GT(frames, 40u * 100) << "the display frames of every block";
}

}  // namespace

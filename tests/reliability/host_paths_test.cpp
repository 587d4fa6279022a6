// Calls a real host may legally make that the everyday tests do not: set-up at several rates in
// a row, activation toggled between blocks, parameter flushes without audio, a change on a
// block's last sample. Every class of both modules, through the built bundles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/host.hpp"
#include "tests/reliability/reliability.hpp"

namespace {

namespace abi = vexkit::abi;
using testhost::AudioBlock;
using testhost::Instance;

struct ClassCase {
  const char* name;
  bool studio;  // the class in QuelbrandStudio.vst3, else the class index in Quelbrand.vst3
  int index;
  abi::ParamID fundamental;  // a parameter that shapes the sound
};

const ClassCase kClasses[] = {
    {"Current", false, 0, 4},
    {"Archive", false, 1, 4},
    {"Studio", true, 0, 1},
};

// A hum with harmonics under a tone: something every class changes.
void fillHum(AudioBlock& block, int n, double rate, int64_t start) {
  for (size_t c = 0; c < block.in.size(); ++c)
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(start + i) / rate;
      double v = 0.3 * std::sin(2 * std::numbers::pi * 440 * t + static_cast<double>(c));
      for (int k = 1; k <= 6; ++k) v += 0.1 / k * std::sin(2 * std::numbers::pi * 50 * k * t);
      block.in[c][static_cast<size_t>(i)] = static_cast<float>(v);
    }
}

class HostPaths : public ::testing::TestWithParam<ClassCase> {
 protected:
  std::unique_ptr<Instance> make() {
    const ClassCase& c = GetParam();
    auto inst = (c.studio ? reliability::StudioModule() : reliability::QuelbrandModule()).Create(c.index);
    EXPECT_TRUE(inst);
    if (inst) {
      EXPECT_EQ(inst->Initialize(), abi::kResultOk);
    }
    return inst;
  }

  // Runs `blocks` blocks of `n` samples of the hum through `inst` from sample `start`; the
  // left output of all of them.
  static std::vector<float> run(Instance& inst, double rate, int n, int blocks, int64_t start = 0) {
    AudioBlock block(n);
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
      fillHum(block, n, rate, start + int64_t{b} * n);
      block.ClearHostData();
      EXPECT_EQ(inst.Process(block, n), abi::kResultOk);
      out.insert(out.end(), block.out[0].begin(), block.out[0].begin() + n);
    }
    return out;
  }
};

TEST_P(HostPaths, SetUpAtSeveralRatesInARowEndsAsAFreshSetUpAtTheLast) {
  constexpr int kBlock = 512;
  for (const double last : {44100.0, 96000.0, 48000.0}) {
    auto fresh = make();
    auto hopped = make();
    ASSERT_TRUE(fresh && hopped);
    ASSERT_EQ(fresh->Start(last, kBlock), abi::kResultOk);
    // A host probing rates before it settles: 48, 96 and 44.1 kHz, then the one it keeps.
    for (const double rate : {48000.0, 96000.0, 44100.0}) ASSERT_EQ(hopped->Setup(rate, kBlock), abi::kResultOk);
    ASSERT_EQ(hopped->Start(last, kBlock), abi::kResultOk);
    EXPECT_EQ(run(*hopped, last, kBlock, 40), run(*fresh, last, kBlock, 40)) << "last rate " << last;
  }
}

TEST_P(HostPaths, SetUpAtANewRateAfterPlayingStartsLikeAFreshInstance) {
  constexpr int kBlock = 256;
  auto fresh = make();
  auto used = make();
  ASSERT_TRUE(fresh && used);
  ASSERT_EQ(used->Start(44100, kBlock), abi::kResultOk);
  run(*used, 44100, kBlock, 50);
  used->Stop();
  ASSERT_EQ(used->Setup(96000, kBlock), abi::kResultOk);
  ASSERT_EQ(used->SetActive(true), abi::kResultOk);
  ASSERT_EQ(used->SetProcessing(true), abi::kResultOk);
  ASSERT_EQ(fresh->Start(96000, kBlock), abi::kResultOk);
  EXPECT_EQ(run(*used, 96000, kBlock, 60), run(*fresh, 96000, kBlock, 60));
}

// The Studio class alone: the other two keep their filters' memory across activation, as
// they always have.
class StudioPaths : public HostPaths {};

TEST_P(StudioPaths, ReactivationBetweenBlocksStartsFromSilence) {
  // A host deactivates and reactivates an instance to start over (Ardour around every export):
  // what comes out afterwards must not depend on what it played before.
  constexpr int kBlock = 256;
  constexpr double kRate = 48000;
  struct Setting {
    const char* name;
    std::vector<std::pair<abi::ParamID, double>> values;  // normalized
  };
  const Setting settings[] = {
      {"defaults (Follow)", {}},
      // Track Off on 60.2 Hz (15 × 32^0.4011), 24 lines, 60 dB.
      {"Track Off", {{6, 0.0}, {1, 0.4011}, {2, 23.0 / 39.0}, {3, 0.75}}},
  };
  for (const Setting& setting : settings) {
    auto fresh = make();
    auto used = make();
    ASSERT_TRUE(fresh && used);
    for (const auto& [id, v] : setting.values) {
      ASSERT_EQ(fresh->SetParam(id, v), abi::kResultOk);
      ASSERT_EQ(used->SetParam(id, v), abi::kResultOk);
    }
    ASSERT_EQ(used->Start(kRate, kBlock), abi::kResultOk);
    run(*used, kRate, kBlock, 600, 12345);  // 3.2 s: long enough for a tracker to lock
    used->Stop();
    ASSERT_EQ(used->SetActive(true), abi::kResultOk);
    ASSERT_EQ(used->SetProcessing(true), abi::kResultOk);
    ASSERT_EQ(fresh->Start(kRate, kBlock), abi::kResultOk);
    // As long again: a tracker that kept its evidence locks sooner than a fresh one.
    EXPECT_EQ(run(*used, kRate, kBlock, 600), run(*fresh, kRate, kBlock, 600)) << setting.name;
  }
}

TEST_P(StudioPaths, StateRestoredAfterSetUpActsFromTheFirstSound) {
  // Ardour's order on loading a session: set-up and activation with the defaults, then the
  // saved state, then silence until the transport starts. The sound must come out as from an
  // instance that had the state before its set-up.
  constexpr int kBlock = 256;
  constexpr double kRate = 48000;
  auto source = make();
  ASSERT_TRUE(source);
  // Track Off on 60.2 Hz (15 × 32^0.4011), 24 lines, 60 dB.
  for (const auto& [id, v] : {std::pair<abi::ParamID, double>{6, 0.0}, {1, 0.4011}, {2, 23.0 / 39.0}, {3, 0.75}})
    ASSERT_EQ(source->SetParam(id, v), abi::kResultOk);
  const std::vector<uint8_t> state = source->SaveState();
  auto before = make();
  auto after = make();
  ASSERT_TRUE(before && after);
  ASSERT_EQ(before->LoadState(state), abi::kResultOk);
  ASSERT_EQ(before->Start(kRate, kBlock), abi::kResultOk);
  ASSERT_EQ(after->Start(kRate, kBlock), abi::kResultOk);
  ASSERT_EQ(after->LoadState(state), abi::kResultOk);
  AudioBlock silent(kBlock);
  for (auto& ch : silent.in) std::fill(ch.begin(), ch.end(), 0.0f);
  for (int b = 0; b < 20; ++b) ASSERT_EQ(after->Process(silent, kBlock), abi::kResultOk);
  EXPECT_EQ(run(*after, kRate, kBlock, 200), run(*before, kRate, kBlock, 200));
}

TEST_P(StudioPaths, MonoChosenBetweenSetUpAndActivationIsProcessed) {
  // Ardour's order: setupProcessing, activateBus, setBusArrangements, setActive.
  constexpr int kBlock = 256;
  constexpr double kRate = 48000;
  constexpr uint64_t kMono = 0x80000;
  auto early = make();
  auto late = make();
  ASSERT_TRUE(early && late);
  uint64_t mono = kMono;
  ASSERT_EQ(early->audio->vtbl->setBusArrangements(early->audio, &mono, 1, &mono, 1), abi::kResultOk);
  ASSERT_EQ(early->Start(kRate, kBlock), abi::kResultOk);
  ASSERT_EQ(late->Setup(kRate, kBlock), abi::kResultOk);
  ASSERT_EQ(late->audio->vtbl->setBusArrangements(late->audio, &mono, 1, &mono, 1), abi::kResultOk);
  ASSERT_EQ(late->SetActive(true), abi::kResultOk);
  ASSERT_EQ(late->SetProcessing(true), abi::kResultOk);
  AudioBlock a(kBlock, 1, 1);
  AudioBlock b(kBlock, 1, 1);
  fillHum(a, kBlock, kRate, 0);
  fillHum(b, kBlock, kRate, 0);
  ASSERT_EQ(early->Process(a, kBlock), abi::kResultOk);
  ASSERT_EQ(late->Process(b, kBlock), abi::kResultOk);
  EXPECT_NE(a.out[0], std::vector<float>(kBlock)) << "the mono instance set up first is silent";
  EXPECT_EQ(b.out[0], a.out[0]);
}

TEST_P(HostPaths, LeadingSilenceOnlyDelaysTheOutput) {
  // Hosts play silence of their own length before the first sound: Ardour runs a freshly
  // loaded session for as long as its timing takes before an export starts. The sound that
  // follows must come out the same, so that two exports of one session are identical.
  constexpr int kBlock = 256;
  constexpr double kRate = 48000;
  constexpr int kSound = 700 * kBlock;  // 3.7 s: long enough for a tracker to lock
  for (const int silence : {3 * kBlock + 100, 41 * kBlock}) {
    auto direct = make();
    auto delayed = make();
    ASSERT_TRUE(direct && delayed);
    ASSERT_EQ(direct->Start(kRate, kBlock), abi::kResultOk);
    ASSERT_EQ(delayed->Start(kRate, kBlock), abi::kResultOk);
    const std::vector<float> expected = run(*direct, kRate, kBlock, kSound / kBlock);

    AudioBlock block(kBlock);
    std::vector<float> out;
    for (int t = 0; t < silence + kSound; t += kBlock) {
      for (auto& ch : block.in) std::fill(ch.begin(), ch.end(), 0.0f);
      AudioBlock sound(kBlock);
      const int from = std::max(silence - t, 0);  // where the sound starts in this block
      if (from < kBlock) {
        fillHum(sound, kBlock, kRate, t + from - silence);
        for (size_t c = 0; c < block.in.size(); ++c)
          std::copy_n(sound.in[c].begin(), kBlock - from, block.in[c].begin() + from);
      }
      block.ClearHostData();
      ASSERT_EQ(delayed->Process(block, kBlock), abi::kResultOk);
      out.insert(out.end(), block.out[0].begin(), block.out[0].end());
    }
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + silence), std::vector<float>(static_cast<size_t>(silence)))
        << "silence " << silence;
    EXPECT_EQ(std::vector<float>(out.begin() + silence, out.begin() + silence + kSound), expected)
        << "silence " << silence;
  }
}

TEST_P(HostPaths, ParameterFlushWithoutBuffersReachesTheSound) {
  constexpr int kBlock = 256;
  constexpr double kRate = 48000;
  const abi::ParamID id = GetParam().fundamental;
  auto flushed = make();
  auto direct = make();
  ASSERT_TRUE(flushed && direct);
  ASSERT_EQ(flushed->Start(kRate, kBlock), abi::kResultOk);
  ASSERT_EQ(direct->Start(kRate, kBlock), abi::kResultOk);

  // numSamples 0, no buses at all: the host only hands over parameter changes.
  AudioBlock block(kBlock);
  block.inputChanges.Add(id, 0, 0.8);
  abi::ProcessData& d = block.Data(0);
  d.numInputs = d.numOutputs = 0;
  d.inputs = d.outputs = nullptr;
  d.processContext = nullptr;
  EXPECT_EQ(flushed->audio->vtbl->process(flushed->audio, &d), abi::kResultOk);
  EXPECT_EQ(flushed->GetParam(id), 0.8);

  AudioBlock first(kBlock);
  first.inputChanges.Add(id, 0, 0.8);
  fillHum(first, kBlock, kRate, 0);
  ASSERT_EQ(direct->Process(first, kBlock), abi::kResultOk);
  std::vector<float> expected(first.out[0].begin(), first.out[0].end());
  const std::vector<float> more = run(*direct, kRate, kBlock, 20, kBlock);
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(run(*flushed, kRate, kBlock, 21), expected);
}

TEST_P(HostPaths, ChangeOnTheLastSampleOfABlockIsSampleAccurate) {
  constexpr int kBlock = 256;
  constexpr double kRate = 48000;
  const abi::ParamID id = GetParam().fundamental;
  auto whole = make();
  auto split = make();
  ASSERT_TRUE(whole && split);
  ASSERT_EQ(whole->Start(kRate, kBlock), abi::kResultOk);
  ASSERT_EQ(split->Start(kRate, kBlock), abi::kResultOk);
  run(*whole, kRate, kBlock, 10);
  run(*split, kRate, kBlock, 10);
  const int64_t t = 10 * kBlock;

  AudioBlock a(kBlock);
  fillHum(a, kBlock, kRate, t);
  a.inputChanges.Add(id, kBlock - 1, 0.9);
  ASSERT_EQ(whole->Process(a, kBlock), abi::kResultOk);
  EXPECT_EQ(whole->GetParam(id), 0.9);

  // The same change as the first sample of a one-sample block.
  AudioBlock b(kBlock);
  fillHum(b, kBlock - 1, kRate, t);
  ASSERT_EQ(split->Process(b, kBlock - 1), abi::kResultOk);
  std::vector<float> expected(b.out[0].begin(), b.out[0].begin() + kBlock - 1);
  AudioBlock c(kBlock);
  fillHum(c, 1, kRate, t + kBlock - 1);
  c.inputChanges.Add(id, 0, 0.9);
  ASSERT_EQ(split->Process(c, 1), abi::kResultOk);
  expected.push_back(c.out[0][0]);
  EXPECT_EQ(std::vector<float>(a.out[0].begin(), a.out[0].end()), expected);
  EXPECT_EQ(run(*whole, kRate, kBlock, 10, t + kBlock), run(*split, kRate, kBlock, 10, t + kBlock));
}

INSTANTIATE_TEST_SUITE_P(EveryClass, HostPaths, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Studio, StudioPaths, ::testing::Values(kClasses[2]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

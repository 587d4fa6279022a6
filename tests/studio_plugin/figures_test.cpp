// The hum remover's figures through the loaded bundle: the case tables of the engine's figure
// tests run through QuelbrandStudio.vst3 as a host drives it (parameters as normalized values,
// 32-bit stereo blocks, the tracker's report read back from the output parameter changes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plugins/filter/studio/plugin/parameters.hpp"
#include "tests/host/host.hpp"
#include "tests/studio_support/figures.hpp"
#include "tests/studio_support/real_material.hpp"

namespace {

namespace abi = vexkit::abi;
using namespace studiotest;
using testhost::AudioBlock;
using testhost::Instance;
using testhost::Module;

const Module* LoadedModule() {
  static const Module* m = [] {
    std::string error;
    auto loaded = Module::Load(STUDIO_BUNDLE, &error);
    if (!loaded) ADD_FAILURE() << error;
    return loaded.release();  // kept loaded for the life of the process, as hosts do
  }();
  return m;
}

// Every setting as the host's normalized value, from the controller's own conversion.
std::vector<std::pair<abi::ParamID, double>> Normalized(Instance& inst, const studio::Settings& s) {
  auto n = [&](abi::ParamID id, double plain) {
    return std::pair{id, inst.controller->vtbl->plainParamToNormalized(inst.controller, id, plain)};
  };
  return {n(studio::kBypass, s.bypass ? 1 : 0),
          n(studio::kFundamental, s.fundamentalHz),
          n(studio::kHarmonics, s.harmonics),
          n(studio::kDepth, s.depthDb),
          n(studio::kSlope, s.slopeDbPerOctave),
          n(studio::kWidth, s.widthHz),
          n(studio::kTrack, static_cast<double>(s.track)),
          n(studio::kSearch, static_cast<double>(s.search)),
          n(studio::kLink, s.linked ? 1 : 0),
          n(studio::kRumble, static_cast<double>(s.rumble)),
          n(studio::kRumbleFrequency, s.rumbleHz),
          n(studio::kOutput, static_cast<double>(s.output))};
}

// The bundle behind the runner seam: mono input goes to both channels of the stereo bus
// (linked, both channels hear the same), channel 0 comes back.
RunResult RunBundle(const Channels& input, double rate, int block, const studio::Settings& settings,
                    const SettingsAt& change) {
  RunResult run;
  const Module* module = LoadedModule();
  if (module == nullptr) return run;
  auto inst = module->Create(0);
  if (inst == nullptr || inst->Initialize() != abi::kResultOk) return run;
  for (const auto& [id, v] : Normalized(*inst, settings))
    if (inst->SetParam(id, v) != abi::kResultOk) return run;
  if (inst->Start(rate, block) != abi::kResultOk) return run;
  const int channels = static_cast<int>(input.size());
  const long frames = static_cast<long>(input[0].size());
  run.out.assign(channels, std::vector<float>(frames));
  AudioBlock b(block);
  studio::TrackerReport report;
  for (long at = 0; at < frames; at += block) {
    const int n = static_cast<int>(std::min<long>(block, frames - at));
    b.ClearHostData();
    if (change)
      if (const studio::Settings* s = change(at))
        for (const auto& [id, v] : Normalized(*inst, *s)) b.inputChanges.Add(id, 0, v);
    for (int c = 0; c < 2; ++c) std::copy_n(input[std::min(c, channels - 1)].data() + at, n, b.in[c].data());
    if (inst->Process(b, n) != abi::kResultOk) return {};
    for (int c = 0; c < channels; ++c) std::copy_n(b.out[c].data(), n, run.out[c].data() + at);
    if (double v = b.outputChanges.LastValue(studio::kDetectedFundamental); !std::isnan(v))
      report.detectedHz = v * studio::kDetectedMax;
    if (double v = b.outputChanges.LastValue(studio::kConfidence); !std::isnan(v)) report.confidence = v;
    run.reports.emplace_back(at + n, report);
    if (double v = b.outputChanges.LastValue(studio::kFundamental); !std::isnan(v))
      run.learned.push_back(inst->controller->vtbl->normalizedParamToPlain(inst->controller, studio::kFundamental, v));
  }
  inst->Stop();
  return run;
}

class BundleSines : public testing::TestWithParam<SineCase> {};

// The engine's sine figures (CheckSines), through the bundle.
TEST_P(BundleSines, FollowsAndRemovesTheHumAndLeavesTheContent) { CheckSines(GetParam(), RunBundle); }

INSTANTIATE_TEST_SUITE_P(Rates, BundleSines,
                         testing::Values(SineCase{44100, 50.3, 50.3, 1, 20, 5}, SineCase{48000, 60.25, 60.25, 1, 20, 5},
                                         SineCase{96000, 50.1, 50.1, 1, 30, 5}, SineCase{192000, 59.8, 59.8, 1, 30, 5}),
                         [](const auto& info) { return Name(info.param); });

class BundleRealMaterial : public testing::TestWithParam<MaterialCase> {};

// The engine's real-material figures (CheckRealMaterial), through the bundle.
TEST_P(BundleRealMaterial, TakesTheBuzzOutAndLeavesTheContent) { CheckRealMaterial(GetParam(), RunBundle); }

INSTANTIATE_TEST_SUITE_P(Takes, BundleRealMaterial, testing::ValuesIn(kMaterialCases),
                         [](const auto& info) { return CaseName(info.param); });

// Real music with a bass line on the mains lines and no hum, through the bundle: nothing
// locks, confidence stays under 0.3, the output is the input.
TEST(BundleFigures, LeavesRealMusicWithoutHumAlone) {
  for (double rate : {44100.0, 48000.0, 96000.0}) CheckInstrumentsWithoutHum(rate, RunBundle);
}

// Music with a bass line and no hum: nothing is reported found, confidence stays under 0.3,
// the output is the input within 0.1 dB in every band.
TEST(BundleFigures, LeavesMusicWithoutHumAlone) { CheckMusicWithoutHum(48000, 8, RunBundle); }

// A mains hum drifting 0.5 Hz over 20 s: h1-h8 stay 30 dB down after 2 s.
TEST(BundleFigures, FollowsADriftingHum) {
  const double worst = DriftWorstDb(RunBundle);
  std::printf("drift: worst of h1-h8 over 2 s windows after 2 s: %.1f dB\n", worst);
  EXPECT_GE(worst, 30);
}

// Moving Fundamental with Track Off does not click: nothing above -90 dBFS away from the tone.
TEST(BundleFigures, RetuningDoesNotClick) {
  for (double rate : {44100.0, 96000.0}) {
    double worstHz = 0;
    const double worst = RetuneWorstDbfs(RunBundle, rate, &worstHz);
    std::printf("retune at %.0f Hz: highest outside 1 kHz ± 20 Hz: %.1f dBFS at %.1f Hz\n", rate, worst, worstHz);
    EXPECT_LT(worst, -90) << rate;
  }
}

// The same output at every block size, the host's changes landing on the same samples.
TEST(BundleFigures, OutputIsTheSameAtEveryBlockSize) {
  const SineCase c{48000, 59.9, 59.9, 1, 20, 3};
  const SineSignal s = MakeSineSignal(c, 5);
  studio::Settings wide;
  wide.widthHz = 1.5;
  const SettingsAt change = [&](long frame) -> const studio::Settings* {
    return frame == 0 ? nullptr : frame % 48000 == 0 ? &wide : nullptr;
  };
  // Block sizes that divide a second, so the change lands on the same sample each time.
  const RunResult ref = RunBundle({ToFloat(s.input)}, c.rate, 480, studio::Settings{}, change);
  ASSERT_FALSE(ref.out.empty());
  for (int block : {64, 375, 1000}) {
    const RunResult r = RunBundle({ToFloat(s.input)}, c.rate, block, studio::Settings{}, change);
    ASSERT_FALSE(r.out.empty()) << block;
    EXPECT_EQ(r.out[0], ref.out[0]) << "block " << block;
  }
}

}  // namespace

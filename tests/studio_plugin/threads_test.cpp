// Quelbrand Studio shared between the audio thread and a host thread, through the loaded
// module: blocks with automation, programs and output changes on one thread; parameter edits,
// program selections, texts, state saves and loads on the other. Run under the thread
// sanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "plugins/filter/studio/plugin/parameters.hpp"
#include "tests/host/block64.hpp"
#include "tests/host/host.hpp"

namespace {

namespace abi = vexkit::abi;

TEST(StudioThreads, BlocksRunWhileTheHostEditsSelectsSavesAndLoads) {
  std::string error;
  // Kept loaded for the life of the process, as hosts keep a module they use (unloading at exit
  // leaves start-up allocations of the graphics libraries it pulled in to the leak checker).
  static testhost::Module* module = testhost::Module::Load(STUDIO_BUNDLE, &error).release();
  ASSERT_NE(module, nullptr) << error;
  for (int32_t sampleSize : {abi::kSample32, abi::kSample64}) {
    auto inst = module->Create(0);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(inst->Initialize(), abi::kResultOk);
    abi::ProcessSetup setup{abi::kRealtime, sampleSize, 256, 48000};
    ASSERT_EQ(inst->audio->vtbl->setupProcessing(inst->audio, &setup), abi::kResultOk);
    ASSERT_EQ(inst->SetActive(true), abi::kResultOk);
    ASSERT_EQ(inst->SetProcessing(true), abi::kResultOk);
    const std::vector<uint8_t> initial = inst->SaveState();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
      testhost::AudioBlock narrow(256);
      testhost::AudioBlock64 wide(256);
      int64_t t = 0;
      for (int b = 0; !stop.load(); ++b) {
        for (int i = 0; i < 256; ++i, ++t) {
          const double x = 0.2 * std::sin(2 * std::numbers::pi * 50.1 * static_cast<double>(t) / 48000);
          for (int c = 0; c < 2; ++c) narrow.in[c][i] = static_cast<float>(x), wide.in[c][i] = x;
        }
        narrow.ClearHostData();
        wide.inputChanges.Clear();
        wide.outputChanges.Clear();
        auto& changes = sampleSize == abi::kSample64 ? wide.inputChanges : narrow.inputChanges;
        changes.Add(studio::kDepth, b % 256, (b % 9) / 8.0);
        if (b % 13 == 0) changes.Add(studio::kProgram, 17, (b / 13 % 5) / 4.0);
        const abi::tresult r = sampleSize == abi::kSample64 ? inst->audio->vtbl->process(inst->audio, &wide.Data(256))
                                                            : inst->Process(narrow, 256);
        EXPECT_EQ(r, abi::kResultOk);
        blocks.fetch_add(1);
      }
    });
    for (int i = 0; i < 300 || blocks.load() < 200; ++i) {
      inst->SetParam(static_cast<abi::ParamID>(i % studio::kDetectedFundamental), (i % 11) / 10.0);
      if (i % 7 == 0) inst->SetParam(studio::kProgram, (i / 7 % 5) / 4.0);
      (void)inst->GetParam(studio::kDetectedFundamental);
      abi::char16 text[128] = {};
      inst->controller->vtbl->getParamStringByValue(inst->controller, studio::kFundamental,
                                                    inst->GetParam(studio::kFundamental), text);
      const std::vector<uint8_t> saved = inst->SaveState();
      ASSERT_FALSE(saved.empty());
      ASSERT_EQ(inst->LoadState(i % 2 == 0 ? saved : initial), abi::kResultOk);
    }
    stop.store(true);
    audio.join();
    inst->Stop();
  }
}

}  // namespace

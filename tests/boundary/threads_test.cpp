// Cross-thread use as hosts do it: the audio thread processes while the main thread edits
// parameters, saves and loads state and sets processing up again; and registry readers
// racing with the final release. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/host/host.hpp"
#include "tests/testeffect/testeffect.hpp"

namespace {

using namespace vexkit::abi;

TEST(Threads, ProcessingWhileTheMainThreadEditsSavesLoadsAndReconfigures) {
  auto module = testhost::Module::Load(VEXKIT_TEST_BUNDLE);
  ASSERT_NE(module, nullptr);
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  testhost::ComponentHandler handler;
  inst->controller->vtbl->setComponentHandler(inst->controller, handler.Interface());
  constexpr int32_t kBlock = 128;
  ASSERT_EQ(inst->Start(48000, kBlock), kResultOk);

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<int> failures{0};
  std::thread audio([&] {
    testhost::AudioBlock block(kBlock);
    int i = 0;
    while (!stop.load()) {
      block.ClearHostData();
      block.Fill(1.0f);
      block.inputChanges.Add(testeffect::kGain, i % kBlock, 0.5);
      block.inputChanges.Add(testeffect::kProgram, (i * 7) % kBlock, (i % 3) / 2.0);
      block.inputEvents.AddNoteOn(i % kBlock, 0, 60, 1.0f);
      if (inst->Process(block, kBlock) != kResultOk) failures++;
      // Whatever the gain, every output is the input times a gain in [0, 2], or the
      // block was skipped whole because processing was off at that moment.
      const bool skipped = block.out[0][0] == -777.0f;
      for (float v : block.out[0])
        if (skipped ? v != -777.0f : !(v >= 0.0f && v <= 2.0f)) failures++;
      blocks++;
      ++i;
    }
  });

  for (int round = 0; round < 60; ++round) {
    EXPECT_EQ(inst->SetParam(testeffect::kGain, (round % 10) / 10.0), kResultOk);
    EXPECT_EQ(inst->SetParam(testeffect::kProgram, (round % 3) / 2.0), kResultOk);
    EXPECT_EQ(inst->SetParam(testeffect::kLatency, (round % 4) / 64.0), kResultOk);
    tresult r = kResultFalse;
    const std::vector<uint8_t> state = inst->SaveState(&r);
    EXPECT_EQ(r, kResultOk);
    EXPECT_EQ(inst->LoadState(state), kResultOk);
    String128 text{};
    inst->controller->vtbl->getParamStringByValue(inst->controller, testeffect::kGain, 0.3, text);
    if (round % 5 == 0) {
      // Reconfigure between processing off and on, as the interface requires.
      EXPECT_EQ(inst->SetProcessing(false), kResultOk);
      EXPECT_EQ(inst->Setup(round % 2 == 0 ? 44100 : 96000, round % 2 == 0 ? kBlock : kBlock / 2), kResultOk);
      EXPECT_EQ(inst->Setup(48000, kBlock), kResultOk);
      EXPECT_EQ(inst->SetProcessing(true), kResultOk);
    }
    std::this_thread::yield();
  }
  // Let the audio thread run at least a few blocks whatever the scheduling.
  while (blocks.load() < 20) std::this_thread::yield();
  stop = true;
  audio.join();
  EXPECT_EQ(failures.load(), 0);
  inst->Stop();
  inst->Release();
  EXPECT_EQ(handler.References(), 0);
}

TEST(Threads, CallsRacingTheFinalReleaseSeeALiveInstanceOrAStaleHandle) {
  auto module = testhost::Module::Load(VEXKIT_TEST_BUNDLE);
  ASSERT_NE(module, nullptr);
  for (int round = 0; round < 30; ++round) {
    auto inst = module->Create(testeffect::kGainClass);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(inst->Start(48000, 64), kResultOk);
    // The audio thread holds its own reference on the processor face, as a host that
    // releases from another thread would still be inside process.
    IAudioProcessor* audio = inst->audio;
    AddRef(audio);
    std::atomic<bool> go{false};
    std::thread t([&] {
      testhost::AudioBlock block(64);
      block.Fill(1.0f);
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 50; ++i) audio->vtbl->process(audio, &block.Data(64));
      Release(audio);  // possibly the final release, on this thread
    });
    go = true;
    inst->Release();
    t.join();
  }
}

}  // namespace

// The audio path allocates nothing: every allocation function of the process is replaced
// with a counting one (malloc and its family, and free, which operator new and delete and the
// loaded module's own calls resolve to as well), and steady-state process calls
// with parameter changes at several offsets, program changes and note events are counted.
//
// Not run under the sanitizers: their runtimes replace the allocation functions themselves.
#include <gtest/gtest.h>

#include "tests/host/host.hpp"
#include "tests/support/counting/libc_counter.hpp"
#include "tests/testeffect/testeffect.hpp"

namespace {

using namespace vexkit::abi;

// Counting on while it lives, off however the scope ends.
struct CountedScope {
  CountedScope() { testsupport::libc::Start(); }
  ~CountedScope() { testsupport::libc::Stop(); }
};

TEST(AudioPathAllocations, TheCounterSeesTheModulesAllocations) {
  auto module = testhost::Module::Load(VEXKIT_TEST_BUNDLE);
  ASSERT_NE(module, nullptr);
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  testsupport::libc::Take();
  {
    CountedScope scope;
    tresult r = kResultFalse;
    inst->SaveState(&r);  // builds a byte buffer inside the module
  }
  const long seen = testsupport::libc::Take().allocations;
  EXPECT_GT(seen, 0) << "allocations made inside the loaded module must be visible here";
}

TEST(AudioPathAllocations, SteadyStateProcessingAllocatesNothing) {
  auto module = testhost::Module::Load(VEXKIT_TEST_BUNDLE);
  ASSERT_NE(module, nullptr);
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  constexpr int32_t kBlock = 256;
  ASSERT_EQ(inst->Start(48000, kBlock), kResultOk);
  testhost::AudioBlock block(kBlock);

  auto fill = [&](int iteration) {
    block.ClearHostData();
    block.Fill(0.5f);
    const double g = 0.1 + 0.001 * iteration;
    for (int32_t offset : {0, 17, 64, 128, 200, 255})
      block.inputChanges.Add(testeffect::kGain, offset, g + offset * 1e-4);
    block.inputChanges.Add(testeffect::kLatency, 33, 0.25);
    block.inputChanges.Add(testeffect::kProgram, 90, (iteration % 3) / 2.0);
    block.inputEvents.AddNoteOn(5, 0, 60, 0.8f);
    block.inputEvents.AddNoteOff(150, 0, 60);
    block.context.state = kPlaying | kTempoValid;
    block.context.tempo = 120;
    block.context.projectTimeSamples = iteration * kBlock;
  };

  for (int i = 0; i < 8; ++i) {  // warm-up
    fill(i);
    ASSERT_EQ(inst->Process(block, kBlock), kResultOk);
  }
  testsupport::libc::Take();
  for (int i = 0; i < 200; ++i) {
    fill(i);
    // A controller-side program selection pending for the next block, now and then.
    if (i % 10 == 0) {
      ASSERT_EQ(inst->SetParam(testeffect::kProgram, 0.5), kResultOk);
    }
    {
      CountedScope scope;
      // Different block lengths, as hosts send them.
      const int32_t n = i % 4 == 0 ? kBlock / 2 + 1 : kBlock;
      ASSERT_EQ(inst->Process(block, n), kResultOk);
    }
    ASSERT_EQ(block.outputEvents.Events().empty(), false);
  }
  EXPECT_EQ(testsupport::libc::Take().allocations, 0) << "heap operations during steady-state process calls";
}

}  // namespace

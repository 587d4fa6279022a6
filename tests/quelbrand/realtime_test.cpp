// The real effect on the audio thread takes no heap memory and no lock: this binary counts
// every malloc-family call and every mutex or reader/writer lock taken while the loaded
// module processes blocks. The counters replace the C library's entry points for the whole
// process, the module included (it resolves them through the dynamic linker).
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "plugins/filter/quelbrand/parameters.hpp"
#include "tests/host/block64.hpp"
#include "tests/host/host.hpp"
#include "tests/support/counting/libc_counter.hpp"

namespace {

namespace abi = vexkit::abi;
using namespace quelbrand;

// A busy run through every path of the block loop: hum with capture deciding, automation of
// every parameter (high-pass type and order changes rebuild, frequency retunes, notch
// redesigns), program changes inside blocks and from the controller, and odd values.
TEST(QuelbrandRealtime, ProcessTakesNoMemoryAndNoLock) {
  std::string error;
  auto module = testhost::Module::Load(QUELBRAND_BUNDLE, &error);
  ASSERT_NE(module, nullptr) << error;
  for (int cls : {0, 1}) {
    auto inst = module->Create(cls);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(inst->SetParam(kCapture, 1), abi::kResultOk);
    ASSERT_EQ(inst->Start(44100, 512), abi::kResultOk);
    testhost::AudioBlock block(512);
    int64_t t = 0;
    auto fill = [&] {
      for (int i = 0; i < 512; ++i, ++t) {
        const double x = 0.2 * std::sin(2 * std::numbers::pi * 60 * static_cast<double>(t) / 44100);
        block.in[0][i] = block.in[1][i] = static_cast<float>(x);
      }
    };
    // Warm up: the first blocks may still size what they grow into.
    for (int i = 0; i < 4; ++i) {
      fill();
      ASSERT_EQ(inst->Process(block, 512), abi::kResultOk);
    }

    int processed = 0;
    testsupport::libc::Start();
    for (int i = 0; i < 200; ++i) {
      fill();
      block.ClearHostData();
      const double v = (i % 7) / 6.0;
      block.inputChanges.Add(kHighpassType, 10, v);
      block.inputChanges.Add(kHighpassOrder, 20 + i % 50, v);
      block.inputChanges.Add(kHighpassFrequency, 300, 1 - v);
      block.inputChanges.Add(kAttenuation, 0, v);
      block.inputChanges.Add(kBandwidth, 511, v);
      block.inputChanges.Add(kHighpassActive, 5, i % 2);
      block.inputChanges.Add(kFundamental, 100, i % 3 == 0 ? std::nan("") : v);
      if (i % 10 == 0) block.inputChanges.Add(kProgramChange, 64, (i / 10 % 3) / 2.0);
      if (i % 40 == 0) block.inputChanges.Add(kCapture, 0, i % 80 == 0 ? 0.0 : 1.0);
      processed += inst->Process(block, 512) == abi::kResultOk;
    }
    testsupport::libc::Stop();
    EXPECT_EQ(processed, 200);
    const testsupport::libc::Counts counted = testsupport::libc::Take();
    EXPECT_EQ(counted.allocations, 0) << "class " << cls;
    EXPECT_EQ(counted.locks, 0) << "class " << cls;

    // A controller selection made between blocks is applied by the next block.
    ASSERT_EQ(inst->SetParam(kProgramChange, 1.0), abi::kResultOk);
    fill();
    block.ClearHostData();
    testsupport::libc::Start();
    const abi::tresult r = inst->Process(block, 512);
    testsupport::libc::Stop();
    EXPECT_EQ(r, abi::kResultOk);
    const testsupport::libc::Counts selected = testsupport::libc::Take();
    EXPECT_EQ(selected.allocations, 0) << "class " << cls;
    EXPECT_EQ(selected.locks, 0) << "class " << cls;
    inst->Stop();
  }
}

// Quelbrand Studio the same way, at both sample sizes and both bus layouts: every parameter
// automated (NaN among the values), programs inside blocks and from the controller, and the
// output parameter changes the module writes for the host.
TEST(StudioRealtime, ProcessTakesNoMemoryAndNoLock) {
  std::string error;
  auto module = testhost::Module::Load(STUDIO_BUNDLE, &error);
  ASSERT_NE(module, nullptr) << error;
  constexpr abi::ParamID kStudioProgram = 14;
  constexpr abi::ParamID kStudioTrack = 6;
  const struct {
    int channels;
    int32_t sampleSize;
  } layouts[] = {{2, abi::kSample32}, {1, abi::kSample32}, {2, abi::kSample64}, {1, abi::kSample64}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(testing::Message() << layout.channels << " channels, sample size " << layout.sampleSize);
    auto inst = module->Create(0);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(inst->Initialize(), abi::kResultOk);
    uint64_t arrangement = layout.channels == 1 ? 0x80000 : 0x3;
    ASSERT_EQ(inst->audio->vtbl->setBusArrangements(inst->audio, &arrangement, 1, &arrangement, 1), abi::kResultOk);
    abi::ProcessSetup setup{abi::kRealtime, layout.sampleSize, 512, 48000};
    ASSERT_EQ(inst->audio->vtbl->setupProcessing(inst->audio, &setup), abi::kResultOk);
    ASSERT_EQ(inst->SetActive(true), abi::kResultOk);
    ASSERT_EQ(inst->SetProcessing(true), abi::kResultOk);
    testhost::AudioBlock narrow(512, layout.channels, layout.channels);
    testhost::AudioBlock64 wide(512, layout.channels, layout.channels);
    testhost::ParameterChanges& changes = layout.sampleSize == abi::kSample64 ? wide.inputChanges : narrow.inputChanges;
    int64_t t = 0;
    auto process = [&] {
      for (int i = 0; i < 512; ++i, ++t) {
        const double x = 0.2 * std::sin(2 * std::numbers::pi * 50.2 * static_cast<double>(t) / 48000) +
                         0.1 * std::sin(2 * std::numbers::pi * 100.4 * static_cast<double>(t) / 48000);
        for (int c = 0; c < layout.channels; ++c) {
          narrow.in[c][i] = static_cast<float>(x);
          wide.in[c][i] = x;
        }
      }
      narrow.outputChanges.Clear();
      wide.outputChanges.Clear();
      if (layout.sampleSize == abi::kSample64) return inst->audio->vtbl->process(inst->audio, &wide.Data(512));
      return inst->Process(narrow, 512);
    };
    for (int i = 0; i < 4; ++i) ASSERT_EQ(process(), abi::kResultOk);

    int processed = 0;
    testsupport::libc::Start();
    for (int i = 0; i < 200; ++i) {
      changes.Clear();
      const double v = (i % 7) / 6.0;
      for (abi::ParamID id = 0; id < 14; ++id) {
        if (id != kStudioTrack) changes.Add(id, static_cast<int32_t>(id * 37 % 512), i % 11 == 5 ? std::nan("") : v);
      }
      if (i % 20 == 0) changes.Add(kStudioTrack, 7, (i / 20 % 3) / 2.0);
      if (i % 10 == 0) changes.Add(kStudioProgram, 64, (i / 10 % 5) / 4.0);
      processed += process() == abi::kResultOk;
    }
    testsupport::libc::Stop();
    EXPECT_EQ(processed, 200);
    const testsupport::libc::Counts counted = testsupport::libc::Take();
    EXPECT_EQ(counted.allocations, 0);
    EXPECT_EQ(counted.locks, 0);

    ASSERT_EQ(inst->SetParam(kStudioProgram, 0.75), abi::kResultOk);
    changes.Clear();
    testsupport::libc::Start();
    const abi::tresult r = process();
    testsupport::libc::Stop();
    EXPECT_EQ(r, abi::kResultOk);
    const testsupport::libc::Counts selected = testsupport::libc::Take();
    EXPECT_EQ(selected.allocations, 0);
    EXPECT_EQ(selected.locks, 0);
    // The selection was applied and reported within the counted block.
    EXPECT_FALSE(
        std::isnan((layout.sampleSize == abi::kSample64 ? wide.outputChanges : narrow.outputChanges).LastValue(1)));
    inst->Stop();
  }
}

// The counters must see what the module itself does, or the test above proves nothing:
// creating an instance inside the module allocates and registers it under a lock.
TEST(QuelbrandRealtime, CountersSeeTheModulesAllocationsAndLocks) {
  std::string error;
  auto module = testhost::Module::Load(QUELBRAND_BUNDLE, &error);
  ASSERT_NE(module, nullptr) << error;
  const abi::IID cid = module->ClassID(0);
  void* obj = nullptr;
  testsupport::libc::Start();
  const abi::tresult r = module->CreateRaw(cid, abi::IComponent_iid, &obj);
  testsupport::libc::Stop();
  ASSERT_EQ(r, abi::kResultOk);
  const testsupport::libc::Counts counted = testsupport::libc::Take();
  EXPECT_GT(counted.allocations, 0);
  EXPECT_GT(counted.locks, 0);
  abi::Release(static_cast<abi::IComponent*>(obj));
}

}  // namespace

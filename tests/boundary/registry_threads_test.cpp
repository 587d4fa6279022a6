// Lock-free registry readers against writers that register and retire instances.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vexkit/plugin/component.hpp"
#include "vexkit/plugin/wrapper.hpp"
#include "vexkit/plugin/wrapper_registry.hpp"

namespace {

namespace core = vexkit::plugin;

// A component core that only counts how many are alive.
class countedComponent final : public core::Component {
 public:
  static inline std::atomic<int> alive{0};
  countedComponent() { alive++; }
  ~countedComponent() override { alive--; }
  base::Status Initialize(void*) override { return {}; }
  base::Status Terminate() override { return {}; }
  base::Status SetIOMode(int32_t) override { return {}; }
  int32_t GetBusCount(int32_t, int32_t) override { return 0; }
  base::Result<core::BusInfo> GetBusInfo(int32_t, int32_t, int32_t) override { return core::BusInfo{}; }
  base::Status ActivateBus(int32_t, int32_t, int32_t, bool) override { return {}; }
  base::Status SetActive(bool) override { return {}; }
  base::Status SetState(std::span<const uint8_t>) override { return {}; }
  base::Result<std::vector<uint8_t>> GetState() override { return std::vector<uint8_t>{}; }
  base::Status SetBusArrangements(std::span<const uint64_t>, std::span<const uint64_t>) override { return {}; }
  base::Result<uint64_t> GetBusArrangement(int32_t, int32_t) override { return 0; }
  base::Status CanProcessSampleSize(int32_t) override { return {}; }
  uint32_t GetLatencySamples() override { return 0; }
  uint32_t GetTailSamples() override { return 0; }
  base::Status SetupProcessing(const core::ProcessSetup*) override { return {}; }
  base::Status SetProcessing(bool) override { return {}; }
  base::Status Process(vexkit::abi::ProcessData*) override { return {}; }
  int32_t GetParameterCount() override { return 0; }
  base::Result<core::ParameterInfo> GetParameterInfo(int32_t) override { return core::ParameterInfo{}; }
  base::Result<std::string> GetParamStringByValue(uint32_t, double) override { return std::string(); }
  base::Result<double> GetParamValueByString(uint32_t, std::string_view) override { return 0.0; }
  double NormalizedParamToPlain(uint32_t, double v) override { return v; }
  double PlainParamToNormalized(uint32_t, double v) override { return v; }
  double GetParamNormalized(uint32_t) override { return 0; }
  base::Status SetParamNormalized(uint32_t, double) override { return {}; }
};

TEST(RegistryThreads, ReadersSeeLiveWrappersOrNothing) {
  constexpr int kInstances = 2000;
  std::atomic<uintptr_t> newest{0};
  std::atomic<bool> done{false};
  std::atomic<long> wrong{0};
  std::atomic<long> hits{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const uintptr_t top = newest.load();
        for (uintptr_t h = top > 8 ? top - 8 : 1; h <= top + 1; ++h) {
          core::registry::lease l = core::lookupComponent(h);
          if (!l) continue;
          hits++;
          // A leased wrapper is the one registered under this handle, fully built.
          if (l->id != h || l->component == nullptr || l->component->GetBusCount(0, 0) != 0) wrong++;
        }
      }
    });
  }

  for (int i = 0; i < kInstances; ++i) {
    auto w = std::make_shared<core::componentWrapper>(std::make_unique<countedComponent>());
    const uintptr_t h = core::registerComponent(std::move(w));
    newest.store(h);
    if (i % 3 != 0) std::this_thread::yield();
    ASSERT_NE(core::unregisterComponent(h), nullptr);
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(countedComponent::alive.load(), 0) << "every retired instance was freed by its last user";
}

}  // namespace

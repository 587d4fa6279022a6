// Lock-free registry readers against writers that register and retire instances.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/boundary/idle_component.hpp"
#include "vexkit/plugin/wrapper.hpp"
#include "vexkit/plugin/wrapper_registry.hpp"

namespace {

namespace core = vexkit::plugin;

// A component core that only counts how many are alive.
class countedComponent final : public boundarytest::idleComponent {
 public:
  static inline std::atomic<int> alive{0};
  countedComponent() { alive++; }
  ~countedComponent() override { alive--; }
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

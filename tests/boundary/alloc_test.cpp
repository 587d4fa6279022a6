// The audio path allocates nothing: every allocation function of the process is replaced
// here with a counting one (operator new/delete in all forms, and malloc and its family,
// which the loaded module's own calls resolve to as well), and steady-state process calls
// with parameter changes at several offsets, program changes and note events are counted.
//
// Not run under the sanitizers: their runtimes replace the allocation functions themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/host/host.hpp"
#include "tests/testeffect/testeffect.hpp"

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

inline void note() noexcept {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) void* malloc(size_t n) {
  note();
  return __libc_malloc(n);
}
__attribute__((visibility("default"))) void free(void* p) {
  if (p != nullptr) note();
  __libc_free(p);
}
__attribute__((visibility("default"))) void* calloc(size_t n, size_t size) {
  note();
  return __libc_calloc(n, size);
}
__attribute__((visibility("default"))) void* realloc(void* p, size_t n) {
  note();
  return __libc_realloc(p, n);
}
__attribute__((visibility("default"))) void* memalign(size_t a, size_t n) {
  note();
  return __libc_memalign(a, n);
}
__attribute__((visibility("default"))) void* aligned_alloc(size_t a, size_t n) {
  note();
  return __libc_memalign(a, n);
}
__attribute__((visibility("default"))) int posix_memalign(void** out, size_t a, size_t n) {
  note();
  void* p = __libc_memalign(a, n);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}

namespace {
void* allocate(size_t n) {
  note();
  void* p = __libc_malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* allocateAligned(size_t n, std::align_val_t a) {
  note();
  void* p = __libc_memalign(static_cast<size_t>(a), n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void release(void* p) noexcept {
  if (p != nullptr) note();
  __libc_free(p);
}
}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }

namespace {

using namespace vexkit::abi;

class CountedScope {
 public:
  CountedScope() {
    allocations.store(0);
    counting.store(true);
  }
  ~CountedScope() { counting.store(false); }
  long Count() const { return allocations.load(); }
};

TEST(AudioPathAllocations, TheCounterSeesTheModulesAllocations) {
  auto module = testhost::Module::Load(VEXKIT_TEST_BUNDLE);
  ASSERT_NE(module, nullptr);
  auto inst = module->Create(testeffect::kGainClass);
  ASSERT_NE(inst, nullptr);
  long seen = 0;
  {
    CountedScope scope;
    tresult r = kResultFalse;
    inst->SaveState(&r);  // builds a byte buffer inside the module
    seen = scope.Count();
  }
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
  long total = 0;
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
      total += scope.Count();
    }
    ASSERT_EQ(block.outputEvents.Events().empty(), false);
  }
  EXPECT_EQ(total, 0) << "heap operations during steady-state process calls";
}

}  // namespace

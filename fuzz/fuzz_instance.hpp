// An instance of one of the module's classes, created through the factory exactly as a
// host does, with its three faces. The fuzz targets link the module's code statically and
// call its exported entry point directly.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vexkit/abi/interfaces.hpp"
#include "vexkit/host/changes.hpp"
#include "vexkit/host/events.hpp"
#include "vexkit/host/stream.hpp"

extern "C" void* GetPluginFactory();

namespace fuzzhost {

namespace abi = vexkit::abi;

template <class T>
inline auto* vt(T* face) {
  return face->vtbl;
}

class Instance {
 public:
  explicit Instance(int classIndex) {
    factory_ = static_cast<abi::IPluginFactory*>(GetPluginFactory());
    if (factory_ == nullptr) return;
    abi::PClassInfo info{};
    const int32_t count = vt(factory_)->countClasses(factory_);
    if (count <= 0) return;
    if (vt(factory_)->getClassInfo(factory_, classIndex % count, &info) != abi::kResultOk) return;
    void* obj = nullptr;
    if (vt(factory_)->createInstance(factory_, reinterpret_cast<const char*>(info.cid),
                                     reinterpret_cast<const char*>(abi::IComponent_iid.bytes), &obj) != abi::kResultOk)
      return;
    component = static_cast<abi::IComponent*>(obj);
    vt(component)->queryInterface(component, reinterpret_cast<const char*>(abi::IAudioProcessor_iid.bytes),
                                  reinterpret_cast<void**>(&processor));
    vt(component)->queryInterface(component, reinterpret_cast<const char*>(abi::IEditController_iid.bytes),
                                  reinterpret_cast<void**>(&controller));
    vt(component)->initialize(component, nullptr);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance() {
    if (component != nullptr) vt(component)->terminate(component);
    if (controller != nullptr) vt(controller)->release(controller);
    if (processor != nullptr) vt(processor)->release(processor);
    if (component != nullptr) vt(component)->release(component);
    if (factory_ != nullptr) vt(factory_)->release(factory_);
  }

  bool Ok() const { return component != nullptr && processor != nullptr && controller != nullptr; }

  // The component state as the host would store it.
  std::vector<uint8_t> State() {
    vexkit::host::MemoryStream out;
    if (vt(component)->getState(component, out.Interface()) != abi::kResultOk) __builtin_trap();
    return out.Bytes();
  }

  abi::IComponent* component = nullptr;
  abi::IAudioProcessor* processor = nullptr;
  abi::IEditController* controller = nullptr;

 private:
  abi::IPluginFactory* factory_ = nullptr;
};

// Aborts the run (a finding) when a property of the module does not hold.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      __builtin_printf("property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      __builtin_trap();                                                             \
    }                                                                               \
  } while (0)

}  // namespace fuzzhost

#include "vexkit/bridge/factory.hpp"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "vexkit/plugin/wrapper_core.hpp"

namespace vexkit::bridge {
namespace {

using namespace vexkit::abi;

struct factoryObject {
  const IPluginFactory2Vtbl* vtbl;
  std::atomic<uint32_t> references;
};

std::atomic<int> moduleFlag{0};
std::atomic<factoryObject*> sharedFactory{nullptr};
// Creation and the last release of the shared factory are rare host-thread events; one
// mutex makes "take the shared one or make a new one" atomic against a concurrent release.
std::mutex factoryMu;

// Every factory method: host's main thread (hosts may scan from another thread; nothing
// here keeps state between calls but the shared count).
factoryObject* factoryOf(void* self) noexcept { return static_cast<factoryObject*>(self); }

uint32 factory_addRef(void* self) noexcept {
  return factoryOf(self)->references.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 factory_release(void* self) noexcept {
  factoryObject* f = factoryOf(self);
  std::unique_lock lock(factoryMu);
  const uint32_t left = f->references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return left;
  factoryObject* expected = f;
  sharedFactory.compare_exchange_strong(expected, nullptr);
  lock.unlock();
  delete f;
  return 0;
}

tresult factory_queryInterface(void* self, const char* iid, void** obj) noexcept {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (iid == nullptr) return kInvalidArgument;
  // IPluginFactory2 only for a product that asked for its class details to be shown.
  if (SameIID(iid, FUnknown_iid) || SameIID(iid, IPluginFactory_iid) ||
      (SameIID(iid, IPluginFactory2_iid) && plugin::CoreReportsClassDetails())) {
    factory_addRef(self);
    *obj = self;
    return kResultOk;
  }
  return kNoInterface;
}

tresult factory_getFactoryInfo(void*, PFactoryInfo* info) noexcept {
  if (info == nullptr) return kInvalidArgument;
  plugin::CoreGetFactoryInfo(info->vendor, info->url, info->email, &info->flags);
  return kResultOk;
}

int32 factory_countClasses(void*) noexcept { return plugin::CoreCountClasses(); }

tresult factory_getClassInfo(void*, int32 index, PClassInfo* info) noexcept {
  if (info == nullptr) return kInvalidArgument;
  std::memset(info, 0, sizeof *info);
  return plugin::CoreGetClassInfo(index, info->cid, &info->cardinality, info->category, info->name);
}

tresult factory_createInstance(void*, const char* cid, const char* iid, void** obj) noexcept {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (cid == nullptr || iid == nullptr) return kInvalidArgument;
  void* object = plugin::CoreCreateInstance(cid);
  if (object == nullptr) return kNoInterface;
  void* face = nullptr;
  const tresult r = QueryInterface(object, IIDFromBytes(iid), &face);
  // Drop the creation reference: on success the caller holds the only one; on failure
  // this destroys the instance.
  Release(object);
  if (r != kResultOk || face == nullptr) {
    *obj = nullptr;
    return kNoInterface;
  }
  *obj = face;
  return kResultOk;
}

tresult factory_getClassInfo2(void*, int32 index, PClassInfo2* info) noexcept {
  return plugin::CoreGetClassInfo2(index, info);
}

// One table for both faces: IPluginFactory2 extends IPluginFactory by slot 7.
const IPluginFactory2Vtbl factoryTable = {
    factory_queryInterface, factory_addRef,       factory_release,        factory_getFactoryInfo,
    factory_countClasses,   factory_getClassInfo, factory_createInstance, factory_getClassInfo2,
};

}  // namespace

bool bridgeModuleEntry(void*) noexcept {
  moduleFlag.store(1);
  return true;
}

bool bridgeModuleExit() noexcept {
  moduleFlag.store(0);
  return true;
}

bool moduleEntered() noexcept { return moduleFlag.load() != 0; }

IPluginFactory* bridgeGetPluginFactory() noexcept {
  std::lock_guard lock(factoryMu);
  if (factoryObject* f = sharedFactory.load(); f != nullptr) {
    factory_addRef(f);
    return reinterpret_cast<IPluginFactory*>(f);
  }
  auto* f = new (std::nothrow) factoryObject{&factoryTable, {1}};
  if (f == nullptr) return nullptr;
  sharedFactory.store(f);
  return reinterpret_cast<IPluginFactory*>(f);
}

}  // namespace vexkit::bridge

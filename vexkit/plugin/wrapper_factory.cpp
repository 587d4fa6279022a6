#include "vexkit/plugin/wrapper_factory.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "vexkit/abi/types.hpp"
#include "vexkit/plugin/component_impl.hpp"
#include "vexkit/plugin/wrapper.hpp"
#include "vexkit/plugin/wrapper_core.hpp"
#include "vexkit/plugin/wrapper_guard.hpp"
#include "vexkit/plugin/wrapper_registry.hpp"
#include "vexkit/plugin/wrapper_text.hpp"

namespace vexkit::plugin {
namespace {

std::atomic<const std::vector<factoryClass>*> classList{nullptr};
std::atomic<const FactoryInfo*> factoryInfo{nullptr};

// Every list and info block ever published, kept until the module is unloaded so that no
// reader can see a freed one.
std::mutex publishMu;
std::vector<std::unique_ptr<const std::vector<factoryClass>>>& publishedLists() {
  static std::vector<std::unique_ptr<const std::vector<factoryClass>>> lists;
  return lists;
}
std::vector<std::unique_ptr<const FactoryInfo>>& publishedInfos() {
  static std::vector<std::unique_ptr<const FactoryInfo>> infos;
  return infos;
}

// Builds one instance of `cls`: processor, component core, factory programs, wrapper,
// registry entry and the interface object the host receives.
void* createInstanceOf(const factoryClass& cls) {
  std::unique_ptr<Processor> processor = cls.plugin->CreateProcessor();
  if (processor == nullptr) return nullptr;
  auto* notifier = dynamic_cast<LatencyChangeProcessor*>(processor.get());

  std::unique_ptr<componentImpl> core = newComponent(std::move(processor));
  if (core == nullptr) return nullptr;
  if (base::Status st = core->createFactoryPrograms(); !st) {
    std::fprintf(stderr, "vexkit: %s\n", st.error().Message().c_str());
    return nullptr;
  }
  componentImpl* impl = core.get();
  auto wrapper = std::make_shared<componentWrapper>(std::move(core));
  if (notifier != nullptr) {
    // A weak reference: the processor lives inside the wrapper, so a strong one would
    // keep the instance alive forever.
    std::weak_ptr<componentWrapper> weak = wrapper;
    notifier->SetLatencyChangeNotifier([weak] {
      if (auto w = weak.lock()) w->notifyLatencyChanged();
    });
  }
  impl->linkWrapper(wrapper.get());
  const uintptr_t handle = registerComponent(wrapper);
  void* object = CreateInterfaceObject(handle);
  if (object == nullptr) {
    unregisterComponent(handle);
    return nullptr;
  }
  wrapper->handle = object;
  return object;
}

}  // namespace

FactoryInfo defaultFactoryInfo() { return FactoryInfo{"vexkit", "https://vexkit.invalid", "support@vexkit.invalid"}; }

void publishFactoryClasses(std::vector<factoryClass> classes) {
  std::lock_guard lock(publishMu);
  auto list = std::make_unique<const std::vector<factoryClass>>(std::move(classes));
  classList.store(list.get(), std::memory_order_release);
  publishedLists().push_back(std::move(list));
}

const std::vector<factoryClass>* factoryClasses() noexcept { return classList.load(std::memory_order_acquire); }

void setGlobalFactoryInfo(FactoryInfo info) {
  std::lock_guard lock(publishMu);
  auto block = std::make_unique<const FactoryInfo>(std::move(info));
  factoryInfo.store(block.get(), std::memory_order_release);
  publishedInfos().push_back(std::move(block));
}

const FactoryInfo& globalFactoryInfo() noexcept {
  static const FactoryInfo defaults = defaultFactoryInfo();
  const FactoryInfo* info = factoryInfo.load(std::memory_order_acquire);
  return info != nullptr ? *info : defaults;
}

// ---- entry points ------------------------------------------------------------------------

void CoreGetFactoryInfo(char* vendor, char* url, char* email, int32_t* flags) noexcept {
  recoverPanicVoid("CoreGetFactoryInfo", [&] {
    const FactoryInfo& info = globalFactoryInfo();
    if (vendor != nullptr) putFixedText(vendor, 64, info.Vendor);
    if (url != nullptr) putFixedText(url, 256, info.URL);
    if (email != nullptr) putFixedText(email, 128, info.Email);
    if (flags != nullptr) *flags = abi::kUnicode;
  });
}

int32_t CoreCountClasses() noexcept {
  return recoverPanic("CoreCountClasses", 0, [] {
    const auto* list = factoryClasses();
    return list != nullptr ? static_cast<int32_t>(list->size()) : 0;
  });
}

abi::tresult CoreGetClassInfo(int32_t index, char* cid, int32_t* cardinality, char* category, char* name) noexcept {
  return recoverPanic("CoreGetClassInfo", abi::kResultFalse, [&]() -> abi::tresult {
    const auto* list = factoryClasses();
    if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->size()) return abi::kResultFalse;
    const factoryClass& cls = (*list)[static_cast<size_t>(index)];
    if (cid != nullptr) std::memcpy(cid, cls.cid.data(), 16);
    if (cardinality != nullptr) *cardinality = abi::kManyInstances;
    if (category != nullptr) putFixedText(category, 32, abi::kVstAudioEffectClass);
    if (name != nullptr) putFixedText(name, 64, cls.name);
    return abi::kResultOk;
  });
}

bool CoreReportsClassDetails() noexcept {
  return recoverPanic("CoreReportsClassDetails", false, [] { return globalFactoryInfo().ReportClassDetails; });
}

abi::tresult CoreGetClassInfo2(int32_t index, abi::PClassInfo2* info) noexcept {
  return recoverPanic("CoreGetClassInfo2", abi::kResultFalse, [&]() -> abi::tresult {
    if (info == nullptr) return abi::kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    const abi::tresult r = CoreGetClassInfo(index, info->cid, &info->cardinality, info->category, info->name);
    if (r != abi::kResultOk) return r;
    const plugin::Info details = (*factoryClasses())[static_cast<size_t>(index)].plugin->GetInfo();
    info->classFlags = 0;
    putFixedText(info->subCategories, sizeof info->subCategories, details.Category);
    putFixedText(info->vendor, sizeof info->vendor,
                 details.Vendor.empty() ? std::string_view(globalFactoryInfo().Vendor) : details.Vendor);
    putFixedText(info->version, sizeof info->version, details.Version);
    putFixedText(info->sdkVersion, sizeof info->sdkVersion, abi::kVstVersionString);
    return abi::kResultOk;
  });
}

void* CoreCreateInstance(const char* cid) noexcept {
  return recoverPanic<void*>("CoreCreateInstance", nullptr, [&]() -> void* {
    const auto* list = factoryClasses();
    if (list == nullptr || cid == nullptr) return nullptr;
    uint8_t wanted[16];
    std::memcpy(wanted, cid, 16);
    for (const factoryClass& cls : *list) {
      if (std::memcmp(cls.cid.data(), wanted, 16) == 0) return createInstanceOf(cls);
    }
    return nullptr;
  });
}

}  // namespace vexkit::plugin

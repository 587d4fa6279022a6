/*
 * Keeps one host reference on the component handler and sends notifications through it. The setter
 * and the release path swap the stored pointer under an exclusive lock and release the old handler
 * afterwards. Each notification takes its own extra reference under a shared lock, calls the host
 * with no lock held, and lets a scope guard drop that reference.
 */
#include "vexkit/plugin/wrapper.hpp"

#include <mutex>
#include <utility>

#include "vexkit/plugin/component_impl.hpp"
#include "vexkit/vst3/error.hpp"

namespace vexkit::plugin {
namespace {

// A handler whose table is missing, or lacks the entry needed, counts as absent.
const abi::IComponentHandlerVtbl* tableOf(abi::IComponentHandler* h) noexcept {
  return h != nullptr ? h->vtbl : nullptr;
}

// Holds one reference on a retained handler for the length of a notification.
struct heldHandler {
  abi::IComponentHandler* h;
  explicit heldHandler(abi::IComponentHandler* handler) noexcept : h(handler) {}
  ~heldHandler() {
    // The stored handler was checked for addRef only, so release may be missing and is tested
    // here.
    if (h != nullptr && h->vtbl != nullptr && h->vtbl->release != nullptr) h->vtbl->release(h);
  }
  heldHandler(const heldHandler&) = delete;
  heldHandler& operator=(const heldHandler&) = delete;
};

}  // namespace

componentWrapper::componentWrapper(std::unique_ptr<Component> c) noexcept : component(std::move(c)) {
  // Stays null when the component is not the framework's core; processor(), traceHostCall and the
  // destructor all allow for that.
  impl_ = dynamic_cast<componentImpl*>(component.get());
}

componentWrapper::~componentWrapper() {
  // Does nothing if the handler was already dropped, since the exchange then yields null.
  releaseComponentHandler();
  // The core refers back to this wrapper for notifications; unlink before it goes.
  if (impl_ != nullptr) impl_->linkWrapper(nullptr);
}

Processor* componentWrapper::processor() const noexcept { return impl_ != nullptr ? impl_->processor() : nullptr; }

void componentWrapper::setComponentHandler(abi::IComponentHandler* handler) {
  const abi::IComponentHandlerVtbl* t = tableOf(handler);
  if (handler != nullptr && (t == nullptr || t->addRef == nullptr)) handler = nullptr;  // unusable: absent
  // The new reference is taken before the old one is dropped, so setting the same handler again
  // goes from one reference to two and back, never through zero.
  if (handler != nullptr) t->addRef(handler);
  abi::IComponentHandler* previous = nullptr;
  {
    std::unique_lock lock(handlerMu_);
    previous = std::exchange(componentHandler_, handler);
  }
  // Released after the lock's scope has ended, so a host that calls back into this wrapper from
  // release does not meet a held lock.
  heldHandler drop(previous);
}

void componentWrapper::releaseComponentHandler() {
  abi::IComponentHandler* previous = nullptr;
  {
    std::unique_lock lock(handlerMu_);
    previous = std::exchange(componentHandler_, nullptr);
  }
  heldHandler drop(previous);
}

abi::IComponentHandler* componentWrapper::retainComponentHandler() const {
  std::shared_lock lock(handlerMu_);
  abi::IComponentHandler* h = componentHandler_;
  // Must happen under the lock: otherwise another thread could swap the handler out and release
  // the last reference between the read and addRef. The table needs no check, because
  // setComponentHandler stores only handlers that have addRef.
  if (h != nullptr) h->vtbl->addRef(h);
  return h;
}

bool componentWrapper::hasComponentHandler() const {
  std::shared_lock lock(handlerMu_);
  return componentHandler_ != nullptr;
}

void componentWrapper::notifyParamBeginEdit(uint32_t id) const {
  heldHandler held(retainComponentHandler());
  if (const auto* t = tableOf(held.h); t != nullptr && t->beginEdit != nullptr) t->beginEdit(held.h, id);
}

void componentWrapper::notifyParamPerformEdit(uint32_t id, double valueNormalized) const {
  heldHandler held(retainComponentHandler());
  if (const auto* t = tableOf(held.h); t != nullptr && t->performEdit != nullptr)
    t->performEdit(held.h, id, valueNormalized);
}

void componentWrapper::notifyParamEndEdit(uint32_t id) const {
  heldHandler held(retainComponentHandler());
  if (const auto* t = tableOf(held.h); t != nullptr && t->endEdit != nullptr) t->endEdit(held.h, id);
}

void componentWrapper::notifyLatencyChanged() const {
  heldHandler held(retainComponentHandler());
  if (const auto* t = tableOf(held.h); t != nullptr && t->restartComponent != nullptr)
    t->restartComponent(held.h, abi::kLatencyChanged);
}

void componentWrapper::notifyParamValuesChanged() const {
  heldHandler held(retainComponentHandler());
  if (const auto* t = tableOf(held.h); t != nullptr && t->restartComponent != nullptr)
    t->restartComponent(held.h, abi::kParamValuesChanged);
}

base::Status componentWrapper::markEditorDirty() const {
  heldHandler held(retainComponentHandler());
  const auto* t = tableOf(held.h);
  if (t == nullptr || t->queryInterface == nullptr) return base::Fail(vst3::ErrNotImplemented);
  void* obj = nullptr;
  if (t->queryInterface(held.h, abi::IComponentHandler2_iid.data(), &obj) != abi::kResultOk || obj == nullptr)
    return base::Fail(vst3::ErrNotImplemented);
  auto* h2 = static_cast<abi::IComponentHandler2*>(obj);
  // Starts as a failure, so an interface without setDirty is reported as not implemented.
  abi::tresult r = abi::kResultFalse;
  if (h2->vtbl != nullptr) {
    if (h2->vtbl->setDirty != nullptr) r = h2->vtbl->setDirty(h2, 1);
    // A successful queryInterface hands over its own reference, separate from the one `held`
    // drops.
    if (h2->vtbl->release != nullptr) h2->vtbl->release(h2);
  }
  if (r != abi::kResultOk) return base::Fail(vst3::ErrNotImplemented);
  return {};
}

void traceHostCall(const componentWrapper* wrapper, std::string_view method, int64_t argument) {
  if (wrapper == nullptr || wrapper->impl() == nullptr) return;
  wrapper->impl()->trace(method, argument);
}

}  // namespace vexkit::plugin

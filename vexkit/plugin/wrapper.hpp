// One live instance as the core entry points see it: the component core, the host's
// interface object, the instance handle and the host's component handler.
//
// The registry (wrapper_registry.hpp) owns each wrapper from instance creation to the
// final release; a call that looked the instance up shares that ownership for its
// duration. The wrapper owns the component core and one host reference on the handler.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string_view>

#include "base/error.hpp"
#include "vexkit/abi/interfaces.hpp"
#include "vexkit/plugin/component.hpp"

namespace vexkit::plugin {

class componentImpl;

class componentWrapper {
 public:
  explicit componentWrapper(std::unique_ptr<Component> component) noexcept;
  ~componentWrapper();
  componentWrapper(const componentWrapper&) = delete;
  componentWrapper& operator=(const componentWrapper&) = delete;

  std::unique_ptr<Component> component;
  void* handle = nullptr;  // the host-facing interface object (its primary face)
  uintptr_t id = 0;        // the instance handle, set by registerComponent

  // The framework's core behind `component`, or null for another Component.
  componentImpl* impl() const noexcept { return impl_; }
  // The effect, or null.
  Processor* processor() const noexcept;

  // ---- the host's component handler (any host thread; host calls made outside the lock)

  // Keeps one reference on `handler` (may be null) and releases the previous one.
  void setComponentHandler(abi::IComponentHandler* handler);
  // Drops the handler (final release).
  void releaseComponentHandler();
  // The handler with one extra reference for the caller to release, or null.
  abi::IComponentHandler* retainComponentHandler() const;
  // True while a handler is held (for tests and traces).
  bool hasComponentHandler() const;

  // ---- notifications: each does nothing without a handler; host results are ignored.
  // UI thread (parameter edits, state loading); never on the audio path, which must not
  // take the handler lock.
  void notifyParamBeginEdit(uint32_t id) const;
  void notifyParamPerformEdit(uint32_t id, double valueNormalized) const;
  void notifyParamEndEdit(uint32_t id) const;
  void notifyLatencyChanged() const;
  // restartComponent(kParamValuesChanged): values changed that the host did not set.
  void notifyParamValuesChanged() const;
  // setDirty(true) through IComponentHandler2; the framework error -1 unless the host
  // answered kResultOk.
  base::Status markEditorDirty() const;

 private:
  componentImpl* impl_ = nullptr;
  abi::IComponentHandler* componentHandler_ = nullptr;  // guarded by handlerMu_
  mutable std::shared_mutex handlerMu_;
};

// Reports a host call to the processor's HostCallObserver, when the instance runs on the
// framework's core and its processor offers one. Null wrapper: nothing. The calling
// host thread; does not allocate.
void traceHostCall(const componentWrapper* wrapper, std::string_view method, int64_t argument);

}  // namespace vexkit::plugin

// The plug view object the host holds: IPlugView, and IPlugViewContentScaleSupport when the
// editor can scale, over one shared count; and the timer and event handlers it registers on
// the host's run loop. Every view method forwards to a core entry point (vexkit/plugin/wrapper_view).
#pragma once

#include <atomic>
#include <cstdint>

#include "vexkit/abi/interfaces.hpp"

namespace vexkit::bridge {

struct PlugView;

struct ViewScale {
  const abi::IPlugViewContentScaleSupportVtbl* iface;
  PlugView* view;
};

struct PlugView {
  const abi::IPlugViewVtbl* iface;
  ViewScale scale;
  std::atomic<int32_t> references;
  uintptr_t viewHandle;
  void* owner;  // the instance's IEditController face; one reference held for the view's life
  abi::IPlugFrame* frame;
  abi::TBool scalable;
};

struct PlugViewTimer {
  const abi::ITimerHandlerVtbl* iface;
  abi::IRunLoop* loop;
  std::atomic<int32_t> references;
  uintptr_t id;  // the core's tick handle; 0 once stopped
};

struct PlugViewEventHandler {
  const abi::IEventHandlerVtbl* iface;
  abi::IRunLoop* loop;
  std::atomic<int32_t> references;
  uintptr_t id;  // the core's callback handle; 0 once unregistered
};

// IEditController::createView("editor") of instance `handle`, with `owner` the controller face.
// Null when the instance offers no editor. Host's UI thread.
abi::IPlugView* createPlugView(void* owner, uintptr_t handle);

// What the core calls back on the view (UI thread).
abi::tresult requestPlugViewResize(PlugView* view, abi::ViewRect rect);
PlugViewTimer* startPlugViewTimer(PlugView* view, uintptr_t id, uint64_t milliseconds);
void stopPlugViewTimer(PlugViewTimer* timer);
PlugViewEventHandler* watchPlugViewFd(PlugView* view, uintptr_t id, int fd);
void unwatchPlugViewFd(PlugViewEventHandler* handler);

}  // namespace vexkit::bridge

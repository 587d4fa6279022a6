#include "vexkit/bridge/view.hpp"

#include <new>

#include "vexkit/plugin/wrapper_view.hpp"

namespace vexkit::bridge {

namespace {

using namespace vexkit::abi;

uint32 addRefOf(void* p) { return AddRef(p); }
uint32 releaseOf(void* p) { return Release(p); }

PlugView* viewOf(void* self) { return static_cast<PlugView*>(self); }
PlugView* viewOfScale(void* self) { return static_cast<ViewScale*>(self)->view; }

// ---- IPlugView ----
// Host UI thread, any attachment state; addRef/release from any thread (atomic count). Each
// method only forwards to its core entry point, which contains every exception.

tresult view_queryInterface(void* self, const char* iid, void** obj) noexcept {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (iid == nullptr) return kInvalidArgument;
  PlugView* v = viewOf(self);
  if (SameIID(iid, FUnknown_iid) || SameIID(iid, IPlugView_iid)) {
    *obj = v;
  } else if (SameIID(iid, IPlugViewContentScaleSupport_iid) && v->scalable != 0) {
    *obj = &v->scale;
  } else {
    return kNoInterface;
  }
  v->references.fetch_add(1);
  return kResultOk;
}

uint32 view_addRef(void* self) noexcept { return static_cast<uint32>(viewOf(self)->references.fetch_add(1) + 1); }

uint32 view_release(void* self) noexcept {
  PlugView* v = viewOf(self);
  const int32_t left = v->references.fetch_sub(1) - 1;
  if (left != 0) return static_cast<uint32>(left);
  plugin::CorePlugViewDestroy(v->viewHandle);
  if (v->frame != nullptr) releaseOf(v->frame);
  if (v->owner != nullptr) releaseOf(v->owner);
  delete v;
  return 0;
}

tresult view_isPlatformTypeSupported(void* self, FIDString type) noexcept {
  return plugin::CorePlugViewSupportsPlatform(viewOf(self)->viewHandle, type);
}

tresult view_attached(void* self, void* parent, FIDString type) noexcept {
  return plugin::CorePlugViewAttach(viewOf(self)->viewHandle, reinterpret_cast<uintptr_t>(parent), type);
}

tresult view_removed(void* self) noexcept { return plugin::CorePlugViewRemove(viewOf(self)->viewHandle); }

tresult view_onWheel(void* self, float distance) noexcept {
  return plugin::CorePlugViewWheel(viewOf(self)->viewHandle, distance);
}

tresult view_onKeyDown(void* self, char16 key, int16 keyCode, int16 modifiers) noexcept {
  return plugin::CorePlugViewKey(viewOf(self)->viewHandle, key, keyCode, modifiers, true);
}

tresult view_onKeyUp(void* self, char16 key, int16 keyCode, int16 modifiers) noexcept {
  return plugin::CorePlugViewKey(viewOf(self)->viewHandle, key, keyCode, modifiers, false);
}

plugin::viewRect toCore(const ViewRect& r) { return {r.left, r.top, r.right, r.bottom}; }

tresult view_getSize(void* self, ViewRect* size) noexcept {
  if (size == nullptr) return kInvalidArgument;
  plugin::viewRect r;
  const tresult res = plugin::CorePlugViewGetSize(viewOf(self)->viewHandle, &r);
  if (res == kResultOk) *size = ViewRect{r.left, r.top, r.right, r.bottom};
  return res;
}

tresult view_onSize(void* self, ViewRect* newSize) noexcept {
  if (newSize == nullptr) return kInvalidArgument;
  const plugin::viewRect r = toCore(*newSize);
  return plugin::CorePlugViewResize(viewOf(self)->viewHandle, &r);
}

tresult view_onFocus(void* self, TBool state) noexcept {
  return plugin::CorePlugViewFocus(viewOf(self)->viewHandle, state);
}

tresult view_setFrame(void* self, IPlugFrame* frame) noexcept {
  PlugView* v = viewOf(self);
  if (frame == v->frame) return kResultOk;
  if (frame != nullptr) addRefOf(frame);
  IPlugFrame* old = v->frame;
  v->frame = frame;
  if (old != nullptr) releaseOf(old);
  return kResultOk;
}

tresult view_canResize(void* self) noexcept { return plugin::CorePlugViewCanResize(viewOf(self)->viewHandle); }

tresult view_checkSizeConstraint(void* self, ViewRect* rect) noexcept {
  if (rect == nullptr) return kInvalidArgument;
  plugin::viewRect r = toCore(*rect);
  const tresult res = plugin::CorePlugViewConstrainSize(viewOf(self)->viewHandle, &r);
  if (res == kResultOk) *rect = ViewRect{r.left, r.top, r.right, r.bottom};
  return res;
}

constexpr IPlugViewVtbl kViewTable = {
    view_queryInterface,
    view_addRef,
    view_release,
    view_isPlatformTypeSupported,
    view_attached,
    view_removed,
    view_onWheel,
    view_onKeyDown,
    view_onKeyUp,
    view_getSize,
    view_onSize,
    view_onFocus,
    view_setFrame,
    view_canResize,
    view_checkSizeConstraint,
};

// ---- IPlugViewContentScaleSupport ----

tresult scale_queryInterface(void* self, const char* iid, void** obj) noexcept {
  return view_queryInterface(viewOfScale(self), iid, obj);
}
uint32 scale_addRef(void* self) noexcept { return view_addRef(viewOfScale(self)); }
uint32 scale_release(void* self) noexcept { return view_release(viewOfScale(self)); }
tresult scale_setContentScaleFactor(void* self, ScaleFactor factor) noexcept {
  return plugin::CorePlugViewScale(viewOfScale(self)->viewHandle, factor);
}

constexpr IPlugViewContentScaleSupportVtbl kScaleTable = {scale_queryInterface, scale_addRef, scale_release,
                                                          scale_setContentScaleFactor};

// ---- Linux::ITimerHandler and Linux::IEventHandler ----
// onTimer and onFDIsSet: host UI thread, from the run loop; addRef/release from any thread.
// Both objects are a reference count around the core's callback handle (T is PlugViewTimer
// or PlugViewEventHandler).

template <class T, const IID& kOwn>
tresult loopObject_queryInterface(void* self, const char* iid, void** obj) noexcept {
  if (obj == nullptr || iid == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (!SameIID(iid, FUnknown_iid) && !SameIID(iid, kOwn)) return kNoInterface;
  static_cast<T*>(self)->references.fetch_add(1);
  *obj = self;
  return kResultOk;
}

template <class T>
uint32 loopObject_addRef(void* self) noexcept {
  return static_cast<uint32>(static_cast<T*>(self)->references.fetch_add(1) + 1);
}

template <class T>
uint32 loopObject_release(void* self) noexcept {
  T* t = static_cast<T*>(self);
  const int32_t left = t->references.fetch_sub(1) - 1;
  if (left == 0) delete t;
  return static_cast<uint32>(left < 0 ? 0 : left);
}

// Runs the core callback of `self` unless unregistered; the callback may unregister this
// very object, so it is held meanwhile.
template <class T, void (*kCall)(uintptr_t)>
void loopObject_fire(void* self) noexcept {
  T* t = static_cast<T*>(self);
  if (t->id == 0) return;
  loopObject_addRef<T>(t);
  kCall(t->id);
  loopObject_release<T>(t);
}

void timer_onTimer(void* self) noexcept { loopObject_fire<PlugViewTimer, plugin::CorePlugViewTimerTick>(self); }
void handler_onFDIsSet(void* self, FileDescriptor) noexcept {
  loopObject_fire<PlugViewEventHandler, plugin::CorePlugViewFdReady>(self);
}

constexpr ITimerHandlerVtbl kTimerTable = {loopObject_queryInterface<PlugViewTimer, ITimerHandler_iid>,
                                           loopObject_addRef<PlugViewTimer>, loopObject_release<PlugViewTimer>,
                                           timer_onTimer};
constexpr IEventHandlerVtbl kEventHandlerTable = {loopObject_queryInterface<PlugViewEventHandler, IEventHandler_iid>,
                                                  loopObject_addRef<PlugViewEventHandler>,
                                                  loopObject_release<PlugViewEventHandler>, handler_onFDIsSet};

// Makes a T around `id` holding the frame's run loop and registers it with `add`; null when
// the frame offers no run loop or the loop refuses.
template <class T, class Vtbl, class Add>
T* registerLoopObject(PlugView* view, const Vtbl* table, uintptr_t id, Add&& add) {
  IPlugFrame* frame = view->frame;
  if (frame == nullptr || frame->vtbl == nullptr || frame->vtbl->queryInterface == nullptr) return nullptr;
  void* obj = nullptr;
  if (frame->vtbl->queryInterface(frame, IRunLoop_iid.data(), &obj) != kResultOk || obj == nullptr) return nullptr;
  auto* loop = static_cast<IRunLoop*>(obj);
  auto* t = new (std::nothrow) T{};
  if (t == nullptr) {
    releaseOf(loop);
    return nullptr;
  }
  t->iface = table;
  t->loop = loop;
  t->references.store(1);
  t->id = id;
  if (add(loop, t) == kResultOk) return t;
  t->id = 0;
  loopObject_release<T>(t);
  releaseOf(loop);
  return nullptr;
}

// Unregisters with `remove` and drops the object and its run loop.
template <class T, class Remove>
void unregisterLoopObject(T* t, Remove&& remove) {
  t->id = 0;
  IRunLoop* loop = t->loop;
  remove(loop, t);
  releaseOf(loop);
  loopObject_release<T>(t);
}

// ---- callbacks for the core (host UI thread, from inside a view or timer call) ----

int32_t native_requestResize(void* view, const plugin::viewRect& r) {
  return requestPlugViewResize(static_cast<PlugView*>(view), ViewRect{r.left, r.top, r.right, r.bottom});
}
void* native_startTimer(void* view, uintptr_t id, uint64_t ms) {
  return startPlugViewTimer(static_cast<PlugView*>(view), id, ms);
}
void native_stopTimer(void* timer) { stopPlugViewTimer(static_cast<PlugViewTimer*>(timer)); }
void* native_watchFd(void* view, uintptr_t id, int fd) { return watchPlugViewFd(static_cast<PlugView*>(view), id, fd); }
void native_unwatchFd(void* handler) { unwatchPlugViewFd(static_cast<PlugViewEventHandler*>(handler)); }

constexpr plugin::plugViewNative kNativeOps = {native_requestResize, native_startTimer, native_stopTimer,
                                               native_watchFd, native_unwatchFd};

}  // namespace

IPlugView* createPlugView(void* owner, uintptr_t handle) {
  auto* v = new (std::nothrow) PlugView{};
  if (v == nullptr) return nullptr;
  v->viewHandle = plugin::CoreEditControllerCreateView(handle, v, &kNativeOps, &v->scalable);
  if (v->viewHandle == 0) {
    delete v;
    return nullptr;
  }
  v->iface = &kViewTable;
  v->scale.iface = &kScaleTable;
  v->scale.view = v;
  v->owner = owner;
  v->references.store(1);
  if (owner != nullptr) addRefOf(owner);
  return reinterpret_cast<IPlugView*>(v);
}

tresult requestPlugViewResize(PlugView* view, ViewRect rect) {
  IPlugFrame* frame = view->frame;
  if (frame == nullptr) return kResultFalse;
  addRefOf(frame);
  view_addRef(view);  // the host may release the view from inside resizeView
  const tresult r = frame->vtbl->resizeView(frame, reinterpret_cast<IPlugView*>(view), &rect);
  releaseOf(frame);
  view_release(view);
  return r;
}

PlugViewTimer* startPlugViewTimer(PlugView* view, uintptr_t id, uint64_t milliseconds) {
  return registerLoopObject<PlugViewTimer>(view, &kTimerTable, id, [milliseconds](IRunLoop* loop, PlugViewTimer* t) {
    return loop->vtbl->registerTimer(loop, reinterpret_cast<ITimerHandler*>(t), milliseconds);
  });
}

void stopPlugViewTimer(PlugViewTimer* timer) {
  unregisterLoopObject(timer, [](IRunLoop* loop, PlugViewTimer* t) {
    loop->vtbl->unregisterTimer(loop, reinterpret_cast<ITimerHandler*>(t));
  });
}

PlugViewEventHandler* watchPlugViewFd(PlugView* view, uintptr_t id, int fd) {
  return registerLoopObject<PlugViewEventHandler>(
      view, &kEventHandlerTable, id, [fd](IRunLoop* loop, PlugViewEventHandler* h) {
        return loop->vtbl->registerEventHandler(loop, reinterpret_cast<IEventHandler*>(h), fd);
      });
}

void unwatchPlugViewFd(PlugViewEventHandler* handler) {
  unregisterLoopObject(handler, [](IRunLoop* loop, PlugViewEventHandler* h) {
    loop->vtbl->unregisterEventHandler(loop, reinterpret_cast<IEventHandler*>(h));
  });
}

}  // namespace vexkit::bridge

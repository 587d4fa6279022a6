#include "vexkit/plugin/wrapper_view.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <variant>

#include "base/format.hpp"
#include "vexkit/plugin/wrapper_guard.hpp"
#include "vexkit/plugin/wrapper_view_host.hpp"

namespace vexkit::plugin {

namespace viewHandles {
namespace {

using entry = std::variant<std::shared_ptr<editorViewBridge>, std::shared_ptr<std::function<void()>>>;

struct table {
  std::mutex mu;
  uintptr_t next = 1;
  std::unordered_map<uintptr_t, entry> entries;
};

table& handles() {
  // Destroyed when the module is unloaded, after the host has let go of every view.
  static table t;
  return t;
}

uintptr_t add(entry e) {
  table& t = handles();
  std::lock_guard lock(t.mu);
  const uintptr_t h = t.next++;
  t.entries.emplace(h, std::move(e));
  return h;
}

template <class T>
T find(uintptr_t handle) {
  if (handle == 0) return nullptr;
  table& t = handles();
  std::lock_guard lock(t.mu);
  auto it = t.entries.find(handle);
  if (it == t.entries.end()) return nullptr;
  if (auto* p = std::get_if<T>(&it->second)) return *p;
  throw std::logic_error(base::Sprintf("view handle %d is of another kind", handle));
}

}  // namespace

uintptr_t NewView(std::shared_ptr<editorViewBridge> bridge) { return add(std::move(bridge)); }
uintptr_t NewTick(std::function<void()> tick) { return add(std::make_shared<std::function<void()>>(std::move(tick))); }
std::shared_ptr<editorViewBridge> View(uintptr_t handle) { return find<std::shared_ptr<editorViewBridge>>(handle); }
std::shared_ptr<std::function<void()>> Tick(uintptr_t handle) {
  return find<std::shared_ptr<std::function<void()>>>(handle);
}
void Delete(uintptr_t handle) {
  entry gone;  // destroyed outside the lock: a bridge's editor may run code when it goes
  {
    table& t = handles();
    std::lock_guard lock(t.mu);
    auto it = t.entries.find(handle);
    if (it == t.entries.end()) return;
    gone = std::move(it->second);
    t.entries.erase(it);
  }
}
size_t Live() {
  table& t = handles();
  std::lock_guard lock(t.mu);
  return t.entries.size();
}

}  // namespace viewHandles

// ---- EditorContext and EditorParameters ----

base::Status EditorContext::RequestResize(EditorSize size) const {
  if (!resize_) return base::Fail(viewHost::FrameworkError(-1));
  return resize_(size);
}

base::Result<EditorStopFunc> EditorContext::StartTimer(std::chrono::nanoseconds interval,
                                                       std::function<void()> tick) const {
  if (!startTimer_) return base::Fail(viewHost::FrameworkError(-1));
  return startTimer_(interval, std::move(tick));
}

base::Result<EditorStopFunc> EditorContext::WatchFd(int fd, std::function<void()> ready) const {
  if (!watchFd_) return base::Fail(viewHost::FrameworkError(-1));
  return watchFd_(fd, std::move(ready));
}

base::Status EditorContext::MarkDirty() const {
  if (!markDirty_) return base::Fail(viewHost::FrameworkError(-1));
  return markDirty_();
}

base::Status EditorParameters::BeginEdit(uint32_t id) const {
  if (sink_ != nullptr) return sink_->BeginEdit(id);
  if (!viewHost::HasParameter(wrapper_.get(), id)) return base::Fail(viewHost::FrameworkError(-2));
  viewHost::NotifyBeginEdit(*wrapper_, id);
  return {};
}

base::Status EditorParameters::PerformEdit(uint32_t id, double normalized) const {
  if (sink_ != nullptr) {
    if (!std::isfinite(normalized)) return base::Fail(viewHost::FrameworkError(-2));
    return sink_->PerformEdit(id, std::clamp(normalized, 0.0, 1.0));
  }
  if (!viewHost::HasParameter(wrapper_.get(), id) || !std::isfinite(normalized))
    return base::Fail(viewHost::FrameworkError(-2));
  const double value = std::clamp(normalized, 0.0, 1.0);
  if (auto st = viewHost::SetParamNormalized(*wrapper_, id, value); !st) return st;
  viewHost::NotifyPerformEdit(*wrapper_, id, value);
  return {};
}

base::Status EditorParameters::EndEdit(uint32_t id) const {
  if (sink_ != nullptr) return sink_->EndEdit(id);
  if (!viewHost::HasParameter(wrapper_.get(), id)) return base::Fail(viewHost::FrameworkError(-2));
  viewHost::NotifyEndEdit(*wrapper_, id);
  return {};
}

// ---- editorViewBridge ----

namespace {

constexpr int64_t kMaxCoord = std::numeric_limits<int32_t>::max();

bool fits32(int64_t v) { return v >= std::numeric_limits<int32_t>::min() && v <= kMaxCoord; }

}  // namespace

base::Status editorViewBridge::requestResize(EditorSize size) {
  if (native == nullptr) return base::Fail(viewHost::FrameworkError(-1));
  const int64_t right = int64_t{rect.left} + size.Width;
  const int64_t bottom = int64_t{rect.top} + size.Height;
  if (size.Width <= 0 || size.Height <= 0 || right > kMaxCoord || bottom > kMaxCoord)
    return base::Fail(viewHost::FrameworkError(-2));
  const viewRect wanted{rect.left, rect.top, static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
  const int32_t r = nativeOps->requestResize(native, wanted);
  if (r != 0) return base::Fail(base::Errorf("host resizeView returned %d", r));
  return {};
}

bool editorViewBridge::canRegister() const {
  return native != nullptr && (attachment == editorAttachment::attaching || attachment == editorAttachment::attached);
}

base::Result<EditorStopFunc> editorViewBridge::registerOnLoop(std::function<void()> callback,
                                                              const std::function<void*(uintptr_t)>& start,
                                                              void (*stop)(void*)) {
  // The callback holds the bridge while it runs, so the editor cannot go away under it.
  std::weak_ptr<editorViewBridge> weak = weak_from_this();
  const uintptr_t id = viewHandles::NewTick([weak, callback = std::move(callback)] {
    if (auto self = weak.lock()) callback();
  });
  void* hostObject = start(id);
  if (hostObject == nullptr) {
    viewHandles::Delete(id);
    return base::Fail(viewHost::FrameworkError(-1));
  }
  auto timer = std::make_shared<editorTimer>();
  timer->stop = [stop, hostObject, id] {
    stop(hostObject);
    viewHandles::Delete(id);
  };
  timers.push_back(timer);
  std::weak_ptr<editorTimer> weakTimer = timer;
  return EditorStopFunc([weak, weakTimer] {
    auto self = weak.lock();
    auto t = weakTimer.lock();
    if (!self || !t) return;
    auto it = std::find(self->timers.begin(), self->timers.end(), t);
    if (it == self->timers.end()) return;
    self->timers.erase(it);
    if (t->stop) t->stop();
  });
}

base::Result<EditorStopFunc> editorViewBridge::startTimer(std::chrono::nanoseconds interval,
                                                          std::function<void()> tick) {
  if (!tick || interval.count() <= 0) return base::Fail(viewHost::FrameworkError(-2));
  if (!canRegister()) return base::Fail(viewHost::FrameworkError(-1));
  const int64_t ns = interval.count();
  const uint64_t ms = static_cast<uint64_t>(ns / 1'000'000 + (ns % 1'000'000 != 0 ? 1 : 0));
  return registerOnLoop(
      std::move(tick), [this, ms](uintptr_t id) { return nativeOps->startTimer(native, id, ms); },
      nativeOps->stopTimer);
}

base::Result<EditorStopFunc> editorViewBridge::watchFd(int fd, std::function<void()> ready) {
  if (!ready || fd < 0) return base::Fail(viewHost::FrameworkError(-2));
  if (!canRegister() || nativeOps->watchFd == nullptr || nativeOps->unwatchFd == nullptr)
    return base::Fail(viewHost::FrameworkError(-1));
  return registerOnLoop(
      std::move(ready), [this, fd](uintptr_t id) { return nativeOps->watchFd(native, id, fd); }, nativeOps->unwatchFd);
}

void editorViewBridge::stopTimers() {
  while (!timers.empty()) {
    auto t = timers.back();
    timers.pop_back();
    if (t->stop) t->stop();
  }
}

int32_t editorViewBridge::attach(uintptr_t parent, const char* type) {
  viewHost::Trace(wrapper.get(), "IPlugView.attached", 0);
  if (attachment != editorAttachment::detached || !view->SupportsPlatform(type)) return kViewResultFalse;
  attachment = editorAttachment::attaching;
  // Whatever way the editor's Attach ends, a failed attach leaves no timer behind.
  struct scopeExit {
    editorViewBridge* self;
    ~scopeExit() {
      if (self->attachment == editorAttachment::attaching) {
        self->stopTimers();
        self->attachment = editorAttachment::detached;
      }
    }
  } guard{this};
  if (auto st = view->Attach(type, parent); !st) return kViewResultFalse;
  attachment = editorAttachment::attached;
  return kViewResultOk;
}

int32_t editorViewBridge::remove() {
  viewHost::Trace(wrapper.get(), "IPlugView.removed", 0);
  if (attachment != editorAttachment::attached) return kViewResultFalse;
  attachment = editorAttachment::removing;
  struct scopeExit {
    editorViewBridge* self;
    ~scopeExit() { self->attachment = editorAttachment::detached; }
  } guard{this};
  stopTimers();
  view->Remove();
  return kViewResultOk;
}

// ---- entry points ----

uintptr_t createViewBridge(const std::shared_ptr<componentWrapper>& wrapper, EditorProvider* provider, void* native,
                           const plugViewNative* ops, uint8_t* scalable) {
  if (provider == nullptr || native == nullptr || ops == nullptr) return 0;
  auto bridge = std::make_shared<editorViewBridge>();
  bridge->wrapper = wrapper;
  std::weak_ptr<editorViewBridge> weak = bridge;
  EditorContext context(
      EditorParameters(wrapper),
      [weak](EditorSize size) -> base::Status {
        auto self = weak.lock();
        if (!self) return base::Fail(viewHost::FrameworkError(-1));
        return self->requestResize(size);
      },
      [weak](std::chrono::nanoseconds interval, std::function<void()> tick) -> base::Result<EditorStopFunc> {
        auto self = weak.lock();
        if (!self) return base::Fail(viewHost::FrameworkError(-1));
        return self->startTimer(interval, std::move(tick));
      },
      [wrapper]() -> base::Status {
        if (!wrapper) return base::Fail(viewHost::FrameworkError(-1));
        return viewHost::MarkEditorDirty(*wrapper);
      },
      [weak](int fd, std::function<void()> ready) -> base::Result<EditorStopFunc> {
        auto self = weak.lock();
        if (!self) return base::Fail(viewHost::FrameworkError(-1));
        return self->watchFd(fd, std::move(ready));
      });
  bridge->view = provider->CreateEditor(std::move(context));
  if (!bridge->view) return 0;
  const EditorSize initial = bridge->view->InitialSize();
  if (initial.Width < 1 || initial.Height < 1) return 0;
  bridge->rect = viewRect{0, 0, initial.Width, initial.Height};
  if (scalable != nullptr && dynamic_cast<ScalableEditor*>(bridge->view.get()) != nullptr) *scalable = 1;
  bridge->native = native;
  bridge->nativeOps = ops;
  return viewHandles::NewView(std::move(bridge));
}

uintptr_t CoreEditControllerCreateView(uintptr_t instance, void* native, const plugViewNative* ops, uint8_t* scalable) {
  return recoverPanic<uintptr_t>("CoreEditControllerCreateView", 0, [&]() -> uintptr_t {
    auto wrapper = viewHost::LookupInstance(instance);
    if (!wrapper) return 0;
    viewHost::Trace(wrapper.get(), "IEditController.createView", 0);
    return createViewBridge(wrapper, viewHost::EditorProviderOf(*wrapper), native, ops, scalable);
  });
}

namespace {

// Runs `body` with the live bridge of `handle`; kResultFalse for a stale handle or an exception.
template <class F>
int32_t withView(const char* name, uintptr_t handle, F&& body) {
  return recoverPanic<int32_t>(name, kViewResultFalse, [&]() -> int32_t {
    auto bridge = viewHandles::View(handle);
    if (!bridge) return kViewResultFalse;
    return body(*bridge);
  });
}

EditorInput* inputOf(editorViewBridge& b) {
  if (b.attachment != editorAttachment::attached) return nullptr;
  return dynamic_cast<EditorInput*>(b.view.get());
}

bool sizeOf(const viewRect& r, int32_t& width, int32_t& height) {
  const int64_t w = int64_t{r.right} - r.left;
  const int64_t h = int64_t{r.bottom} - r.top;
  if (!fits32(w) || !fits32(h)) return false;
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  return true;
}

}  // namespace

void CorePlugViewDestroy(uintptr_t view) {
  recoverPanic<int>("CorePlugViewDestroy", 0, [&] {
    auto bridge = viewHandles::View(view);
    if (!bridge) return 0;
    bridge->native = nullptr;
    bridge->remove();
    viewHandles::Delete(view);
    return 0;
  });
}

int32_t CorePlugViewSupportsPlatform(uintptr_t view, const char* type) {
  return withView("CorePlugViewSupportsPlatform", view, [&](editorViewBridge& b) {
    if (type == nullptr) return kViewResultFalse;
    return b.view->SupportsPlatform(type) ? kViewResultOk : kViewResultFalse;
  });
}

int32_t CorePlugViewAttach(uintptr_t view, uintptr_t parent, const char* type) {
  return withView("CorePlugViewAttach", view, [&](editorViewBridge& b) {
    if (parent == 0 || type == nullptr) return kViewInvalidArgument;
    return b.attach(parent, type);
  });
}

int32_t CorePlugViewRemove(uintptr_t view) {
  return withView("CorePlugViewRemove", view, [&](editorViewBridge& b) { return b.remove(); });
}

int32_t CorePlugViewWheel(uintptr_t view, float distance) {
  return withView("CorePlugViewWheel", view, [&](editorViewBridge& b) {
    EditorInput* in = inputOf(b);
    return in != nullptr && in->OnWheel(distance) ? kViewResultOk : kViewResultFalse;
  });
}

int32_t CorePlugViewKey(uintptr_t view, char16_t key, int16_t keyCode, int16_t modifiers, bool down) {
  return withView("CorePlugViewKey", view, [&](editorViewBridge& b) {
    EditorInput* in = inputOf(b);
    const EditorKey k{static_cast<uint16_t>(key), keyCode, modifiers};
    return in != nullptr && in->OnKey(k, down) ? kViewResultOk : kViewResultFalse;
  });
}

int32_t CorePlugViewGetSize(uintptr_t view, viewRect* size) {
  return withView("CorePlugViewGetSize", view, [&](editorViewBridge& b) {
    if (size == nullptr) return kViewInvalidArgument;
    *size = b.rect;
    return kViewResultOk;
  });
}

int32_t CorePlugViewResize(uintptr_t view, const viewRect* size) {
  return withView("CorePlugViewResize", view, [&](editorViewBridge& b) {
    if (size == nullptr) return kViewInvalidArgument;
    const viewRect wanted = *size;
    int32_t w = 0, h = 0;
    if (!sizeOf(wanted, w, h) || w <= 0 || h <= 0) return kViewInvalidArgument;
    if (auto st = b.view->Resize(EditorSize{w, h}); !st) return kViewResultFalse;
    b.rect = wanted;
    return kViewResultOk;
  });
}

int32_t CorePlugViewFocus(uintptr_t view, uint8_t state) {
  return withView("CorePlugViewFocus", view, [&](editorViewBridge& b) {
    EditorInput* in = inputOf(b);
    if (in == nullptr) return kViewResultFalse;
    in->OnFocus(state != 0);
    return kViewResultOk;
  });
}

int32_t CorePlugViewCanResize(uintptr_t view) {
  return withView("CorePlugViewCanResize", view, [&](editorViewBridge& b) {
    return dynamic_cast<ResizableEditor*>(b.view.get()) != nullptr ? kViewResultOk : kViewResultFalse;
  });
}

int32_t CorePlugViewConstrainSize(uintptr_t view, viewRect* rect) {
  return withView("CorePlugViewConstrainSize", view, [&](editorViewBridge& b) {
    if (rect == nullptr) return kViewInvalidArgument;
    int32_t w = 0, h = 0;
    if (!sizeOf(*rect, w, h)) return kViewInvalidArgument;
    auto* resizable = dynamic_cast<ResizableEditor*>(b.view.get());
    if (resizable == nullptr) return kViewResultFalse;
    const EditorSize c = resizable->ConstrainSize(EditorSize{w, h});
    if (c.Width < 1 || c.Height < 1 || int64_t{rect->left} + c.Width > kMaxCoord ||
        int64_t{rect->top} + c.Height > kMaxCoord)
      return kViewResultFalse;
    rect->right = rect->left + c.Width;
    rect->bottom = rect->top + c.Height;
    return kViewResultOk;
  });
}

int32_t CorePlugViewScale(uintptr_t view, float factor) {
  return withView("CorePlugViewScale", view, [&](editorViewBridge& b) {
    if (!(factor > 0) || !std::isfinite(factor)) return kViewInvalidArgument;
    auto* scalable = dynamic_cast<ScalableEditor*>(b.view.get());
    if (scalable == nullptr) return kViewResultFalse;
    return scalable->SetScaleFactor(factor) ? kViewResultOk : kViewResultFalse;
  });
}

void CorePlugViewTimerTick(uintptr_t id) {
  recoverPanic<int>("CorePlugViewTimerTick", 0, [&] {
    if (auto tick = viewHandles::Tick(id); tick && *tick) (*tick)();
    return 0;
  });
}

void CorePlugViewFdReady(uintptr_t id) {
  recoverPanic<int>("CorePlugViewFdReady", 0, [&] {
    if (auto ready = viewHandles::Tick(id); ready && *ready) (*ready)();
    return 0;
  });
}

}  // namespace vexkit::plugin

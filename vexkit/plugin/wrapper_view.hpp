// Core side of plug views: one editorViewBridge per view, found through an opaque handle,
// and the flat entry points that the host-facing view object forwards to.
//
// The core knows nothing of the binary interface: it reaches the host-facing object only
// through the three callbacks of plugViewNative, so it can be driven by a fake in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.hpp"
#include "vexkit/plugin/editor.hpp"

namespace vexkit::plugin {

// Result codes as the host sees them.
inline constexpr int32_t kViewResultOk = 0;
inline constexpr int32_t kViewResultFalse = 1;
inline constexpr int32_t kViewInvalidArgument = 2;

// A host rectangle in pixels (same fields and layout as the interface's ViewRect).
struct viewRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const viewRect&, const viewRect&) = default;
};
static_assert(sizeof(viewRect) == 16);

// The host-facing view object, as the core calls it. `view` is the object the core was
// created with; `timer` is what startTimer returned, `watch` what watchFd returned.
struct plugViewNative {
  // Asks the host's frame to resize the view; kResultFalse (1) without a frame.
  int32_t (*requestResize)(void* view, const viewRect& rect);
  // Registers a timer handler carrying `id` on the host's run loop; null when impossible.
  void* (*startTimer)(void* view, uintptr_t id, uint64_t milliseconds);
  // Unregisters and drops a timer made by startTimer.
  void (*stopTimer)(void* timer);
  // Registers an event handler for `fd` carrying `id` on the host's run loop; null when
  // impossible. May be absent (null): no descriptors are watched.
  void* (*watchFd)(void* view, uintptr_t id, int fd);
  // Unregisters and drops a handler made by watchFd.
  void (*unwatchFd)(void* watch);
};

// Attachment states of a view.
enum class editorAttachment : uint8_t { detached = 0, attaching = 1, attached = 2, removing = 3 };

class editorViewBridge;

// Process-wide, thread-safe table from opaque non-zero integers to view bridges and timer
// tick functions. Handles start at 1 and are never reused.
namespace viewHandles {
uintptr_t NewView(std::shared_ptr<editorViewBridge> bridge);
uintptr_t NewTick(std::function<void()> tick);
// Null for 0, an unknown handle; throws for a handle of the other kind (a programming error
// that the boundary guard contains).
std::shared_ptr<editorViewBridge> View(uintptr_t handle);
std::shared_ptr<std::function<void()>> Tick(uintptr_t handle);
void Delete(uintptr_t handle);
// Number of live handles (views and ticks), for leak checks in tests.
size_t Live();
}  // namespace viewHandles

// One view's core state: the editor, the size agreed with the host, the attachment and the
// timers and descriptor watches started through it. Lives on the host's UI thread.
class editorViewBridge : public std::enable_shared_from_this<editorViewBridge> {
 public:
  // A timer or a descriptor watch registered on the host's run loop.
  struct editorTimer {
    std::function<void()> stop;
  };

  std::unique_ptr<EditorView> view;
  std::shared_ptr<componentWrapper> wrapper;  // the instance, for the trace and the edits
  void* native = nullptr;                     // null once the host destroyed the view
  const plugViewNative* nativeOps = nullptr;
  viewRect rect;
  editorAttachment attachment = editorAttachment::detached;
  std::vector<std::shared_ptr<editorTimer>> timers;  // timers and watches

  // The context operations handed to the editor.
  base::Status requestResize(EditorSize size);
  base::Result<EditorStopFunc> startTimer(std::chrono::nanoseconds interval, std::function<void()> tick);
  base::Result<EditorStopFunc> watchFd(int fd, std::function<void()> ready);
  // Stops every timer and watch.
  void stopTimers();

  // The view algorithms behind the entry points.
  int32_t attach(uintptr_t parent, const char* type);
  int32_t remove();

 private:
  bool canRegister() const;
  // Wraps `callback` in a handle, registers it with `start` (which returns the host object
  // or null) and keeps what `stop` needs to undo it.
  base::Result<EditorStopFunc> registerOnLoop(std::function<void()> callback,
                                              const std::function<void*(uintptr_t)>& start, void (*stop)(void*));
};

// Entry points. Every one runs on the host's UI thread and contains any exception.
// A stale view handle gives kResultFalse (or nothing / 0).
uintptr_t CoreEditControllerCreateView(uintptr_t instance, void* native, const plugViewNative* ops, uint8_t* scalable);
void CorePlugViewDestroy(uintptr_t view);
int32_t CorePlugViewSupportsPlatform(uintptr_t view, const char* type);
int32_t CorePlugViewAttach(uintptr_t view, uintptr_t parent, const char* type);
int32_t CorePlugViewRemove(uintptr_t view);
int32_t CorePlugViewWheel(uintptr_t view, float distance);
int32_t CorePlugViewKey(uintptr_t view, char16_t key, int16_t keyCode, int16_t modifiers, bool down);
int32_t CorePlugViewGetSize(uintptr_t view, viewRect* size);
int32_t CorePlugViewResize(uintptr_t view, const viewRect* size);
int32_t CorePlugViewFocus(uintptr_t view, uint8_t state);
int32_t CorePlugViewCanResize(uintptr_t view);
int32_t CorePlugViewConstrainSize(uintptr_t view, viewRect* rect);
int32_t CorePlugViewScale(uintptr_t view, float factor);
void CorePlugViewTimerTick(uintptr_t id);
// A watched descriptor became readable: runs the watch carrying `id`.
void CorePlugViewFdReady(uintptr_t id);

// Builds a view for an already looked-up instance (the part of CoreEditControllerCreateView
// after the lookup); 0 when the processor offers no editor. Also used by tests that drive the
// bridge without a registered instance.
uintptr_t createViewBridge(const std::shared_ptr<componentWrapper>& wrapper, EditorProvider* provider, void* native,
                           const plugViewNative* ops, uint8_t* scalable);

}  // namespace vexkit::plugin

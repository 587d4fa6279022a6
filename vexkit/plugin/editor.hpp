// The framework's side of an editor: what an effect's editor offers the view bridge, and the
// host services the bridge offers the editor in return.
//
// The bridge knows nothing of windows: an editor is a small abstract object with a few optional
// capabilities, tested with dynamic_cast each time they are needed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "vexkit/framework/state/stream.hpp"

namespace vexkit::plugin {

class componentWrapper;

// Pixel size of an editor.
struct EditorSize {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const EditorSize&, const EditorSize&) = default;
};

// A key as the host gave it to onKeyDown/onKeyUp; nothing is translated.
struct EditorKey {
  uint16_t Character = 0;  // the host's UTF-16 key character
  int16_t Code = 0;        // the host's virtual key code
  int16_t Modifiers = 0;   // the host's modifier flags
};

// The host's platform type text, unchanged ("X11EmbedWindowID" on Linux).
using EditorPlatform = std::string_view;

// Stops a timer started through EditorContext::StartTimer, or a watch started through
// EditorContext::WatchFd. Calling it again is harmless.
using EditorStopFunc = std::function<void()>;

// Where an editor's edits go in a format without a VST3 component handler (an LV2 UI writes
// them to the host's ports). Every operation runs on the host's UI thread.
class EditorEditSink {
 public:
  virtual ~EditorEditSink() = default;
  virtual base::Status BeginEdit(uint32_t id) = 0;
  // `normalized` is finite and within [0, 1].
  virtual base::Status PerformEdit(uint32_t id, double normalized) = 0;
  virtual base::Status EndEdit(uint32_t id) = 0;
};

// Parameter edits from the editor, reaching the host's component handler (or the sink).
// Every operation runs on the host's UI thread.
class EditorParameters {
 public:
  EditorParameters() = default;
  explicit EditorParameters(std::shared_ptr<componentWrapper> wrapper) : wrapper_(std::move(wrapper)) {}
  explicit EditorParameters(std::shared_ptr<EditorEditSink> sink) : sink_(std::move(sink)) {}

  // Opens an edit gesture on the host (beginEdit).
  base::Status BeginEdit(uint32_t id) const;
  // Sets the parameter (clamped to [0, 1]) and tells the host (performEdit).
  base::Status PerformEdit(uint32_t id, double normalized) const;
  // Closes the edit gesture on the host (endEdit).
  base::Status EndEdit(uint32_t id) const;

  const std::shared_ptr<componentWrapper>& Wrapper() const { return wrapper_; }

 private:
  std::shared_ptr<componentWrapper> wrapper_;
  std::shared_ptr<EditorEditSink> sink_;
};

// The host services of one view, handed to the editor at creation.
// Every operation runs on the host's UI thread; any of the operations may be absent.
class EditorContext {
 public:
  using ResizeFunc = std::function<base::Status(EditorSize)>;
  using StartTimerFunc = std::function<base::Result<EditorStopFunc>(std::chrono::nanoseconds, std::function<void()>)>;
  using MarkDirtyFunc = std::function<base::Status()>;
  using WatchFdFunc = std::function<base::Result<EditorStopFunc>(int, std::function<void()>)>;

  EditorContext() = default;
  EditorContext(EditorParameters parameters, ResizeFunc resize, StartTimerFunc startTimer, MarkDirtyFunc markDirty,
                WatchFdFunc watchFd = nullptr)
      : Parameters(std::move(parameters)),
        resize_(std::move(resize)),
        startTimer_(std::move(startTimer)),
        markDirty_(std::move(markDirty)),
        watchFd_(std::move(watchFd)) {}

  EditorParameters Parameters;

  // Asks the host to resize the view; the host confirms later through EditorView::Resize.
  base::Status RequestResize(EditorSize size) const;
  // Runs `tick` every `interval` on the host's run loop until the returned function is called.
  base::Result<EditorStopFunc> StartTimer(std::chrono::nanoseconds interval, std::function<void()> tick) const;
  // Marks the host's project as changed.
  base::Status MarkDirty() const;
  // Runs `ready` from the host's run loop whenever `fd` is readable, until the returned
  // function is called; fails when the host's run loop takes no file descriptors. Stop the
  // watch before closing `fd`.
  base::Result<EditorStopFunc> WatchFd(int fd, std::function<void()> ready) const;

 private:
  ResizeFunc resize_;
  StartTimerFunc startTimer_;
  MarkDirtyFunc markDirty_;
  WatchFdFunc watchFd_;
};

// An effect's editor as the view bridge drives it. All calls arrive on the host's UI thread.
class EditorView {
 public:
  virtual ~EditorView() = default;
  // Opens the editor inside the host's window `parent` (an X11 window id on Linux).
  virtual base::Status Attach(EditorPlatform platform, uintptr_t parent) = 0;
  virtual EditorSize InitialSize() = 0;
  // Closes the editor's window; the editor may be attached again later.
  virtual void Remove() = 0;
  // The host's confirmed new size.
  virtual base::Status Resize(EditorSize size) = 0;
  virtual bool SupportsPlatform(EditorPlatform platform) = 0;
};

// Capability: the editor accepts sizes other than its own and can adjust a proposed one.
class ResizableEditor {
 public:
  virtual ~ResizableEditor() = default;
  virtual EditorSize ConstrainSize(EditorSize size) = 0;
};

// Capability: the editor follows the host's content scale factor.
class ScalableEditor {
 public:
  virtual ~ScalableEditor() = default;
  virtual base::Status SetScaleFactor(float factor) = 0;
};

// Capability: focus, keys and wheel from the host.
class EditorInput {
 public:
  virtual ~EditorInput() = default;
  virtual void OnFocus(bool focused) = 0;
  virtual bool OnKey(EditorKey key, bool down) = 0;
  virtual bool OnWheel(float distance) = 0;
};

// Processor capability: the effect offers an editor (null: none).
class EditorProvider {
 public:
  virtual ~EditorProvider() = default;
  virtual std::unique_ptr<EditorView> CreateEditor(EditorContext context) = 0;
};

// Processor capability: what the editor shows of the running engine (beyond the parameters),
// as bytes, for an editor whose processor copy runs in another instance or process (an LV2 UI
// gets them on an atom port).
class EditorDataProvider {
 public:
  virtual ~EditorDataProvider() = default;
  // Audio thread: writes the current data into `out` and returns its length (0: none yet).
  // Lock-free, no allocation.
  virtual size_t ReadEditorData(std::span<uint8_t> out) noexcept = 0;
  // UI thread, on the editor's processor copy: from now on the editor shows `data` (from
  // ReadEditorData of the running instance) instead of the copy's own engine. Ignores data
  // it cannot read.
  virtual void ApplyEditorData(std::span<const uint8_t> data) = 0;
};

// Processor capability: the controller state is the editor's own.
class EditorStateProvider {
 public:
  virtual ~EditorStateProvider() = default;
  virtual base::Status LoadEditorState(state::Reader& r) = 0;
  virtual base::Status SaveEditorState(state::Writer& w) = 0;
};

}  // namespace vexkit::plugin

// An editor's window in the host: the panel window embedded in the host's X11 parent, the
// host's repaint timer, the watch on the window's descriptor, the pointer grab, and the serial
// that tells one attachment from the next. The editor keeps what it draws and how it answers
// input; this keeps the order of opening, ticking and closing, which every editor needs the
// same.
//
// Everything runs on the host's UI thread; nothing here takes a lock or starts a thread. The
// host may call back into the editor (Remove, Attach) from inside any of its services, so every
// step after a host call checks that the attachment is still the one it started with.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "vexkit/plugin/editor.hpp"

namespace panelkit {

class Window;
struct Event;

class HostWindow {
 public:
  // What the editor does with its window's events, each on the host's UI thread inside a tick
  // and only while the attachment lasts. `key` may be empty (key presses are then dropped).
  struct Handlers {
    std::function<void()> paint;                                 // the window lost its picture
    std::function<void(uint64_t serial, const Event&)> pointer;  // press, release, move, enter, leave, wheel
    std::function<void(const Event&)> key;                       // a key press in the window
    std::function<void()> focusLost;
    std::function<void(int item)> menuChoice;
    std::function<void(bool timer)> ticked;  // after the tick's events: from the timer, or input arrived
    std::function<void()> remove;            // the editor's Remove: the window closed, an attach failed
  };

  // The editor's own steps inside Attach, any of them empty.
  struct AttachSteps {
    std::function<void()> opening;          // the arguments passed, before the window opens
    std::function<void()> opened;           // the window is open with input on
    std::function<void(uint64_t)> started;  // the timer and the watch run for this serial
  };

  // `product` names the window ("<product> Editor") and the failures; `context` outlives this.
  HostWindow(std::string product, const vexkit::plugin::EditorContext& context, Handlers handlers);
  // Closes a window still open, so that no timer or watch outlives the closures they call.
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // Any thread: whether the editor embeds in `platform` (an X11 window id).
  static bool Supports(vexkit::plugin::EditorPlatform platform);

  // Host UI thread: opens the window in `parent` at `size`, starts the timer every `period` and
  // watches the window's descriptor where the host's run loop takes one, running `steps` on
  // the way; on success the window is open and alive. Fails on a platform other than X11, no
  // parent or a window already open, and when the host removed the editor on the way or the
  // window died (the editor is then detached again).
  base::Status Attach(vexkit::plugin::EditorPlatform platform, uintptr_t parent, vexkit::plugin::EditorSize size,
                      std::chrono::milliseconds period, const AttachSteps& steps);
  // Host UI thread: ends the attachment, nothing when detached. The watch stops while the
  // descriptor is still open; `detached` runs with Serial() already 0 and no grab held,
  // `closed` once the window is closed, and the timer stops last, after the editor's state
  // is settled.
  void Remove(const std::function<void()>& detached, const std::function<void()>& closed);

  // Host UI thread, as the timer (`timer`) or the input watch runs it: hands up to
  // kEventsPerTick pending events to the handlers, then runs `ticked`, each only while
  // attachment `serial` lasts. A tick started inside another (a host call that runs the run
  // loop) does nothing.
  void Tick(uint64_t serial, bool timer);

  // Host UI thread: grabs the pointer for a drag; whether it is held now.
  bool Capture();
  // Host UI thread: lets go of a grab this holds, nothing otherwise.
  void EndCapture();
  bool Captured() const { return captured_; }

  // The current attachment's serial, 0 when detached.
  uint64_t Serial() const { return window_ ? serial_ : 0; }
  // The open window, null when detached.
  Window* Get() const { return window_.get(); }

  // Events taken per tick: the rest wait for the next, so that a flood cannot hold the host.
  static constexpr int kEventsPerTick = 128;

 private:
  void dispatch(uint64_t serial, const Event& e);
  void watchInput(uint64_t serial);
  void unwatchInput();

  const std::string product_;
  const vexkit::plugin::EditorContext* context_;
  const Handlers on_;

  std::unique_ptr<Window> window_;
  vexkit::plugin::EditorStopFunc stop_;
  vexkit::plugin::EditorStopFunc unwatch_;
  bool captured_ = false;
  bool ticking_ = false;
  uint64_t serial_ = 0;  // counts the windows opened
};

}  // namespace panelkit

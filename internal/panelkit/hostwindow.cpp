/*
 * Embeds one editor window at a time in the host's X11 parent and passes its events to the
 * editor's handlers. Attach opens the window under a new serial and registers the timer and the
 * descriptor watch; both lead to Tick, which takes queued events and hands them to dispatch, until
 * Remove ends the attachment. Host services and handlers may remove the editor midway, so the
 * steps after them compare Serial() with the serial they began with before using window_.
 */
#include "internal/panelkit/hostwindow.hpp"

#include <utility>

#include "internal/panelkit/panelkit.hpp"

namespace panelkit {

namespace {

base::Status failure(const std::string& text) { return base::Fail(base::Error::New(text)); }

}  // namespace

HostWindow::HostWindow(std::string product, const vexkit::plugin::EditorContext& context, Handlers handlers)
    : product_(std::move(product)), context_(&context), on_(std::move(handlers)) {}

// Null hooks are skipped, so destruction closes the window without running any detach or close
// step of the editor.
HostWindow::~HostWindow() { Remove(nullptr, nullptr); }

bool HostWindow::Supports(vexkit::plugin::EditorPlatform platform) { return platform == "X11EmbedWindowID"; }

base::Status HostWindow::Attach(vexkit::plugin::EditorPlatform platform, uintptr_t parent,
                                vexkit::plugin::EditorSize size, std::chrono::milliseconds period,
                                const AttachSteps& steps) {
  // Refused before anything changes: a second Attach leaves the open attachment running and does
  // not call the remove handler.
  if (!Supports(platform) || parent == 0 || window_) return failure("invalid " + product_ + " X11 attachment");
  if (steps.opening) steps.opening();
  auto w = OpenX11(parent, Size{size.Width, size.Height}, product_ + " Editor");
  if (!w) return failure("could not open " + product_ + " X11 editor");
  window_ = std::move(w);
  // The first window gets 1, so 0 is free to mean detached, and a closure made for window 1 does
  // nothing once window 2 is open.
  const uint64_t serial = ++serial_;
  window_->WatchInput();
  if (steps.opened) steps.opened();

  auto stop = context_->StartTimer(period, [this, serial] { Tick(serial, true); });
  if (!stop) {
    if (Serial() == serial) on_.remove();
    return base::Fail(stop.error());
  }
  // A Remove from inside StartTimer found stop_ still empty, so the new timer has to be stopped
  // here through the local result.
  if (Serial() != serial) {
    if (*stop) (*stop)();
    return failure(product_ + " editor was removed during timer registration");
  }
  stop_ = std::move(*stop);
  watchInput(serial);
  if (steps.started) steps.started(serial);

  // The serial is compared first because window_ is null after a removal in the started step.
  if (Serial() == serial && window_->Alive()) return {};
  if (Serial() == serial) on_.remove();
  return failure(product_ + " editor was removed during attachment");
}

void HostWindow::Remove(const std::function<void()>& detached, const std::function<void()>& closed) {
  if (!window_) return;
  unwatchInput();  // before the window closes its connection's descriptor
  vexkit::plugin::EditorStopFunc stop = std::move(stop_);
  stop_ = nullptr;
  // Emptied before the hooks run, so that a Remove called from one of them returns at once.
  std::unique_ptr<Window> w = std::move(window_);
  captured_ = false;
  if (detached) detached();
  w->Close();
  if (closed) closed();
  if (stop) stop();
}

bool HostWindow::Capture() {
  captured_ = window_ && window_->Capture();
  return captured_;
}

void HostWindow::EndCapture() {
  if (!captured_) return;
  captured_ = false;
  if (window_) window_->EndCapture();
}

// Where the host's run loop takes descriptors, input is handled as it arrives; the timer still
// repaints and catches events read off the connection by a reply wait.
void HostWindow::watchInput(uint64_t serial) {
  const int fd = window_->EventFd();
  if (fd < 0) return;
  auto watch = context_->WatchFd(fd, [this, serial] {
    Tick(serial, false);
    // A broken connection stays readable: stop watching it, the timer sees the end.
    if (Serial() == serial && window_->EventFd() < 0) unwatchInput();
  });
  // No watch is not a failure: the timer's ticks read the same events, only later.
  if (!watch) return;
  if (Serial() != serial) {
    if (*watch) (*watch)();
    return;
  }
  unwatch_ = std::move(*watch);
}

void HostWindow::unwatchInput() {
  vexkit::plugin::EditorStopFunc unwatch = std::move(unwatch_);
  unwatch_ = nullptr;
  if (unwatch) unwatch();
}

void HostWindow::Tick(uint64_t serial, bool timer) {
  // Serial 0 is no attachment: a tick asked for while detached has no window to read.
  if (ticking_ || serial == 0 || Serial() != serial) return;
  ticking_ = true;
  // Resets the flag on every way out of Tick, exceptions included; left set, it would turn all
  // later ticks away.
  struct clear {
    bool& flag;
    ~clear() { flag = false; }
  } guard{ticking_};

  for (int i = 0; i < kEventsPerTick; ++i) {
    if (Serial() != serial) return;
    Event e;
    if (!window_->Next(e)) break;
    dispatch(serial, e);
  }
  if (Serial() == serial) on_.ticked(timer);
}

void HostWindow::dispatch(uint64_t serial, const Event& e) {
  switch (e.Kind) {
    case PanelPaint:
      on_.paint();
      break;
    case PanelPress:
    case PanelRelease:
    case PanelMove:
    case PanelEnter:
    case PanelLeave:
    case PanelWheel:
      on_.pointer(serial, e);
      break;
    case PanelKeyDown:
      if (on_.key) on_.key(e);
      break;
    case PanelFocusLost:
      on_.focusLost();
      break;
    case PanelClosed:
      on_.remove();
      break;
    case PanelMenuChoice:
      on_.menuChoice(e.Item);
      break;
    // PanelNone and PanelFocusGained end here, yet each still uses up one of the tick's event
    // slots.
    default:
      break;
  }
}

}  // namespace panelkit

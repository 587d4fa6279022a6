/*
 * Turns native window events into a queue of simple panel events and wraps the native window's
 * drawing, resizing and pointer grab. The native handler calls intake, which appends to queue_;
 * Next takes from the front and pumps the native window only when the queue is empty. An open menu
 * appends its choice to the same queue, so the editor reads everything in one order.
 */
#include "internal/panelkit/panelkit.hpp"

#include <algorithm>
#include <utility>

namespace panelkit {

std::unique_ptr<Window> OpenX11(uintptr_t parent, Size size, std::string_view name) {
  // The constructor is private, which rules out std::make_unique. The object stays at this address
  // when the unique_ptr moves, so the handler can keep the raw self pointer.
  std::unique_ptr<Window> w(new Window());
  Window* self = w.get();
  native::Options options;
  options.Size = size;
  options.Title = std::string(name);
  options.Input = 0;
  options.Handler = [self](native::Window&, const native::Event& e) {
    self->intake(e);
    return true;
  };
  auto opened = native::Open(native::kPlatformX11, parent, std::move(options));
  // The half-built Window is destroyed here; its Close copes with a null native_.
  if (!opened) return nullptr;
  w->native_ = std::move(*opened);
  w->width_ = size.Width;
  w->height_ = size.Height;
  return w;
}

Window::~Window() { Close(); }

uint32_t Window::Id() const { return native_ ? native_->Id() : 0; }

void Window::intake(const native::Event& e) {
  const auto pointer = [&](int kind) {
    queue_.push_back(Event{.Kind = kind,
                           .X = static_cast<int>(e.X),
                           .Y = static_cast<int>(e.Y),
                           .Button = e.Button,
                           .Buttons = e.Buttons,
                           .Mods = e.Mods,
                           .WheelX = e.WheelX,
                           .WheelY = e.WheelY});
  };
  switch (e.Kind) {
    case native::KindPaint:
      queue_.push_back(Event{.Kind = PanelPaint});
      break;
    case native::KindButtonDown:
      pointer(PanelPress);
      break;
    case native::KindButtonUp:
      pointer(PanelRelease);
      break;
    case native::KindWheel:
      pointer(PanelWheel);
      break;
    case native::KindMotion:
      pointer(PanelMove);
      break;
    case native::KindEnter:
      pointer(PanelEnter);
      break;
    case native::KindLeave:
      pointer(PanelLeave);
      break;
    case native::KindFocusOut:
      queue_.push_back(Event{.Kind = PanelFocusLost});
      break;
    case native::KindFocusIn:
      queue_.push_back(Event{.Kind = PanelFocusGained});
      break;
    case native::KindDestroyed:
      queue_.push_back(Event{.Kind = PanelClosed});
      break;
    case native::KindKeyDown:
      queue_.push_back(Event{.Kind = PanelKeyDown, .Mods = e.Mods, .Key = e.Key, .Symbol = e.Symbol});
      break;
    default:
      break;
  }
}

void Window::WatchInput() {
  if (native_) native_->SetInput(3);
}

// Queued events come first, even after the native window has closed, so a pending PanelClosed
// still arrives. Otherwise one native event is pumped. If that queues nothing, as when a menu only
// moves its highlight, the result is true with PanelNone, telling the caller to keep asking.
bool Window::Next(Event& event) {
  if (queue_.empty()) {
    if (!native_ || native_->Closed() || native_->Pump(1) == 0) {
      event = Event{};
      event.Kind = PanelNone;
      return false;
    }
    if (queue_.empty()) {
      event = Event{};
      event.Kind = PanelNone;
      return true;
    }
  }
  event = queue_.front();
  queue_.pop_front();
  return true;
}

void Window::Draw(std::span<const uint8_t> rgba) {
  if (!native_ || native_->Closed() || width_ <= 0 || height_ <= 0) return;
  // A 100 x 50 window needs 20000 bytes; a longer buffer is cut to that, so Pix matches the stride
  // and rectangle.
  const size_t need = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
  if (rgba.size() < need) return;
  const native::Image image{
      .Pix = rgba.first(need), .Stride = width_ * 4, .Rect = native::Rect{{0, 0}, {width_, height_}}};
  (void)native_->PresentRect(image, image.Rect);
}

int Window::EventFd() const { return native_ ? native_->ConnectionFd() : -1; }

bool Window::Resize(Size size) {
  if (!native_) return false;
  if (!native_->Resize(size)) return false;
  // Recorded only once the native window has accepted the size, because Draw derives the frame
  // length it demands from these fields.
  width_ = size.Width;
  height_ = size.Height;
  return true;
}

// May run twice, from the editor's removal and again from the destructor. native_ is kept rather
// than reset, which is why Next and Draw also test Closed().
void Window::Close() {
  CloseMenu();
  if (native_) native_->Close();
}

bool Window::Capture() { return native_ && native_->Capture(); }

void Window::EndCapture() {
  if (native_) native_->ReleaseCapture();
}

void Window::Focus() {
  if (native_) native_->Focus();
}

bool Window::Alive() { return native_ && native_->Alive(); }

native::PointerState Window::Pointer() { return native_ ? native_->Pointer() : native::PointerState{}; }

}  // namespace panelkit

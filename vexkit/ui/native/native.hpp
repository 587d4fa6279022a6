// The embedded window layer: one child window inside a host's X11 window, its popups,
// frame presentation and translated input events (event.hpp). X11 types and values stay in
// the implementation.
//
// Nothing here runs a thread or an event loop: events are read only by Pump, which the
// owner calls from the host's UI thread (its timer, or its run loop when ConnectionFd is
// readable). A window and its popups are used from one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "vexkit/ui/native/event.hpp"
#include "vexkit/ui/native/pixfmt/image.hpp"

namespace vexkit::native {

using pixfmt::Image;
using pixfmt::Point;
using pixfmt::Rect;

struct Size {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// 0: no keyboard, motion or crossing events; any other value: full input.
using InputMask = uint8_t;

class Window;
// Receives each translated event of the window it was given to; the result is not used.
using Handler = std::function<bool(Window&, const Event&)>;

struct Options {
  native::Size Size;
  std::string Title;
  InputMask Input = 0;
  native::Handler Handler;
};

struct PopupOptions {
  Point At;                // in the owner window's coordinates
  bool AtPointer = false;  // place at the pointer instead of At
  native::Size Size;
  std::string Title;
  native::Handler Handler;
};

inline const base::Error ErrClosed = base::Error::New("native: window closed");
inline const base::Error ErrUnsupported = base::Error::New("native: unsupported");
inline const base::Error ErrParentGone = base::Error::New("native: parent window is gone");

inline constexpr std::string_view kPlatformX11 = "X11EmbedWindowID";

struct x11Window;

// A window (the embedded child or one of its popups). Every operation on a closed window
// does nothing and returns false, 0 or ErrClosed. All members: the owner's UI thread.
class Window : public std::enable_shared_from_this<Window> {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  base::Status Resize(Size size);
  base::Result<std::shared_ptr<Window>> OpenPopup(const PopupOptions& options);
  // Closes the X window (and, for the main window, its popups and the connection).
  void Close();
  // Shows an RGBA image of which rectangle `changed` has changed since the last present.
  base::Status PresentRect(const Image& image, Rect changed);
  // Takes up to `limit` queued X events and delivers them; returns how many were taken.
  int Pump(int limit);
  // The file descriptor of the window's server connection, readable when events arrive;
  // -1 for a popup (pumped through its owner), a closed window or a broken connection.
  // Events already read off it by a reply wait are only seen by the next Pump, so a loop
  // waiting on it keeps a timer as well.
  int ConnectionFd() const;
  // Grabs the pointer for a drag; true when the server granted it.
  bool Capture();
  void ReleaseCapture();
  void Focus();
  void SetInput(InputMask mask);
  bool Alive();
  // The pointer's modifiers and buttons now (all clear when closed or on error).
  PointerState Pointer();

  bool Closed() const { return closed_; }
  // The X window id (0 once closed); for embedding diagnostics and tests.
  uint32_t Id() const;

 private:
  friend struct x11Window;
  friend base::Result<std::shared_ptr<Window>> openX11(uintptr_t, Options);
  Window() = default;
  void deliver(const Event& event);

  std::unique_ptr<x11Window> backend_;
  native::Handler handler_;
  std::weak_ptr<Window> owner_;
  bool closed_ = false;
};

// Opens the embedded child window in `parent` (an X window id) on a connection of its own
// to the display the environment names. Host UI thread.
base::Result<std::shared_ptr<Window>> Open(std::string_view platform, uintptr_t parent, Options options);

}  // namespace vexkit::native

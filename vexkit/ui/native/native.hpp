// The embedded window layer: one child window inside a host's X11 window, its popups,
// frame presentation and translated input events. X11 types stay in the implementation.
//
// Nothing here runs a thread or an event loop: events are read only by Pump, which the
// owner calls from the host's UI-thread timer. A window and its popups are used from one
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "vexkit/ui/native/keysym.hpp"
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

enum EventKind : uint8_t {
  KindNone = 0,
  KindPaint = 1,
  KindButtonDown = 2,
  KindButtonUp = 3,
  KindMotion = 4,
  KindEnter = 5,
  KindLeave = 6,
  KindWheel = 7,
  KindKeyDown = 8,
  KindKeyUp = 9,
  KindFocusIn = 10,
  KindFocusOut = 11,
  KindDestroyed = 13,
};

enum Button : uint8_t {
  ButtonNone = 0,
  ButtonLeft = 1,
  ButtonMiddle = 2,
  ButtonRight = 3,
  ButtonBack = 4,
  ButtonForward = 5,
};

// Bit (1 << Button) for the buttons held.
using ButtonMask = uint8_t;

using Modifiers = uint8_t;
inline constexpr Modifiers ModShift = 1;
inline constexpr Modifiers ModControl = 2;
inline constexpr Modifiers ModAlt = 4;
inline constexpr Modifiers ModSuper = 8;
inline constexpr Modifiers ModCapsLock = 16;

// Modifiers of an X state mask (other bits dropped).
Modifiers modifiersOf(uint32_t state);
// Buttons 1 to 3 held in an X state mask.
ButtonMask buttonsOf(uint32_t state);
// The Button of an X button number.
Button buttonOf(uint32_t xbutton);

// One translated X event.
struct Event {
  EventKind Kind = KindNone;
  double X = 0;
  double Y = 0;
  native::Button Button = ButtonNone;
  ButtonMask Buttons = 0;
  Modifiers Mods = 0;
  int Clicks = 0;
  double WheelX = 0;
  double WheelY = 0;
  bool Precise = false;
  native::Key Key = KeyNone;
  int32_t Rune = 0;
  bool Repeat = false;
  uint32_t RawButton = 0;
  uint32_t RawKey = 0;
  uint32_t RawState = 0;

  uint32_t X11Keycode() const { return x11Keycode; }

 private:
  friend struct x11Window;
  uint32_t x11Keycode = 0;
};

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
  // Grabs the pointer for a drag; true when the server granted it.
  bool Capture();
  void ReleaseCapture();
  void Focus();
  void SetInput(InputMask mask);
  bool Alive();
  // The raw X modifier and button mask of the pointer (0 when closed or on error).
  uint32_t RawModifiers();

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

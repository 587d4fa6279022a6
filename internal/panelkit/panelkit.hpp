// The editor's small toolkit over the native window: a queue of simple panel events, frame
// presentation and one kind of popup menu (pre-rendered item labels, hover highlight,
// selection mark, optional separator, mouse and keyboard choice).
//
// Everything runs on the thread that calls Next, Draw and the menu operations (the host's
// UI thread, from the editor's timer tick); menu handlers run inside Next's pump.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexkit/ui/native/native.hpp"

namespace panelkit {

using Size = vexkit::native::Size;

enum EventKind : int {
  PanelNone = -1,
  PanelPaint = 0,
  PanelPress = 1,
  PanelRelease = 2,
  PanelMove = 3,
  PanelFocusLost = 4,
  PanelClosed = 5,
  PanelMenuChoice = 6,
  PanelEnter = 7,
  PanelLeave = 8,
  PanelKeyDown = 9,
  PanelFocusGained = 10,
  PanelWheel = 11,
};

namespace native = vexkit::native;

// One panel event. Pointer events (press, release, move, enter, leave, wheel) carry X, Y,
// Buttons and Mods; press and release their Button; a wheel step WheelX and WheelY (see
// native::Event); a key press Key, Symbol and Mods; a menu choice the chosen Item.
struct Event {
  int Kind = PanelNone;
  int X = 0;
  int Y = 0;
  native::Button Button = native::ButtonNone;
  native::ButtonMask Buttons = 0;
  native::Modifiers Mods = 0;
  double WheelX = 0;
  double WheelY = 0;
  native::Key Key = native::KeyNone;
  int32_t Symbol = 0;
  int Item = 0;
  friend bool operator==(const Event&, const Event&) = default;
};

// Menu geometry limits.
inline constexpr int kMenuMaxItems = 21;
inline constexpr int kMenuMinWidth = 22;
inline constexpr int kMenuMaxWidth = 165;
inline constexpr int kMenuRowHeight = 17;

// Bytes of label pixels a menu of `count` items and `width` pixels needs: for each item 17
// rows of (width - 21) RGB pixels, items one after another.
inline size_t menuLabelBytes(int count, int width) {
  return static_cast<size_t>(count) * static_cast<size_t>(51 * width - 1071);
}

class Window;
struct menu;

// Opens the editor's embedded window in `parent` (input off until WatchInput). Null on any
// error. Host UI thread.
std::unique_ptr<Window> OpenX11(uintptr_t parent, Size size, std::string_view name);

class Window {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Full input: keys, motion, crossing and focus events.
  void WatchInput();
  // The next panel event; false when nothing is pending. PanelNone means a window event
  // was taken that produced nothing.
  bool Next(Event& event);
  // Presents a width x height RGBA frame (rows of width x 4 bytes); a shorter buffer is
  // ignored.
  void Draw(std::span<const uint8_t> rgba);
  bool Resize(Size size);
  // The descriptor that becomes readable when the window has events (-1: none, the
  // connection is closed or broken); see native::Window::ConnectionFd.
  int EventFd() const;
  // Closes the open menu, then the native window.
  void Close();

  // Opens a popup menu at the pointer: `items` labels (an '&' marks the accelerator), the
  // label pixels in `rgb` (see menuLabelBytes; pure white is transparent), `selected` marked
  // (-1: none). Inconsistent arguments or a popup that cannot grab input leave no menu open.
  void OpenMenu(std::string_view name, int width, int selected, std::span<const uint8_t> rgb,
                const std::vector<std::string>& items);
  // As OpenMenu, with a separator above item `separator` (0: none).
  void OpenMenuWithSeparator(std::string_view name, int width, int selected, std::span<const uint8_t> rgb,
                             const std::vector<std::string>& items, int separator);
  void CloseMenu();
  bool MenuOpen() const { return menu_ != nullptr; }
  // The X window id of the open menu's popup (0 when none); for tests.
  uint32_t MenuWindowId() const;

  bool Capture();
  void EndCapture();
  void Focus();
  bool Alive();
  // The pointer's modifiers and buttons now.
  native::PointerState Pointer();

  int Width() const { return width_; }
  int Height() const { return height_; }
  // The X window id (0 once closed).
  uint32_t Id() const;

 private:
  friend std::unique_ptr<Window> OpenX11(uintptr_t, Size, std::string_view);
  friend struct menu;
  Window() = default;
  void intake(const vexkit::native::Event& event);

  std::shared_ptr<vexkit::native::Window> native_;
  std::deque<Event> queue_;
  std::shared_ptr<menu> menu_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace panelkit

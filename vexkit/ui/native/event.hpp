// Input and window events as the window layer delivers them. The X11 back end translates
// every X value (button numbers, state masks, keysyms) into these types, once; code above
// the window layer sees only what is declared here.
#pragma once

#include <cstdint>

namespace vexkit::native {

enum EventKind : uint8_t {
  KindNone = 0,
  KindPaint = 1,       // the window's contents were lost; present the frame again
  KindButtonDown = 2,  // Button, X, Y, Buttons (held before this press), Mods
  KindButtonUp = 3,    // Button, X, Y, Buttons (held before this release), Mods
  KindMotion = 4,      // X, Y, Buttons, Mods
  KindEnter = 5,       // the pointer entered at X, Y
  KindLeave = 6,       // the pointer left, last at X, Y
  KindWheel = 7,       // one step: WheelX, WheelY at X, Y
  KindKeyDown = 8,     // Key, Symbol, Rune, Mods
  KindKeyUp = 9,
  KindFocusIn = 10,
  KindFocusOut = 11,   // also when the window is unmapped or its embedder deactivates
  KindDestroyed = 13,  // the window was destroyed from outside
};

// Pointer buttons. Wheel steps are never buttons: they arrive as KindWheel.
enum Button : uint8_t {
  ButtonNone = 0,  // a button without a name here
  ButtonLeft = 1,
  ButtonMiddle = 2,
  ButtonRight = 3,
  ButtonBack = 4,
  ButtonForward = 5,
};

// The buttons held, bit (1 << Button) for each; only Left, Middle and Right are tracked.
using ButtonMask = uint8_t;
constexpr ButtonMask ButtonBit(Button b) { return static_cast<ButtonMask>(1u << b); }

// Modifier keys held, as flags.
using Modifiers = uint8_t;
inline constexpr Modifiers ModShift = 1;
inline constexpr Modifiers ModControl = 2;
inline constexpr Modifiers ModAlt = 4;
inline constexpr Modifiers ModSuper = 8;
inline constexpr Modifiers ModCapsLock = 16;

// Named keys; keypad forms map to the same key. KeyNone is any other key (a character key
// reports its character in Event::Symbol).
enum Key : uint8_t {
  KeyNone = 0,
  KeyLeft = 1,
  KeyRight,
  KeyUp,
  KeyDown,
  KeyHome,
  KeyEnd,
  KeyPageUp,
  KeyPageDown,
  KeyTab,
  KeyBackTab,
  KeyEnter,
  KeyEscape,
  KeyBackspace,
  KeyDelete,
  KeyInsert,
  KeySpace,
  KeyF1,
  KeyF2,
  KeyF3,
  KeyF4,
  KeyF5,
  KeyF6,
  KeyF7,
  KeyF8,
  KeyF9,
  KeyF10,
  KeyF11,
  KeyF12,
};

// The pointer's modifiers and buttons at one moment.
struct PointerState {
  Modifiers Mods = 0;
  ButtonMask Buttons = 0;
  friend bool operator==(const PointerState&, const PointerState&) = default;
};

// One event; which fields carry meaning depends on Kind (see EventKind).
struct Event {
  EventKind Kind = KindNone;
  double X = 0;  // pointer position in the window's pixels
  double Y = 0;
  native::Button Button = ButtonNone;
  ButtonMask Buttons = 0;
  Modifiers Mods = 0;
  int Clicks = 0;     // 1 for a press or a wheel step
  double WheelX = 0;  // wheel steps: +1 right, -1 left
  double WheelY = 0;  // wheel steps: +1 away from the user (up), -1 towards (down)
  native::Key Key = KeyNone;
  // The character the key shows with the Shift and Lock state of the event, Control ignored
  // (what accelerators and shortcuts match); 0 for keys without one.
  int32_t Symbol = 0;
  // The character the key types: Symbol unless Control is held, then 0.
  int32_t Rune = 0;
  // The platform's code of the physical key: tells keys apart, means nothing else.
  uint32_t Scancode = 0;
};

}  // namespace vexkit::native

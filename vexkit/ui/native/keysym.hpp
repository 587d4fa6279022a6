// The X keyboard map: keycode + state -> keysym by the core protocol's rules, and keysyms
// -> named keys and characters. Pure data and functions; the window layer fills the map
// from the server.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vexkit::native {

// Named keys; keypad forms map to the same key. 0 is any other key.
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

// The named key of a keysym (KeyNone for keysyms without one).
Key keysymKey(uint32_t keysym);
// The character a keysym types (0 when none).
int32_t keysymRune(uint32_t keysym);

// X state mask bits.
inline constexpr uint32_t kStateShift = 0x1;
inline constexpr uint32_t kStateLock = 0x2;
inline constexpr uint32_t kStateControl = 0x4;

struct x11Keymap {
  uint32_t minKeycode = 0;
  uint32_t perCode = 0;
  std::vector<uint32_t> syms;  // perCode keysyms per keycode from minKeycode on
  uint16_t numLock = 0;
  uint16_t modeSwitch = 0;
  bool lockIsCaps = false;
  bool lockIsShift = false;

  // Derives numLock, modeSwitch, lockIsCaps and lockIsShift from the modifier map: eight
  // rows (Shift, Lock, Control, Mod1..Mod5) of `perModifier` keycodes each.
  void applyModifiers(std::span<const uint8_t> modifierKeycodes, uint32_t perModifier);

  // The keysym of a key event (0 when the keycode has none).
  uint32_t lookup(uint32_t keycode, uint32_t state) const;

  uint32_t symbol(uint32_t keycode, uint32_t column) const;
};

}  // namespace vexkit::native

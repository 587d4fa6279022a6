// X input values into the window layer's event types: the keyboard map (keycode + state ->
// keysym by the core protocol's rules), keysyms -> named keys and characters, state masks
// -> modifiers and held buttons, button numbers -> buttons. Pure data and functions; the
// window layer fills the map from the server.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vexkit/ui/native/event.hpp"

namespace vexkit::native {

// The named key of a keysym (KeyNone for keysyms without one).
Key keysymKey(uint32_t keysym);
// The character a keysym types (0 when none).
int32_t keysymRune(uint32_t keysym);

// Modifiers of an X state mask (other bits dropped).
Modifiers modifiersOf(uint32_t state);
// Buttons 1 to 3 held in an X state mask.
ButtonMask buttonsOf(uint32_t state);
// The Button of an X button number (ButtonNone for the wheel's 4 to 7 and unnamed ones).
Button buttonOf(uint32_t xbutton);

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

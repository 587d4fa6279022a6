#include "vexkit/ui/native/keysym.hpp"

#include <utility>

namespace vexkit::native {

namespace {

constexpr uint32_t kCapsLock = 0xffe5;
constexpr uint32_t kShiftLock = 0xffe6;
constexpr uint32_t kNumLock = 0xff7f;
constexpr uint32_t kModeSwitch = 0xff7e;

bool isKeypad(uint32_t keysym) { return keysym >= 0xff80 && keysym <= 0xffbd; }

// (lower, upper) of a keysym; caseless keysyms are their own lower and upper case.
std::pair<uint32_t, uint32_t> caseSplit(uint32_t s) {
  const bool upper = (s >= 'A' && s <= 'Z') || (s >= 0xc0 && s <= 0xd6) || (s >= 0xd8 && s <= 0xde) ||
                     (s >= 0x1000041 && s <= 0x100005a);
  const bool lower = (s >= 'a' && s <= 'z') || (s >= 0xe0 && s <= 0xf6) || (s >= 0xf8 && s <= 0xfe) ||
                     (s >= 0x1000061 && s <= 0x100007a);
  if (upper) return {s + 32, s};
  if (lower) return {s, s - 32};
  return {s, s};
}

uint32_t upperOf(uint32_t s) { return caseSplit(s).second; }

}  // namespace

Modifiers modifiersOf(uint32_t state) {
  Modifiers m = 0;
  if (state & 0x1) m |= ModShift;
  if (state & 0x4) m |= ModControl;
  if (state & 0x8) m |= ModAlt;
  if (state & 0x40) m |= ModSuper;
  if (state & 0x2) m |= ModCapsLock;
  return m;
}

ButtonMask buttonsOf(uint32_t state) {
  ButtonMask b = 0;
  // X state bits Button1Mask 0x100, Button2Mask 0x200, Button3Mask 0x400.
  for (uint32_t button = 1; button <= 3; ++button) {
    if (state & (0x80u << button)) b |= static_cast<ButtonMask>(1u << button);
  }
  return b;
}

Button buttonOf(uint32_t xbutton) {
  switch (xbutton) {
    case 1:
      return ButtonLeft;
    case 2:
      return ButtonMiddle;
    case 3:
      return ButtonRight;
    case 8:
      return ButtonBack;
    case 9:
      return ButtonForward;
    default:
      return ButtonNone;
  }
}

Key keysymKey(uint32_t keysym) {
  switch (keysym) {
    case 0xff51:
    case 0xff96:
      return KeyLeft;
    case 0xff53:
    case 0xff98:
      return KeyRight;
    case 0xff52:
    case 0xff97:
      return KeyUp;
    case 0xff54:
    case 0xff99:
      return KeyDown;
    case 0xff50:
    case 0xff95:
      return KeyHome;
    case 0xff57:
    case 0xff9c:
      return KeyEnd;
    case 0xff55:
    case 0xff9a:
      return KeyPageUp;
    case 0xff56:
    case 0xff9b:
      return KeyPageDown;
    case 0xff09:
      return KeyTab;
    case 0xfe20:
      return KeyBackTab;
    case 0xff0d:
    case 0xff8d:
      return KeyEnter;
    case 0xff1b:
      return KeyEscape;
    case 0xff08:
      return KeyBackspace;
    case 0xffff:
    case 0xff9f:
      return KeyDelete;
    case 0xff63:
    case 0xff9e:
      return KeyInsert;
    case 0x20:
      return KeySpace;
    default:
      break;
  }
  if (keysym >= 0xffbe && keysym <= 0xffc9) return static_cast<Key>(KeyF1 + (keysym - 0xffbe));
  return KeyNone;
}

int32_t keysymRune(uint32_t keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
    return static_cast<int32_t>(keysym);
  }
  if (keysym >= 0x1000100 && keysym <= 0x110ffff) return static_cast<int32_t>(keysym - 0x1000000);
  if (keysym == 0x20ac) return 0x20ac;
  if (keysym == 0xff80) return ' ';
  if (keysym >= 0xffaa && keysym <= 0xffaf) return "*+,-./"[keysym - 0xffaa];
  if (keysym >= 0xffb0 && keysym <= 0xffb9) return static_cast<int32_t>('0' + (keysym - 0xffb0));
  return 0;
}

uint32_t x11Keymap::symbol(uint32_t keycode, uint32_t column) const {
  if (keycode < minKeycode || column >= perCode) return 0;
  const uint64_t index = uint64_t{keycode - minKeycode} * perCode + column;
  if (index >= syms.size()) return 0;
  return syms[index];
}

void x11Keymap::applyModifiers(std::span<const uint8_t> modifierKeycodes, uint32_t perModifier) {
  numLock = 0;
  modeSwitch = 0;
  lockIsCaps = false;
  lockIsShift = false;
  for (uint32_t m = 0; m < 8; ++m) {
    for (uint32_t k = 0; k < perModifier; ++k) {
      const size_t at = size_t{m} * perModifier + k;
      if (at >= modifierKeycodes.size()) return;
      const uint32_t code = modifierKeycodes[at];
      if (code == 0) continue;
      for (uint32_t col = 0; col < perCode; ++col) {
        const uint32_t sym = symbol(code, col);
        if (m == 1) {
          if (sym == kCapsLock) lockIsCaps = true;
          if (sym == kShiftLock) lockIsShift = true;
        } else if (m >= 3) {
          if (sym == kNumLock) numLock = static_cast<uint16_t>(1u << m);
          if (sym == kModeSwitch) modeSwitch = static_cast<uint16_t>(1u << m);
        }
      }
    }
  }
}

uint32_t x11Keymap::lookup(uint32_t keycode, uint32_t state) const {
  uint32_t column = 0;
  if ((state & modeSwitch) != 0 && (symbol(keycode, 2) != 0 || symbol(keycode, 3) != 0)) column = 2;
  uint32_t first = symbol(keycode, column);
  uint32_t second = symbol(keycode, column + 1);
  if (second == 0) {
    const auto [lower, upper] = caseSplit(first);
    if (lower != upper) {
      first = lower;
      second = upper;
    } else {
      second = first;
    }
  }
  const bool shift = (state & kStateShift) != 0;
  const bool lock = (state & kStateLock) != 0;
  if ((state & numLock) != 0 && isKeypad(second)) {
    if (shift || (lock && lockIsShift)) return first;
    return second;
  }
  if (!shift) {
    if (!lock) return first;
    if (lockIsCaps) return upperOf(first);
    if (lockIsShift) return second;
    return first;
  }
  if (lock && lockIsCaps) return upperOf(second);
  return second;
}

}  // namespace vexkit::native

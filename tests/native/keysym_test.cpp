#include "vexkit/ui/native/keysym.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vexkit::native {
namespace {

TEST(KeysymTest, NamedKeys) {
  const std::map<uint32_t, Key> named = {
      {0xff51, KeyLeft},     {0xff96, KeyLeft},      {0xff53, KeyRight},   {0xff98, KeyRight},  {0xff52, KeyUp},
      {0xff97, KeyUp},       {0xff54, KeyDown},      {0xff99, KeyDown},    {0xff50, KeyHome},   {0xff95, KeyHome},
      {0xff57, KeyEnd},      {0xff9c, KeyEnd},       {0xff55, KeyPageUp},  {0xff9a, KeyPageUp}, {0xff56, KeyPageDown},
      {0xff9b, KeyPageDown}, {0xff09, KeyTab},       {0xfe20, KeyBackTab}, {0xff0d, KeyEnter},  {0xff8d, KeyEnter},
      {0xff1b, KeyEscape},   {0xff08, KeyBackspace}, {0xffff, KeyDelete},  {0xff9f, KeyDelete}, {0xff63, KeyInsert},
      {0xff9e, KeyInsert},   {0x20, KeySpace},       {0xffbe, KeyF1},      {0xffc3, KeyF6},     {0xffc9, KeyF12},
  };
  for (const auto& [sym, key] : named) EXPECT_EQ(keysymKey(sym), key) << std::hex << sym;
  for (uint32_t sym : {0u, 0x61u, 0xffcau, 0xffbdu, 0xff80u, 0xff0au, 0x1000020u}) {
    EXPECT_EQ(keysymKey(sym), KeyNone) << std::hex << sym;
  }
}

// The X state mask and button numbers in the window layer's terms: every modifier bit and
// button bit on its own, the lock and Mod2..Mod5 bits dropped, the wheel not a button.
TEST(KeysymTest, StateMasksAndButtonNumbers) {
  struct stateCase {
    uint32_t state;
    Modifiers mods;
    ButtonMask buttons;
  };
  for (const auto& c : {
           stateCase{0x0, 0, 0},
           stateCase{0x1, ModShift, 0},
           stateCase{0x2, ModCapsLock, 0},
           stateCase{0x4, ModControl, 0},
           stateCase{0x8, ModAlt, 0},
           stateCase{0x10 | 0x20 | 0x80, 0, 0},  // Mod2 (Num Lock), Mod3, Mod5
           stateCase{0x40, ModSuper, 0},
           stateCase{0x100, 0, ButtonBit(ButtonLeft)},
           stateCase{0x200, 0, ButtonBit(ButtonMiddle)},
           stateCase{0x400, 0, ButtonBit(ButtonRight)},
           stateCase{0x800 | 0x1000, 0, 0},  // buttons 4 and 5 (the wheel) are never held
           stateCase{0x10d, ModShift | ModControl | ModAlt, ButtonBit(ButtonLeft)},
       }) {
    EXPECT_EQ(modifiersOf(c.state), c.mods) << std::hex << c.state;
    EXPECT_EQ(buttonsOf(c.state), c.buttons) << std::hex << c.state;
  }
  const std::map<uint32_t, Button> buttons = {
      {0, ButtonNone}, {1, ButtonLeft}, {2, ButtonMiddle}, {3, ButtonRight},   {4, ButtonNone},  {5, ButtonNone},
      {6, ButtonNone}, {7, ButtonNone}, {8, ButtonBack},   {9, ButtonForward}, {10, ButtonNone},
  };
  for (const auto& [number, button] : buttons) EXPECT_EQ(buttonOf(number), button) << number;
}

TEST(KeysymTest, Characters) {
  const std::map<uint32_t, int32_t> runes = {
      {0x20, ' '},           {0x41, 'A'},    {0x7e, '~'},   {0x7f, 0},        {0x9f, 0},      {0xa0, 0xa0},
      {0xe4, 0xe4},          {0xff, 0xff},   {0x100, 0},    {0x20ac, 0x20ac}, {0x10000ff, 0}, {0x1000100, 0x100},
      {0x110ffff, 0x10ffff}, {0x1110000, 0}, {0xff80, ' '}, {0xffaa, '*'},    {0xffab, '+'},  {0xffac, ','},
      {0xffad, '-'},         {0xffae, '.'},  {0xffaf, '/'}, {0xffb0, '0'},    {0xffb9, '9'},  {0xffbd, 0},
      {0xff0d, 0},           {0xff51, 0},
  };
  for (const auto& [sym, rune] : runes) EXPECT_EQ(keysymRune(sym), rune) << std::hex << sym;
}

// A small keyboard: codes from 8, two groups of two columns each.
constexpr uint32_t kA = 38, kB = 39, kD = 40, kOne = 41, kPad7 = 79, kPadEq = 80;
constexpr uint32_t kCaps = 66, kNum = 77, kMode = 92, kShiftL = 50;
constexpr uint32_t kNumMask = 0x10, kModeMask = 0x80;

x11Keymap fixtureKeymap(uint32_t lockSym) {
  x11Keymap km;
  km.minKeycode = 8;
  km.perCode = 4;
  km.syms.assign((255 - 8 + 1) * 4, 0);
  const auto set = [&](uint32_t code, std::vector<uint32_t> cols) {
    for (size_t i = 0; i < cols.size(); ++i) km.syms[(code - 8) * 4 + i] = cols[i];
  };
  set(kA, {'a', 'A'});
  set(kB, {'b'});  // upper case from the case split
  set(kD, {'d', 'D', 0xe4, 0xc4});
  set(kOne, {'1', '!'});
  set(kPad7, {0xff95, 0xffb7});   // KP_Home, KP_7
  set(kPadEq, {0xff9c, 0xffbd});  // KP_End, KP_Equal
  set(kCaps, {lockSym});
  set(kNum, {0xff7f});
  set(kMode, {0xff7e});
  set(kShiftL, {0xffe1});
  return km;
}

// Rows Shift, Lock, Control, Mod1..Mod5, two keycodes each.
std::vector<uint8_t> modifierMap(bool withNumLock) {
  return {uint8_t(kShiftL), 0, uint8_t(kCaps), 0, 37, 0, 64, 0, uint8_t(withNumLock ? kNum : 0), 0, 0, 0, 133, 0,
          uint8_t(kMode),   0};
}

struct lookupCase {
  uint32_t code, state, keysym;
};

void expectLookups(const x11Keymap& km, const std::vector<lookupCase>& cases, const std::string& keymap) {
  for (const auto& c : cases) {
    EXPECT_EQ(km.lookup(c.code, c.state), c.keysym)
        << keymap << ": keycode " << c.code << " state 0x" << std::hex << c.state;
  }
}

TEST(KeymapTest, ModifierRolesFromTheModifierMap) {
  x11Keymap km = fixtureKeymap(0xffe5);
  km.applyModifiers(modifierMap(true), 2);
  EXPECT_EQ(km.numLock, kNumMask);
  EXPECT_EQ(km.modeSwitch, kModeMask);
  EXPECT_TRUE(km.lockIsCaps);
  EXPECT_FALSE(km.lockIsShift);

  // Reloading starts from scratch.
  x11Keymap reloaded = fixtureKeymap(0xffe6);
  reloaded.numLock = 0x8;
  reloaded.lockIsCaps = true;
  reloaded.applyModifiers(modifierMap(false), 2);
  EXPECT_EQ(reloaded.numLock, 0);
  EXPECT_FALSE(reloaded.lockIsCaps);
  EXPECT_TRUE(reloaded.lockIsShift);
}

TEST(KeymapTest, CapsLockKeyboard) {
  x11Keymap km = fixtureKeymap(0xffe5);
  km.applyModifiers(modifierMap(true), 2);
  expectLookups(km,
                {
                    {kA, 0, 'a'},
                    {kA, kStateShift, 'A'},
                    {kA, kStateLock, 'A'},
                    {kA, kStateShift | kStateLock, 'A'},
                    {kB, 0, 'b'},
                    {kB, kStateShift, 'B'},
                    {kB, kStateLock, 'B'},
                    {kOne, kStateLock, '1'},  // Caps Lock leaves non-letters alone
                    {kOne, kStateShift | kStateLock, '!'},
                    {kA, kStateControl, 'a'},
                    // Num Lock on the keypad: the digit, Shift gives the navigation key back.
                    {kPad7, kNumMask, 0xffb7},
                    {kPad7, kNumMask | kStateShift, 0xff95},
                    {kPad7, 0, 0xff95},
                    {kPad7, kStateShift, 0xffb7},
                    {kPad7, kNumMask | kStateLock, 0xffb7},  // Caps Lock does not undo Num Lock
                    {kPadEq, kNumMask, 0xffbd},
                    // The second group through Mode_switch, only where the key has one.
                    {kD, kModeMask, 0xe4},
                    {kD, kModeMask | kStateShift, 0xc4},
                    {kD, kModeMask | kStateLock, 0xc4},
                    {kB, kModeMask, 'b'},
                    // Keycodes outside the map.
                    {7, 0, 0},
                    {0, kStateShift, 0},
                    {300, 0, 0},
                },
                "caps lock");
}

TEST(KeymapTest, ShiftLockKeyboard) {
  x11Keymap km = fixtureKeymap(0xffe6);
  km.applyModifiers(modifierMap(true), 2);
  expectLookups(km,
                {
                    {kA, kStateLock, 'A'},
                    {kOne, kStateLock, '!'},  // Shift Lock acts as Shift on every key
                    {kA, kStateShift | kStateLock, 'A'},
                    {kPad7, kNumMask | kStateLock, 0xff95},
                },
                "shift lock");
}

TEST(KeymapTest, KeyboardWithoutNumLockKeyNeverAppliesTheKeypadRule) {
  x11Keymap km = fixtureKeymap(0xffe5);
  km.applyModifiers(modifierMap(false), 2);
  EXPECT_EQ(km.numLock, 0);
  expectLookups(km, {{kPad7, kNumMask, 0xff95}, {kPad7, kNumMask | kStateShift, 0xffb7}}, "no num lock");
}

TEST(KeymapTest, OneColumnMapAndShortSymbolTable) {
  x11Keymap km;
  km.minKeycode = 10;
  km.perCode = 1;
  km.syms = {'q', 0xff1b};
  expectLookups(km, {{10, 0, 'q'}, {10, kStateShift, 'Q'}, {11, kStateShift, 0xff1b}, {12, 0, 0}}, "one column");
}

}  // namespace
}  // namespace vexkit::native

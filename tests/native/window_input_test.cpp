// Input through a real server: pointer, wheel, crossing, keys on the server's keymap, focus,
// the XEmbed messages, pointer capture and pumping.
#include <poll.h>
#include <xcb/xcb.h>

#include "tests/native/window_fixture.hpp"

namespace nativetest {
namespace {

using testsupport::kScreen24;

// The child sits at root (100, 100).
constexpr int kLeft = 100;
constexpr int kTop = 100;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Ok());
    host.MoveTo(kScreen24, 20, 20);
  }
  std::unique_ptr<embedded> open(native::InputMask input) {
    auto e = openEmbedded(host, kScreen24, kLeft, kTop, 100, 80, input);
    if (e) {
      pumpAll(*e->window, host);
      e->events.take();
    }
    return e;
  }
  std::vector<native::Event> pumpEvents(embedded& e) {
    pumpAll(*e.window, host);
    return e.events.take();
  }
  void tap(uint32_t keysym) {
    const uint8_t code = host.KeycodeOf(keysym);
    ASSERT_NE(code, 0) << std::hex << keysym;
    host.Key(code, true);
    host.Key(code, false);
  }
  XClient host;
};

TEST_F(InputTest, PointerEventsCarryPositionButtonsAndModifiers) {
  auto e = open(1);
  ASSERT_TRUE(e);
  host.MoveTo(kScreen24, kLeft + 10, kTop + 20);
  auto events = pumpEvents(*e);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Kind, native::KindEnter);
  EXPECT_EQ(events[1].Kind, native::KindMotion);
  for (const auto& ev : events) {
    EXPECT_EQ(ev.X, 10);
    EXPECT_EQ(ev.Y, 20);
  }

  host.Button(1, true);
  host.MoveTo(kScreen24, kLeft + 15, kTop + 25);
  host.Button(1, false);
  events = pumpEvents(*e);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Kind, native::KindButtonDown);
  EXPECT_EQ(events[0].Button, native::ButtonLeft);
  EXPECT_EQ(events[0].Clicks, 1);
  EXPECT_EQ(events[0].Buttons, 0);
  EXPECT_EQ(events[1].Kind, native::KindMotion);
  EXPECT_EQ(events[1].X, 15);
  EXPECT_EQ(events[1].Y, 25);
  EXPECT_EQ(events[1].Buttons, native::ButtonBit(native::ButtonLeft));
  EXPECT_EQ(events[1].Mods, 0);
  EXPECT_EQ(events[2].Kind, native::KindButtonUp);
  EXPECT_EQ(events[2].Buttons, native::ButtonBit(native::ButtonLeft));

  struct buttonCase {
    int xbutton;
    native::Button button;
  };
  for (const auto& c :
       {buttonCase{2, native::ButtonMiddle}, buttonCase{3, native::ButtonRight}, buttonCase{8, native::ButtonBack},
        buttonCase{9, native::ButtonForward}, buttonCase{10, native::ButtonNone}}) {
    host.Button(c.xbutton, true);
    host.Button(c.xbutton, false);
    events = pumpEvents(*e);
    ASSERT_EQ(events.size(), 2u) << c.xbutton;
    EXPECT_EQ(events[0].Kind, native::KindButtonDown);
    EXPECT_EQ(events[1].Kind, native::KindButtonUp);
    EXPECT_EQ(events[0].Button, c.button) << c.xbutton;
    EXPECT_EQ(events[1].Button, c.button) << c.xbutton;
  }

  // Modifiers held during a click.
  const uint8_t shift = host.KeycodeOf(0xffe1);
  const uint8_t control = host.KeycodeOf(0xffe3);
  host.Key(shift, true);
  host.Key(control, true);
  host.Button(1, true);
  host.Button(1, false);
  host.Key(control, false);
  host.Key(shift, false);
  pumpAll(*e->window, host);
  const auto presses = e->events.ofKind(native::KindButtonDown);
  e->events.take();
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].Mods, native::ModShift | native::ModControl);

  host.MoveTo(kScreen24, 50, 30);
  events = pumpEvents(*e);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Kind, native::KindLeave);
  EXPECT_EQ(events[0].X, 50 - kLeft);
  EXPECT_EQ(events[0].Y, 30 - kTop);
}

TEST_F(InputTest, WheelStepsAreOneEventAndTheirReleaseIsDropped) {
  auto e = open(1);
  ASSERT_TRUE(e);
  host.MoveTo(kScreen24, kLeft + 30, kTop + 40);
  pumpEvents(*e);
  struct wheelCase {
    int xbutton;
    double x, y;
  };
  for (const auto& c : {wheelCase{4, 0, 1}, wheelCase{5, 0, -1}, wheelCase{6, -1, 0}, wheelCase{7, 1, 0}}) {
    host.Button(c.xbutton, true);
    host.Button(c.xbutton, false);
    const auto events = pumpEvents(*e);
    ASSERT_EQ(events.size(), 1u) << c.xbutton;
    EXPECT_EQ(events[0].Kind, native::KindWheel);
    EXPECT_EQ(events[0].WheelX, c.x) << c.xbutton;
    EXPECT_EQ(events[0].WheelY, c.y) << c.xbutton;
    EXPECT_EQ(events[0].Clicks, 1);
    EXPECT_EQ(events[0].Button, native::ButtonNone) << c.xbutton;
    EXPECT_EQ(events[0].X, 30);
    EXPECT_EQ(events[0].Y, 40);
  }
}

TEST_F(InputTest, WindowWithoutInputSeesOnlyButtonsAndDrags) {
  auto e = open(0);
  ASSERT_TRUE(e);
  host.SetFocus(e->window->Id());
  host.MoveTo(kScreen24, kLeft + 10, kTop + 10);
  tap('a');
  EXPECT_TRUE(pumpEvents(*e).empty());

  host.Button(1, true);
  host.MoveTo(kScreen24, kLeft + 12, kTop + 10);
  host.Button(1, false);
  auto events = pumpEvents(*e);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Kind, native::KindButtonDown);
  EXPECT_EQ(events[1].Kind, native::KindMotion);
  EXPECT_EQ(events[2].Kind, native::KindButtonUp);

  // Switching input on brings motion and keys.
  e->window->SetInput(1);
  settle(*e->window);
  host.MoveTo(kScreen24, kLeft + 14, kTop + 10);
  tap('a');
  pumpAll(*e->window, host);
  EXPECT_EQ(e->events.ofKind(native::KindMotion).size(), 1u);
  EXPECT_EQ(e->events.ofKind(native::KindKeyDown).size(), 1u);
}

TEST_F(InputTest, KeysFollowTheServerKeymap) {
  auto e = open(1);
  ASSERT_TRUE(e);
  host.SetFocus(e->window->Id());
  pumpEvents(*e);
  struct keyCase {
    std::string name;
    std::vector<uint32_t> hold;  // keysyms held down around the key
    uint32_t key;                // keysym whose key is pressed
    int32_t symbol;
    int32_t rune;
    native::Key named;
    native::Modifiers mods;
  };
  for (const auto& c : {
           keyCase{"a", {}, 'a', 'a', 'a', native::KeyNone, 0},
           keyCase{"control shift a",
                   {0xffe3, 0xffe1},
                   'a',
                   'A',
                   0,
                   native::KeyNone,
                   native::ModShift | native::ModControl},
           keyCase{"shift a", {0xffe1}, 'a', 'A', 65, native::KeyNone, native::ModShift},
           keyCase{"control a", {0xffe3}, 'a', 'a', 0, native::KeyNone, native::ModControl},
           keyCase{"shift 1", {0xffe1}, '1', '!', '!', native::KeyNone, native::ModShift},
           keyCase{"escape", {}, 0xff1b, 0, 0, native::KeyEscape, 0},
           keyCase{"return", {}, 0xff0d, 0, 0, native::KeyEnter, 0},
           keyCase{"f5", {}, 0xffc2, 0, 0, native::KeyF5, 0},
           keyCase{"space", {}, ' ', ' ', ' ', native::KeySpace, 0},
           keyCase{"keypad without num lock", {}, 0xff95, 0, 0, native::KeyHome, 0},
       }) {
    const uint8_t code = host.KeycodeOf(c.key);
    ASSERT_NE(code, 0) << c.name;
    for (uint32_t h : c.hold) host.Key(host.KeycodeOf(h), true);
    host.Key(code, true);
    host.Key(code, false);
    for (uint32_t h : c.hold) host.Key(host.KeycodeOf(h), false);
    pumpAll(*e->window, host);
    std::vector<native::Event> ofKey;
    for (const auto& ev : e->events.take()) {
      if (ev.Scancode == code) ofKey.push_back(ev);
    }
    ASSERT_EQ(ofKey.size(), 2u) << c.name;
    EXPECT_EQ(ofKey[0].Kind, native::KindKeyDown) << c.name;
    EXPECT_EQ(ofKey[1].Kind, native::KindKeyUp) << c.name;
    for (const auto& ev : ofKey) {
      EXPECT_EQ(ev.Symbol, c.symbol) << c.name;
      EXPECT_EQ(ev.Rune, c.rune) << c.name;
      EXPECT_EQ(ev.Key, c.named) << c.name;
      EXPECT_EQ(ev.Mods, c.mods) << c.name;
    }
  }
}

TEST_F(InputTest, LockKeysOnTheServerKeymap) {
  auto e = open(1);
  ASSERT_TRUE(e);
  host.SetFocus(e->window->Id());
  const auto pressed = [&](uint32_t key) {
    const uint8_t code = host.KeycodeOf(key);
    host.Key(code, true);
    host.Key(code, false);
    pumpAll(*e->window, host);
    for (const auto& ev : e->events.take()) {
      if (ev.Kind == native::KindKeyDown && ev.Scancode == code) return ev;
    }
    return native::Event{};
  };
  tap(0xff7f);  // Num_Lock on
  const auto digit = pressed(0xff95);
  EXPECT_EQ(digit.Symbol, '7');  // KP_7
  EXPECT_EQ(digit.Key, native::KeyNone);
  EXPECT_EQ(digit.Rune, '7');
  tap(0xff7f);                        // off again
  const auto home = pressed(0xff95);  // KP_Home
  EXPECT_EQ(home.Key, native::KeyHome);
  EXPECT_EQ(home.Symbol, 0);

  tap(0xffe5);  // Caps_Lock on
  const auto upper = pressed('a');
  EXPECT_EQ(upper.Symbol, 'A');
  EXPECT_EQ(upper.Mods, native::ModCapsLock);
  tap(0xffe5);
  EXPECT_EQ(pressed('a').Symbol, 'a');
}

TEST_F(InputTest, KeymapIsReloadedAfterAMappingChange) {
  auto e = open(1);
  ASSERT_TRUE(e);
  host.SetFocus(e->window->Id());
  // A keycode without symbols in the server's map gets one while the window is open.
  uint8_t spare = 0;
  for (int code = 254; code > 200 && spare == 0; --code) {
    bool used = false;
    for (uint32_t sym : {0x71u, 0x51u}) used = used || host.KeycodeOf(sym) == code;
    if (!used) spare = static_cast<uint8_t>(code);
  }
  ASSERT_NE(spare, 0);
  host.RemapKey(spare, {'q', 'Q'});
  pumpEvents(*e);
  host.Key(spare, true);
  host.Key(spare, false);
  pumpAll(*e->window, host);
  const auto downs = e->events.ofKind(native::KindKeyDown);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].Symbol, 'q');
  EXPECT_EQ(downs[0].Rune, 'q');
  host.RemapKey(spare, {0, 0});
}

TEST_F(InputTest, FocusChangesAndUnmapping) {
  const uint32_t other = host.CreateParent(kScreen24, 600, 600, 20, 20);
  for (const native::InputMask input : {native::InputMask{1}, native::InputMask{0}}) {
    auto e = open(input);
    ASSERT_TRUE(e);
    host.SetFocus(e->window->Id());
    auto events = pumpEvents(*e);
    if (input != 0) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].Kind, native::KindFocusIn);
    } else {
      EXPECT_TRUE(events.empty()) << "a window without input reports no focus gain";
    }
    host.SetFocus(other);
    events = pumpEvents(*e);
    ASSERT_EQ(events.size(), 1u) << int{input};
    EXPECT_EQ(events[0].Kind, native::KindFocusOut);

    host.SetMapped(e->window->Id(), false);
    events = pumpEvents(*e);
    ASSERT_EQ(events.size(), 1u) << int{input};
    EXPECT_EQ(events[0].Kind, native::KindFocusOut);
  }
}

// With the focus following the pointer, the window under the pointer gets focus events of
// detail Pointer: a window with input ignores both, a window without input reports the loss.
TEST_F(InputTest, FocusEventsOfDetailPointer) {
  constexpr uint32_t kPointerRoot = 1;
  const uint32_t other = host.CreateParent(kScreen24, 600, 600, 20, 20);
  for (const native::InputMask input : {native::InputMask{1}, native::InputMask{0}}) {
    auto e = open(input);
    ASSERT_TRUE(e);
    host.SetFocus(other);
    host.MoveTo(kScreen24, kLeft + 20, kTop + 20);
    pumpEvents(*e);
    host.SetFocus(kPointerRoot);
    EXPECT_TRUE(e->events.take().empty());
    EXPECT_TRUE(pumpEvents(*e).empty()) << int{input};
    host.SetFocus(other);
    const auto events = pumpEvents(*e);
    if (input != 0) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].Kind, native::KindFocusOut);
    }
    host.MoveTo(kScreen24, 20, 20);
  }
}

TEST_F(InputTest, XEmbedMessages) {
  const uint32_t xembed = host.Atom("_XEMBED");
  const uint32_t embedder = host.CreateParent(kScreen24, 600, 600, 20, 20);
  auto e = open(1);
  ASSERT_TRUE(e);
  const uint32_t id = e->window->Id();

  // Without an embedder, Focus sets the input focus itself.
  e->window->Focus();
  settle(*e->window);
  EXPECT_EQ(host.FocusWindow(), id);
  host.SetFocus(embedder);
  pumpEvents(*e);

  struct messageCase {
    uint32_t message;
    native::EventKind kind;  // KindNone: ignored
  };
  for (const auto& c :
       {messageCase{4, native::KindFocusIn}, messageCase{2, native::KindFocusOut}, messageCase{5, native::KindFocusOut},
        messageCase{1, native::KindNone}, messageCase{6, native::KindNone}}) {
    host.SendClientMessage(id, xembed, {0, c.message, 0, 0, 0});
    const auto events = pumpEvents(*e);
    if (c.kind == native::KindNone) {
      EXPECT_TRUE(events.empty()) << c.message;
    } else {
      ASSERT_EQ(events.size(), 1u) << c.message;
      EXPECT_EQ(events[0].Kind, c.kind) << c.message;
    }
  }

  // Once embedded, Focus asks the embedder instead.
  host.SendClientMessage(id, xembed, {0, 0, 0, embedder, 0});
  EXPECT_TRUE(pumpEvents(*e).empty());
  host.TakeClientMessages(xembed);
  e->window->Focus();
  settle(*e->window);
  const auto requests = host.TakeClientMessages(xembed);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], (std::vector<uint32_t>{0, 3, 0, 0, 0}));
  EXPECT_EQ(host.FocusWindow(), embedder);

  // A window without input ignores XEmbed focus-in.
  auto passive = open(0);
  ASSERT_TRUE(passive);
  host.SendClientMessage(passive->window->Id(), xembed, {0, 4, 0, 0, 0});
  EXPECT_TRUE(pumpEvents(*passive).empty());
}

TEST_F(InputTest, CaptureHoldsThePointerGrab) {
  auto e = open(1);
  ASSERT_TRUE(e);
  const uint32_t root = host.Screen(kScreen24)->root;
  ASSERT_TRUE(e->window->Capture());
  EXPECT_EQ(host.GrabPointer(root), XCB_GRAB_STATUS_ALREADY_GRABBED);
  e->window->ReleaseCapture();
  settle(*e->window);
  EXPECT_EQ(host.GrabPointer(root), XCB_GRAB_STATUS_SUCCESS);
  EXPECT_FALSE(e->window->Capture()) << "another client holds the pointer";
  host.UngrabAll();
}

TEST_F(InputTest, PointerReportsModifiersAndButtonsHeld) {
  auto e = open(1);
  ASSERT_TRUE(e);
  host.MoveTo(kScreen24, kLeft + 5, kTop + 5);
  EXPECT_EQ(e->window->Pointer(), native::PointerState{});
  const uint8_t shift = host.KeycodeOf(0xffe1);
  const uint8_t alt = host.KeycodeOf(0xffe9);
  host.Key(shift, true);
  host.Key(alt, true);
  host.Button(1, true);
  host.Button(3, true);
  EXPECT_EQ(e->window->Pointer(), (native::PointerState{.Mods = native::ModShift | native::ModAlt,
                                                        .Buttons = native::ButtonBit(native::ButtonLeft) |
                                                                   native::ButtonBit(native::ButtonRight)}));
  host.Button(3, false);
  host.Button(1, false);
  host.Key(alt, false);
  host.Key(shift, false);
}

// A host's run loop waits on the connection's descriptor instead of polling on a timer.
TEST_F(InputTest, TheConnectionFdIsReadableWhenInputArrives) {
  auto e = open(1);
  ASSERT_TRUE(e);
  const int fd = e->window->ConnectionFd();
  ASSERT_GE(fd, 0);
  const auto readable = [fd](int ms) {
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    return ::poll(&p, 1, ms) == 1 && (p.revents & POLLIN) != 0;
  };
  host.MoveTo(kScreen24, kLeft + 30, kTop + 30);
  pumpEvents(*e);
  EXPECT_FALSE(readable(50)) << "nothing pending after a pump";
  host.Button(1, true);
  host.Sync();
  EXPECT_TRUE(readable(2000));
  EXPECT_EQ(e->window->Pump(100), 1);
  ASSERT_EQ(e->events.ofKind(native::KindButtonDown).size(), 1u);
  e->events.take();
  EXPECT_FALSE(readable(50)) << "the pump read what was there";
  host.Button(1, false);
  pumpEvents(*e);
}

TEST_F(InputTest, PumpTakesAtMostItsLimitAndStopsWhenAHandlerCloses) {
  auto e = open(1);
  ASSERT_TRUE(e);
  for (int i = 0; i < 5; ++i) host.MoveTo(kScreen24, kLeft + 10 + i, kTop + 10);
  host.Sync();
  EXPECT_EQ(e->window->Pump(2), 2);
  EXPECT_EQ(e->events.take().size(), 2u);
  EXPECT_GE(e->window->Pump(100), 4);  // enter and the remaining motion
  EXPECT_EQ(e->window->Pump(100), 0);

  // A handler that closes its window ends the pump at once.
  const uint32_t parent = host.CreateParent(kScreen24, 400, 100, 50, 50);
  int delivered = 0;
  native::Options options;
  options.Size = {50, 50};
  options.Input = 1;
  options.Handler = [&delivered](native::Window& w, const native::Event&) {
    ++delivered;
    w.Close();
    return true;
  };
  auto w = native::Open(native::kPlatformX11, parent, std::move(options));
  ASSERT_TRUE(w.has_value());
  for (int i = 0; i < 4; ++i) host.MoveTo(kScreen24, 410 + i, 110 + i);
  host.Sync();
  // Taken: the MapNotify (not translated) and the Expose whose handler closed the window;
  // the crossing and motion events behind them stay untouched.
  EXPECT_EQ((*w)->Pump(100), 2);
  EXPECT_EQ(delivered, 1);
  EXPECT_TRUE((*w)->Closed());
}

}  // namespace
}  // namespace nativetest

// Popups: placement, the pointer and keyboard grabs, their events and their end.
#include <xcb/xcb.h>

#include <algorithm>

#include "tests/native/window_fixture.hpp"

namespace nativetest {
namespace {

using testsupport::kScreen24;

// The fixture gives its tests an owner window at root 100, 100, plus `host`, a separate X client
// that embeds the owner, injects input and probes the grabs from outside.
class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Ok());
    screen = *host.Screen(kScreen24);
    e = openEmbedded(host, kScreen24, 100, 100, 100, 80, 1);
    ASSERT_TRUE(e);
    // Opening the owner causes events of its own. They are pumped and thrown away here, so that a
    // test's event checks see only what the test triggers.
    pumpAll(*e->window, host);
    e->events.take();
  }
  // Some tests end with `host` holding grabs it took as a probe; this gives them back.
  void TearDown() override { host.UngrabAll(); }
  bool rootHas(uint32_t window) {
    const auto kids = host.Children(screen.root);
    return std::find(kids.begin(), kids.end(), window) != kids.end();
  }
  XClient host;
  XClient::ScreenInfo screen;
  std::unique_ptr<embedded> e;
};

TEST_F(PopupTest, OpensAtThePointerHoldingBothGrabs) {
  // The pointer must be in place before the open: a popup opened at the pointer takes its root
  // position from it, hence the 300, 200 expected below.
  host.MoveTo(kScreen24, 300, 200);
  recorder popupEvents;
  auto options = popupOptions({50, 40}, true);
  options.Title = "Popup Test";
  options.Handler = popupEvents.handler();
  auto popup = e->window->OpenPopup(options);
  ASSERT_TRUE(popup.has_value()) << popup.error().Message();
  const uint32_t id = (*popup)->Id();
  host.Sync();
  EXPECT_TRUE(rootHas(id));
  const auto g = host.RootGeometry(id);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->x, 300);
  EXPECT_EQ(g->y, 200);
  EXPECT_EQ(g->width, 50);
  EXPECT_EQ(g->height, 40);
  xcb_connection_t* c = host.Conn();
  // A window manager leaves an override-redirect window where it was put. The reply is heap memory
  // owned by the caller, so it is freed after the check.
  auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
  ASSERT_NE(attrs, nullptr);
  EXPECT_TRUE(attrs->override_redirect);
  std::free(attrs);
  // X refuses a grab while another client holds it, so a refused attempt by `host` is the proof
  // that the popup has it.
  EXPECT_EQ(host.GrabPointer(screen.root), XCB_GRAB_STATUS_ALREADY_GRABBED);
  EXPECT_EQ(host.GrabKeyboard(screen.root), XCB_GRAB_STATUS_ALREADY_GRABBED);
  EXPECT_EQ((*popup)->Pump(10), 0) << "popups are pumped through their owner";
  EXPECT_EQ((*popup)->ConnectionFd(), -1) << "and have no descriptor of their own to wait on";

  // Pointer events go to the popup's handler in its own coordinates, also from outside it.
  host.MoveTo(kScreen24, 310, 215);
  // The popup's origin is root 300, 200, so this click at 310, 215 has to arrive as 10, 15.
  host.Button(1, true);
  host.Button(1, false);
  host.MoveTo(kScreen24, 150, 120);  // over the owner window, outside the popup
  host.Button(3, true);
  // Keycodes depend on the server's keyboard map, so the code is looked up from the keysym.
  host.Key(host.KeycodeOf(0xff1b), true);
  host.Key(host.KeycodeOf(0xff1b), false);
  // Pumping the owner is what runs the popup's handler; the popup's own Pump does nothing.
  pumpAll(*e->window, host);
  EXPECT_TRUE(e->events.ofKind(native::KindButtonDown).empty()) << "the owner saw popup input";
  const auto downs = popupEvents.ofKind(native::KindButtonDown);
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0].X, 10);
  EXPECT_EQ(downs[0].Y, 15);
  // Points outside the popup are not clamped: 150, 120 arrives as -150, -80.
  EXPECT_EQ(downs[1].X, 150 - 300);
  EXPECT_EQ(downs[1].Y, 120 - 200);
  EXPECT_EQ(downs[1].Button, native::ButtonRight);
  EXPECT_FALSE(popupEvents.ofKind(native::KindMotion).empty());
  const auto keys = popupEvents.ofKind(native::KindKeyDown);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].Key, native::KeyEscape);
  // The right button has been down since the second click; it is let go before the popup closes.
  host.Button(3, false);

  (*popup)->Close();
  host.Sync();
  EXPECT_FALSE(host.Exists(id));
  // Success means that Close released both grabs, and it also leaves them with `host` until
  // TearDown.
  EXPECT_EQ(host.GrabPointer(screen.root), XCB_GRAB_STATUS_SUCCESS);
  EXPECT_EQ(host.GrabKeyboard(screen.root), XCB_GRAB_STATUS_SUCCESS);
}

// A host whose window uses the 32-bit visual: the popup, a child of the 24-bit root, takes
// that visual too, and shows its frame with the alpha bits set.
TEST_F(PopupTest, OwnerOnA32BitVisual) {
  const uint32_t visual = host.FindVisual(kScreen24, 32, XCB_VISUAL_CLASS_TRUE_COLOR);
  ASSERT_NE(visual, 0u) << "no 32-bit visual";
  auto deep = openEmbedded(host, kScreen24, 300, 100, 60, 40, 1, 32, visual);
  ASSERT_TRUE(deep);
  auto popup = deep->window->OpenPopup(popupOptions({30, 20}, false, {5, 5}));
  ASSERT_TRUE(popup.has_value()) << popup.error().Message();
  EXPECT_EQ(host.GrabPointer(screen.root), XCB_GRAB_STATUS_ALREADY_GRABBED);
  const auto frame = patternFrame(30, 20, 5);
  ASSERT_TRUE((*popup)->PresentRect(imageOf(frame, 30, 20), native::Rect{{0, 0}, {30, 20}}).has_value());
  // The owner is settled, not the popup, since the popup has no pump or descriptor of its own.
  settle(*deep->window);
  const auto got = host.Read((*popup)->Id(), 0, 0, 30, 20);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->depth, 32);
  EXPECT_EQ(mismatches(*got, frame, 30, 0, 20), 0);
  // A 32-bit pixel keeps alpha in its top byte, so the shift leaves alpha alone.
  EXPECT_EQ(got->At(3, 3) >> 24, 0xffu) << "opaque";
  (*popup)->Close();
}

TEST_F(PopupTest, PlacementIsClampedToTheScreen) {
  struct placeCase {
    std::string name;
    bool atPointer;
    native::Point at;       // owner coordinates (the owner is at root 100, 100)
    native::Point pointer;  // root coordinates
    int x, y;               // expected root position
  };
  // The furthest positions at which a 60 by 30 popup still fits on the screen.
  const int right = screen.width - 60;
  const int bottom = screen.height - 30;
  for (const auto& c : {
           // Points are relative to the owner, so 20, 30 becomes 120, 130. In the second case the
           // left edge would land at width - 10 and the popup would run 50 pixels over, so it is
           // moved back to width - 60. In the third, -150 + 100 gives -50, which is raised to 0.
           placeCase{"at a point", false, {20, 30}, {0, 0}, 120, 130},
           placeCase{"10 pixels from the right edge", false, {screen.width - 10 - 100, 0}, {0, 0}, right, 100},
           placeCase{"above and left of the screen", false, {-150, -150}, {0, 0}, 0, 0},
           placeCase{"pointer in the bottom right corner",
                     true,
                     {0, 0},
                     {screen.width - 1, screen.height - 1},
                     right,
                     bottom},
       }) {
    // The pointer is moved even where it should not matter: at 0, 0 it would give the first two
    // cases a wrong position if the popup followed it by mistake.
    host.MoveTo(kScreen24, c.pointer.X, c.pointer.Y);
    auto popup = e->window->OpenPopup(popupOptions({60, 30}, c.atPointer, c.at));
    ASSERT_TRUE(popup.has_value()) << c.name << ": " << popup.error().Message();
    const auto g = host.RootGeometry((*popup)->Id());
    ASSERT_TRUE(g) << c.name;
    EXPECT_EQ(g->x, c.x) << c.name;
    EXPECT_EQ(g->y, c.y) << c.name;
    (*popup)->Close();
  }
  // A popup larger than the screen sits at the origin.
  auto huge = e->window->OpenPopup(popupOptions({screen.width + 10, 20}, false, {50, 50}));
  // Fitting the right edge alone would put the popup at -10, so the limit at 0 has to win over it.
  ASSERT_TRUE(huge.has_value());
  EXPECT_EQ(host.RootGeometry((*huge)->Id())->x, 0);
}

TEST_F(PopupTest, AnotherClientsGrabFailsTheOpenAndLeavesNoWindow) {
  const auto before = host.Children(screen.root);
  // One device is held by `host` in each round, so that either grab can be the one that fails.
  for (const bool keyboard : {true, false}) {
    ASSERT_EQ(keyboard ? host.GrabKeyboard(screen.root) : host.GrabPointer(screen.root), XCB_GRAB_STATUS_SUCCESS);
    auto popup = e->window->OpenPopup(popupOptions({40, 40}, true));
    ASSERT_FALSE(popup.has_value());
    EXPECT_EQ(popup.error().Message(), "native: popup could not grab input");
    host.Sync();
    // Comparing the whole child list shows that a popup window created before the failure was
    // destroyed again.
    EXPECT_EQ(host.Children(screen.root), before) << (keyboard ? "keyboard" : "pointer");
    // Without this the keyboard grab would last into the second round, which would then fail
    // without testing the pointer.
    host.UngrabAll();
  }
  // The grab that the popup did get was given back.
  EXPECT_EQ(host.GrabKeyboard(screen.root), XCB_GRAB_STATUS_SUCCESS);
  EXPECT_EQ(host.GrabPointer(screen.root), XCB_GRAB_STATUS_SUCCESS);
}

TEST_F(PopupTest, OpenPopupChecksItsSize) {
  // X itself rejects a zero size and carries sizes as unsigned 16-bit numbers, so zero and
  // negative values have to be caught before a request is made.
  for (const native::Size bad : {native::Size{0, 10}, native::Size{10, 0}, native::Size{-1, 5}}) {
    auto popup = e->window->OpenPopup(popupOptions(bad, true));
    ASSERT_FALSE(popup.has_value());
    EXPECT_EQ(popup.error().Message(), "native: invalid popup size");
  }
}

TEST_F(PopupTest, ClosingTheOwnerClosesItsPopups) {
  auto first = e->window->OpenPopup(popupOptions({20, 20}, false, {0, 0}));
  ASSERT_TRUE(first.has_value());
  const uint32_t id = (*first)->Id();
  // The owner goes first while the test still holds the popup. The popup must then report itself
  // closed, its X window and grab must be gone, and closing it again must do no harm.
  e->window->Close();
  host.Sync();
  EXPECT_TRUE((*first)->Closed());
  EXPECT_FALSE(host.Exists(id));
  EXPECT_EQ(host.GrabPointer(screen.root), XCB_GRAB_STATUS_SUCCESS);
  (*first)->Close();
}

// Once the caller lets go of an open popup, its owner holds the last reference: closing it
// (from its own handler during the pump, or through a plain reference) frees it safely.
TEST_F(PopupTest, PopupHeldOnlyByItsOwnerCloses) {
  for (const bool fromHandler : {true, false}) {
    SCOPED_TRACE(fromHandler ? "closed by its handler" : "closed through a reference");
    int calls = 0;
    auto options = popupOptions({30, 30}, false, {10, 10});
    // Closing inside the handler drops the owner's reference while the popup is still dispatching
    // the event, so the popup must stay alive until that call has returned.
    options.Handler = [&calls](native::Window& w, const native::Event& ev) {
      ++calls;
      if (ev.Kind == native::KindButtonDown) w.Close();
      return true;
    };
    auto opened = e->window->OpenPopup(options);
    ASSERT_TRUE(opened.has_value());
    // The reference and the id are taken now because the shared pointer is emptied below; the weak
    // pointer then tells when the object is freed without keeping it alive.
    native::Window& popup = **opened;
    const uint32_t id = popup.Id();
    std::weak_ptr<native::Window> weak = *opened;
    opened->reset();  // the owner keeps it while open
    ASSERT_FALSE(weak.expired());
    if (fromHandler) {
      // The pointer need not be over the popup: the grab sends the click to its handler from
      // wherever the pointer is.
      host.Button(1, true);
      host.Button(1, false);
      pumpAll(*e->window, host);
      // Other events may reach the handler as well, so the exact count is left open.
      EXPECT_GE(calls, 1);
    } else {
      popup.Close();
    }
    // The object has to be gone as soon as the pump or Close has returned, without another pump.
    EXPECT_TRUE(weak.expired());
    host.Sync();
    EXPECT_FALSE(host.Exists(id));
    EXPECT_EQ(host.GrabPointer(screen.root), XCB_GRAB_STATUS_SUCCESS);
    // The probe above left the pointer grabbed by `host`, which would make the next round's open
    // fail.
    host.UngrabAll();
  }
}

}  // namespace
}  // namespace nativetest

// The panel window: event intake and the Next queue, frames, resizing and its end.
#include "tests/panelkit/panel_fixture.hpp"

namespace paneltest {
namespace {

using panelkit::Event;
namespace native = vexkit::native;

TEST_F(PanelTest, OpenX11FailsWithNullOnBadParents) {
  EXPECT_EQ(panelkit::OpenX11(0, {10, 10}, "x"), nullptr);
  EXPECT_EQ(panelkit::OpenX11(parent, {0, 10}, "x"), nullptr);
  const uint32_t gone = host.CreateParent(testsupport::kScreen24, 0, 0, 10, 10);
  host.Destroy(gone);
  EXPECT_EQ(panelkit::OpenX11(gone, {10, 10}, "x"), nullptr);
}

TEST_F(PanelTest, PointerEventsBecomePanelEvents) {
  // Before WatchInput only buttons reach the panel.
  moveTo(20, 30);
  EXPECT_TRUE(drain().empty());
  panel->WatchInput();
  moveTo(21, 31);
  moveTo(70, 60);
  auto events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (Event{.Kind = panelkit::PanelMove, .X = 21, .Y = 31}));
  EXPECT_EQ(events[1], (Event{.Kind = panelkit::PanelMove, .X = 70, .Y = 60}));

  host.Button(3, true);
  host.Button(3, false);
  events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (Event{.Kind = panelkit::PanelPress, .X = 70, .Y = 60, .Button = native::ButtonRight}));
  EXPECT_EQ(events[1], (Event{.Kind = panelkit::PanelRelease,
                              .X = 70,
                              .Y = 60,
                              .Button = native::ButtonRight,
                              .Buttons = native::ButtonBit(native::ButtonRight)}))
      << "the right button was held until its release";

  // A wheel step is one wheel event with its direction; no press or release.
  struct wheelCase {
    int xbutton;
    double x, y;
  };
  for (const auto& c : {wheelCase{4, 0, 1}, wheelCase{5, 0, -1}, wheelCase{6, -1, 0}, wheelCase{7, 1, 0}}) {
    click(c.xbutton);
    events = drain();
    ASSERT_EQ(events.size(), 1u) << c.xbutton;
    EXPECT_EQ(events[0], (Event{.Kind = panelkit::PanelWheel, .X = 70, .Y = 60, .WheelX = c.x, .WheelY = c.y}))
        << c.xbutton;
  }
  const uint8_t shift = host.KeycodeOf(0xffe1);
  host.Key(shift, true);
  click(4);
  host.Key(shift, false);
  events = drainKind(panelkit::PanelWheel);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Event{.Kind = panelkit::PanelWheel, .X = 70, .Y = 60, .Mods = native::ModShift, .WheelY = 1}));

  host.MoveTo(testsupport::kScreen24, 5, 5);
  events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Event{.Kind = panelkit::PanelLeave, .X = 5 - kLeft, .Y = 5 - kTop}));
  moveTo(1, 2);
  events = drain();
  ASSERT_GE(events.size(), 1u);
  EXPECT_EQ(events[0], (Event{.Kind = panelkit::PanelEnter, .X = 1, .Y = 2}));
}

TEST_F(PanelTest, KeysFocusAndTheEmptyQueue) {
  panel->WatchInput();
  host.SetFocus(panel->Id());
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Kind, panelkit::PanelFocusGained);

  const uint8_t shift = host.KeycodeOf(0xffe1);
  const uint8_t b = host.KeycodeOf('b');
  host.Key(shift, true);
  host.Key(b, true);
  // Shift's own press comes first. (The server may also send a
  // mapping notice when the injected keyboard becomes the active one.)
  events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Kind, panelkit::PanelKeyDown);
  EXPECT_EQ(events[0], (Event{.Kind = panelkit::PanelKeyDown})) << "Shift has no name or character";
  EXPECT_EQ(events[1], (Event{.Kind = panelkit::PanelKeyDown, .Mods = native::ModShift, .Symbol = 'B'}));
  host.Key(b, false);
  const uint8_t escape = host.KeycodeOf(0xff1b);
  host.Key(escape, true);
  host.Key(escape, false);
  events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Event{.Kind = panelkit::PanelKeyDown, .Mods = native::ModShift, .Key = native::KeyEscape}));
  host.Key(b, true);
  drain();
  panelkit::Event ev;

  // A key release is taken but yields nothing; then nothing is pending.
  host.Key(b, false);
  host.Sync();
  ASSERT_TRUE(panel->Next(ev));
  EXPECT_EQ(ev, (Event{.Kind = panelkit::PanelNone}));
  host.Key(shift, false);
  host.Sync();
  ASSERT_TRUE(panel->Next(ev));
  EXPECT_EQ(ev.Kind, panelkit::PanelNone);
  EXPECT_FALSE(panel->Next(ev));
  EXPECT_EQ(ev.Kind, panelkit::PanelNone);

  const uint32_t other = host.CreateParent(testsupport::kScreen24, 600, 600, 10, 10);
  host.SetFocus(other);
  events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Kind, panelkit::PanelFocusLost);
}

TEST_F(PanelTest, DrawShowsFramesOfTheWindowSize) {
  std::vector<uint8_t> frame(160 * 120 * 4);
  for (size_t i = 0; i < frame.size(); i += 4) {
    const size_t px = i / 4;
    frame[i] = static_cast<uint8_t>(px % 160);
    frame[i + 1] = static_cast<uint8_t>(px / 160);
    frame[i + 2] = 200;
    frame[i + 3] = 255;
  }
  panel->Draw(frame);
  host.Sync();
  EXPECT_EQ(rgbAt(panel->Id(), 17, 99), (std::array<int, 3>{17, 99, 200}));
  EXPECT_EQ(rgbAt(panel->Id(), 159, 0), (std::array<int, 3>{159, 0, 200}));

  // A short buffer is ignored.
  std::vector<uint8_t> other(frame.size() - 1, 9);
  panel->Draw(other);
  host.Sync();
  EXPECT_EQ(rgbAt(panel->Id(), 17, 99), (std::array<int, 3>{17, 99, 200}));

  // After a resize (which clears the window to its black background), frames of the new
  // size are expected and the old size is too short.
  ASSERT_TRUE(panel->Resize({180, 140}));
  EXPECT_EQ(panel->Width(), 180);
  EXPECT_EQ(panel->Height(), 140);
  panel->Draw(frame);
  host.Sync();
  EXPECT_EQ(rgbAt(panel->Id(), 17, 99), (std::array<int, 3>{0, 0, 0}));
  std::vector<uint8_t> bigger(180 * 140 * 4, 0);
  for (size_t i = 0; i < bigger.size(); i += 4) bigger[i] = 50;
  panel->Draw(bigger);
  host.Sync();
  EXPECT_EQ(rgbAt(panel->Id(), 179, 139), (std::array<int, 3>{50, 0, 0}));
  EXPECT_FALSE(panel->Resize({0, 50}));
  EXPECT_EQ(panel->Width(), 180);
}

TEST_F(PanelTest, PaintAndClosedEvents) {
  host.SetMapped(parent, false);
  host.SetMapped(parent, true);
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Kind, panelkit::PanelPaint);

  EXPECT_TRUE(panel->Alive());
  host.Destroy(parent);
  events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Kind, panelkit::PanelClosed);
  EXPECT_FALSE(panel->Alive());
  panel->Close();
  panelkit::Event ev;
  EXPECT_FALSE(panel->Next(ev));
}

TEST_F(PanelTest, CaptureAndModifiers) {
  moveTo(10, 10);
  ASSERT_TRUE(panel->Capture());
  EXPECT_EQ(host.GrabPointer(host.Screen(testsupport::kScreen24)->root), 1) << "already grabbed";
  panel->EndCapture();
  (void)panel->Alive();
  EXPECT_EQ(host.GrabPointer(host.Screen(testsupport::kScreen24)->root), 0);
  host.UngrabAll();

  const uint8_t control = host.KeycodeOf(0xffe3);
  host.Key(control, true);
  EXPECT_EQ(panel->Pointer(), (native::PointerState{.Mods = native::ModControl}));
  host.Key(control, false);

  panel->Focus();
  (void)panel->Alive();
  EXPECT_EQ(host.FocusWindow(), panel->Id());
  const uint32_t id = panel->Id();
  panel->Close();
  host.Sync();
  EXPECT_FALSE(host.Exists(id));
  EXPECT_FALSE(panel->Capture());
  EXPECT_EQ(panel->Pointer(), native::PointerState{});
}

}  // namespace
}  // namespace paneltest

// The effect's editor through the loaded module, on a private X server: a host creates the
// view, gives it a frame with a run loop, attaches it to a real parent window, and the test
// drives it with XTest input while reading back what the server shows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "draw2d/png.hpp"
#include "plugins/filter/quelbrand/editor.hpp"
#include "plugins/filter/quelbrand/parameters.hpp"
#include "plugins/filter/quelbrand/processor.hpp"
#include "tests/host/host.hpp"
#include "tests/host/x11_edited_instance.hpp"
#include "tests/host/x11_view_host.hpp"
#include "tests/support/pictures.hpp"
#include "tests/support/xvfb.hpp"

namespace {

namespace abi = vexkit::abi;
using abi::kResultFalse;
using abi::kResultOk;
using quelbrand::editorDial;
using quelbrand::editorLayout;
using ::testing::ElementsAre;

// Sends real pointer and key events to the editor of a loaded plugin instance and checks three
// results: the edits its component handler recorded, the values the host reads, and the pixels on
// the server. An edition holds the instance and handler, and an EditorHost made from its
// controller holds the view, parent window and run loop. Input travels through the X server, so
// tests let the loop run, with Settle, TickUntil or a counted TakeEdits, before they look.
// Expected values come from the effect's own dial functions and renderer.
constexpr uint32_t kShiftL = 0xffe1;
constexpr uint32_t kControlL = 0xffe3;

// Travel amounts are rounded to float before they reach dialTravel. Without this, expected values
// such as those for 0.015 would differ by more than EXPECT_DOUBLE_EQ allows.
double single(double x) { return static_cast<double>(static_cast<float>(x)); }

// One instance of an edition with a recording component handler.
struct edition : testhost::EditedInstance {
  // The second argument selects the class inside the bundle: 0 is the current edition, 1 the
  // archive edition.
  explicit edition(bool archive) : testhost::EditedInstance(QB_QUELBRAND_BUNDLE, archive ? 1 : 0), archive(archive) {
    // The module's engine is built at initialize for 48000 Hz and publishes its graph values
    // then; a processor of our own set up the same way tells what those are.
    EXPECT_TRUE(mirror.Initialize(48000, 8192));
  }

  // What the editor should show now: its picture of the parameters as the host reads them.
  std::vector<uint8_t> expected(int width, int height, bool captureLit) {
    // Parameters are read live, but the graph values come from mirror, which is set up once at
    // 48000 Hz. The picture therefore fits an instance that has not been set up at another rate;
    // the test that does so compares raw pixels from then on.
    quelbrand::editorSnapshot s;
    for (uint32_t i = 0; i < quelbrand::kParameterCount; ++i) s.normalized[i] = instance->GetParam(i);
    s.captureLit = captureLit;
    if (auto g = mirror.graph()) {
      s.filterType = g->type;
      s.rate = g->rate;
      s.stopband = g->stopband;
      s.appliedAttenuation = g->attenuation;
    }
    return quelbrand::render(s, {width, height}, quelbrand::editionFor(archive));
  }

  std::vector<double> takePerformed() {
    std::vector<double> out;
    for (const auto& c : handler.CallsOf("performEdit")) out.push_back(c.value);
    handler.ClearCalls();
    return out;
  }

  // This must stay declared before mirror: members are initialised in declaration order, and
  // mirror's initialiser reads it.
  bool archive;
  quelbrand::controlList controls = quelbrand::newControls();  // same definitions, for the formulas
  quelbrand::processor mirror{archive};
};

const editorLayout& layoutOf(bool archive) { return quelbrand::editionFor(archive).layout; }

// An id that the chosen edition has no dial for throws, which ends the test as a failure.
const editorDial& dialOf(bool archive, uint32_t id) {
  for (const editorDial& d : layoutOf(archive).dials)
    if (d.id == id) return d;
  throw std::logic_error("no dial");
}

// The normalized value a vertical drag of `up` pixels from `n` gives (one motion step).
double dragged(const edition& e, const editorDial& d, double n, double up, bool fine) {
  // For 20 pixels up, 20 / 400 is 0.05. The current edition doubles it to 0.1, or 0.01 with Shift;
  // the archive edition keeps 0.05, or 0.005 with Shift.
  double amount = up / 400;
  if (fine) amount *= 0.1;
  if (!e.archive) amount *= 2;
  return quelbrand::dialTravel(d, *e.controls[d.id], n, single(amount));
}

class EditorX11 : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(testsupport::SharedXvfb(), nullptr); }

  // Opens the editor of `e` attached to a new parent window and waits for its picture.
  std::unique_ptr<testhost::EditorHost> open(edition& e) {
    auto host = std::make_unique<testhost::EditorHost>(e.instance->controller);
    // The ASSERT macros return without a value and cannot be used in a function that returns one.
    // Failures are recorded here, and the host is returned even without a view.
    EXPECT_NE(host->View(), nullptr);
    if (host->View() == nullptr) return host;
    EXPECT_EQ(host->Attach(), kResultOk);
    EXPECT_TRUE(host->TickUntil([&] { return host->Child() != 0; }));
    host->Settle();
    return host;
  }

  // The pointer at (x, y) of the editor, with the events taken.
  static void hover(testhost::EditorHost& h, int x, int y) {
    h.MoveTo(x, y);
    // Running the loop here makes the editor handle the motion before the next input is sent.
    h.Settle(2);
  }
  // A button pressed (and held) at (x, y).
  static void press(testhost::EditorHost& h, int x, int y, int button = 1) {
    // The button stays down on the server, so the caller has to release it, even when the editor
    // has ended the gesture by itself.
    hover(h, x, y);
    h.Button(button, true);
    h.Settle(2);
  }

  // Left-button drag of `up` pixels on a dial; `fine` holds Shift.
  void drag(testhost::EditorHost& h, const editorDial& d, int up, bool fine, int button = 1) {
    const int cx = d.x + 18, cy = d.y + 18;
    hover(h, cx, cy);
    // Shift goes down before the press and comes up after the release, so the whole gesture is a
    // fine one.
    if (fine) h.KeyDown(kShiftL);
    h.Button(button, true);
    h.Settle(2);
    // One jump of the pointer gives one motion step, hence one perform, and matches the single
    // rounding in dragged.
    hover(h, cx, cy - up);
    h.Button(button, false);
    if (fine) h.KeyUp(kShiftL);
    h.Settle();
  }

  void click(testhost::EditorHost& h, int x, int y, int button = 1) {
    hover(h, x, y);
    // Press and release are sent with no loop run between them, so the editor may find both
    // waiting at once.
    h.Button(button, true);
    h.Button(button, false);
    h.Settle();
  }
};

TEST_F(EditorX11, AttachShowsTheRenderedPictureAndRemoveTakesItAway) {
  for (bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "archive edition" : "current edition");
    edition e(archive);
    ASSERT_TRUE(e.instance);
    auto h = open(e);
    ASSERT_NE(h->Child(), 0u);
    auto g = h->X().RootGeometry(h->Child());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 396);
    EXPECT_EQ(g->height, 350);
    // The size is asserted before the first element is read.
    ASSERT_EQ(h->Frame().loop.Timers().size(), 1u);
    EXPECT_EQ(h->Frame().loop.Timers()[0].milliseconds, 32u);
    ASSERT_EQ(h->Frame().loop.Handlers().size(), 1u) << "the run loop watches the editor's connection";
    EXPECT_GE(h->Frame().loop.Handlers()[0].fd, 0);
    EXPECT_TRUE(testsupport::SamePicture(h->ChildPixels(), e.expected(396, 350, false), 396));

    // A second attach must be refused without disturbing the first; the single Remove below still
    // clears the timer and the handler.
    EXPECT_EQ(h->View()->vtbl->attached(h->View(), reinterpret_cast<void*>(uintptr_t{h->Parent()}), "X11EmbedWindowID"),
              kResultFalse)
        << "attached twice";
    EXPECT_EQ(h->Remove(), kResultOk);
    h->X().Sync();
    EXPECT_EQ(h->Child(), 0u) << "removed destroys the child window";
    EXPECT_TRUE(h->Frame().loop.Timers().empty());
    EXPECT_TRUE(h->Frame().loop.Handlers().empty());
    // The one reference left is the loop's own, so the view has given back what it took when
    // attaching.
    EXPECT_EQ(h->Frame().loop.References(), 1);

    EXPECT_EQ(h->Attach(), kResultOk) << "attach again after remove";
    ASSERT_TRUE(h->TickUntil([&] { return h->Child() != 0; }));
    h->Settle();
    EXPECT_TRUE(testsupport::SamePicture(h->ChildPixels(), e.expected(396, 350, false), 396));
  }
}

TEST_F(EditorX11, VerticalDragsEditEachDialAsOneGesture) {
  for (bool archive : {false, true}) {
    edition e(archive);
    ASSERT_TRUE(e.instance);
    auto h = open(e);
    for (const editorDial& d : layoutOf(archive).dials) {
      for (bool fine : {false, true}) {
        SCOPED_TRACE(std::string(archive ? "archive " : "current ") + e.controls[d.id]->Name + (fine ? " fine" : ""));
        // Read again for each drag, because the fine drag starts where the coarse one ended: 0.1
        // of travel and then 0.01 more in the current edition.
        const double before = e.instance->GetParam(d.id);
        const double want = dragged(e, d, before, 20, fine);
        e.handler.ClearCalls();
        drag(*h, d, 20, fine);
        // Three entries are the whole gesture. A second perform would mean that the motion was
        // split or that the release edited again.
        EXPECT_THAT(e.TakeEdits(h.get(), 3),
                    ElementsAre("begin " + std::to_string(d.id), "perform " + std::to_string(d.id),
                                "end " + std::to_string(d.id)));
        EXPECT_DOUBLE_EQ(e.instance->GetParam(d.id), want);
      }
    }
    h->Settle();
    EXPECT_TRUE(testsupport::SamePicture(h->ChildPixels(), e.expected(396, 350, false), 396))
        << "the picture follows the edits";
  }
}

TEST_F(EditorX11, WheelNotchesAreGesturesOfTheirOwn) {
  edition e(false);
  ASSERT_TRUE(e.instance);
  auto h = open(e);
  const editorDial& d = dialOf(false, quelbrand::kHighpassFrequency);
  const auto& p = *e.controls[d.id];
  for (bool fine : {false, true}) {
    SCOPED_TRACE(fine ? "Shift" : "plain");
    double n = e.instance->GetParam(d.id);
    const double start = quelbrand::dialPosition(d, p, n);
    hover(*h, d.x + 18, d.y + 18);
    if (fine) h->KeyDown(kShiftL);
    e.handler.ClearCalls();
    for (int i = 0; i < 10; ++i) {
      // Button 4 is the X convention for one wheel notch up.
      h->Button(4, true);
      h->Button(4, false);
      // The expected value is stepped notch by notch, not moved once by ten times the amount,
      // because the position is converted and rounded at every notch.
      n = quelbrand::dialTravel(d, p, n, single((fine ? 0.1 : 1) * 2 * 3.0 / 400));
    }
    h->Settle(8);
    if (fine) h->KeyUp(kShiftL);
    std::vector<std::string> want;
    for (int i = 0; i < 10; ++i) want.insert(want.end(), {"begin 2", "perform 2", "end 2"});
    EXPECT_EQ(e.TakeEdits(h.get(), want.size()), want);
    EXPECT_DOUBLE_EQ(e.instance->GetParam(d.id), n);
    // Ten notches add 10 * 0.015 = 0.15 of the travel, or 0.015 with Shift.
    EXPECT_NEAR(quelbrand::dialPosition(d, p, n) - start, (fine ? 0.1 : 1) * 10 * 2 * 3.0 / 400, 1e-4);
  }
  // The host's own wheel call goes to the dial under the pointer as well.
  e.handler.ClearCalls();
  // The host's call carries no position, so the editor uses the pointer position it saw last,
  // which is still over the dial.
  EXPECT_EQ(h->View()->vtbl->onWheel(h->View(), -1.0f), kResultOk);
  EXPECT_THAT(e.TakeEdits(h.get(), 3), ElementsAre("begin 2", "perform 2", "end 2"));
  h->MoveTo(5, 5);  // off the dials
  h->Settle();
  // kResultFalse tells the host that the wheel was not used.
  EXPECT_EQ(h->View()->vtbl->onWheel(h->View(), 1.0f), kResultFalse);
  // Last seen over a dial, then gone from the window: the editor no longer knows where the
  // pointer is, and a wheel from the host turns nothing.
  hover(*h, d.x + 18, d.y + 18);
  // The window is 396 pixels wide, so this point is outside it and the pointer leaves the editor.
  hover(*h, 396 + 40, d.y + 18);
  e.handler.ClearCalls();
  EXPECT_EQ(h->View()->vtbl->onWheel(h->View(), 1.0f), kResultFalse);
  h->Settle();
  EXPECT_TRUE(e.TakeEdits().empty());
}

TEST_F(EditorX11, TogglesFlipOnAMatchingRelease) {
  edition e(false);
  ASSERT_TRUE(e.instance);
  auto h = open(e);
  const editorLayout& l = layoutOf(false);
  // The high-pass LED: a click turns it off.
  click(*h, l.highpassLED.minX + 8, l.highpassLED.minY + 8);
  EXPECT_THAT(e.TakeEdits(h.get(), 3), ElementsAre("begin 0", "perform 0", "end 0"));
  EXPECT_EQ(e.instance->GetParam(quelbrand::kHighpassActive), 0.0);

  // Press on the capture LED, release over its caption: capture flips on.
  press(*h, l.captureLED.minX + 8, l.captureLED.minY + 8);
  // The LED and its caption count as one target, so a release over the other part still matches
  // the press.
  hover(*h, l.capture.minX + 40, l.capture.minY + 10);
  h->Button(1, false);
  h->Settle();
  EXPECT_THAT(e.TakeEdits(h.get(), 3), ElementsAre("begin 7", "perform 7", "end 7"));
  EXPECT_EQ(e.instance->GetParam(quelbrand::kCapture), 1.0);
  EXPECT_TRUE(testsupport::SamePicture(h->ChildPixels(), e.expected(396, 350, true), 396)) << "the capture LED is lit";

  // Press on the caption, release elsewhere: nothing.
  press(*h, l.capture.minX + 40, l.capture.minY + 10);
  // Moving off the target before releasing cancels the click, so capture keeps the value 1 from
  // the step before.
  hover(*h, 200, 100);
  h->Button(1, false);
  h->Settle();
  EXPECT_EQ(e.instance->GetParam(quelbrand::kCapture), 1.0);
  EXPECT_TRUE(e.TakeEdits().empty());
}

TEST_F(EditorX11, SelectorArrowsStepTheTypeAndTheMenuChoosesIt) {
  edition e(false);
  ASSERT_TRUE(e.instance);
  auto h = open(e);
  const quelbrand::editorRect& s = layoutOf(false).selector;
  const int midY = (s.minY + s.maxY) / 2;
  struct step {
    const char* name;
    int x;
    double want;
    bool gesture;
  };
  // The rows run in order, each starting from the value the one before left. The type has three
  // steps, 0, 0.5 and 1, and the arrows wrap at both ends: left from 0 gives 1, right from 1 gives
  // 0.
  const step steps[] = {
      {"left arrow from Butterworth", s.minX + 5, 1.0, true},
      {"right arrow from Chebyshev II", s.maxX - 5, 0.0, true},
      {"right arrow from Butterworth", s.maxX - 5, 0.5, true},
      {"middle does nothing", (s.minX + s.maxX) / 2, 0.5, false},
  };
  for (const step& t : steps) {
    SCOPED_TRACE(t.name);
    click(*h, t.x, midY);
    if (t.gesture) {
      EXPECT_THAT(e.TakeEdits(h.get(), 3), ElementsAre("begin 1", "perform 1", "end 1"));
    } else {
      EXPECT_TRUE(e.TakeEdits().empty());
    }
    EXPECT_EQ(e.instance->GetParam(quelbrand::kHighpassType), t.want);
  }

  // A right click opens the type menu at the pointer; choosing "Chebyshev II" sets it. The
  // editor has the keyboard focus from a toggle click first: the menu's grab must not close it.
  const quelbrand::editorRect& led = layoutOf(false).highpassLED;
  click(*h, led.minX + 8, led.minY + 8);
  // The second click undoes the first, so the filter is active again while the keyboard focus
  // stays with the editor.
  click(*h, led.minX + 8, led.minY + 8);
  EXPECT_THAT(e.TakeEdits(h.get(), 6), ElementsAre("begin 0", "perform 0", "end 0", "begin 0", "perform 0", "end 0"));
  const uint32_t root = h->X().Screen(0)->root;
  // The menu is a child of the root window, not of the editor, so it is found as the window that
  // was not in this list.
  const auto before = h->X().Children(root);
  click(*h, (s.minX + s.maxX) / 2, midY, 3);
  uint32_t popup = 0;
  ASSERT_TRUE(h->TickUntil([&] {
    for (uint32_t w : h->X().Children(root))
      if (std::find(before.begin(), before.end(), w) == before.end()) popup = w;
    return popup != 0;
  })) << "no menu window";
  auto g = h->X().RootGeometry(popup);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 112);
  EXPECT_EQ(g->height, 57);
  // The pointer goes to root coordinates. Below a 3 pixel edge the rows are 17 high, so 3 + 17 * 2
  // + 8 is 45, inside the third row; three rows and two edges make up the 57 checked above.
  h->X().MoveTo(0, g->x + 40, g->y + 3 + 17 * 2 + 8);
  h->X().Sync();
  h->Settle(2);
  h->Button(1, true);
  h->Button(1, false);
  ASSERT_TRUE(h->TickUntil([&] { return e.instance->GetParam(quelbrand::kHighpassType) == 1.0; }));
  h->Settle();
  EXPECT_THAT(e.TakeEdits(h.get(), 3), ElementsAre("begin 1", "perform 1", "end 1"));
  EXPECT_TRUE(h->TickUntil([&] { return !h->X().Exists(popup); })) << "a choice closes the menu";

  // The host taking the focus away closes an open menu without a choice.
  click(*h, (s.minX + s.maxX) / 2, midY, 3);
  // Without this reset the wait below would succeed at once with the id of the menu already
  // closed.
  popup = 0;
  ASSERT_TRUE(h->TickUntil([&] {
    for (uint32_t w : h->X().Children(root))
      if (std::find(before.begin(), before.end(), w) == before.end()) popup = w;
    return popup != 0;
  }));
  // A zero state means that the view has lost the focus.
  EXPECT_EQ(h->View()->vtbl->onFocus(h->View(), 0), kResultOk);
  EXPECT_TRUE(h->TickUntil([&] { return !h->X().Exists(popup); }));
  h->Settle();
  EXPECT_TRUE(e.TakeEdits().empty());
}

// A host whose run loop watches descriptors hands input to the editor as it arrives, with no
// timer tick; a host that watches none still gets it on the next tick.
TEST_F(EditorX11, InputIsHandledWhenItArrivesWhereTheHostWatchesDescriptors) {
  for (bool watches : {true, false}) {
    SCOPED_TRACE(watches ? "host watches descriptors" : "host offers timers only");
    edition e(false);
    ASSERT_TRUE(e.instance);
    // The host is built here and not with open, because the run loop's answer has to be set before
    // the view attaches.
    testhost::EditorHost h(e.instance->controller);
    ASSERT_NE(h.View(), nullptr);
    testhost::RunLoop& loop = h.Frame().loop;
    if (!watches) loop.handlerResult = abi::kNotImplemented;
    ASSERT_EQ(h.Attach(), kResultOk);
    ASSERT_TRUE(h.TickUntil([&] { return h.Child() != 0; }));
    h.Settle();
    // The editor tries to register in both cases; a refusal must leave it with its timer alone.
    EXPECT_EQ(loop.handlerRegisterCalls, 1);
    ASSERT_EQ(loop.Handlers().size(), watches ? 1u : 0u);
    ASSERT_EQ(loop.Timers().size(), 1u) << "the timer stays for repaints";

    const quelbrand::editorRect& s = layoutOf(false).selector;
    // The motion is handled in advance, so the press and release are the only input waiting when
    // the measured part starts.
    hover(h, s.maxX - 5, (s.minY + s.maxY) / 2);
    const double before = e.instance->GetParam(quelbrand::kHighpassType);
    e.handler.ClearCalls();
    h.Button(1, true);
    h.Button(1, false);
    // Only descriptor events are dispatched here: no timer runs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(watches ? 3000 : 300);
    // With watches, the 3 seconds are an upper limit and the loop ends as soon as the value
    // changes. Without them, the full 300 ms pass to show that nothing happens.
    while (e.instance->GetParam(quelbrand::kHighpassType) == before && std::chrono::steady_clock::now() < end)
      loop.Dispatch(std::chrono::milliseconds(20));
    if (watches) {
      EXPECT_EQ(e.instance->GetParam(quelbrand::kHighpassType), 0.5) << "the press was handled without a tick";
      EXPECT_THAT(e.TakeEdits(), ElementsAre("begin 1", "perform 1", "end 1"));
    } else {
      EXPECT_EQ(e.instance->GetParam(quelbrand::kHighpassType), before) << "nothing happens between ticks";
      // Passing the host lets TakeEdits run ticks while it waits; the call without a host in the
      // other branch does not.
      EXPECT_THAT(e.TakeEdits(&h, 3), ElementsAre("begin 1", "perform 1", "end 1")) << "the tick takes it";
      EXPECT_EQ(e.instance->GetParam(quelbrand::kHighpassType), 0.5);
    }
    EXPECT_EQ(h.Remove(), kResultOk);
    EXPECT_TRUE(loop.Handlers().empty());
    EXPECT_EQ(loop.handlerUnregisterCalls, watches ? 1 : 0);
    EXPECT_EQ(loop.References(), 1) << "every handler released its run loop";
  }
}

TEST_F(EditorX11, AnEditThatChangesNothingOpensNoGesture) {
  edition e(false);
  ASSERT_TRUE(e.instance);
  auto h = open(e);
  const editorDial& d = dialOf(false, quelbrand::kHighpassFrequency);
  // The dial is put at its maximum first, so the upward drag is clamped back to the value it
  // already has.
  ASSERT_EQ(e.instance->SetParam(d.id, 1.0), kResultOk);
  drag(*h, d, 30, false);  // already at the end of its travel
  h->KeyDown(kControlL);
  ASSERT_EQ(e.instance->SetParam(quelbrand::kBandwidth, 0.0), kResultOk);
  const editorDial& b = dialOf(false, quelbrand::kBandwidth);
  click(*h, b.x + 18, b.y + 18, 3);  // already at its minimum
  h->KeyUp(kControlL);
  h->Settle();
  // One check covers both attempts: a begin and end without a change would also appear here.
  EXPECT_TRUE(e.TakeEdits().empty());
}

TEST_F(EditorX11, ControlRightClickSetsADialToItsMinimum) {
  edition e(false);
  ASSERT_TRUE(e.instance);
  auto h = open(e);
  const editorDial& d = dialOf(false, quelbrand::kFundamental);
  click(*h, d.x + 18, d.y + 18, 3);
  EXPECT_TRUE(e.TakeEdits().empty()) << "a plain right click on a dial does nothing";
  h->KeyDown(kControlL);
  // With Control the same click sets normalized 0, the lower end of the control's range.
  click(*h, d.x + 18, d.y + 18, 3);
  h->KeyUp(kControlL);
  EXPECT_THAT(e.TakeEdits(h.get(), 3), ElementsAre("begin 4", "perform 4", "end 4"));
  EXPECT_EQ(e.instance->GetParam(quelbrand::kFundamental), 0.0);
}

TEST_F(EditorX11, ArchiveDragsCircularlyResetsWithControlAndIgnoresTheWheel) {
  edition e(true);
  ASSERT_TRUE(e.instance);
  auto h = open(e);
  // Right-button drag on "Highpass Order" with the pointer straight above the centre: 8.
  const editorDial& order = dialOf(true, quelbrand::kHighpassOrder);
  // At the exact centre the pointer has no angle to give a value, and the press adds no perform to
  // the list below.
  press(*h, order.x + 18, order.y + 18, 3);
  // The pointer is now 16 pixels above the centre: 135 of the 270 degrees, or half of 16.
  hover(*h, order.x + 18, order.y + 2);
  h->Button(3, false);
  h->Settle();
  EXPECT_THAT(e.TakeEdits(h.get(), 3), ElementsAre("begin 3", "perform 3", "end 3"));
  EXPECT_DOUBLE_EQ(e.instance->GetParam(quelbrand::kHighpassOrder),
                   e.controls[quelbrand::kHighpassOrder]->Normalize(8));

  // Ctrl + press on "Fundamental Frequency" resets it to 50 Hz; the drag continues from there.
  const editorDial& f = dialOf(true, quelbrand::kFundamental);
  const auto& fp = *e.controls[quelbrand::kFundamental];
  // The start is set away from 50 Hz so that the reset is a real change and produces a perform of
  // its own.
  ASSERT_EQ(e.instance->SetParam(quelbrand::kFundamental, 0.8), kResultOk);
  e.handler.ClearCalls();
  hover(*h, f.x + 18, f.y + 18);
  h->KeyDown(kControlL);
  h->Button(1, true);
  h->Settle(2);
  hover(*h, f.x + 18, f.y + 18 - 20);
  h->Button(1, false);
  h->KeyUp(kControlL);
  h->Settle();
  const double reset = fp.Normalize(50);
  // The first perform is the reset on the press, the second the motion; both belong to one
  // gesture.
  EXPECT_THAT(e.TakeEdits(h.get(), 4), ElementsAre("begin 4", "perform 4", "perform 4", "end 4"));
  // Travel is counted from the reset value, not from 0.8, and Control does not make the drag a
  // fine one: 20 pixels are 0.05 of the travel.
  EXPECT_DOUBLE_EQ(e.instance->GetParam(quelbrand::kFundamental), dragged(e, f, reset, 20, false));

  // No wheel in the archive edition.
  hover(*h, f.x + 18, f.y + 18);
  h->Button(4, true);
  h->Button(4, false);
  h->Settle();
  EXPECT_TRUE(e.TakeEdits().empty());
  EXPECT_EQ(h->View()->vtbl->onWheel(h->View(), 1.0f), kResultFalse);
}

TEST_F(EditorX11, HostChangesAppearWithinOneTick) {
  edition e(false);
  ASSERT_TRUE(e.instance);
  auto h = open(e);
  // A controller write.
  ASSERT_EQ(e.instance->SetParam(quelbrand::kAttenuation, 0.25), kResultOk);
  // A single Tick, not Settle, because the point is that one is enough.
  h->Tick();
  h->X().Sync();
  EXPECT_TRUE(testsupport::SamePicture(h->ChildPixels(), e.expected(396, 350, false), 396));

  // Automation inside a processing block.
  ASSERT_EQ(e.instance->Setup(44100, 256), kResultOk);
  ASSERT_EQ(e.instance->SetActive(true), kResultOk);
  ASSERT_EQ(e.instance->SetProcessing(true), kResultOk);
  testhost::AudioBlock block(256);
  block.Fill(0);
  // A silent block runs first, so whatever the new rate changes in the picture is already in the
  // pixels kept for comparison.
  ASSERT_EQ(e.instance->Process(block, 256), kResultOk);
  h->Settle();
  const std::vector<uint8_t> shown = h->ChildPixels();
  block.ClearHostData();
  // The change sits at sample offset 0 of the block and reaches the editor through the processing
  // call, not through the controller.
  block.inputChanges.Add(quelbrand::kFundamental, 0, 0.9);
  ASSERT_EQ(e.instance->Process(block, 256), kResultOk);
  EXPECT_DOUBLE_EQ(e.instance->GetParam(quelbrand::kFundamental), 0.9);
  h->Tick();
  h->X().Sync();
  const std::vector<uint8_t> next = h->ChildPixels();
  EXPECT_NE(next, shown) << "the new fundamental is painted at the next tick";
  h->Settle();
  EXPECT_EQ(h->ChildPixels(), next) << "and nothing more changes without a new value";

  // A fundamental captured from the input: 60 Hz hum for longer than one half-second decision.
  ASSERT_EQ(e.instance->SetParam(quelbrand::kCapture, 1), kResultOk);
  h->Settle();
  const std::vector<uint8_t> listening = h->ChildPixels();
  const double want = e.controls[quelbrand::kFundamental]->Normalize(60);
  int64_t frame = 0;
  // 120 blocks of 256 frames are 30720 frames, about 0.70 s at 44100 Hz, enough for one decision
  // of half a second. The loop ends early once the value is there.
  for (int b = 0; b < 120 && e.instance->GetParam(quelbrand::kFundamental) != want; ++b) {
    block.ClearHostData();
    // The frame counter runs on across blocks; restarting it would break the sine at each block
    // edge and the input would no longer be a steady 60 Hz.
    for (int i = 0; i < 256; ++i, ++frame) {
      const float v = static_cast<float>(0.5 * std::sin(2 * M_PI * 60 * static_cast<double>(frame) / 44100));
      block.in[0][static_cast<size_t>(i)] = v;
      block.in[1][static_cast<size_t>(i)] = v;
    }
    ASSERT_EQ(e.instance->Process(block, 256), kResultOk);
  }
  ASSERT_DOUBLE_EQ(e.instance->GetParam(quelbrand::kFundamental), want) << "captured 60 Hz";
  h->Tick();
  h->X().Sync();
  EXPECT_NE(h->ChildPixels(), listening) << "the captured fundamental is painted at the next tick";
  e.instance->Stop();
}

TEST_F(EditorX11, ArchiveCaptureIndicatorWaitsForAWriteWhileOpen) {
  edition e(true);
  ASSERT_TRUE(e.instance);
  ASSERT_EQ(e.instance->SetParam(quelbrand::kCapture, 1), kResultOk);  // before the editor opens
  auto h = open(e);
  EXPECT_TRUE(testsupport::SamePicture(h->ChildPixels(), e.expected(396, 350, false), 396))
      << "on, but unlit until written while open";
  // The value is 1 already, so this write changes no parameter; the write itself lights the LED.
  ASSERT_EQ(e.instance->SetParam(quelbrand::kCapture, 1), kResultOk);
  h->Tick();
  h->X().Sync();
  EXPECT_TRUE(testsupport::SamePicture(h->ChildPixels(), e.expected(396, 350, true), 396));

  edition current(false);
  ASSERT_TRUE(current.instance);
  ASSERT_EQ(current.instance->SetParam(quelbrand::kCapture, 1), kResultOk);
  auto c = open(current);
  EXPECT_TRUE(testsupport::SamePicture(c->ChildPixels(), current.expected(396, 350, true), 396))
      << "the current edition lights at once";
}

TEST_F(EditorX11, ScaleTwoBeforeAttachingDoublesTheWindow) {
  edition e(false);
  ASSERT_TRUE(e.instance);
  testhost::EditorHost h(e.instance->controller);
  ASSERT_NE(h.View(), nullptr);
  void* obj = nullptr;
  ASSERT_EQ(h.View()->vtbl->queryInterface(h.View(), abi::IPlugViewContentScaleSupport_iid.data(), &obj), kResultOk);
  auto* scale = static_cast<abi::IPlugViewContentScaleSupport*>(obj);
  // A factor out of range is answered with kResultFalse, while one that is not a number is treated
  // as an invalid argument.
  EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 0.49f), kResultFalse);
  EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 8.01f), kResultFalse);
  EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, NAN), abi::kInvalidArgument);
  EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 2.0f), kResultOk);
  // queryInterface added a reference, which has to be given back or the view would outlive its
  // host.
  scale->vtbl->release(scale);

  ASSERT_EQ(h.Attach(), kResultOk);
  // One request in total: setting the factor while detached asked for nothing, and attaching asked
  // once.
  ASSERT_EQ(h.Frame().resizeRequests.size(), 1u);
  const abi::ViewRect r = h.Frame().resizeRequests[0];
  EXPECT_EQ(r.right - r.left, 792);
  EXPECT_EQ(r.bottom - r.top, 700);
  // The window reaches its new size after the host has answered the request, so the test waits for
  // it before reading pixels.
  ASSERT_TRUE(h.TickUntil([&] {
    auto g = h.X().RootGeometry(h.Child());
    return g && g->width == 792 && g->height == 700;
  }));
  h.Settle();
  EXPECT_TRUE(testsupport::SamePicture(h.ChildPixels(), e.expected(792, 700, false), 792));
  EXPECT_EQ(h.Size().right, 792);

  abi::ViewRect wrong{0, 0, 400, 350};
  EXPECT_EQ(h.View()->vtbl->onSize(h.View(), &wrong), kResultFalse) << "a fixed logical size";

  // A drag at scale 2 moves by logical units: 40 pixels are 20 units.
  const editorDial& d = dialOf(false, quelbrand::kBandwidth);
  const double before = e.instance->GetParam(d.id);
  // The layout is in logical units, so dial positions are doubled to get window pixels.
  press(h, 2 * (d.x + 18), 2 * (d.y + 18));
  hover(h, 2 * (d.x + 18), 2 * (d.y + 18) - 40);
  h.Button(1, false);
  h.Settle();
  EXPECT_DOUBLE_EQ(e.instance->GetParam(d.id), dragged(e, d, before, 20, false));
}

TEST_F(EditorX11, LosingFocusDuringADragEndsTheGestureAndTheGrab) {
  edition e(false);
  ASSERT_TRUE(e.instance);
  auto h = open(e);
  const editorDial& d = dialOf(false, quelbrand::kHighpassOrder);
  press(*h, d.x + 18, d.y + 18);
  hover(*h, d.x + 18, d.y - 10);
  EXPECT_THAT(e.TakeEdits(h.get(), 2), ElementsAre("begin 3", "perform 3"));
  // A nonzero answer means that the grab was refused because another client has the pointer.
  EXPECT_NE(h->X().GrabPointer(h->Parent()), 0) << "the editor holds the pointer";
  EXPECT_EQ(h->View()->vtbl->onFocus(h->View(), 0), kResultOk);
  EXPECT_THAT(e.TakeEdits(h.get(), 1), ElementsAre("end 3"));
  // The release travels on the editor's own connection: wait for the server to see it.
  EXPECT_TRUE(h->TickUntil([&] { return h->X().GrabPointer(h->Parent()) == 0; }, std::chrono::milliseconds(1000)))
      << "the grab is released";
  // The successful poll above left the pointer grabbed by the test's own client; unless that is
  // dropped, the events below would not reach the editor.
  h->X().UngrabAll();
  // The server still has the button down from press, although the gesture is over.
  h->Button(1, false);
  h->MoveTo(d.x + 18, d.y - 30);
  h->Settle();
  EXPECT_TRUE(e.TakeEdits().empty()) << "the old drag does not continue";
}

TEST_F(EditorX11, DestroyingTheHostWindowRemovesTheEditor) {
  edition e(false);
  ASSERT_TRUE(e.instance);
  auto h = open(e);
  const editorDial& d = dialOf(false, quelbrand::kFundamental);
  press(*h, d.x + 18, d.y + 18);
  hover(*h, d.x + 18, d.y);
  EXPECT_THAT(e.TakeEdits(h.get(), 2), ElementsAre("begin 4", "perform 4"));
  // X destroys child windows with their parent, so the editor loses its window in the middle of a
  // drag without being asked to detach.
  h->X().Destroy(h->Parent());
  ASSERT_TRUE(h->TickUntil([&] { return h->Frame().loop.Timers().empty(); })) << "the editor stopped its timer";
  h->Button(1, false);
  EXPECT_THAT(e.TakeEdits(h.get(), 1), ElementsAre("end 4")) << "the open gesture ended";
  // The editor went by itself, but the host still makes its normal removed call, which has to
  // succeed.
  EXPECT_EQ(h->Remove(), kResultOk) << "the view is still attached for the host";
}

TEST_F(EditorX11, AnOpenViewKeepsItsInstanceAndSurvivesTermination) {
  edition e(false);
  ASSERT_TRUE(e.instance);
  auto h = open(e);
  // The view stays open across terminate, and its edits must still reach the handler.
  e.instance->component->vtbl->terminate(e.instance->component);
  const editorDial& d = dialOf(false, quelbrand::kBandwidth);
  drag(*h, d, 10, false);
  EXPECT_THAT(e.TakeEdits(h.get(), 3), ElementsAre("begin 5", "perform 5", "end 5")) << "edits after terminate";

  // The host lets go of the instance while the view is open: the view keeps it.
  e.instance->Release();
  EXPECT_EQ(e.handler.References(), 1) << "still held by the live instance";
  drag(*h, d, 10, false);
  EXPECT_THAT(e.TakeEdits(h.get(), 3), ElementsAre("begin 5", "perform 5", "end 5"));
  // Releasing the view frees the instance, which in turn drops its reference to the handler.
  h->ReleaseView();
  EXPECT_EQ(e.handler.References(), 0) << "the instance went with the view";
}

// Writes both editions as the server shows them, for people to look at.
TEST_F(EditorX11, ScreenshotsOfBothEditions) {
  const std::filesystem::path dir = std::filesystem::path(QB_SCREENSHOT_DIR);
  std::filesystem::create_directories(dir);
  for (bool archive : {false, true}) {
    edition e(archive);
    ASSERT_TRUE(e.instance);
    auto h = open(e);
    const std::vector<uint8_t> pixels = h->ChildPixels();
    // Four bytes per pixel: 396 * 350 * 4 = 554400. A short read would give the writer fewer
    // pixels than the size it is told.
    ASSERT_EQ(pixels.size(), 396u * 350u * 4u);
    const std::string file = (dir / (archive ? "quelbrand-2009.png" : "quelbrand.png")).string();
    ASSERT_TRUE(draw2d::WritePNGFile(file, pixels, 396, 350)) << file;
    // A low bound on the file size catches an empty or cut-off file; the picture's content is
    // compared in other tests.
    EXPECT_GT(std::filesystem::file_size(file), 1000u);
  }
}

}  // namespace

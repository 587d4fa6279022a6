// The Studio editor through the loaded module on a private X server: the host creates the view,
// attaches it to a real parent window, and the test drives it with XTest input while reading
// back what the server shows and what the component handler receives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "plugins/filter/studio/editor/paint.hpp"
#include "plugins/filter/studio/plugin/parameters.hpp"
#include "tests/host/host.hpp"
#include "tests/host/x11_edited_instance.hpp"
#include "tests/host/x11_view_host.hpp"
#include "tests/support/pictures.hpp"
#include "tests/support/xvfb.hpp"

namespace {

namespace abi = vexkit::abi;
namespace ed = studio::editor;
using abi::kResultFalse;
using abi::kResultOk;
using ::testing::ElementsAre;

constexpr uint32_t kShiftL = 0xffe1;

// One Studio instance with a recording component handler.
struct studioInstance : testhost::EditedInstance {
  studioInstance() : testhost::EditedInstance(QB_STUDIO_BUNDLE, 0) {}

  // The parameters as the host reads them, through the plug-in's own definitions.
  ed::ParameterSet current() {
    for (int i = 0; i < studio::kParameterCount; ++i) mirror[i]->SetNormalized(instance->GetParam(i));
    return ed::ParameterSet(mirror);
  }
  double plain(uint32_t id) { return mirror[id]->Denormalize(instance->GetParam(id)); }

  // What the editor should show with the pointer away from every control and no audio run.
  std::vector<uint8_t> expected(int width, int height, double scale, bool takenOver = false) {
    ed::Frame f;
    f.settings = current().Values();
    f.takenOver = takenOver;
    return ed::Render(f, width, height, scale);
  }

  studio::ParameterList mirror = studio::NewParameters();
};

std::vector<std::string> gesture(uint32_t id) {
  const std::string n = std::to_string(id);
  return {"begin " + n, "perform " + n, "end " + n};
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class StudioEditorX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::SharedXvfb(), nullptr);
    ASSERT_TRUE(s_.instance);
    h_ = std::make_unique<testhost::EditorHost>(s_.instance->controller);
    ASSERT_NE(h_->View(), nullptr);
    ASSERT_EQ(h_->Attach(), kResultOk);
    ASSERT_TRUE(h_->TickUntil([&] { return h_->Child() != 0; }));
    layout_ = ed::LayoutFor(ed::kDefaultWidth, ed::kDefaultHeight);
    park();  // the pointer is wherever the server or an earlier test left it
    h_->Settle();
  }

  // The centre of a control (logical = device pixels at 1x).
  std::pair<int, int> centre(ed::Control c) const {
    const ed::Box& b = layout_.controls[c];
    return {static_cast<int>((b.x0 + b.x1) / 2), static_cast<int>((b.y0 + b.y1) / 2)};
  }
  void hover(int x, int y) {
    h_->MoveTo(x, y);
    h_->Settle(2);
  }
  // Away from every control and from the marker: nothing is highlighted.
  void park() { hover(70, 200); }
  void click(int x, int y, int button = 1) {
    hover(x, y);
    h_->Button(button, true);
    h_->Button(button, false);
    h_->Settle();
  }
  void drag(int x, int y, int dx, int dy, bool fine) {
    hover(x, y);
    if (fine) h_->KeyDown(kShiftL);
    h_->Button(1, true);
    h_->Settle(2);
    hover(x + dx, y + dy);
    h_->Button(1, false);
    if (fine) h_->KeyUp(kShiftL);
    h_->Settle();
  }
  void wheel(int x, int y, bool up, bool fine) {
    hover(x, y);
    if (fine) h_->KeyDown(kShiftL);
    h_->Button(up ? 4 : 5, true);
    h_->Button(up ? 4 : 5, false);
    h_->Settle(3);
    if (fine) h_->KeyUp(kShiftL);
  }
  void typeText(const std::string& text) {
    for (char c : text) {
      h_->KeyDown(static_cast<uint8_t>(c));
      h_->KeyUp(static_cast<uint8_t>(c));
    }
    h_->KeyDown(0xff0d);
    h_->KeyUp(0xff0d);
    h_->Settle();
  }

  studioInstance s_;
  std::unique_ptr<testhost::EditorHost> h_;
  ed::Layout layout_;
};

TEST_F(StudioEditorX11, AttachShowsItsOwnRenderAndWatchesItsConnection) {
  auto g = h_->X().RootGeometry(h_->Child());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, ed::kDefaultWidth);
  EXPECT_EQ(g->height, ed::kDefaultHeight);
  ASSERT_EQ(h_->Frame().loop.Timers().size(), 1u);
  EXPECT_EQ(h_->Frame().loop.Timers()[0].milliseconds, 33u);
  ASSERT_EQ(h_->Frame().loop.Handlers().size(), 1u);
  EXPECT_TRUE(testsupport::SamePicture(h_->ChildPixels(), s_.expected(ed::kDefaultWidth, ed::kDefaultHeight, 1),
                                       ed::kDefaultWidth));

  EXPECT_EQ(h_->Remove(), kResultOk);
  h_->X().Sync();
  EXPECT_EQ(h_->Child(), 0u);
  EXPECT_TRUE(h_->Frame().loop.Timers().empty());
  EXPECT_TRUE(h_->Frame().loop.Handlers().empty());
  EXPECT_EQ(h_->Attach(), kResultOk) << "again after remove";
  ASSERT_TRUE(h_->TickUntil([&] { return h_->Child() != 0; }));
  h_->Settle();
  EXPECT_TRUE(testsupport::SamePicture(h_->ChildPixels(), s_.expected(ed::kDefaultWidth, ed::kDefaultHeight, 1),
                                       ed::kDefaultWidth));
}

TEST_F(StudioEditorX11, DragsClicksAndWheelStepsAreOneGestureEach) {
  struct Case {
    const char* name;
    ed::Control control;
    int kind;  // 0 drag up 25 px, 1 click at the left end, 2 click, 3 wheel up
    bool fine;
    double want;  // plain value after
  };
  // Depth: 25 px of 250 per full range, a tenth of it with Shift.
  const Case cases[] = {
      {"drag Depth", ed::kDepth, 0, false, 40 + 80 * 0.1},
      {"fine drag Depth", ed::kDepth, 0, true, 48 + 80 * 0.01},
      {"Track's first segment", ed::kTrack, 1, false, 0},
      {"Rumble's first segment again", ed::kRumble, 1, false, -1},  // already Off: no edit
      {"Bypass toggle", ed::kBypass, 2, false, 1},
      {"Hum only toggle", ed::kOutput, 2, false, 1},
      {"wheel on Fundamental", ed::kFundamental, 3, false, 50.1},
      {"fine wheel on Fundamental", ed::kFundamental, 3, true, 50.11},
      {"wheel on Harmonics", ed::kHarmonics, 3, false, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [x, y] = centre(c.control);
    const ed::Box& b = layout_.controls[c.control];
    s_.handler.ClearCalls();
    switch (c.kind) {
      case 0:
        drag(x, y, 0, -25, c.fine);
        break;
      case 1:
        click(static_cast<int>(b.x0) + 4, y);
        break;
      case 2:
        click(x, y);
        break;
      case 3:
        wheel(x, y, true, c.fine);
        break;
    }
    const uint32_t id = s_.mirror[c.control]->ID;
    if (c.want < 0) {
      h_->Settle();
      EXPECT_TRUE(s_.TakeEdits().empty());
      continue;
    }
    EXPECT_EQ(s_.TakeEdits(h_.get(), 3), gesture(id));
    EXPECT_NEAR(s_.plain(id), c.want, 1e-6);
  }
  park();
  h_->Settle();
  EXPECT_TRUE(testsupport::SamePicture(h_->ChildPixels(), s_.expected(ed::kDefaultWidth, ed::kDefaultHeight, 1),
                                       ed::kDefaultWidth))
      << "the picture follows the edits";
}

TEST_F(StudioEditorX11, GrabbingTheLinesWhileTrackingTakesThemOver) {
  ASSERT_EQ(s_.plain(studio::kTrack), 2) << "Follow by default";
  ed::Frame f;
  f.settings = s_.current().Values();
  const ed::Box handle = ed::MarkerHandle(f, layout_);
  const ed::GraphAxis axis = ed::AxisFor(f, layout_);
  const int x = static_cast<int>((handle.x0 + handle.x1) / 2), y = static_cast<int>((handle.y0 + handle.y1) / 2);
  drag(x, y, 40, 0, false);
  // Track goes Off first (its own gesture), then the fundamental follows the pointer.
  EXPECT_EQ(s_.TakeEdits(h_.get(), 6), concat(gesture(studio::kTrack), gesture(studio::kFundamental)));
  EXPECT_EQ(s_.plain(studio::kTrack), 0);
  const double want = 50 * std::exp(40 / axis.plot.W() * std::log(axis.fHi / axis.fLo));
  EXPECT_NEAR(s_.plain(studio::kFundamental), want, 0.01);
  park();
  h_->Settle();
  EXPECT_TRUE(testsupport::SamePicture(h_->ChildPixels(), s_.expected(ed::kDefaultWidth, ed::kDefaultHeight, 1, true),
                                       ed::kDefaultWidth))
      << "shown as taken over";

  // Track already Off: a Shift drag moves only the fundamental, a tenth as far.
  f.settings = s_.current().Values();
  const ed::Box moved = ed::MarkerHandle(f, layout_);
  const double before = s_.plain(studio::kFundamental);
  const ed::GraphAxis now = ed::AxisFor(f, layout_);
  drag(static_cast<int>((moved.x0 + moved.x1) / 2), y, -30, 0, true);
  EXPECT_EQ(s_.TakeEdits(h_.get(), 3), gesture(studio::kFundamental));
  EXPECT_NEAR(s_.plain(studio::kFundamental), before * std::exp(-3 / now.plot.W() * std::log(now.fHi / now.fLo)), 0.01);

  // Wheel over the handle: 0.1 Hz a step.
  f.settings = s_.current().Values();
  const ed::Box here = ed::MarkerHandle(f, layout_);
  const double start = s_.plain(studio::kFundamental);
  wheel(static_cast<int>((here.x0 + here.x1) / 2), y, false, false);
  EXPECT_EQ(s_.TakeEdits(h_.get(), 3), gesture(studio::kFundamental));
  EXPECT_NEAR(s_.plain(studio::kFundamental), start - 0.1, 1e-6);

  // Follow again: the lines are the tracker's, nothing is taken over any more.
  click(static_cast<int>(layout_.controls[ed::kTrack].x1) - 4, centre(ed::kTrack).second);
  EXPECT_EQ(s_.TakeEdits(h_.get(), 3), gesture(studio::kTrack));
  EXPECT_EQ(s_.plain(studio::kTrack), 2);
}

TEST_F(StudioEditorX11, DoubleClickTypesAValueAndTheMenuResetsOne) {
  const auto [fx, fy] = centre(ed::kWidth);
  click(fx, fy);
  click(fx, fy);
  typeText("2.5");
  EXPECT_EQ(s_.TakeEdits(h_.get(), 3), gesture(studio::kWidth));
  EXPECT_NEAR(s_.plain(studio::kWidth), 2.5, 1e-6);

  // A unit after the number is fine; a text that is no number changes nothing.
  click(fx, fy);
  click(fx, fy);
  typeText("0.75 Hz");
  EXPECT_EQ(s_.TakeEdits(h_.get(), 3), gesture(studio::kWidth));
  EXPECT_NEAR(s_.plain(studio::kWidth), 0.75, 1e-6);
  click(fx, fy);
  click(fx, fy);
  typeText("abc");
  h_->Settle();
  EXPECT_TRUE(s_.TakeEdits().empty());
  EXPECT_NEAR(s_.plain(studio::kWidth), 0.75, 1e-6);

  // Right click: the control's menu; its first item resets to the default.
  const uint32_t root = h_->X().Screen(0)->root;
  const auto before = h_->X().Children(root);
  click(fx, fy, 3);
  uint32_t popup = 0;
  ASSERT_TRUE(h_->TickUntil([&] {
    for (uint32_t w : h_->X().Children(root))
      if (std::find(before.begin(), before.end(), w) == before.end()) popup = w;
    return popup != 0;
  })) << "no menu window";
  auto g = h_->X().RootGeometry(popup);
  ASSERT_TRUE(g);
  h_->X().MoveTo(0, g->x + 40, g->y + 3 + 8);
  h_->X().Sync();
  h_->Settle(2);
  h_->Button(1, true);
  h_->Button(1, false);
  EXPECT_EQ(s_.TakeEdits(h_.get(), 3), gesture(studio::kWidth));
  EXPECT_NEAR(s_.plain(studio::kWidth), 0.5, 1e-6);
  ASSERT_TRUE(h_->TickUntil([&] { return !h_->X().Exists(popup); })) << "a choice closes the menu";

  // Its second item starts typing.
  click(fx, fy, 3);
  popup = 0;
  ASSERT_TRUE(h_->TickUntil([&] {
    for (uint32_t w : h_->X().Children(root))
      if (std::find(before.begin(), before.end(), w) == before.end()) popup = w;
    return popup != 0;
  }));
  g = h_->X().RootGeometry(popup);
  ASSERT_TRUE(g);
  h_->X().MoveTo(0, g->x + 40, g->y + 3 + 17 + 8);
  h_->X().Sync();
  h_->Settle(2);
  h_->Button(1, true);
  h_->Button(1, false);
  h_->Settle();
  typeText("3");
  EXPECT_EQ(s_.TakeEdits(h_.get(), 3), gesture(studio::kWidth));
  EXPECT_NEAR(s_.plain(studio::kWidth), 3, 1e-6);
}

TEST_F(StudioEditorX11, HostResizesWithinLimitsAndScalesTheContent) {
  abi::IPlugView* v = h_->View();
  void* obj = nullptr;
  ASSERT_EQ(v->vtbl->queryInterface(v, abi::IPlugViewContentScaleSupport_iid.data(), &obj), kResultOk);
  auto* scale = static_cast<abi::IPlugViewContentScaleSupport*>(obj);
  auto childSize = [&] {
    h_->Settle();
    auto g = h_->X().RootGeometry(h_->Child());
    return g ? std::pair{g->width, g->height} : std::pair{0, 0};
  };

  for (float bad : {0.0f, NAN, 100.0f, -1.0f, INFINITY})
    EXPECT_NE(scale->vtbl->setContentScaleFactor(scale, bad), kResultOk) << bad;
  EXPECT_EQ(childSize(), (std::pair{820, 480}));
  // 1.5x: the same layout drawn with one and a half pixels per unit.
  h_->Frame().resizeRequests.clear();
  EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 1.5f), kResultOk);
  EXPECT_EQ(childSize(), (std::pair{1230, 720}));
  ASSERT_EQ(h_->Frame().resizeRequests.size(), 1u);
  EXPECT_EQ(h_->Frame().resizeRequests[0].right - h_->Frame().resizeRequests[0].left, 1230);
  // The server may still be exposing the grown window: its picture arrives within a few turns.
  h_->TickUntil([&] { return testsupport::SamePicture(h_->ChildPixels(), s_.expected(1230, 720, 1.5), 1230); });
  EXPECT_TRUE(testsupport::SamePicture(h_->ChildPixels(), s_.expected(1230, 720, 1.5), 1230));
  // 2x asks for twice the default (larger than the test screen: only the sizes are checked).
  EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 2.0f), kResultOk);
  EXPECT_EQ(childSize(), (std::pair{1640, 960}));
  EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 1.0f), kResultOk);
  EXPECT_EQ(childSize(), (std::pair{820, 480}));
  scale->vtbl->release(scale);

  EXPECT_EQ(v->vtbl->canResize(v), abi::kResultTrue);
  struct Constraint {
    abi::ViewRect in;
    int width, height;
  };
  for (const Constraint& c : {Constraint{{0, 0, 100, 100}, 640, 400}, Constraint{{0, 0, 5000, 9000}, 2400, 1600},
                              Constraint{{10, 20, 1010, 620}, 1000, 600}, Constraint{{0, 0, -50, -50}, 640, 400}}) {
    abi::ViewRect r = c.in;
    EXPECT_EQ(v->vtbl->checkSizeConstraint(v, &r), kResultOk);
    EXPECT_EQ(r.right - r.left, c.width);
    EXPECT_EQ(r.bottom - r.top, c.height);
  }
  // The host grows its window, then confirms the size.
  const uint32_t parentSize[] = {1000, 600};
  xcb_configure_window(h_->X().Conn(), h_->Parent(), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, parentSize);
  h_->X().Sync();
  abi::ViewRect big{0, 0, 1000, 600};
  EXPECT_EQ(v->vtbl->onSize(v, &big), kResultOk);
  EXPECT_EQ(childSize(), (std::pair{1000, 600}));
  h_->TickUntil([&] { return testsupport::SamePicture(h_->ChildPixels(), s_.expected(1000, 600, 1), 1000); });
  EXPECT_TRUE(testsupport::SamePicture(h_->ChildPixels(), s_.expected(1000, 600, 1), 1000))
      << "laid out for the new size";
  for (abi::ViewRect bad :
       {abi::ViewRect{0, 0, 0, 0}, abi::ViewRect{0, 0, 100000, 100000}, abi::ViewRect{0, 0, -5, 300}}) {
    EXPECT_NE(v->vtbl->onSize(v, &bad), kResultOk);
  }
  EXPECT_EQ(childSize(), (std::pair{1000, 600})) << "refused sizes leave the window alone";
}

// Audio through the instance while the editor is open: the lines of a known hum show in the
// child window at the columns of their frequencies.
TEST_F(StudioEditorX11, AHumPlayedThroughTheInstanceShowsItsLinesAtTheirColumns) {
  // No notches, so the response curve stays on the 0 dB line, clear of the peaks at -20 dB.
  s_.instance->SetParam(studio::kDepth, 0);
  ASSERT_EQ(s_.instance->Start(48000, 480), kResultOk);
  testhost::AudioBlock block(480);
  const double hum = 50;
  for (int b = 0; b < 150; ++b) {
    for (int i = 0; i < 480; ++i) {
      const double t = (b * 480 + i) / 48000.0;
      double h = 0;
      for (int k = 1; k <= 8; ++k) h += 0.1 * std::sin(2 * std::numbers::pi * k * hum * t + 0.4 * k);
      block.in[0][i] = block.in[1][i] = static_cast<float>(h);
    }
    ASSERT_EQ(s_.instance->Process(block, 480), kResultOk);
    if (b % 5 == 0) h_->Tick();
  }
  h_->Settle(10);
  const std::vector<uint8_t> px = h_->ChildPixels();
  ASSERT_EQ(px.size(), size_t{ed::kDefaultWidth} * ed::kDefaultHeight * 4);
  ed::Frame f;
  f.settings = s_.current().Values();
  f.rate = 48000;
  const ed::GraphAxis axis = ed::AxisFor(f, layout_);
  // The highest pixel of the spectrum's colour in each column of the plot.
  auto top = [&](int x) {
    for (int y = static_cast<int>(axis.plot.y0) + 1; y < static_cast<int>(axis.plot.y1); ++y) {
      const uint8_t* p = &px[(static_cast<size_t>(y) * ed::kDefaultWidth + x) * 4];
      if (p[2] > 150 && p[2] > p[0] + 60) return y;
    }
    return static_cast<int>(axis.plot.y1);
  };
  for (int k : {2, 3, 4, 6, 8}) {
    const double want = axis.X(k * hum);
    int best = top(static_cast<int>(want));
    for (int x = static_cast<int>(want) - 8; x <= static_cast<int>(want) + 8; ++x) best = std::min(best, top(x));
    // The middle of the columns that reach the peak's row.
    int first = -1, last = -1;
    for (int x = static_cast<int>(want) - 8; x <= static_cast<int>(want) + 8; ++x) {
      if (top(x) == best) {
        if (first < 0) first = x;
        last = x;
      }
    }
    EXPECT_NEAR((first + last) / 2.0 + 0.5, want, 1.5) << "line " << k;
    EXPECT_NEAR(best, axis.Y(-20), 3) << "line " << k << " at -20 dBFS";
    const int between = top(static_cast<int>(axis.X((k + 0.5) * hum)));
    EXPECT_GT(between, axis.Y(-60)) << "between lines " << k << " and " << k + 1;
  }
  s_.instance->Stop();
}

TEST_F(StudioEditorX11, TheHostDestroyingItsWindowLeavesTheEditorQuiet) {
  h_->X().Destroy(h_->Parent());
  h_->X().Sync();
  for (int i = 0; i < 10; ++i) h_->Tick();
  EXPECT_TRUE(h_->Frame().loop.Timers().empty()) << "the editor closed itself and stopped its timer";
  EXPECT_EQ(h_->Remove(), kResultOk);
}

}  // namespace

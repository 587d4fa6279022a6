// Opening, presenting and the life of the embedded window, against a real X server.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "tests/native/window_fixture.hpp"

namespace nativetest {
namespace {

using testsupport::kScreen16;
using testsupport::kScreen24;

// `host` plays the embedding program: it creates and destroys the parents and reads pixels back
// over its own connection, so the results are checked from the server's side.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Ok()); }
  XClient host;
};

TEST_F(WindowTest, OpenRejectsBadArgumentsBeforeConnecting) {
  // An unreachable display: argument errors must come first.
  testsupport::ScopedDisplay nowhere(":65000");
  struct openCase {
    std::string name;
    std::string platform;
    uintptr_t parent;
    native::Size size;
    std::string message;
  };
  // Each case breaks one argument and keeps the others valid, so the message can be traced to that
  // argument. Parent 42 need not exist, since no server is reached.
  for (const auto& c : {
           openCase{"parent 0", "X11EmbedWindowID", 0, {396, 350}, "native: invalid parent or size"},
           openCase{"zero width", "X11EmbedWindowID", 42, {0, 350}, "native: invalid parent or size"},
           openCase{"negative height", "X11EmbedWindowID", 42, {396, -1}, "native: invalid parent or size"},
           openCase{"other platform", "HWND", 42, {396, 350}, "native: unsupported"},
       }) {
    native::Options options;
    options.Size = c.size;
    auto w = native::Open(c.platform, c.parent, options);
    ASSERT_FALSE(w.has_value()) << c.name;
    EXPECT_EQ(w.error().Message(), c.message) << c.name;
  }
  // With valid arguments the same call gets as far as connecting. This confirms that the display
  // really is unreachable, and so that the cases above failed earlier.
  native::Options options;
  options.Size = {396, 350};
  auto w = native::Open(native::kPlatformX11, 42, options);
  ASSERT_FALSE(w.has_value());
  // Only part of the message is compared, which leaves room for details around it.
  EXPECT_NE(w.error().Message().find("native: X11 connection failed"), std::string::npos) << w.error().Message();
}

TEST_F(WindowTest, OpenRejectsUnusableParents) {
  const uint32_t inputOnly = host.CreateInputOnly(kScreen24, 50, 50);
  // The PseudoColor case needs a server of its own, with an 8-bit screen.
  auto pseudoServer = testsupport::XvfbServer::Start({"320x240x8"});
  ASSERT_TRUE(pseudoServer.has_value()) << pseudoServer.error().Message();
  XClient pseudoHost((*pseudoServer)->Display());
  const uint32_t pseudoColor = pseudoHost.CreateParent(0, 0, 0, 50, 50);
  ASSERT_NE(pseudoColor, 0u);
  // This id named a real window once, so Open meets a stale parent and not a number that was never
  // in use.
  const uint32_t gone = host.CreateParent(kScreen24, 0, 0, 50, 50);
  host.Destroy(gone);
  // A window id means something only on its own server, so each case carries the display that goes
  // with its parent.
  struct parentCase {
    std::string name;
    std::string display;
    uint32_t parent;
    std::string message;
  };
  for (const auto& c : {
           parentCase{"destroyed", testsupport::SharedXvfb()->Display(), gone, "native: parent window is gone"},
           parentCase{"InputOnly", testsupport::SharedXvfb()->Display(), inputOnly,
                      "native: X11 parent is not an InputOutput window"},
           parentCase{"PseudoColor", (*pseudoServer)->Display(), pseudoColor, "native: X11 visual is not TrueColor"},
       }) {
    // Open takes no display argument, so the display is switched around each call and restored at
    // the end of the round.
    testsupport::ScopedDisplay display(c.display);
    native::Options options;
    options.Size = {40, 40};
    auto w = native::Open(native::kPlatformX11, c.parent, options);
    ASSERT_FALSE(w.has_value()) << c.name;
    EXPECT_EQ(w.error().Message(), c.message) << c.name;
  }
  // The refused open must not leave a child behind in the parent.
  EXPECT_TRUE(pseudoHost.Children(pseudoColor).empty());
}

TEST_F(WindowTest, ChildIsMappedInsideTheParentWithItsProperties) {
  auto e = openEmbedded(host, kScreen24, 10, 20, 120, 80, 0);
  ASSERT_TRUE(e);
  // Comparing the whole list also rules out a second, stray child.
  EXPECT_EQ(host.Children(e->parent), std::vector<uint32_t>{e->window->Id()});
  const auto geometry = host.RootGeometry(e->window->Id());
  ASSERT_TRUE(geometry);
  // The child sits at the parent's origin, so its root position equals the parent's 10, 20.
  EXPECT_EQ(geometry->x, 10);
  EXPECT_EQ(geometry->y, 20);
  EXPECT_EQ(geometry->width, 120);
  EXPECT_EQ(geometry->height, 80);

  xcb_connection_t* c = host.Conn();
  auto* name = xcb_get_property_reply(
      c, xcb_get_property(c, 0, e->window->Id(), XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
  ASSERT_NE(name, nullptr);
  // X property values carry no terminating zero, so the string is built from the reported length.
  EXPECT_EQ(std::string(static_cast<const char*>(xcb_get_property_value(name)),
                        static_cast<size_t>(xcb_get_property_value_length(name))),
            "Window Test");
  std::free(name);
  const uint32_t infoAtom = host.Atom("_XEMBED_INFO");
  auto* info = xcb_get_property_reply(c, xcb_get_property(c, 0, e->window->Id(), infoAtom, infoAtom, 0, 2), nullptr);
  ASSERT_NE(info, nullptr);
  // The two 32-bit words are read below only once the length of 8 bytes is confirmed.
  ASSERT_EQ(xcb_get_property_value_length(info), 8);
  const auto* words = static_cast<const uint32_t*>(xcb_get_property_value(info));
  // In the XEmbed protocol the first word is the version and the second holds flags, where bit 0
  // asks the embedder to keep the window mapped.
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 1u);
  std::free(info);

  e->window->Close();
  // Close takes the child out of the parent but leaves the parent itself, which can still be
  // queried.
  host.Sync();
  EXPECT_TRUE(host.Children(e->parent).empty());
}

struct screenCase {
  std::string name;
  int screen;
  uint8_t depth;  // 0: the screen's root visual
};

// Runs each test below once per screenCase, so the same expectations hold for 24-bit, 16-bit and
// 32-bit windows.
class PresentTest : public WindowTest, public ::testing::WithParamInterface<screenCase> {
 protected:
  // Depth 0 passes visual 0 and leaves the choice to the screen. Any other depth needs a matching
  // TrueColor visual; without one the result is null, which callers must check before use.
  std::unique_ptr<embedded> open(int width, int height) {
    const auto& c = GetParam();
    uint32_t visual = 0;
    if (c.depth != 0) {
      visual = host.FindVisual(c.screen, c.depth, XCB_VISUAL_CLASS_TRUE_COLOR);
      if (visual == 0) return nullptr;
    }
    return openEmbedded(host, c.screen, 0, 0, width, height, 0, c.depth, visual);
  }
  // Checks rows y0 up to but not including y1. The frame must still cover the whole window,
  // because its rows are counted from the top. Settling first lets the upload reach the server
  // before `host` reads the pixels.
  void expectShows(embedded& e, const std::vector<uint8_t>& frame, int width, int height, int y0, int y1,
                   const std::string& what) {
    settle(*e.window);
    const auto got = host.Read(e.window->Id(), 0, 0, width, height);
    ASSERT_TRUE(got) << what;
    EXPECT_EQ(mismatches(*got, frame, width, y0, y1), 0) << what << ", rows " << y0 << " to " << y1;
  }
};

TEST_P(PresentTest, FramesReadBackAsPresented) {
  constexpr int kW = 61;  // odd: exercises row padding on 16-bit screens
  constexpr int kH = 40;
  auto e = open(kW, kH);
  ASSERT_TRUE(e) << "no visual";
  const auto first = patternFrame(kW, kH, 1);
  const auto presented = e->window->PresentRect(imageOf(first, kW, kH), native::Rect{{0, 0}, {kW, kH}});
  ASSERT_TRUE(presented.has_value()) << presented.error().Message();
  expectShows(*e, first, kW, kH, 0, kH, "full present");

  // Only rows 10 to 20 changed: the rest keeps the first frame.
  const auto second = patternFrame(kW, kH, 2);
  // The rectangle spans only columns 5 to 20, yet rows 10 to 19 are expected to change over their
  // full width: a present works on whole rows. The second frame differs everywhere, so a row
  // uploaded by mistake would show.
  ASSERT_TRUE(e->window->PresentRect(imageOf(second, kW, kH), native::Rect{{5, 10}, {20, 20}}).has_value());
  expectShows(*e, second, kW, kH, 10, 20, "partial present");
  expectShows(*e, first, kW, kH, 0, 10, "rows above the partial present");
  expectShows(*e, first, kW, kH, 20, kH, "rows below the partial present");

  // Hiding and showing the parent exposes the child with its pixels lost; the pump
  // re-uploads the stored frame.
  std::vector<uint8_t> shown = first;
  // Builds what the window should now hold. A row is 61 * 4 = 244 bytes, so bytes 2440 to 4880
  // come from the second frame.
  std::copy(second.begin() + 10 * kW * 4, second.begin() + 20 * kW * 4, shown.begin() + 10 * kW * 4);
  // Earlier events are dropped so that the paint count below covers only the hide and show.
  pumpAll(*e->window, host);
  e->events.take();
  host.SetMapped(e->parent, false);
  host.SetMapped(e->parent, true);
  // This read comes before the pump on purpose. If the pixels had survived, the comparison at the
  // end would pass without any upload from the stored frame.
  const auto cleared = host.Read(e->window->Id(), 0, 0, kW, kH);
  ASSERT_TRUE(cleared);
  EXPECT_GT(mismatches(*cleared, shown, kW, 0, kH), 0) << "the server kept the hidden pixels";
  pumpAll(*e->window, host);
  // Hiding and showing once must give the handler exactly one paint event.
  EXPECT_EQ(e->events.ofKind(native::KindPaint).size(), 1u);
  expectShows(*e, shown, kW, kH, 0, kH, "after expose");
}

TEST_P(PresentTest, ImagesOfAnotherSizeAreScaledToTheWindow) {
  auto e = open(40, 30);
  ASSERT_TRUE(e) << "no visual";
  const auto small = patternFrame(20, 15, 3);
  // The rectangle names a single pixel, but the whole window is expected to be filled: with a
  // scaled image the rectangle does not limit the update.
  ASSERT_TRUE(e->window->PresentRect(imageOf(small, 20, 15), native::Rect{{0, 0}, {1, 1}}).has_value());
  std::vector<uint8_t> doubled(40 * 30 * 4);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      // Every source pixel becomes a 2 by 2 block without blending. Window pixel 5, 3 comes from
      // source pixel 2, 1: byte 500 of the result is copied from byte 88 of the source.
      std::memcpy(&doubled[(y * 40 + x) * 4], &small[((y / 2) * 20 + x / 2) * 4], 4);
    }
  }
  expectShows(*e, doubled, 40, 30, 0, 30, "scaled");
}

// The depth32 case uses the 24-bit screen with a visual that differs from the root's. The case
// names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Screens, PresentTest,
                         ::testing::Values(screenCase{"depth24", kScreen24, 0}, screenCase{"depth16", kScreen16, 0},
                                           screenCase{"depth32", kScreen24, 32}),
                         [](const auto& info) { return info.param.name; });

TEST_F(WindowTest, LargeFramesAreSplitIntoSeveralUploads) {
  // 1200 x 1000 x 4 bytes is far beyond one request of the core protocol.
  constexpr int kW = 1200;
  // A core request carries at most 262,140 bytes, which is 54 full rows of 4,800 bytes, so at that
  // limit the frame takes at least 19 uploads. Checking all rows afterwards catches a piece that
  // is missing or placed at the wrong height.
  constexpr int kH = 1000;
  auto e = openEmbedded(host, kScreen24, 0, 0, kW, kH, 0);
  ASSERT_TRUE(e);
  const auto frame = patternFrame(kW, kH, 4);
  ASSERT_TRUE(e->window->PresentRect(imageOf(frame, kW, kH), native::Rect{{0, 0}, {kW, kH}}).has_value());
  settle(*e->window);
  const auto got = host.Read(e->window->Id(), 0, 0, kW, kH);
  ASSERT_TRUE(got);
  EXPECT_EQ(mismatches(*got, frame, kW, 0, kH), 0);
}

TEST_F(WindowTest, ResizeKeepsOrDropsTheStoredFrame) {
  auto e = openEmbedded(host, kScreen24, 0, 0, 40, 30, 0);
  ASSERT_TRUE(e);
  const auto first = patternFrame(40, 30, 1);
  ASSERT_TRUE(e->window->PresentRect(imageOf(first, 40, 30), native::Rect{{0, 0}, {40, 30}}).has_value());

  // The same size changes nothing: a later partial present still touches only its rows.
  ASSERT_TRUE(e->window->Resize({40, 30}).has_value());
  // Had the equal resize dropped the stored frame, this present would convert all 30 rows, and
  // rows 5 to 29 would show the second frame instead of the first.
  const auto second = patternFrame(40, 30, 2);
  ASSERT_TRUE(e->window->PresentRect(imageOf(second, 40, 30), native::Rect{{0, 0}, {40, 5}}).has_value());
  settle(*e->window);
  auto got = host.Read(e->window->Id(), 0, 0, 40, 30);
  ASSERT_TRUE(got);
  EXPECT_EQ(mismatches(*got, second, 40, 0, 5), 0);
  EXPECT_EQ(mismatches(*got, first, 40, 5, 30), 0);

  // A new size resizes the X window, and the next present converts every row.
  ASSERT_TRUE(e->window->Resize({60, 50}).has_value());
  settle(*e->window);
  const auto geometry = host.RootGeometry(e->window->Id());
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 60);
  EXPECT_EQ(geometry->height, 50);
  const auto third = patternFrame(60, 50, 3);
  // The rectangle again covers only rows 0 to 4, but after a change of size there is no stored
  // frame to keep, so all 50 rows must come from the new image.
  ASSERT_TRUE(e->window->PresentRect(imageOf(third, 60, 50), native::Rect{{0, 0}, {60, 5}}).has_value());
  settle(*e->window);
  got = host.Read(e->window->Id(), 0, 0, 60, 50);
  ASSERT_TRUE(got);
  EXPECT_EQ(mismatches(*got, third, 60, 0, 50), 0);

  // A zero and a negative side are both refused, on an open window that has just been resized
  // successfully.
  for (const native::Size bad : {native::Size{0, 10}, native::Size{10, -3}}) {
    const auto st = e->window->Resize(bad);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Message(), "native: invalid size");
  }
}

TEST_F(WindowTest, PresentPassesConversionErrorsOn) {
  auto e = openEmbedded(host, kScreen24, 0, 0, 40, 30, 0);
  ASSERT_TRUE(e);
  // A 40 by 30 image with a stride of 160 needs 4800 bytes; with 4799 only the last pixel is
  // incomplete, the smallest possible shortfall.
  const std::vector<uint8_t> tooShort(40 * 30 * 4 - 1);
  const native::Image image{.Pix = tooShort, .Stride = 160, .Rect = native::Rect{{0, 0}, {40, 30}}};
  const auto st = e->window->PresentRect(image, image.Rect);
  ASSERT_FALSE(st.has_value());
  // The text still starts with the converter's own prefix, so the window hands the error on
  // without rewording it.
  EXPECT_EQ(st.error().Message(), "pixfmt: source too small");
}

TEST_F(WindowTest, ClosedWindowRefusesEverything) {
  auto e = openEmbedded(host, kScreen24, 0, 0, 40, 30, 1);
  ASSERT_TRUE(e);
  const uint32_t id = e->window->Id();
  native::Window& w = *e->window;
  w.Close();
  // Closing twice is allowed, and the second call has no effect.
  w.Close();
  host.Sync();
  EXPECT_FALSE(host.Exists(id));
  EXPECT_TRUE(w.Closed());
  // The id becomes 0, so a caller cannot go on using the number of a destroyed X window.
  EXPECT_EQ(w.Id(), 0u);
  const auto frame = patternFrame(40, 30, 1);
  EXPECT_TRUE(
      base::Is(w.PresentRect(imageOf(frame, 40, 30), native::Rect{{0, 0}, {40, 30}}).error(), native::ErrClosed));
  EXPECT_TRUE(base::Is(w.Resize({50, 50}).error(), native::ErrClosed));
  EXPECT_TRUE(base::Is(w.OpenPopup(popupOptions({10, 10}, false)).error(), native::ErrClosed));
  EXPECT_EQ(w.Pump(10), 0);
  EXPECT_EQ(w.ConnectionFd(), -1);
  // The parent still exists here: Alive is about the window as well, not just its parent.
  EXPECT_FALSE(w.Alive());
  EXPECT_FALSE(w.Capture());
  EXPECT_EQ(w.Pointer(), native::PointerState{});
  // These calls return nothing, so the check is simply that they come back without crashing.
  w.Focus();
  w.SetInput(1);
  w.ReleaseCapture();
}

TEST_F(WindowTest, HostDestroyingTheParentEndsTheWindow) {
  auto e = openEmbedded(host, kScreen24, 0, 0, 40, 30, 1);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->window->Alive());
  // X destroys the children along with their parent, so the window loses its X window without
  // having been closed.
  host.Destroy(e->parent);
  pumpAll(*e->window, host);
  const auto destroyed = e->events.ofKind(native::KindDestroyed);
  // The handler must hear of the loss once, not once for every call or event that notices it.
  EXPECT_EQ(destroyed.size(), 1u);
  native::Window& w = *e->window;
  EXPECT_FALSE(w.Alive());
  const auto frame = patternFrame(40, 30, 1);
  // Until Close is called the error is ErrParentGone, not ErrClosed, which lets a caller tell a
  // lost parent from its own closing.
  EXPECT_TRUE(
      base::Is(w.PresentRect(imageOf(frame, 40, 30), native::Rect{{0, 0}, {40, 30}}).error(), native::ErrParentGone));
  EXPECT_TRUE(base::Is(w.Resize({50, 50}).error(), native::ErrParentGone));
  EXPECT_TRUE(base::Is(w.OpenPopup(popupOptions({10, 10}, true)).error(), native::ErrParentGone));
  EXPECT_FALSE(w.Capture());
  // Close must still work after the loss, and moves the window into the closed state.
  w.Close();
  EXPECT_TRUE(w.Closed());
}

TEST(WindowServerLossTest, ServerGoingAwayNeitherCrashesNorHangs) {
  // The test kills its server, so it starts a private one and leaves the shared server to the
  // other tests.
  auto server = testsupport::XvfbServer::Start({"640x480x24"});
  ASSERT_TRUE(server.has_value()) << server.error().Message();
  testsupport::ScopedDisplay display((*server)->Display());
  // Held by pointer so that this client can be disconnected before the kill; only the connection
  // under test is then left to break.
  auto host = std::make_unique<XClient>((*server)->Display());
  ASSERT_TRUE(host->Ok());
  auto e = openEmbedded(*host, 0, 0, 0, 60, 40, 1);
  ASSERT_TRUE(e);
  // The popup is open and holding grabs when the server dies, so that state has to be unwound
  // without a server too.
  auto popup = e->window->OpenPopup(popupOptions({20, 20}, true));
  ASSERT_TRUE(popup.has_value()) << popup.error().Message();
  host.reset();
  (*server)->Kill();

  // The clock starts after the kill, so server startup does not count and a call waiting for a
  // reply that never comes shows up as lost time.
  const auto start = std::chrono::steady_clock::now();
  native::Window& w = *e->window;
  const auto frame = patternFrame(60, 40, 1);
  // The first write to the closed socket may still look fine; it must not raise SIGPIPE.
  (void)w.PresentRect(imageOf(frame, 60, 40), native::Rect{{0, 0}, {60, 40}});
  EXPECT_EQ(w.Pump(100), 0);
  EXPECT_EQ(w.ConnectionFd(), -1) << "a broken connection offers nothing to wait on";
  // By now the pump has noticed the broken connection, and a lost server is reported in the same
  // way as a lost parent.
  EXPECT_TRUE(
      base::Is(w.PresentRect(imageOf(frame, 60, 40), native::Rect{{0, 0}, {60, 40}}).error(), native::ErrParentGone));
  // The popup uses its owner's connection, so it has to fail with the same error.
  EXPECT_TRUE(base::Is((*popup)->PresentRect(imageOf(frame, 20, 20), native::Rect{{0, 0}, {20, 20}}).error(),
                       native::ErrParentGone));
  // For these two calls only the failure counts, not which error they give.
  EXPECT_FALSE(w.Resize({70, 70}).has_value());
  EXPECT_FALSE(w.OpenPopup(popupOptions({10, 10}, true)).has_value());
  EXPECT_FALSE(w.Alive());
  EXPECT_FALSE(w.Capture());
  EXPECT_EQ(w.Pointer(), native::PointerState{});
  w.Focus();
  w.SetInput(0);
  w.ReleaseCapture();
  (*popup)->Close();
  // The popup is closed before its owner, and the test still holds the popup object while the
  // owner is destroyed.
  w.Close();
  e.reset();
  // The limit covers the destructor too, since the embedded window was released just before.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace nativetest

// The effect's editor object on its own, on a private X server: attachment and scaling
// errors, and the repaint cycle counted in renders, with a context whose timer the test ticks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>

#include "internal/panelkit/panelkit.hpp"
#include "plugins/filter/quelbrand/editor.hpp"
#include "plugins/filter/quelbrand/processor.hpp"
#include "tests/support/editor_context.hpp"
#include "tests/support/x11_client.hpp"
#include "tests/support/xvfb.hpp"
#include "vexkit/abi/interfaces.hpp"
#include "vexkit/host/handler.hpp"
#include "vexkit/plugin/component_impl.hpp"
#include "vexkit/plugin/wrapper.hpp"
#include "vexkit/vst3/error.hpp"

namespace {

using quelbrand::humEditor;
using vexkit::plugin::EditorContext;
using vexkit::plugin::EditorSize;

// Drives a humEditor directly against a FakeEditorHost, which records timers, watches and resize
// requests and can be told to refuse them. Time passes when a test calls Tick, and descriptor
// input is announced with Ready, so renders can be counted exactly. Most state is checked from
// both sides: what the editor reports and what a separate X client sees under the parent window.
// Editors are locals of the tests, so they are gone before TearDown destroys the parent.
class EditorRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.interval = std::chrono::milliseconds(32);
    // A fatal failure in SetUp skips the test body, so no test runs without a server, a parent
    // window or an initialised effect.
    ASSERT_NE(testsupport::SharedXvfb(), nullptr);
    ASSERT_TRUE(x_.Ok());
    parent_ = x_.CreateParent(0, 0, 0, 396, 350);
    ASSERT_NE(parent_, 0u);
    ASSERT_TRUE(effect_.Initialize(48000, 512));
  }
  void TearDown() override { x_.Destroy(parent_); }

  // Success is returned as an empty string, so one comparison checks both the outcome and the
  // message.
  std::string attachError(humEditor& ed, std::string_view platform, uintptr_t parent) {
    auto st = ed.Attach(platform, parent);
    return st ? std::string() : st.error().Message();
  }

  testsupport::XClient x_;
  uint32_t parent_ = 0;
  quelbrand::processor effect_{false};
  testsupport::FakeEditorHost host_;
};

TEST_F(EditorRefresh, AttachChecksItsArgumentsAndCleansUpAfterAFailedTimer) {
  humEditor ed(effect_, host_.context());
  EXPECT_TRUE(ed.SupportsPlatform("X11EmbedWindowID"));
  EXPECT_FALSE(ed.SupportsPlatform("HWND"));
  EXPECT_EQ(attachError(ed, "HWND", parent_), "invalid Quelbrand X11 attachment");
  EXPECT_EQ(attachError(ed, "X11EmbedWindowID", 0), "invalid Quelbrand X11 attachment");
  // This id is well formed but names no window, so it passes the argument check and fails later,
  // with a different message.
  EXPECT_EQ(attachError(ed, "X11EmbedWindowID", 0x7fffff0), "could not open Quelbrand X11 editor");

  // The timer is refused after the window has been made, so Attach has to undo the window and pass
  // the host's error on unchanged.
  host_.timerError = vexkit::vst3::CodeError(-1);
  EXPECT_EQ(attachError(ed, "X11EmbedWindowID", parent_), "not implemented") << "the timer's own error";
  EXPECT_EQ(ed.window(), nullptr);
  x_.Sync();
  EXPECT_TRUE(x_.Children(parent_).empty()) << "the window was closed again";

  host_.timerError = {};
  // The same object attaches after four failures, so a failed attempt must leave no half-attached
  // state behind.
  EXPECT_EQ(attachError(ed, "X11EmbedWindowID", parent_), "");
  EXPECT_EQ(attachError(ed, "X11EmbedWindowID", parent_), "invalid Quelbrand X11 attachment") << "already attached";
  EXPECT_FALSE(ed.OnWheel(1)) << "no pointer has entered yet";
  ed.Remove();
  // One stop, although two attempts reached the timer: the refused one left nothing to stop. The
  // second Remove finds nothing to do.
  EXPECT_EQ(host_.timersStopped, 1);
  ed.Remove();
  EXPECT_EQ(host_.timersStopped, 1);
}

TEST_F(EditorRefresh, TheInputWatchEndsBeforeTheConnectionCloses) {
  humEditor ed(effect_, host_.context());
  // Unlike a refused timer, a refused watch does not fail Attach, since the timer can still bring
  // the input in.
  host_.watchError = vexkit::vst3::CodeError(-1);
  ASSERT_TRUE(ed.Attach("X11EmbedWindowID", parent_)) << "a host without descriptor watches is fine";
  EXPECT_FALSE(host_.watching);
  ed.Remove();

  host_.watchError = {};
  ASSERT_TRUE(ed.Attach("X11EmbedWindowID", parent_));
  ASSERT_TRUE(host_.watching);
  EXPECT_EQ(host_.watchedFd, ed.window()->EventFd());
  ed.Remove();
  EXPECT_EQ(host_.watchesStopped, 1);
  EXPECT_TRUE(host_.fdOpenAtStop) << "unwatched while the descriptor was still the connection's";
  // Two rounds of attach and remove stop two timers but one watch, because the first round never
  // had a watch.
  EXPECT_EQ(host_.timersStopped, 2);
}

// A dead server leaves the connection's descriptor readable for good: the editor stops
// watching it instead of being called again and again.
TEST_F(EditorRefresh, AServerThatDiesEndsTheInputWatch) {
  // This test kills its server, so it starts its own and leaves the shared one to the other tests.
  auto server = testsupport::XvfbServer::Start({"640x480x24"});
  ASSERT_TRUE(server.has_value()) << server.error().Message();
  // Attach takes a window but no display name, so the server has to be selected around the call.
  testsupport::ScopedDisplay display((*server)->Display());
  auto x = std::make_unique<testsupport::XClient>((*server)->Display());
  ASSERT_TRUE(x->Ok());
  const uint32_t parent = x->CreateParent(0, 0, 0, 396, 350);
  humEditor ed(effect_, host_.context());
  ASSERT_TRUE(ed.Attach("X11EmbedWindowID", parent));
  ASSERT_TRUE(host_.watching);
  host_.Ready();
  EXPECT_TRUE(host_.watching) << "a live connection stays watched";

  // The test's own client goes first, so it is not left on a connection to a dead server.
  x.reset();
  (*server)->Kill();
  // The clock covers Ready, the ticks and Remove: none of them may block waiting for a reply that
  // cannot come.
  const auto start = std::chrono::steady_clock::now();
  host_.Ready();
  EXPECT_FALSE(host_.watching);
  EXPECT_EQ(host_.watchesStopped, 1);
  // The timer may still fire after the connection is lost, and Remove must not stop the watch a
  // second time.
  host_.Tick(3);
  ed.Remove();
  EXPECT_EQ(host_.watchesStopped, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(EditorRefresh, ScaleFactorSetsTheTargetSize) {
  struct testCase {
    float factor;
    std::optional<EditorSize> size;  // none: refused
  };
  // Both limits, 0.5 and 8, are allowed. Sizes round to whole pixels: at 1.25 the height is 350 *
  // 1.25 = 437.5, which gives 438.
  const testCase cases[] = {
      {0.49f, std::nullopt},        {8.01f, std::nullopt},          {NAN, std::nullopt},
      {0.5f, EditorSize{198, 175}}, {8.0f, EditorSize{3168, 2800}}, {1.25f, EditorSize{495, 438}},
      {2.0f, EditorSize{792, 700}},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.factor);
    // A new editor for each case makes the size after a refusal the unscaled 396x350, not the
    // result of the case before.
    humEditor ed(effect_, host_.context());
    auto st = ed.SetScaleFactor(c.factor);
    if (!c.size) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), "invalid Quelbrand editor scale");
      EXPECT_EQ(ed.InitialSize(), (EditorSize{396, 350}));
    } else {
      EXPECT_TRUE(st);
      EXPECT_EQ(ed.InitialSize(), *c.size);
    }
  }
  humEditor ed(effect_, host_.context());
  auto fixed = ed.Resize({400, 350});
  ASSERT_FALSE(fixed);
  EXPECT_EQ(fixed.error().Message(), "Quelbrand editor has a fixed logical size");
  EXPECT_TRUE(host_.resizeRequests.empty()) << "detached: nothing is asked of the host";
}

TEST_F(EditorRefresh, ScalingWhileAttachedAsksTheHost) {
  humEditor ed(effect_, host_.context());
  // No window exists yet, so the factor is merely stored; the request for 792x700 goes to the host
  // during Attach.
  ASSERT_TRUE(ed.SetScaleFactor(2));
  host_.resizeError = base::Error::New("host resizeView returned 1");
  // The host refuses the size, yet attaching succeeds: the editor opens unscaled instead of not at
  // all.
  ASSERT_TRUE(ed.Attach("X11EmbedWindowID", parent_));
  EXPECT_THAT(host_.resizeRequests, ::testing::ElementsAre(EditorSize{792, 700}));
  EXPECT_EQ(ed.InitialSize(), (EditorSize{396, 350})) << "a refused request falls back to the current size";

  auto refused = ed.SetScaleFactor(1.5f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "host resizeView returned 1");
  EXPECT_EQ(ed.InitialSize(), (EditorSize{396, 350})) << "the previous target is restored";

  host_.resizeError = {};
  ASSERT_TRUE(ed.SetScaleFactor(1.5f));
  EXPECT_EQ(ed.InitialSize(), (EditorSize{594, 525}));
  const uint64_t renders = ed.renderCount();
  // The accepted request set the target to 594x525, and Resize takes that size. At scale 1 it
  // would be refused like 400x350 above.
  ASSERT_TRUE(ed.Resize({594, 525}));
  EXPECT_EQ(ed.size(), (EditorSize{594, 525}));
  EXPECT_EQ(ed.renderCount(), renders + 1) << "a new size drops the image";
  x_.Sync();
  auto kids = x_.Children(parent_);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(x_.RootGeometry(kids[0])->width, 594);
}

TEST_F(EditorRefresh, TicksRenderOnlyWhenTheSnapshotChanges) {
  humEditor ed(effect_, host_.context());
  ASSERT_TRUE(ed.Attach("X11EmbedWindowID", parent_));
  EXPECT_EQ(ed.renderCount(), 1u) << "attaching paints once";
  host_.Tick(20);
  EXPECT_EQ(ed.renderCount(), 1u) << "nothing changed, nothing rendered";

  // The control is written without telling the editor, so the tick has to find the change by
  // comparing its snapshot with the one last painted.
  effect_.controls()[quelbrand::kAttenuation]->SetNormalized(0.3);
  host_.Tick();
  EXPECT_EQ(ed.renderCount(), 2u);
  EXPECT_EQ(ed.painted().normalized[quelbrand::kAttenuation], 0.3);
  host_.Tick(5);
  EXPECT_EQ(ed.renderCount(), 2u);

  // A fresh engine publishes new graph values.
  ASSERT_TRUE(effect_.Initialize(44100, 512));
  host_.Tick();
  EXPECT_EQ(ed.renderCount(), 3u);
  EXPECT_EQ(ed.painted().rate, effect_.graph()->rate);

  // An expose only presents the cached image again.
  const uint32_t cover = x_.CreateCover(0, 0, 0, 396, 350);
  // Destroying the covering window exposes the editor again, and the render count must stay at 3.
  x_.Destroy(cover);
  host_.Tick(5);
  EXPECT_EQ(ed.renderCount(), 3u);
  ed.Remove();
  host_.Tick(3);
  EXPECT_EQ(ed.renderCount(), 3u) << "no ticks after remove";
}

TEST_F(EditorRefresh, ArchiveCaptureIndicatorCountsWritesSinceOpening) {
  quelbrand::processor archive(true);
  // Setting the value and announcing the write are separate steps here; the indicator depends on
  // the announcement as well as on the value.
  archive.controls()[quelbrand::kCapture]->SetNormalized(1);
  archive.ControllerParameterChanged(quelbrand::kCapture, 1);
  humEditor ed(archive, host_.context());
  ASSERT_TRUE(ed.Attach("X11EmbedWindowID", parent_));
  EXPECT_FALSE(ed.painted().captureLit) << "written before the editor opened";
  // The value was already 1, so what lights the indicator is a write made while the editor is
  // open, not a change of value.
  archive.AutomationParameterChanged(quelbrand::kCapture, 1);
  host_.Tick();
  EXPECT_TRUE(ed.painted().captureLit);
  archive.controls()[quelbrand::kCapture]->SetNormalized(0);
  host_.Tick();
  EXPECT_FALSE(ed.painted().captureLit) << "off is always unlit";
}

// The edits a component handler saw, as "begin 2", "perform 2", "end 2".
std::vector<std::string> editsOf(const vexkit::host::ComponentHandler& handler) {
  // Calls keep their order and values are dropped, so a missing or misplaced begin or end shows up
  // in the list.
  std::vector<std::string> out;
  for (const auto& c : handler.Calls()) {
    if (c.method == "beginEdit") out.push_back("begin " + std::to_string(c.arg));
    if (c.method == "performEdit") out.push_back("perform " + std::to_string(c.arg));
    if (c.method == "endEdit") out.push_back("end " + std::to_string(c.arg));
  }
  return out;
}

TEST_F(EditorRefresh, AHostThatRemovesTheEditorInsideBeginEditStopsTheGesture) {
  // The edits have to reach a component handler, so the component and its wrapper are assembled by
  // hand around the effect. The fake host still supplies the resize and timer functions.
  auto impl = std::make_unique<vexkit::plugin::componentImpl>(std::make_unique<quelbrand::processor>(false));
  vexkit::plugin::componentImpl* core = impl.get();
  auto wrapper = std::make_shared<vexkit::plugin::componentWrapper>(std::move(impl));
  core->linkWrapper(wrapper.get());
  vexkit::host::ComponentHandler handler;
  handler.answerHandler2 = false;
  wrapper->setComponentHandler(handler.Interface());
  auto& effect = *static_cast<quelbrand::processor*>(core->processor());
  EditorContext base = host_.context();
  EditorContext context(
      vexkit::plugin::EditorParameters(wrapper), [&base](EditorSize s) { return base.RequestResize(s); },
      [&base](std::chrono::nanoseconds i, std::function<void()> t) { return base.StartTimer(i, std::move(t)); },
      nullptr);
  humEditor ed(effect, context);
  // A host that reacts to the edit at once, closing the editor.
  handler.onCall = [&](const vexkit::host::ComponentHandler::Call& c) {
    // Remove runs inside the editor's own call to beginEdit. When that call returns, the editor
    // must notice that it is detached, end the gesture and skip the value.
    if (c.method == "beginEdit") ed.Remove();
  };
  ASSERT_TRUE(ed.Attach("X11EmbedWindowID", parent_));

  // A vertical drag on the first dial: the press opens no gesture, the first step does.
  const quelbrand::editorDial& d = quelbrand::currentEdition().layout.dials[0];
  const double before = effect.controls()[d.id]->GetNormalized();
  x_.MoveTo(0, d.x + 18, d.y + 18);
  x_.Button(1, true);
  x_.MoveTo(0, d.x + 18, d.y - 2);
  x_.Sync();
  // Remove clears the stored tick function, which ends the loop. Otherwise it gives up after 200
  // rounds of 5 ms, about a second.
  for (int i = 0; i < 200 && host_.tick; ++i) {
    host_.Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The server is shared, so a button left down would still be down for the next test.
  x_.Button(1, false);
  x_.Sync();
  EXPECT_THAT(editsOf(handler), ::testing::ElementsAre("begin 2", "end 2")) << "no perform after the editor went";
  EXPECT_EQ(effect.controls()[d.id]->GetNormalized(), before);
  EXPECT_EQ(ed.window(), nullptr);
  EXPECT_EQ(host_.timersStopped, 1);
  // Zero is X's GrabSuccess; while another client held the pointer the call would report
  // AlreadyGrabbed.
  EXPECT_EQ(x_.GrabPointer(parent_), 0) << "the pointer is free again";
  x_.UngrabAll();
  // The handler is declared after the wrapper and so is destroyed before it; the wrapper has to
  // let go of it first.
  wrapper->setComponentHandler(nullptr);
}

}  // namespace

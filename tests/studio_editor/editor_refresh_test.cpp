// The Studio editor object with a fake host on a private X server: it draws only when what it
// shows changed, the live spectrum reaches the picture, and a dying server or odd host calls
// end cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "plugins/filter/studio/editor/editor.hpp"
#include "tests/support/editor_context.hpp"
#include "tests/support/x11_client.hpp"
#include "tests/support/xvfb.hpp"

namespace {

namespace ed = studio::editor;
using vexkit::plugin::EditorContext;
using vexkit::plugin::EditorSize;

// Edits land on the parameters, as the host's gateway would set them.
struct recorder final : ed::EditSink {
  recorder(std::vector<std::shared_ptr<vexkit::param::Parameter>>& p, std::vector<std::string>& calls)
      : params(p), calls(calls) {}
  base::Status Begin(uint32_t id) override {
    calls.push_back("begin " + std::to_string(id));
    return {};
  }
  base::Status Perform(uint32_t id, double n) override {
    calls.push_back("perform " + std::to_string(id));
    params[id]->SetNormalized(n);
    return {};
  }
  base::Status End(uint32_t id) override {
    calls.push_back("end " + std::to_string(id));
    return {};
  }
  std::vector<std::shared_ptr<vexkit::param::Parameter>>& params;
  std::vector<std::string>& calls;
};

class StudioEditorRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::SharedXvfb(), nullptr);
    ASSERT_TRUE(x_.Ok());
    parent_ = x_.CreateParent(0, 0, 0, ed::kDefaultWidth, ed::kDefaultHeight);
    ASSERT_NE(parent_, 0u);
    tap_.Prepare(48000, 1, 480);
  }
  void TearDown() override { x_.Destroy(parent_); }

  std::unique_ptr<ed::StudioEditor> make() {
    return std::make_unique<ed::StudioEditor>(ed::ParameterSet(params_), &tap_, host_.context(),
                                              std::make_unique<recorder>(params_, calls_));
  }
  // `seconds` of a 50 Hz hum with 8 lines through the tap, as the audio thread would.
  void play(double seconds) {
    std::vector<float> in(480), out(480, 0.0f);
    const int blocks = static_cast<int>(seconds * 100);
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < 480; ++i) {
        const double t = (played_++) / 48000.0;
        double h = 0;
        for (int k = 1; k <= 8; ++k) h += 0.1 * std::sin(2 * std::numbers::pi * 50 * k * t);
        in[i] = static_cast<float>(h);
      }
      const float* ip[] = {in.data()};
      const float* op[] = {out.data()};
      tap_.CaptureInput(ip, 1, 480);
      tap_.CaptureOutput(op, 480, false);
    }
    tap_.PublishTracker(detected_, 0.9);
  }

  testsupport::XClient x_;
  uint32_t parent_ = 0;
  std::vector<std::shared_ptr<vexkit::param::Parameter>> params_ = ed::ReferenceParameters();
  ed::AnalysisTap tap_;
  std::vector<std::string> calls_;
  testsupport::FakeEditorHost host_;
  int64_t played_ = 0;
  double detected_ = 50;
};

TEST_F(StudioEditorRefresh, DrawsOnlyWhatChangedAndNothingWhileIdle) {
  auto e = make();
  ASSERT_TRUE(e->Attach("X11EmbedWindowID", parent_));
  EXPECT_EQ(e->RenderCount(), 1u) << "the first picture";
  host_.Tick(60);  // two seconds of an open editor with no audio and no input
  EXPECT_EQ(e->RenderCount(), 1u) << "idle: no drawing at all";

  // Audio runs: one picture per tick at most, with the spectrum in it.
  for (int i = 0; i < 30; ++i) {
    play(0.033);
    host_.Tick();
  }
  const uint64_t playing = e->RenderCount();
  EXPECT_GT(playing, 20u);
  EXPECT_LE(playing, 31u);
  ASSERT_FALSE(e->Painted().spectrum.empty());
  EXPECT_EQ(e->Painted().detectedHz, 50);
  ASSERT_TRUE(e->Painted().removedDb.has_value());

  // The lines of the painted spectrum sit at their columns.
  const ed::Layout l = e->CurrentLayout();
  const ed::GraphAxis a = ed::AxisFor(e->Painted(), l);
  const auto& col = e->Painted().spectrum;
  for (int k : {1, 2, 4, 8}) {
    const double want = (a.X(50.0 * k) - a.plot.x0) / a.plot.W() * (col.size() - 1);
    const auto lo = col.begin() + static_cast<long>(want) - 10, hi = col.begin() + static_cast<long>(want) + 11;
    EXPECT_NEAR(std::max_element(lo, hi) - col.begin(), want, 1.0) << "line " << k;
  }

  // Audio stops: at most the tick that takes the last frames draws, then nothing.
  host_.Tick(2);
  const uint64_t stopped = e->RenderCount();
  host_.Tick(60);
  EXPECT_EQ(e->RenderCount(), stopped);

  // A parameter changed by the host (automation) is one picture.
  params_[ed::kDepth]->SetPlain(60);
  host_.Tick(5);
  EXPECT_EQ(e->RenderCount(), stopped + 1);
  EXPECT_EQ(e->Painted().settings.depthDb, 60);
  e->Remove();
  EXPECT_EQ(host_.timersStopped, 1);
}

// While Follow has the lines on a detected 49.8 Hz, a wheel step on their handle switches
// Track Off and moves "Fundamental" from 49.8 Hz, not from its own 50 Hz, in one gesture.
TEST_F(StudioEditorRefresh, TakingOverStartsWhereTheLinesAre) {
  auto e = make();
  ASSERT_TRUE(e->Attach("X11EmbedWindowID", parent_));
  detected_ = 49.8;
  play(0.05);
  host_.Tick(2);
  const ed::Box h = ed::MarkerHandle(e->Painted(), e->CurrentLayout());
  x_.MoveTo(0, static_cast<int>((h.x0 + h.x1) / 2), static_cast<int>((h.y0 + h.y1) / 2));
  x_.Button(5, true);
  x_.Button(5, false);
  x_.Sync();
  for (int i = 0; i < 20 && calls_.size() < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    host_.Tick();
  }
  EXPECT_EQ(calls_, (std::vector<std::string>{"begin 6", "perform 6", "end 6", "begin 1", "perform 1", "end 1"}));
  EXPECT_EQ(params_[ed::kTrack]->GetPlain(), 0);
  EXPECT_NEAR(params_[ed::kFundamental]->GetPlain(), 49.7, 1e-6);
  host_.Tick();
  EXPECT_TRUE(e->Painted().takenOver);
  e->Remove();
}

TEST_F(StudioEditorRefresh, HostCallsOutOfRangeAreRefused) {
  auto e = make();
  for (float bad : {0.0f, -1.0f, 0.49f, 4.01f, 100.0f, NAN, INFINITY}) EXPECT_FALSE(e->SetScaleFactor(bad)) << bad;
  EXPECT_EQ(e->InitialSize(), (EditorSize{ed::kDefaultWidth, ed::kDefaultHeight}));
  EXPECT_TRUE(e->SetScaleFactor(2));
  EXPECT_EQ(e->InitialSize(), (EditorSize{1640, 960})) << "detached: the size follows at once";
  EXPECT_TRUE(host_.resizeRequests.empty());
  for (EditorSize bad : {EditorSize{0, 0}, EditorSize{-1, 500}, EditorSize{100000, 100000}, EditorSize{1640, 10}}) {
    EXPECT_FALSE(e->Resize(bad)) << bad.Width << " x " << bad.Height;
  }
  EXPECT_EQ(e->ConstrainSize({0, 0}), (EditorSize{1280, 800}));
  EXPECT_EQ(e->ConstrainSize({1 << 30, 1 << 30}), (EditorSize{4800, 3200}));
  EXPECT_FALSE(e->Attach("HWND", parent_));
  EXPECT_FALSE(e->Attach("X11EmbedWindowID", 0));
  EXPECT_FALSE(e->Attach("X11EmbedWindowID", 0x7fffff0)) << "no such window";
  EXPECT_FALSE(e->OnWheel(1)) << "detached";
  e->Tick();
  EXPECT_EQ(e->RenderCount(), 0u) << "a tick while detached has no window to read or draw";
  e->Remove();
}

TEST_F(StudioEditorRefresh, AServerThatDiesClosesTheEditorWithoutAHang) {
  auto server = testsupport::XvfbServer::Start({"1024x768x24"});
  ASSERT_TRUE(server.has_value()) << server.error().Message();
  testsupport::ScopedDisplay display((*server)->Display());
  auto x = std::make_unique<testsupport::XClient>((*server)->Display());
  ASSERT_TRUE(x->Ok());
  const uint32_t parent = x->CreateParent(0, 0, 0, ed::kDefaultWidth, ed::kDefaultHeight);
  auto e = make();
  ASSERT_TRUE(e->Attach("X11EmbedWindowID", parent));
  ASSERT_TRUE(host_.watching);
  x.reset();
  (*server)->Kill();
  const auto start = std::chrono::steady_clock::now();
  if (host_.ready) host_.ready();
  EXPECT_FALSE(host_.watching) << "a dead connection is not watched any more";
  play(0.1);
  host_.Tick(3);
  EXPECT_EQ(e->NativeWindow(), nullptr) << "the editor closed its window";
  EXPECT_EQ(host_.timersStopped, 1);
  e->Remove();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace

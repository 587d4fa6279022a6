// The plug view as a host drives it: the real view object and its core, around a small test
// editor inside a registered instance, with a host frame whose run loop the test ticks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/host_objects.hpp"
#include "tests/host/view_host.hpp"
#include "vexkit/abi/view.hpp"
#include "vexkit/bridge/view.hpp"
#include "vexkit/framework/param/parameter.hpp"
#include "vexkit/framework/param/registry.hpp"
#include "vexkit/plugin/component_impl.hpp"
#include "vexkit/plugin/editor.hpp"
#include "vexkit/plugin/wrapper.hpp"
#include "vexkit/plugin/wrapper_registry.hpp"
#include "vexkit/plugin/wrapper_view.hpp"
#include "vexkit/vst3/error.hpp"

namespace {

namespace abi = vexkit::abi;
namespace bus = vexkit::bus;
namespace param = vexkit::param;
namespace plugin = vexkit::plugin;
namespace process = vexkit::process;
namespace vst3 = vexkit::vst3;
using abi::IPlugView;
using abi::kInvalidArgument;
using abi::kNoInterface;
using abi::kResultFalse;
using abi::kResultOk;
using abi::ViewRect;
using plugin::EditorContext;
using plugin::EditorSize;
using ::testing::ElementsAre;

// What the test editor was asked and what it answers.
struct editorScript {
  EditorSize initial{396, 350};
  bool platformOK = true;
  base::Error attachError;
  bool timerInAttach = false;
  base::Error resizeError;
  base::Error scaleError;
  EditorSize constrainTo{0, 0};  // 0 x 0: keep the proposal
  bool handlesInput = true;

  // From here on the editor and the processor record what reached them. The fixture owns the
  // script and they hold only a reference, so the lists can still be read after the view is gone.
  std::vector<std::string> calls;
  std::vector<EditorSize> resizes;
  std::vector<float> scales;
  std::vector<bool> focus;
  std::vector<int> keys;
  std::vector<std::string> traced;         // view calls seen by the host-call observer
  // Points into the editor object, so it is valid only until the view is destroyed. A test that
  // needs the operations later has to copy the context first.
  const EditorContext* context = nullptr;  // the live editor's context
  base::Result<plugin::EditorStopFunc> attachTimer = nullptr;
  int ticks = 0;
};

// Records the calls it gets and answers from the script; used directly, it is the editor without
// optional capabilities. The constructor publishes the address of the member context_, not of its
// parameter, which has been moved from and ends with the constructor.
class testEditor : public plugin::EditorView {
 public:
  testEditor(editorScript& s, EditorContext context) : s_(s), context_(std::move(context)) { s_.context = &context_; }
  base::Status Attach(plugin::EditorPlatform platform, uintptr_t parent) override {
    s_.calls.push_back("Attach " + std::string(platform) + " " + std::to_string(parent));
    // Runs before the scripted answer is returned, so a timer can already exist when the attach is
    // then reported as failed. The result is kept so that a test can check it and call the stop
    // function itself.
    if (s_.timerInAttach) {
      s_.attachTimer = context_.StartTimer(std::chrono::milliseconds(32), [this] { ++s_.ticks; });
    }
    return base::ToStatus(s_.attachError);
  }
  EditorSize InitialSize() override { return s_.initial; }
  void Remove() override { s_.calls.push_back("Remove"); }
  base::Status Resize(EditorSize size) override {
    s_.resizes.push_back(size);
    return base::ToStatus(s_.resizeError);
  }
  bool SupportsPlatform(plugin::EditorPlatform platform) override {
    return s_.platformOK && platform == "X11EmbedWindowID";
  }

 protected:
  editorScript& s_;
  EditorContext context_;
};

// An editor with every optional capability.
class capableEditor final : public testEditor,
                            public plugin::ScalableEditor,
                            public plugin::ResizableEditor,
                            public plugin::EditorInput {
 public:
  using testEditor::testEditor;
  base::Status SetScaleFactor(float f) override {
    s_.scales.push_back(f);
    return base::ToStatus(s_.scaleError);
  }
  EditorSize ConstrainSize(EditorSize size) override {
    // Since 0 x 0 means no constraint, a test that wants an answer that is too small has to script
    // a single zero side, such as {0, 350}.
    return s_.constrainTo == EditorSize{0, 0} ? size : s_.constrainTo;
  }
  void OnFocus(bool focused) override { s_.focus.push_back(focused); }
  bool OnKey(plugin::EditorKey key, bool down) override {
    // A release is stored as the negated code, so pressing and releasing code 3 gives 3, -3. Code
    // 0 would look the same both ways, so tests need a nonzero code.
    s_.keys.push_back(down ? key.Code : -key.Code);
    return s_.handlesInput;
  }
  bool OnWheel(float) override { return s_.handlesInput; }
};

class testProcessor final : public plugin::Processor, public plugin::EditorProvider, public plugin::HostCallObserver {
 public:
  testProcessor(editorScript& s, bool capable, bool offerEditor) : s_(s), capable_(capable), offerEditor_(offerEditor) {
    (void)params_.Add({param::Builder::New(0, "Gain").Range(0, 10).Default(5).Build(),
                       param::Builder::New(1, "Mix").Range(0, 1).Build()});
  }
  bus::Configuration* GetBuses() override { return nullptr; }
  int32_t GetLatencySamples() override { return 0; }
  param::Registry* GetParameters() override { return &params_; }
  int32_t GetTailSamples() override { return 0; }
  base::Status Initialize(double, int32_t) override { return {}; }
  void ProcessAudio(process::Context&) override {}
  base::Status SetActive(bool) override { return {}; }
  std::unique_ptr<plugin::EditorView> CreateEditor(EditorContext context) override {
    // Offering the capability and then returning null is a different case from plainProcessor,
    // which lacks the capability altogether; view creation has to handle both.
    if (!offerEditor_) return nullptr;
    if (capable_) return std::make_unique<capableEditor>(s_, std::move(context));
    return std::make_unique<testEditor>(s_, std::move(context));
  }
  void ObserveHostCall(const plugin::HostCall& call) override {
    // Keeps only view calls and the creation of the view, so the expected lists do not depend on
    // other host calls that reach the instance.
    if (call.Method.starts_with("IPlugView") || call.Method == "IEditController.createView")
      s_.traced.emplace_back(call.Method);
  }

 private:
  editorScript& s_;
  bool capable_;
  bool offerEditor_;
  param::Registry params_;
};

// A processor without the editor capability.
class plainProcessor final : public plugin::Processor {
 public:
  bus::Configuration* GetBuses() override { return nullptr; }
  int32_t GetLatencySamples() override { return 0; }
  param::Registry* GetParameters() override { return nullptr; }
  int32_t GetTailSamples() override { return 0; }
  base::Status Initialize(double, int32_t) override { return {}; }
  void ProcessAudio(process::Context&) override {}
  base::Status SetActive(bool) override { return {}; }
};

// The instance's controller face as far as a view uses it: a reference count.
struct ownerObject {
  // The table pointer comes first because interface callers find the methods through the pointer
  // at the start of the object. The count starts at 1 for the test itself, and release only counts
  // down: the object is a fixture member and must never be freed.
  const abi::FUnknownVtbl* vtbl = &table;
  int32_t references = 1;
  static abi::tresult qi(void*, const char*, void** obj) {
    *obj = nullptr;
    return kNoInterface;
  }
  static abi::uint32 addRef(void* s) { return ++static_cast<ownerObject*>(s)->references; }
  static abi::uint32 release(void* s) { return --static_cast<ownerObject*>(s)->references; }
  static constexpr abi::FUnknownVtbl table = {qi, addRef, release};
};

// Holds what a view needs around it: the script, the owner, the frame and the registered instance.
// A nonzero handle_ means an instance is still registered. Tests that make several instances
// unregister each one and set handle_ back to 0, because makeInstance overwrites it and TearDown
// sees only the last.
class ViewTest : public ::testing::Test {
 protected:
  // Registers an instance around `p` and returns its handle.
  uintptr_t makeInstance(std::unique_ptr<plugin::Processor> p) {
    auto impl = std::make_unique<plugin::componentImpl>(std::move(p));
    // Taken before impl is moved away; the object itself stays where it is, now owned by the
    // wrapper. The link back to the wrapper is set before registration makes the instance
    // reachable by its handle.
    plugin::componentImpl* core = impl.get();
    wrapper_ = std::make_shared<plugin::componentWrapper>(std::move(impl));
    core->linkWrapper(wrapper_.get());
    handle_ = plugin::registerComponent(wrapper_);
    return handle_;
  }
  IPlugView* createView(bool capable = true) {
    makeInstance(std::make_unique<testProcessor>(script_, capable, true));
    return vexkit::bridge::createPlugView(&owner_, handle_);
  }
  void TearDown() override {
    if (handle_ != 0) plugin::unregisterComponent(handle_);
    wrapper_.reset();
  }

  // Reads the function pointer that `method` names from the view's table and calls it with the
  // view as the explicit first argument, the way a host calls through the binary interface.
  static abi::tresult call(IPlugView* v, auto method, auto... args) { return (v->vtbl->*method)(v, args...); }

  editorScript script_;
  ownerObject owner_;
  testhost::PlugFrame frame_;
  std::shared_ptr<plugin::componentWrapper> wrapper_;
  uintptr_t handle_ = 0;
};

TEST_F(ViewTest, CreationNeedsAnEditorWithAPositiveSize) {
  struct testCase {
    const char* name;
    bool offerCapability;
    bool offerEditor;
    EditorSize initial;
    bool made;
  };
  const testCase cases[] = {
      {"no EditorProvider", false, false, {396, 350}, false},
      {"CreateEditor gives null", true, false, {396, 350}, false},
      {"zero width", true, true, {0, 350}, false},
      {"negative height", true, true, {396, -1}, false},
      {"396 x 350", true, true, {396, 350}, true},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has to end with the count it started from. A creation that fails halfway must give
    // back its handle and its reference on the owner, just as the final release of a finished view
    // does.
    const size_t handlesBefore = plugin::viewHandles::Live();
    script_.initial = c.initial;
    if (c.offerCapability) {
      makeInstance(std::make_unique<testProcessor>(script_, true, c.offerEditor));
    } else {
      makeInstance(std::make_unique<plainProcessor>());
    }
    IPlugView* v = vexkit::bridge::createPlugView(&owner_, handle_);
    EXPECT_EQ(v != nullptr, c.made);
    if (v != nullptr) {
      ViewRect r{};
      EXPECT_EQ(call(v, &abi::IPlugViewVtbl::getSize, &r), kResultOk);
      EXPECT_EQ(r.left, 0);
      EXPECT_EQ(r.top, 0);
      EXPECT_EQ(r.right, 396);
      EXPECT_EQ(r.bottom, 350);
      EXPECT_EQ(owner_.references, 2) << "an open view holds its controller";
      EXPECT_EQ(v->vtbl->release(v), 0u);
    }
    EXPECT_EQ(owner_.references, 1);
    EXPECT_EQ(plugin::viewHandles::Live(), handlesBefore);
    plugin::unregisterComponent(handle_);
    handle_ = 0;
  }
  EXPECT_EQ(vexkit::bridge::createPlugView(&owner_, 0), nullptr) << "stale instance handle";
}

TEST_F(ViewTest, InterfacesShareOneCount) {
  for (bool scalable : {false, true}) {
    SCOPED_TRACE(scalable ? "scalable editor" : "fixed editor");
    script_ = editorScript{};
    IPlugView* v = createView(scalable);
    ASSERT_NE(v, nullptr);
    // Starts as a non-null value so that the check below proves the failed query cleared it.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(v->vtbl->queryInterface(v, nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(v->vtbl->queryInterface(v, abi::IPlugView_iid.data(), nullptr), kInvalidArgument);
    EXPECT_EQ(v->vtbl->queryInterface(v, abi::IPlugFrame_iid.data(), &obj), kNoInterface);
    EXPECT_EQ(v->vtbl->queryInterface(v, abi::FUnknown_iid.data(), &obj), kResultOk);
    EXPECT_EQ(obj, v);
    const abi::tresult r = v->vtbl->queryInterface(v, abi::IPlugViewContentScaleSupport_iid.data(), &obj);
    if (!scalable) {
      EXPECT_EQ(r, kNoInterface);
      // Creation and the FUnknown query hold one reference each, so the first of two releases
      // leaves 1. The failed queries added none.
      EXPECT_EQ(v->vtbl->release(v), 1u);
    } else {
      ASSERT_EQ(r, kResultOk);
      auto* scale = static_cast<abi::IPlugViewContentScaleSupport*>(obj);
      // The scale interface has an address of its own, yet asking it for FUnknown must give the
      // view's address, since hosts compare that pointer to tell whether two interfaces belong to
      // one object.
      EXPECT_NE(static_cast<void*>(scale), static_cast<void*>(v));
      void* unknown = nullptr;
      EXPECT_EQ(scale->vtbl->queryInterface(scale, abi::FUnknown_iid.data(), &unknown), kResultOk);
      EXPECT_EQ(unknown, v) << "FUnknown through the scale face is the view";
      // One reference from creation, one from each of three queries.
      EXPECT_EQ(scale->vtbl->release(scale), 3u);
      // The releases alternate between the two interfaces and the count still falls 3, 2, 1, 0,
      // which separate counts could not do.
      EXPECT_EQ(v->vtbl->release(v), 2u);
      EXPECT_EQ(scale->vtbl->release(scale), 1u);
    }
    EXPECT_EQ(v->vtbl->release(v), 0u);
    EXPECT_EQ(owner_.references, 1);
    plugin::unregisterComponent(handle_);
    handle_ = 0;
  }
}

TEST_F(ViewTest, AttachAndRemoveFollowTheAttachmentState) {
  IPlugView* v = createView();
  ASSERT_NE(v, nullptr);
  auto attached = [&](uintptr_t parent, const char* type) {
    return call(v, &abi::IPlugViewVtbl::attached, reinterpret_cast<void*>(parent), type);
  };
  // Input reaches the editor only while attached.
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::onKeyDown, u'a', int16_t{3}, int16_t{0}), kResultFalse);
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::onWheel, 1.0f), kResultFalse);
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::onFocus, abi::TBool{1}), kResultFalse);
  EXPECT_TRUE(script_.keys.empty());
  EXPECT_TRUE(script_.focus.empty());

  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::isPlatformTypeSupported, "X11EmbedWindowID"), kResultOk);
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::isPlatformTypeSupported, "HWND"), kResultFalse);
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::isPlatformTypeSupported, static_cast<const char*>(nullptr)), kResultFalse);
  // A null parent or type is an invalid argument, while a well-formed request for an unsupported
  // platform is merely refused. The difference shows again in the trace below, where only the
  // latter appears.
  EXPECT_EQ(attached(0, "X11EmbedWindowID"), kInvalidArgument);
  EXPECT_EQ(attached(42, nullptr), kInvalidArgument);
  EXPECT_EQ(attached(42, "HWND"), kResultFalse);
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::removed), kResultFalse) << "not attached";

  EXPECT_EQ(attached(42, "X11EmbedWindowID"), kResultOk);
  EXPECT_EQ(attached(43, "X11EmbedWindowID"), kResultFalse) << "attached twice";
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::onKeyDown, u'a', int16_t{3}, int16_t{1}), kResultOk);
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::onKeyUp, u'a', int16_t{3}, int16_t{1}), kResultOk);
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::onFocus, abi::TBool{0}), kResultOk);
  // Now the wheel event does reach the editor, which declines it. The host sees the same
  // kResultFalse as it does for a detached view.
  script_.handlesInput = false;
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::onWheel, 1.0f), kResultFalse) << "not handled";
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::removed), kResultOk);
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::removed), kResultFalse);
  EXPECT_EQ(attached(44, "X11EmbedWindowID"), kResultOk) << "attach after remove";
  EXPECT_EQ(v->vtbl->release(v), 0u) << "destroying an attached view removes the editor";

  // The refused attach to 43 is missing here: the view answers it alone, without asking the
  // editor. The second Remove comes from the final release, as the host never called removed for
  // window 44.
  EXPECT_THAT(script_.calls,
              ElementsAre("Attach X11EmbedWindowID 42", "Remove", "Attach X11EmbedWindowID 44", "Remove"));
  EXPECT_THAT(script_.keys, ElementsAre(3, -3));
  // In order: the creation, the refused HWND attach, the early removed, the attach to 42, the
  // refused 43, the two removed calls, the attach to 44, and the removal on release. The two
  // attaches with null arguments left no entry.
  EXPECT_THAT(script_.traced, ElementsAre("IEditController.createView", "IPlugView.attached", "IPlugView.removed",
                                          "IPlugView.attached", "IPlugView.attached", "IPlugView.removed",
                                          "IPlugView.removed", "IPlugView.attached", "IPlugView.removed"))
      << "traced whatever they answer, once the arguments are valid; the final release removes";
  // The focus event sent before attaching carried true and is absent, so only the later false
  // arrived.
  EXPECT_THAT(script_.focus, ElementsAre(false));
}

TEST_F(ViewTest, AFailedAttachStopsTheTimersItStarted) {
  IPlugView* v = createView();
  ASSERT_NE(v, nullptr);
  // The frame has to be set before attaching, because a timer started inside Attach gets its run
  // loop through the frame.
  call(v, &abi::IPlugViewVtbl::setFrame, frame_.Interface());
  script_.timerInAttach = true;
  script_.attachError = base::Error::New("no window");
  // Counted before the attach, so the comparison below shows that the failed attempt also gave
  // back the handle of its timer.
  const size_t handles = plugin::viewHandles::Live();
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::attached, reinterpret_cast<void*>(7), "X11EmbedWindowID"), kResultFalse);
  ASSERT_TRUE(script_.attachTimer.has_value()) << "timers can start while attaching";
  EXPECT_EQ(frame_.loop.registerCalls, 1);
  EXPECT_EQ(frame_.loop.unregisterCalls, 1);
  EXPECT_TRUE(frame_.loop.Timers().empty());
  EXPECT_EQ(plugin::viewHandles::Live(), handles);
  (*script_.attachTimer)();  // stopping it again is harmless
  EXPECT_EQ(frame_.loop.unregisterCalls, 1);

  // The same view can be attached again after a failure. timerInAttach is still set, so this
  // attempt starts one timer too, and this time it lives until the view is released.
  script_.attachError = {};
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::attached, reinterpret_cast<void*>(7), "X11EmbedWindowID"), kResultOk);
  EXPECT_EQ(frame_.loop.Timers().size(), 1u) << "a successful attach keeps its timer";
  EXPECT_EQ(v->vtbl->release(v), 0u);
  EXPECT_TRUE(frame_.loop.Timers().empty());
  EXPECT_EQ(frame_.References(), 1) << "the view released its frame";
  EXPECT_EQ(frame_.loop.References(), 1) << "every timer released its run loop";
}

TEST_F(ViewTest, OnSizeChecksTheRectangleAndAsksTheEditor) {
  IPlugView* v = createView();
  ASSERT_NE(v, nullptr);
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  struct testCase {
    const char* name;
    ViewRect rect;
    abi::tresult want;
  };
  // From kMin to kMax the width is 4294967295, and from -2 to kMax the height is 2147483649;
  // neither fits in 32 signed bits, so a plain subtraction would overflow. The last row is 792 x
  // 700 placed at (5, 7), so its right edge is 797 and its bottom 707.
  const testCase cases[] = {
      {"right < left", {10, 0, 5, 350}, kInvalidArgument},
      {"zero height", {0, 10, 396, 10}, kInvalidArgument},
      {"width overflows", {kMin, 0, kMax, 350}, kInvalidArgument},
      {"height overflows", {0, -2, 396, kMax}, kInvalidArgument},
      {"moved and resized", {5, 7, 5 + 792, 7 + 700}, kResultOk},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.name);
    ViewRect r = c.rect;
    EXPECT_EQ(call(v, &abi::IPlugViewVtbl::onSize, &r), c.want);
  }
  // Only the valid row got through, and the editor receives a size without a position.
  EXPECT_THAT(script_.resizes, ElementsAre(EditorSize{792, 700}));
  ViewRect got{};
  call(v, &abi::IPlugViewVtbl::getSize, &got);
  EXPECT_EQ(got.left, 5) << "the host's rectangle is kept as given";
  EXPECT_EQ(got.bottom, 707);

  script_.resizeError = base::Error::New("fixed");
  ViewRect refused{0, 0, 400, 350};
  // The rectangle is well formed and the refusal comes from the editor, so the answer is
  // kResultFalse and not kInvalidArgument. The view keeps the previous right edge, 5 + 792 = 797.
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::onSize, &refused), kResultFalse);
  call(v, &abi::IPlugViewVtbl::getSize, &got);
  EXPECT_EQ(got.right, 797) << "a refused size leaves the rectangle";
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::onSize, static_cast<ViewRect*>(nullptr)), kInvalidArgument);
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::getSize, static_cast<ViewRect*>(nullptr)), kInvalidArgument);
  v->vtbl->release(v);
}

TEST_F(ViewTest, SizeConstraintUsesTheResizableCapability) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  struct testCase {
    const char* name;
    bool capable;
    EditorSize constrainTo;
    ViewRect rect;
    abi::tresult want;
    ViewRect after;
  };
  // A constraint changes the size and keeps the origin: 500 x 400 at (10, 20) cut to 396 x 350
  // ends at 406 and 370. In the last row the left edge is kMax - 100, so a width of 396 would end
  // 296 past the largest value; the call fails and leaves the rectangle alone. Unlike onSize, an
  // empty proposal is not an error, because the editor may answer it with a usable size.
  const testCase cases[] = {
      {"not resizable", false, {0, 0}, {0, 0, 500, 400}, kResultFalse, {0, 0, 500, 400}},
      {"kept", true, {0, 0}, {10, 20, 510, 420}, kResultOk, {10, 20, 510, 420}},
      {"constrained", true, {396, 350}, {10, 20, 510, 420}, kResultOk, {10, 20, 406, 370}},
      {"zero proposal passed on", true, {200, 100}, {0, 0, 0, 0}, kResultOk, {0, 0, 200, 100}},
      {"constraint below 1", true, {0, 350}, {0, 0, 500, 400}, kResultFalse, {0, 0, 500, 400}},
      {"result beyond 32 bits", true, {396, 350}, {kMax - 100, 0, kMax, 400}, kResultFalse, {kMax - 100, 0, kMax, 400}},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = editorScript{};
    script_.constrainTo = c.constrainTo;
    IPlugView* v = createView(c.capable);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(call(v, &abi::IPlugViewVtbl::canResize), c.capable ? kResultOk : kResultFalse);
    ViewRect r = c.rect;
    EXPECT_EQ(call(v, &abi::IPlugViewVtbl::checkSizeConstraint, &r), c.want);
    EXPECT_EQ(r.right, c.after.right);
    EXPECT_EQ(r.bottom, c.after.bottom);
    v->vtbl->release(v);
    plugin::unregisterComponent(handle_);
    handle_ = 0;
  }
}

TEST_F(ViewTest, ScaleFactorIsCheckedBeforeTheEditorSeesIt) {
  IPlugView* v = createView();
  ASSERT_NE(v, nullptr);
  void* obj = nullptr;
  ASSERT_EQ(v->vtbl->queryInterface(v, abi::IPlugViewContentScaleSupport_iid.data(), &obj), kResultOk);
  auto* scale = static_cast<abi::IPlugViewContentScaleSupport*>(obj);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN makes every ordered comparison false and infinity is greater than zero, so a test for f <=
  // 0 alone would let both through.
  for (float f : {0.0f, -1.0f, nan, inf}) {
    EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, f), kInvalidArgument) << f;
  }
  EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 2.0f), kResultOk);
  script_.scaleError = base::Error::New("invalid");
  // 9 is a valid factor for the view, so it is passed on and the editor's error becomes
  // kResultFalse. The recorded list therefore holds 2 and 9 but none of the four values rejected
  // above.
  EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 9.0f), kResultFalse);
  EXPECT_THAT(script_.scales, ElementsAre(2.0f, 9.0f));
  scale->vtbl->release(scale);
  v->vtbl->release(v);
}

TEST_F(ViewTest, TimersRunOnTheHostsRunLoop) {
  IPlugView* v = createView();
  ASSERT_NE(v, nullptr);
  // Refers to the context inside the editor, so it must not be used after the release at the end
  // of the test.
  const EditorContext& ctx = *script_.context;
  int ticks = 0;
  auto tick = [&] { ++ticks; };
  using std::chrono::nanoseconds;

  auto detached = ctx.StartTimer(nanoseconds(32'000'000), tick);
  ASSERT_FALSE(detached);
  EXPECT_EQ(vst3::ErrorCode(detached.error()), -1) << "no timer while detached";

  call(v, &abi::IPlugViewVtbl::attached, reinterpret_cast<void*>(9), "X11EmbedWindowID");
  auto noFrame = ctx.StartTimer(nanoseconds(32'000'000), tick);
  ASSERT_FALSE(noFrame);
  EXPECT_EQ(vst3::ErrorCode(noFrame.error()), -1) << "no frame, no run loop";
  call(v, &abi::IPlugViewVtbl::setFrame, frame_.Interface());
  EXPECT_EQ(frame_.References(), 2);

  // Two codes are told apart throughout: -1 means that the view or host cannot serve the request
  // now, and -2 that the arguments are wrong. Here the interval is zero, and on the next line it
  // is valid but the callback is null.
  EXPECT_EQ(vst3::ErrorCode(ctx.StartTimer(nanoseconds(0), tick).error()), -2);
  EXPECT_EQ(vst3::ErrorCode(ctx.StartTimer(nanoseconds(32), nullptr).error()), -2);

  const size_t handles = plugin::viewHandles::Live();
  auto a = ctx.StartTimer(nanoseconds(32'000'000), tick);
  auto b = ctx.StartTimer(nanoseconds(1), tick);
  auto c = ctx.StartTimer(nanoseconds(1'500'000), tick);
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(frame_.loop.Timers().size(), 3u);
  // The run loop counts whole milliseconds. 32,000,000 ns is exactly 32, while 1 ns becomes 1 and
  // 1,500,000 ns becomes 2; rounding down would turn the second into an interval of 0.
  EXPECT_EQ(frame_.loop.Timers()[0].milliseconds, 32u);
  EXPECT_EQ(frame_.loop.Timers()[1].milliseconds, 1u) << "rounded up";
  EXPECT_EQ(frame_.loop.Timers()[2].milliseconds, 2u);

  frame_.loop.Tick();
  EXPECT_EQ(ticks, 3);
  (*a)();
  (*a)();
  EXPECT_EQ(frame_.loop.unregisterCalls, 1) << "a stop function stops its timer once";
  // The first tick ran three timers. With one stopped, this tick runs the other two and brings the
  // total to 5.
  frame_.loop.Tick();
  EXPECT_EQ(ticks, 5);

  // The frame is still set but no longer hands out a run loop, which must give the same error as
  // having no frame. After that the loop is available again but refuses the registration.
  frame_.offerRunLoop = false;
  EXPECT_EQ(vst3::ErrorCode(ctx.StartTimer(nanoseconds(32'000'000), tick).error()), -1);
  frame_.offerRunLoop = true;
  frame_.loop.registerResult = kResultFalse;
  EXPECT_EQ(vst3::ErrorCode(ctx.StartTimer(nanoseconds(32'000'000), tick).error()), -1) << "refused by the host";
  frame_.loop.registerResult = kResultOk;

  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::removed), kResultOk);
  EXPECT_TRUE(frame_.loop.Timers().empty()) << "removed stops every timer";
  EXPECT_EQ(plugin::viewHandles::Live(), handles) << "the tick handles went with their timers";
  (*b)();
  // One call came from the explicit stop and two from removed, which stopped the remaining timers.
  // The stop just above adds nothing, and neither did the registration that the host refused.
  EXPECT_EQ(frame_.loop.unregisterCalls, 3) << "a stop after removal does nothing";
  EXPECT_EQ(frame_.loop.References(), 1);
  v->vtbl->release(v);
  // The frame is held until the view is destroyed, not just until it is removed, so its count is
  // checked only after the release.
  EXPECT_EQ(frame_.References(), 1);
}

TEST_F(ViewTest, DescriptorWatchesRunOnTheHostsRunLoop) {
  IPlugView* v = createView();
  ASSERT_NE(v, nullptr);
  const EditorContext& ctx = *script_.context;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int ready = 0;
  // Reads the single byte that poke wrote. Left in the pipe, it would keep the descriptor readable
  // and make later dispatches call the watch again.
  auto onReady = [&] {
    ++ready;
    char c = 0;
    EXPECT_EQ(::read(fds[0], &c, 1), 1);
  };
  const auto poke = [&] { ASSERT_EQ(::write(fds[1], "x", 1), 1); };
  using std::chrono::milliseconds;

  EXPECT_EQ(vst3::ErrorCode(ctx.WatchFd(fds[0], onReady).error()), -1) << "no watch while detached";
  call(v, &abi::IPlugViewVtbl::setFrame, frame_.Interface());
  call(v, &abi::IPlugViewVtbl::attached, reinterpret_cast<void*>(9), "X11EmbedWindowID");
  EXPECT_EQ(vst3::ErrorCode(ctx.WatchFd(-1, onReady).error()), -2);
  EXPECT_EQ(vst3::ErrorCode(ctx.WatchFd(fds[0], nullptr).error()), -2);
  // The view is attached and has a run loop here, so the error comes from the host's refusal
  // alone.
  frame_.loop.handlerResult = abi::kNotImplemented;
  EXPECT_EQ(vst3::ErrorCode(ctx.WatchFd(fds[0], onReady).error()), -1) << "a host that watches no descriptors";
  frame_.loop.handlerResult = kResultOk;
  EXPECT_EQ(frame_.loop.References(), 1) << "a refused handler released the run loop";

  const size_t handles = plugin::viewHandles::Live();
  auto watch = ctx.WatchFd(fds[0], onReady);
  ASSERT_TRUE(watch);
  ASSERT_EQ(frame_.loop.Handlers().size(), 1u);
  // The host must be given the caller's own descriptor, since that is the one it has to poll.
  EXPECT_EQ(frame_.loop.Handlers()[0].fd, fds[0]);
  EXPECT_EQ(frame_.loop.Dispatch(milliseconds(0)), 0) << "nothing to read";
  poke();
  EXPECT_EQ(frame_.loop.Dispatch(milliseconds(1000)), 1);
  EXPECT_EQ(ready, 1);
  (*watch)();
  (*watch)();
  EXPECT_EQ(frame_.loop.handlerUnregisterCalls, 1) << "a stop function stops its watch once";
  EXPECT_TRUE(frame_.loop.Handlers().empty());
  EXPECT_EQ(plugin::viewHandles::Live(), handles);

  // A watch may stop itself from inside its own call; removal stops the others.
  base::Result<plugin::EditorStopFunc> self = nullptr;
  // self is declared before this call because the callback captures it by reference. The
  // assignment is complete before the callback can run, since it runs only from Dispatch.
  self = ctx.WatchFd(fds[0], [&] {
    onReady();
    (*self)();
  });
  auto other = ctx.WatchFd(fds[0], [&] {});
  ASSERT_TRUE(self && other);
  poke();
  // Both watches observe the same descriptor, so one byte makes both ready and two calls are
  // expected, even though the first callback drains the pipe and stops its own watch during the
  // pass. Only `other` is left registered afterwards.
  EXPECT_EQ(frame_.loop.Dispatch(milliseconds(1000)), 2);
  EXPECT_EQ(ready, 2);
  ASSERT_EQ(frame_.loop.Handlers().size(), 1u);
  EXPECT_EQ(call(v, &abi::IPlugViewVtbl::removed), kResultOk);
  EXPECT_TRUE(frame_.loop.Handlers().empty()) << "removed stops every watch";
  EXPECT_EQ(plugin::viewHandles::Live(), handles);
  EXPECT_EQ(frame_.loop.References(), 1);
  v->vtbl->release(v);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(ViewTest, ATickThatThrowsIsContainedAndKeepsItsTimer) {
  IPlugView* v = createView();
  ASSERT_NE(v, nullptr);
  call(v, &abi::IPlugViewVtbl::setFrame, frame_.Interface());
  call(v, &abi::IPlugViewVtbl::attached, reinterpret_cast<void*>(9), "X11EmbedWindowID");
  int ticks = 0;
  // The exception must not escape into the host's run loop, which calls the tick through a C-style
  // interface. The expected message names the entry point that caught it.
  auto stop = script_.context->StartTimer(std::chrono::milliseconds(32), [&] {
    ++ticks;
    throw std::runtime_error("tick failed");
  });
  ASSERT_TRUE(stop);
  ::testing::internal::CaptureStderr();
  frame_.loop.Tick();
  // The second tick shows that the first failure did not stop the timer: the count reaches 2.
  frame_.loop.Tick();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ticks, 2);
  EXPECT_THAT(err, ::testing::HasSubstr("vexkit: panic in CorePlugViewTimerTick: "));
  EXPECT_EQ(frame_.loop.Timers().size(), 1u);
  v->vtbl->release(v);
}

TEST_F(ViewTest, ResizeRequestsGoToTheFrame) {
  IPlugView* v = createView();
  ASSERT_NE(v, nullptr);
  const EditorContext& ctx = *script_.context;
  auto noFrame = ctx.RequestResize({792, 700});
  ASSERT_FALSE(noFrame);
  // Without a frame the error reads the same as a real refusal by the host, checked further down,
  // where the frame returns kResultFalse.
  EXPECT_EQ(noFrame.error().Message(), "host resizeView returned 1");

  call(v, &abi::IPlugViewVtbl::setFrame, frame_.Interface());
  // Moves the view away from (0, 0) first, so that the request below proves it keeps the current
  // origin: 792 x 700 becomes right 795 and bottom 704.
  ViewRect moved{3, 4, 3 + 396, 4 + 350};
  call(v, &abi::IPlugViewVtbl::onSize, &moved);
  // The host answers a request by confirming the size, from inside resizeView.
  frame_.onResize = [](IPlugView* view, ViewRect* r) { return view->vtbl->onSize(view, r); };
  // The call is reentrant: onSize runs on the same view before resizeView has returned. A view
  // that held a plain mutex across the host call would deadlock here.
  EXPECT_TRUE(ctx.RequestResize({792, 700}));
  ASSERT_EQ(frame_.resizeRequests.size(), 1u);
  EXPECT_EQ(frame_.resizeRequests[0].left, 3);
  EXPECT_EQ(frame_.resizeRequests[0].top, 4);
  EXPECT_EQ(frame_.resizeRequests[0].right, 3 + 792);
  EXPECT_EQ(frame_.resizeRequests[0].bottom, 4 + 700);
  // The first size comes from the move and the second from the host's confirmation. The request
  // itself does not resize the editor, or there would be a third entry.
  EXPECT_THAT(script_.resizes, ElementsAre(EditorSize{396, 350}, EditorSize{792, 700}));

  frame_.onResize = [](IPlugView*, ViewRect*) { return kResultFalse; };
  auto refused = ctx.RequestResize({400, 400});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "host resizeView returned 1");
  EXPECT_EQ(vst3::ErrorCode(ctx.RequestResize({0, 350}).error()), -2);
  // The width alone fits in 32 bits, but added to the left edge of 3 it overflows, so the request
  // fails before a rectangle is sent.
  EXPECT_EQ(vst3::ErrorCode(ctx.RequestResize({std::numeric_limits<int32_t>::max(), 350}).error()), -2);
  EXPECT_EQ(frame_.resizeRequests.size(), 2u) << "invalid sizes never reach the host";

  // The host drops its last reference on the view while answering: the call finishes safely.
  frame_.onResize = [](IPlugView* view, ViewRect*) {
    // This drops the only reference, the one from creation. From here on v is no longer valid,
    // which is why this test has no release of its own at the end.
    view->vtbl->release(view);
    return kResultOk;
  };
  plugin::EditorContext kept = ctx;  // the editor goes with the view; keep the operations
  EXPECT_TRUE(kept.RequestResize({396, 350}));
  EXPECT_EQ(owner_.references, 1) << "the view was destroyed after the call";
  // The copied operations have to find out by themselves that the view is gone and return an error
  // instead of touching freed memory.
  auto gone = kept.RequestResize({396, 350});
  ASSERT_FALSE(gone);
  EXPECT_EQ(vst3::ErrorCode(gone.error()), -1) << "no view any more";
  EXPECT_EQ(frame_.References(), 1);
}

TEST_F(ViewTest, EditsReachTheComponentHandler) {
  IPlugView* v = createView();
  ASSERT_NE(v, nullptr);
  testhost::ComponentHandler handler;
  // The handler first hides IComponentHandler2. It is switched on later without setting the
  // handler again, so MarkDirty is expected to look for the interface when it is called.
  handler.answerHandler2 = false;
  wrapper_->setComponentHandler(handler.Interface());
  const plugin::EditorParameters& params = script_.context->Parameters;
  // Turns each call into one line. std::to_string prints a double with six decimals, so 0.25 reads
  // 0.250000, and the begin and end calls are expected with a value of 0.
  auto log = [&] {
    std::vector<std::string> out;
    for (const auto& c : handler.Calls())
      out.push_back(c.method + " " + std::to_string(c.arg) + " " + std::to_string(c.value));
    return out;
  };

  EXPECT_TRUE(params.BeginEdit(0));
  EXPECT_TRUE(params.PerformEdit(0, 0.25));
  // 1.5 lies outside the normalized range and is clamped to 1. The same clamped value must reach
  // both the component and the host, or the two would disagree.
  EXPECT_TRUE(params.PerformEdit(0, 1.5));
  EXPECT_TRUE(params.EndEdit(0));
  EXPECT_DOUBLE_EQ(wrapper_->component->GetParamNormalized(0), 1.0) << "clamped";
  EXPECT_THAT(log(), ElementsAre("beginEdit 0 0.000000", "performEdit 0 0.250000", "performEdit 0 1.000000",
                                 "endEdit 0 0.000000"));

  handler.ClearCalls();
  // Infinity is rejected rather than clamped like 1.5, and so is NaN, which has no nearest value
  // in the range.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    auto st = params.PerformEdit(1, bad);
    ASSERT_FALSE(st);
    EXPECT_EQ(vst3::ErrorCode(st.error()), -2);
  }
  EXPECT_EQ(vst3::ErrorCode(params.BeginEdit(99).error()), -2) << "no such parameter";
  EXPECT_EQ(vst3::ErrorCode(params.PerformEdit(99, 0.5).error()), -2);
  EXPECT_EQ(vst3::ErrorCode(params.EndEdit(99).error()), -2);
  // None of the rejected edits reached the host, so it never sees a begin without an end or an ID
  // that the component does not know.
  EXPECT_TRUE(handler.Calls().empty());

  auto dirty = script_.context->MarkDirty();
  ASSERT_FALSE(dirty);
  EXPECT_EQ(vst3::ErrorCode(dirty.error()), -1) << "the handler has no IComponentHandler2";
  handler.answerHandler2 = true;
  EXPECT_TRUE(script_.context->MarkDirty());
  ASSERT_EQ(handler.CallsOf("setDirty").size(), 1u);
  EXPECT_EQ(handler.CallsOf("setDirty")[0].arg, 1);
  EXPECT_EQ(vst3::ErrorCode(EditorContext().MarkDirty().error()), -1) << "absent operation";

  // The handler is a local object and is destroyed before the fixture's wrapper_, so the wrapper
  // must let go of it here.
  wrapper_->setComponentHandler(nullptr);
  v->vtbl->release(v);
  EXPECT_EQ(handler.References(), 0);
}

TEST_F(ViewTest, AnOpenViewKeepsItsInstanceAlive) {
  IPlugView* v = createView();
  ASSERT_NE(v, nullptr);
  // A weak pointer observes the instance without keeping it alive. Once the registry entry and
  // wrapper_ are gone below, the view is the only holder left for it to report on.
  std::weak_ptr<plugin::componentWrapper> instance = wrapper_;
  // The host's final release of the instance while the view is still open.
  plugin::unregisterComponent(handle_);
  handle_ = 0;
  wrapper_.reset();
  ASSERT_FALSE(instance.expired()) << "the view still holds the instance";
  // Terminates the component while the editor can still call it, which a host may do when it
  // closes the instance before the view.
  instance.lock()->component->Terminate();
  EXPECT_TRUE(script_.context->Parameters.PerformEdit(1, 0.5)) << "edits after termination are safe";
  EXPECT_EQ(v->vtbl->release(v), 0u);
  EXPECT_TRUE(instance.expired()) << "released after the view went";
}

}  // namespace

namespace {

TEST(ViewEntryPoints, StaleOrWrongHandlesFailWithoutCrashing) {
  namespace plugin = vexkit::plugin;
  // A live handle from the same table that refers to a timer callback instead of a view. It tests
  // the wrong kind of handle, while 0 and 0x7fffffff test handles that lead to nothing.
  const uintptr_t tick = plugin::viewHandles::NewTick([] {});
  // A valid 10 x 10 rectangle, so the failures below can only come from the handle.
  plugin::viewRect r{0, 0, 10, 10};
  for (uintptr_t h : {uintptr_t{0}, uintptr_t{0x7fffffff}, tick}) {
    SCOPED_TRACE(h);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(plugin::CorePlugViewSupportsPlatform(h, "X11EmbedWindowID"), 1);
    EXPECT_EQ(plugin::CorePlugViewAttach(h, 5, "X11EmbedWindowID"), 1);
    EXPECT_EQ(plugin::CorePlugViewRemove(h), 1);
    EXPECT_EQ(plugin::CorePlugViewWheel(h, 1), 1);
    EXPECT_EQ(plugin::CorePlugViewKey(h, u'a', 1, 0, true), 1);
    EXPECT_EQ(plugin::CorePlugViewGetSize(h, &r), 1);
    EXPECT_EQ(plugin::CorePlugViewResize(h, &r), 1);
    EXPECT_EQ(plugin::CorePlugViewFocus(h, 1), 1);
    EXPECT_EQ(plugin::CorePlugViewCanResize(h), 1);
    EXPECT_EQ(plugin::CorePlugViewConstrainSize(h, &r), 1);
    EXPECT_EQ(plugin::CorePlugViewScale(h, 2), 1);
    plugin::CorePlugViewDestroy(h);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The two dead handles fail quietly, while the wrong kind also reports a contained panic. The
    // host gets the same answer, 1, in both cases.
    if (h == tick) {
      EXPECT_THAT(err, ::testing::HasSubstr("vexkit: panic in CorePlugViewAttach: ")) << "a tick is not a view";
    } else {
      EXPECT_EQ(err, "");
    }
  }
  // A timer tick can arrive with a handle that is already gone; the call has no result and just
  // has to return.
  plugin::CorePlugViewTimerTick(0);
  // The test created this handle itself, outside any view, so no view's removal would clean it up.
  plugin::viewHandles::Delete(tick);
}

}  // namespace

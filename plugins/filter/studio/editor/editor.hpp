// The Studio editor: one embedded panel window showing the picture of paint.hpp, repainted from
// the host's timer at most every 33 ms and only when something it shows changed, and edited
// through the view bridge's parameter gateway (one begin, the performs and one end per edit).
//
// Everything here runs on the host's UI thread; the editor takes no locks and starts no threads.
// It reads the parameters and the analysis tap, which the audio thread writes concurrently.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "internal/panelkit/hostwindow.hpp"
#include "internal/panelkit/textfield.hpp"
#include "plugins/filter/studio/editor/analysis.hpp"
#include "plugins/filter/studio/editor/model.hpp"
#include "plugins/filter/studio/editor/paint.hpp"
#include "vexkit/plugin/editor.hpp"
#include "vexkit/ui/native/event.hpp"

namespace studio::editor {

inline constexpr float kMinScale = 0.5f;
inline constexpr float kMaxScale = 4.0f;

// Where the editor's parameter edits go: the host's component handler through the view bridge,
// or, in tests and tools, a recorder. Every call on the host's UI thread.
class EditSink {
 public:
  virtual ~EditSink() = default;
  virtual base::Status Begin(uint32_t id) = 0;
  // Sets the parameter and tells the host.
  virtual base::Status Perform(uint32_t id, double normalized) = 0;
  virtual base::Status End(uint32_t id) = 0;
};

class StudioEditor final : public vexkit::plugin::EditorView,
                           public vexkit::plugin::ResizableEditor,
                           public vexkit::plugin::ScalableEditor,
                           public vexkit::plugin::EditorInput {
 public:
  using EditorSize = vexkit::plugin::EditorSize;

  // `tap` (may be null: no live spectrum) outlives the editor, as the processor owning it does.
  // Edits go to `sink`, or with none to the context's parameter gateway.
  StudioEditor(ParameterSet params, AnalysisTap* tap, vexkit::plugin::EditorContext context,
               std::unique_ptr<EditSink> sink = nullptr);
  ~StudioEditor() override;

  // EditorView
  base::Status Attach(vexkit::plugin::EditorPlatform platform, uintptr_t parent) override;
  EditorSize InitialSize() override { return target_; }
  void Remove() override;
  base::Status Resize(EditorSize size) override;
  bool SupportsPlatform(vexkit::plugin::EditorPlatform platform) override;
  // ResizableEditor: logical sizes kMinWidth x kMinHeight to kMaxWidth x kMaxHeight at the scale.
  EditorSize ConstrainSize(EditorSize size) override;
  // ScalableEditor: kMinScale to kMaxScale; others are refused.
  base::Status SetScaleFactor(float factor) override;
  // EditorInput
  void OnFocus(bool focused) override;
  bool OnKey(vexkit::plugin::EditorKey key, bool down) override;
  bool OnWheel(float distance) override;

  // The picture that the next refresh would draw, built now.
  Frame Snapshot();

  // For tests and tools.
  const Frame& Painted() const { return painted_; }
  uint64_t RenderCount() const { return renders_; }
  panelkit::Window* NativeWindow() const { return host_.Get(); }
  EditorSize Size() const { return size_; }
  double Scale() const { return scale_; }
  Layout CurrentLayout() const;
  // One timer tick, as the host's timer runs it.
  void Tick() { host_.Tick(attachment(), true); }

 private:
  uint64_t attachment() const { return host_.Serial(); }
  panelkit::Window* window() const { return host_.Get(); }
  void ticked(bool timer);
  void pointer(uint64_t serial, const panelkit::Event& e);
  void press(double x, double y, bool right, bool fine);
  void move(double x, double y, bool fine);
  void release(double x, double y);
  bool wheel(double x, double y, double steps, bool fine);
  bool overMarker(double x, double y);
  double takeOver();
  void openMenu(Control c);
  void menuChoice(int item);
  void startTyping(Control c);
  void key(vexkit::native::Key k, int32_t symbol, vexkit::native::Modifiers mods);
  void typed(panelkit::TextField::Result r);
  void commitTyping();

  const vexkit::param::Parameter* param(Control c) const { return params_[c]; }
  bool edit(Control c, double normalized);
  void finish();
  void editOnce(Control c, double normalized);
  void refresh();

  ParameterSet params_;
  AnalysisTap* tap_;
  vexkit::plugin::EditorContext context_;
  std::unique_ptr<EditSink> sink_;
  SpectrumAnalyzer analyzer_;
  bool analysed_ = false;
  uint64_t analyses_ = 0;
  std::array<double, 5> columnsKey_{};
  bool showOutput_ = false;
  bool takenOver_ = false;

  EditorSize size_{kDefaultWidth, kDefaultHeight};
  EditorSize target_{kDefaultWidth, kDefaultHeight};
  double scale_ = 1;

  // The gesture in progress.
  Control editing_ = kControlCount;  // the parameter between begin and end
  Control dragging_ = kControlCount;
  bool markerHeld_ = false;
  double dragValue_ = 0;  // normalized for a box, log Hz for the marker
  double lastX_ = 0, lastY_ = 0;
  Control pressedOn_ = kControlCount;
  std::chrono::steady_clock::time_point pressedAt_{};
  bool moved_ = false;
  Control lastClick_ = kControlCount;
  std::chrono::steady_clock::time_point lastClickAt_{};
  Control menuControl_ = kControlCount;
  bool menuTypes_ = false;
  Control typing_ = kControlCount;
  panelkit::TextField field_;
  double hoverX_ = -1, hoverY_ = -1;

  Renderer renderer_;
  std::optional<std::vector<uint8_t>> pixels_;
  Frame painted_;
  Frame current_;  // the frame being built, its spectrum kept between analyses
  uint64_t renders_ = 0;
  std::chrono::steady_clock::time_point lastRender_{};

  // The window with its timer, input watch and pointer grab.
  panelkit::HostWindow host_;
};

}  // namespace studio::editor

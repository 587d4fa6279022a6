// The effect's editor: a fixed 396 x 350 logical canvas shown in one embedded panel window,
// four dials, two toggles and the high-pass type selector, edited through the view bridge's
// parameter gateway and repainted from the host's 32 ms timer; input is taken as it arrives
// where the host's run loop watches the window's descriptor, else on the timer.
//
// Everything here runs on the host's UI thread; the editor takes no locks and starts no
// threads. It reads the parameters, the capture-write counter and the engine's graph
// publication, all of which the audio thread may write concurrently.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "internal/panelkit/hostwindow.hpp"
#include "plugins/filter/quelbrand/edition.hpp"
#include "plugins/filter/quelbrand/parameters.hpp"
#include "vexkit/plugin/editor.hpp"

namespace quelbrand {

class processor;

// ---- layout ----

inline constexpr int kLogicalWidth = 396;
inline constexpr int kLogicalHeight = 350;
inline constexpr int kDialSize = 36;

// The plain value a dial shows for normalized value `n`: the parameter's curve evaluated in
// single precision.
double releasePlain(const vexkit::param::Parameter& p, double k, double n) noexcept;
// The dial's travel position (0..1) for normalized value `n`.
double dialPosition(const editorDial& dial, const vexkit::param::Parameter& p, double n) noexcept;
// The normalized value a dial takes after moving its position by `amount` from normalized
// value `n` (amount already scaled for fine steps and the edition).
double dialTravel(const editorDial& dial, const vexkit::param::Parameter& p, double n, double amount) noexcept;
// A right-button drag around a dial (dialPress::anyButtonDrags): the value for the pointer at
// logical point `p`, or none where the dial's sweep does not reach.
std::optional<double> circularValue(const editorDial& dial, const vexkit::param::Parameter& param, double px,
                                    double py) noexcept;

// ---- what the picture depends on ----

// Compared field by field with exact equality: any difference means a repaint.
struct editorSnapshot {
  double normalized[kParameterCount] = {};  // parameters 0..7 in ID order
  double rate = 44100;                      // sample rate the engine designed its high-pass for
  double stopband = 48;                     // stopband figure of the engine's Chebyshev high-pass
  double appliedAttenuation = 48;           // attenuation (dB) the engine last published
  int32_t filterType = 0;                   // high-pass type the engine last published
  bool captureLit = false;                  // the capture LED is lit
  friend bool operator==(const editorSnapshot&, const editorSnapshot&) = default;
};

// The editor image of `state` at `size` pixels as RGBA rows top-down, fully opaque
// (editor_paint).
std::vector<uint8_t> render(const editorSnapshot& state, vexkit::plugin::EditorSize size, const edition& e);

// ---- the editor ----

class humEditor final : public vexkit::plugin::EditorView,
                        public vexkit::plugin::EditorInput,
                        public vexkit::plugin::ScalableEditor {
 public:
  using EditorSize = vexkit::plugin::EditorSize;

  // `effect` outlives the editor (the view keeps its instance alive).
  humEditor(const processor& effect, vexkit::plugin::EditorContext context);
  ~humEditor() override;

  // EditorView
  base::Status Attach(vexkit::plugin::EditorPlatform platform, uintptr_t parent) override;
  EditorSize InitialSize() override { return target_; }
  void Remove() override;
  base::Status Resize(EditorSize size) override;
  bool SupportsPlatform(vexkit::plugin::EditorPlatform platform) override;
  // ScalableEditor
  base::Status SetScaleFactor(float factor) override;
  // EditorInput
  void OnFocus(bool focused) override;
  bool OnKey(vexkit::plugin::EditorKey, bool) override { return false; }
  bool OnWheel(float distance) override;

  // Everything the picture depends on, read now.
  editorSnapshot snapshot() const;

  // For tests and the screenshot tool: the painted state, the number of renders so far and
  // the panel window (null when detached).
  const editorSnapshot& painted() const { return painted_; }
  uint64_t renderCount() const { return renders_; }
  panelkit::Window* window() const { return host_.Get(); }
  EditorSize size() const { return size_; }

 private:
  const editorLayout& layout() const { return edition_.layout; }
  const vexkit::param::Parameter& param(uint32_t id) const;
  editorPoint logicalPoint(int x, int y) const;
  double logicalY(int y) const;
  const editorDial* dialAt(editorPoint p) const;
  std::optional<uint32_t> toggleAt(editorPoint p) const;

  // The current window's serial, 0 when detached: every step after a host call checks that
  // it is still the same attachment.
  uint64_t attachment() const { return host_.Serial(); }
  void pointer(uint64_t serial, const panelkit::Event& e);
  bool press(int x, int nativeY, bool right, bool control);
  void started();
  void release(editorPoint p);
  void move(editorPoint p, double y, bool fine);
  bool scroll(editorPoint p, double distance, bool fine);
  void change(const editorDial& dial, double amount, bool fine);
  void edit(uint32_t id, double normalized);
  void finish();
  void selectType(int index);
  void openTypeMenu();
  void refresh();

  const processor& effect_;
  const quelbrand::edition& edition_;
  vexkit::plugin::EditorContext context_;
  EditorSize size_{kLogicalWidth, kLogicalHeight};
  EditorSize target_{kLogicalWidth, kLogicalHeight};
  uint32_t id_ = 0;
  const editorDial* dial_ = nullptr;
  bool pressed_ = false;
  bool editing_ = false;
  bool rightDrag_ = false;
  bool resetOnPress_ = false;
  uint64_t gesture_ = 0;
  double lastY_ = 0;
  std::optional<std::vector<uint8_t>> pixels_;
  editorSnapshot painted_{};
  uint64_t captureAtOpen_ = 0;
  uint64_t renders_ = 0;

  // The window with its timer, input watch and pointer grab, and the state of it that
  // Remove clears.
  panelkit::HostWindow host_;
  editorPoint hover_{-1, -1};
  bool needsPaint_ = false;
};

}  // namespace quelbrand

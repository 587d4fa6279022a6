/*
 * Runs the editor window: it maps native coordinates to the logical canvas, turns presses, drags
 * and wheel steps into parameter edits, and repaints when the visible state changes. Input goes
 * through pointer to press, move, release or scroll; these reach edit, which opens a host edit on
 * the first real change, and finish, which closes it. Calls into the host may come back into the
 * editor and detach it or end the gesture. For that reason the code remembers attachment() and
 * gesture_ before such calls and compares them afterwards.
 */
#include "plugins/filter/quelbrand/editor.hpp"

#include <algorithm>
#include <cmath>

#include "internal/panelkit/panelkit.hpp"
#include "plugins/filter/quelbrand/editor_captions.hpp"
#include "plugins/filter/quelbrand/processor.hpp"

namespace quelbrand {

namespace {

using vexkit::plugin::EditorSize;

// Rounds to single precision and widens again, so the dial arithmetic yields only values that a
// float can hold.
double single(double x) { return static_cast<double>(static_cast<float>(x)); }

namespace native = vexkit::native;

constexpr auto kTickInterval = std::chrono::milliseconds(32);

}  // namespace

// ---- dial travel ----

double releasePlain(const vexkit::param::Parameter& p, double k, double n) noexcept {
  double u = single(n);
  // Undoes the logarithmic curve: u = ((1 + k)^n - 1) / k. With k = 99 and n = 0.5 that is (10 -
  // 1) / 99, about 0.09. A factor of 0 means a linear parameter and would divide by zero here.
  if (k != 0) u = single(std::expm1(std::log1p(k) * u) / k);
  return single(p.Min + (p.Max - p.Min) * u);
}

double dialPosition(const editorDial& dial, const vexkit::param::Parameter& p, double n) noexcept {
  const double plain = releasePlain(p, dial.curve, n);
  // Rounding can push the ratio slightly outside 0..1, and a negative base with a fractional
  // exponent would make pow return NaN.
  const double unit = std::clamp(single((plain - p.Min) / (p.Max - p.Min)), 0.0, 1.0);
  return std::pow(unit, dial.exponent);
}

double dialTravel(const editorDial& dial, const vexkit::param::Parameter& p, double n, double amount) noexcept {
  // The amount is added in display space, and then the exponent is undone. For a linear 0..100
  // parameter with exponent 0.5, n = 0.25 shows at 0.5; adding 0.1 gives 0.6, and 0.6 squared is
  // 0.36, so the plain value is 36.
  const double position = std::clamp(dialPosition(dial, p, n) + amount, 0.0, 1.0);
  const double unit = std::pow(position, 1 / dial.exponent);
  return p.Normalize(single(p.Min + (p.Max - p.Min) * unit));
}

std::optional<double> circularValue(const editorDial& dial, const vexkit::param::Parameter& param, double px,
                                    double py) noexcept {
  const double dx = px - dial.x - 18;
  const double dy = dial.y - py + 18;
  // With dy pointing up, atan2(dx, dy) runs clockwise from the top, and taking off 225 moves zero
  // to the lower left. Straight up gives -225, which the next line wraps to 135, the middle of the
  // 270-degree sweep.
  double angle = std::atan2(dx, dy) * 180 / M_PI - 225;
  angle = angle - std::floor(angle / 360) * 360;
  // The sweep covers one unit more than the range. For 0..8 the span is 9, so 135 degrees gives
  // 4.5, and 300 degrees gives 10, which wraps to 1.
  const double span = param.Max - param.Min + 1;
  double plain = angle * span / 270;
  while (plain > param.Max) plain -= span;
  while (plain < param.Min) plain += span;
  // A value in the extra unit has no place in the range: for 0..8, 8.5 wraps down to -0.5 and back
  // up to 8.5, and the caller leaves the parameter alone.
  if (plain > param.Max) return std::nullopt;
  return param.Normalize(single(plain));
}

// ---- the editor ----

std::unique_ptr<vexkit::plugin::EditorView> processor::CreateEditor(vexkit::plugin::EditorContext context) {
  return std::make_unique<humEditor>(*this, std::move(context));
}

humEditor::humEditor(const processor& effect, vexkit::plugin::EditorContext context)
    : effect_(effect),
      edition_(effect.edition()),
      context_(std::move(context)),
      host_("Quelbrand", context_,
            {.paint = [this] { needsPaint_ = true; },
             .pointer = [this](uint64_t serial, const panelkit::Event& e) { pointer(serial, e); },
             .key = nullptr,  // the panel's keys do nothing here
             .focusLost = [this] { OnFocus(false); },
             .menuChoice = [this](int item) { selectType(item); },
             .ticked = [this](bool) { refresh(); },
             .remove = [this] { Remove(); }}) {}

humEditor::~humEditor() { Remove(); }

// The parameter ID doubles as the index into controls(), so the list has to be in ID order.
const vexkit::param::Parameter& humEditor::param(uint32_t id) const { return *effect_.controls()[id]; }

bool humEditor::SupportsPlatform(vexkit::plugin::EditorPlatform platform) {
  return panelkit::HostWindow::Supports(platform);
}

editorPoint humEditor::logicalPoint(int x, int y) const {
  // Rounding down, not toward zero, keeps points left of or above the window negative: at double
  // size, x = -1 becomes -0.5 and then -1, not 0.
  return {static_cast<int>(std::floor(double{kLogicalWidth} * x / size_.Width)),
          static_cast<int>(std::floor(double{kLogicalHeight} * y / size_.Height))};
}

// Left unrounded so that a slow drag in an enlarged window does not lose movement smaller than a
// logical unit.
double humEditor::logicalY(int y) const { return double{kLogicalHeight} * y / size_.Height; }

const editorDial* humEditor::dialAt(editorPoint p) const {
  for (const editorDial& d : layout().dials) {
    if (d.x <= p.x && p.x < d.x + kDialSize && d.y <= p.y && p.y < d.y + kDialSize) return &d;
  }
  return nullptr;
}

std::optional<uint32_t> humEditor::toggleAt(editorPoint p) const {
  if (layout().highpassLED.contains(p)) return kHighpassActive;
  if (layout().captureLED.contains(p) || layout().capture.contains(p)) return kCapture;
  return std::nullopt;
}

editorSnapshot humEditor::snapshot() const {
  editorSnapshot s;
  for (int i = 0; i < kParameterCount; ++i) s.normalized[i] = effect_.controls()[i]->GetNormalized();
  s.captureLit =
      s.normalized[kCapture] >= 0.5 && (!edition_.captureLitAfterWrite || effect_.captureWrites() != captureAtOpen_);
  if (effect_.engine() != nullptr) {
    if (auto g = effect_.graph()) {
      s.filterType = g->type;
      s.rate = g->rate;
      s.stopband = g->stopband;
      s.appliedAttenuation = g->attenuation;
    } else if (painted_.rate != 0) {
      // The engine exists but gave no graph this time, so the last painted values stand in and the
      // picture does not jump. A painted rate of 0 means there are none to reuse.
      s.filterType = painted_.filterType;
      s.rate = painted_.rate;
      s.stopband = painted_.stopband;
      s.appliedAttenuation = painted_.appliedAttenuation;
    }
  }
  return s;
}

// ---- attachment ----

base::Status humEditor::Attach(vexkit::plugin::EditorPlatform platform, uintptr_t parent) {
  panelkit::HostWindow::AttachSteps steps;
  steps.opening = [this] { captureAtOpen_ = effect_.captureWrites(); };
  steps.opened = [this] {
    hover_ = {-1, -1};
    needsPaint_ = true;
  };
  // A scale set while detached asks for its size now; a refusal keeps the window's size,
  // unless the scale has changed again meanwhile.
  steps.started = [this](uint64_t serial) {
    if (target_ == size_) return;
    const EditorSize wanted = target_;
    if (auto st = context_.RequestResize(wanted); !st && attachment() == serial && target_ == wanted) target_ = size_;
  };
  if (auto st = host_.Attach(platform, parent, size_, kTickInterval, steps); !st) return st;
  refresh();
  return {};
}

void humEditor::Remove() {
  host_.Remove([this] { pixels_.reset(); }, [this] { finish(); });
}

base::Status humEditor::Resize(EditorSize size) {
  // Only the size last set as target_ is accepted. The window is resized before size_ changes, so
  // a failure there leaves the editor's own size and image as they were.
  if (size != target_) return base::Fail(base::Error::New("Quelbrand editor has a fixed logical size"));
  if (window() && !window()->Resize(panelkit::Size{size.Width, size.Height}))
    return base::Fail(base::Error::New("could not resize Quelbrand X11 editor"));
  size_ = size;
  // The snapshot may be unchanged, so dropping the image is what makes refresh render at the new
  // size.
  pixels_.reset();
  refresh();
  return {};
}

base::Status humEditor::SetScaleFactor(float factor) {
  // Written as a negated range so that NaN is rejected too.
  if (!(factor >= 0.5f && factor <= 8.0f)) return base::Fail(base::Error::New("invalid Quelbrand editor scale"));
  const EditorSize previous = target_;
  // Set before the request because a host may answer by calling Resize at once, and Resize
  // compares against target_. A factor of 1.5 gives 594 x 525.
  target_ = EditorSize{static_cast<int32_t>(std::round(double{kLogicalWidth} * factor)),
                       static_cast<int32_t>(std::round(double{kLogicalHeight} * factor))};
  if (window() && target_ != size_) {
    if (auto st = context_.RequestResize(target_); !st) {
      target_ = previous;
      return st;
    }
  }
  return {};
}

// ---- input from the host ----

void humEditor::OnFocus(bool focused) {
  if (focused || !window()) return;
  hover_ = {-1, -1};
  window()->CloseMenu();
  host_.EndCapture();
  finish();
}

bool humEditor::OnWheel(float distance) {
  if (!window()) return false;
  const bool fine = (window()->Pointer().Mods & native::ModShift) != 0;
  // The host's wheel call carries no position, so the last hover point is used; after a leave it
  // is (-1, -1), which hits no dial.
  return scroll(logicalPoint(hover_.x, hover_.y), distance, fine);
}

// ---- the timer and the window's events ----

void humEditor::pointer(uint64_t serial, const panelkit::Event& e) {
  if (e.Kind == panelkit::PanelLeave) {
    hover_ = {-1, -1};
    return;
  }
  hover_ = {e.X, e.Y};
  const editorPoint p = logicalPoint(e.X, e.Y);
  const double y = logicalY(e.Y);
  const bool fine = (e.Mods & native::ModShift) != 0;
  switch (e.Kind) {
    case panelkit::PanelPress:
      if (e.Button == native::ButtonLeft || e.Button == native::ButtonRight) {
        // A second button pressed during a drag is ignored, so the state of the running gesture is
        // not overwritten.
        if (host_.Captured()) return;
        const bool grab = press(e.X, e.Y, e.Button == native::ButtonRight, (e.Mods & native::ModControl) != 0);
        // The host may have detached the editor during press, in which case there is nothing left
        // to capture. If the capture is refused, finish clears what press set up.
        if (grab && attachment() == serial) {
          if (host_.Capture()) {
            started();
          } else {
            finish();
          }
        }
      }
      break;
    case panelkit::PanelWheel:
      if (e.WheelY != 0) scroll(p, e.WheelY, fine);
      break;
    case panelkit::PanelRelease:
      // Only the button that began the gesture ends it.
      if (host_.Captured() && e.Button == (rightDrag_ ? native::ButtonRight : native::ButtonLeft)) {
        host_.EndCapture();
        release(p);
        if (attachment() == serial) window()->Focus();
      }
      break;
    case panelkit::PanelMove:
      if (host_.Captured()) move(p, y, fine);
      break;
    default:
      break;
  }
}

// ---- gestures ----

bool humEditor::press(int x, int nativeY, bool right, bool control) {
  const editorPoint p = logicalPoint(x, nativeY);
  const double y = logicalY(nativeY);
  const uint64_t serial = attachment();
  const uint64_t gesture = gesture_;
  finish();
  // finish raises gesture_ by exactly one. A different count means that another gesture ended
  // while the host handled EndEdit, and this press is dropped.
  if (attachment() != serial || gesture_ != gesture + 1) return false;

  const editorDial* dial = dialAt(p);
  if (edition_.gestures.press == dialPress::anyButtonDrags && dial != nullptr) {
    dial_ = dial;
    lastY_ = y;
    rightDrag_ = right;
    // The reset waits for started, which runs only once the pointer is captured.
    resetOnPress_ = control;
    return true;
  }
  if (right) {
    if (layout().selector.contains(p)) {
      openTypeMenu();
    } else if (dial != nullptr && control) {
      edit(dial->id, 0);
      if (attachment() == serial) finish();
    }
    return false;
  }
  if (dial != nullptr) {
    dial_ = dial;
    lastY_ = y;
    return true;
  }
  if (auto id = toggleAt(p)) {
    // A toggle is only armed here; release flips it if the pointer is still over the same control.
    id_ = *id;
    pressed_ = true;
    return true;
  }
  if (layout().selector.contains(p)) {
    const int current = static_cast<int>(param(kHighpassType).GetPlain());
    int next = current;
    // The outer 14 units on either side step through the three types, and adding 2 modulo 3 steps
    // back, so 0 goes to 2. A press in between keeps the type, and edit then sends nothing.
    if (p.x < layout().selector.minX + 14) {
      next = (current + 2) % 3;
    } else if (p.x > layout().selector.maxX - 14) {
      next = (current + 1) % 3;
    }
    selectType(next);
  }
  return false;
}

void humEditor::started() {
  if (!resetOnPress_ || dial_ == nullptr) return;
  resetOnPress_ = false;
  const editorDial& dial = *dial_;
  edit(dial.id, param(dial.id).Normalize(dial.reset));
}

void humEditor::move(editorPoint p, double y, bool fine) {
  if (dial_ == nullptr) return;
  const editorDial& dial = *dial_;
  if (rightDrag_) {
    if (auto v = circularValue(dial, param(dial.id), p.x, p.y)) edit(dial.id, *v);
    return;
  }
  // Dragging 400 units up is the full travel before scaling. Each move is measured from the last
  // one, so pressing Shift midway changes the speed without a jump.
  const double amount = (lastY_ - y) / 400;
  lastY_ = y;
  change(dial, amount, fine);
}

void humEditor::release(editorPoint p) {
  const uint64_t serial = attachment();
  if (pressed_) {
    if (auto id = toggleAt(p); id && *id == id_) edit(id_, param(id_).GetPlain() == 0 ? 1.0 : 0.0);
  }
  if (attachment() == serial) finish();
}

bool humEditor::scroll(editorPoint p, double distance, bool fine) {
  if (!edition_.gestures.wheelTurnsDials || dial_ != nullptr || pressed_ || distance == 0 || !std::isfinite(distance))
    return false;
  const editorDial* dial = dialAt(p);
  if (dial == nullptr) return false;
  const uint64_t serial = attachment();
  // A wheel distance of 1 is 3 / 400 = 0.0075 of the travel, doubled to 0.015 by a travel scale of
  // 2. The finish below makes each wheel step a complete edit of its own.
  change(*dial, distance * 3 / 400, fine);
  if (attachment() == serial) {
    finish();
    refresh();
  }
  return true;
}

void humEditor::change(const editorDial& dial, double amount, bool fine) {
  if (fine) amount *= 0.1;
  amount *= edition_.gestures.travelScale;
  amount = single(amount);
  const auto& p = param(dial.id);
  edit(dial.id, dialTravel(dial, p, p.GetNormalized(), amount));
}

void humEditor::edit(uint32_t id, double normalized) {
  if (!window()) return;
  // Compared as floats, so a change too small for single precision does not open an edit.
  if (static_cast<float>(normalized) == static_cast<float>(param(id).GetNormalized())) return;
  if (!editing_) {
    const uint64_t serial = attachment();
    const uint64_t gesture = gesture_;
    if (auto st = context_.Parameters.BeginEdit(id); !st) return;
    // The gesture ended while the host handled BeginEdit. finish saw editing_ still false and
    // could not close this edit, so it is closed here to keep the calls paired.
    if (attachment() != serial || gesture_ != gesture) {
      (void)context_.Parameters.EndEdit(id);
      return;
    }
    id_ = id;
    editing_ = true;
  }
  (void)context_.Parameters.PerformEdit(id, normalized);
}

void humEditor::finish() {
  // Raised before the host is called, so that a press or edit waiting further up the stack can
  // tell its gesture is over.
  ++gesture_;
  dial_ = nullptr;
  pressed_ = false;
  rightDrag_ = false;
  resetOnPress_ = false;
  if (editing_) {
    // Cleared before EndEdit, so a finish called from inside it does not end the same edit twice.
    editing_ = false;
    (void)context_.Parameters.EndEdit(id_);
  }
}

void humEditor::selectType(int index) {
  const uint64_t serial = attachment();
  // Types 0, 1 and 2 become the normalized values 0, 0.5 and 1.
  edit(kHighpassType, index * 0.5);
  if (attachment() == serial) finish();
}

void humEditor::openTypeMenu() {
  if (!window()) return;
  static const std::vector<std::string> items = {"Butterworth", "Chebyshev I", "Chebyshev II"};
  window()->OpenMenu("Quelbrand Highpass Type Menu", 112, static_cast<int>(param(kHighpassType).GetPlain()),
                     typeMenuPixels(), items);
}

void humEditor::refresh() {
  if (!window()) return;
  const editorSnapshot state = snapshot();
  // Rendering happens only when the image is missing or the snapshot differs. A plain paint
  // request sets needsPaint_ alone and draws the kept image again.
  if (!pixels_ || state != painted_) {
    pixels_ = render(state, size_, edition_);
    painted_ = state;
    needsPaint_ = true;
    ++renders_;
  }
  if (needsPaint_) {
    window()->Draw(*pixels_);
    needsPaint_ = false;
  }
}

}  // namespace quelbrand

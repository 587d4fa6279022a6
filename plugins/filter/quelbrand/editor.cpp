#include "plugins/filter/quelbrand/editor.hpp"

#include <algorithm>
#include <cmath>

#include "internal/panelkit/panelkit.hpp"
#include "plugins/filter/quelbrand/editor_captions.hpp"
#include "plugins/filter/quelbrand/processor.hpp"

namespace quelbrand {

namespace {

using vexkit::plugin::EditorSize;

double single(double x) { return static_cast<double>(static_cast<float>(x)); }

namespace native = vexkit::native;

constexpr auto kTickInterval = std::chrono::milliseconds(32);
constexpr int kEventsPerTick = 128;

}  // namespace

// ---- dial travel ----

double releasePlain(const vexkit::param::Parameter& p, double k, double n) noexcept {
  double u = single(n);
  if (k != 0) u = single(std::expm1(std::log1p(k) * u) / k);
  return single(p.Min + (p.Max - p.Min) * u);
}

double dialPosition(const editorDial& dial, const vexkit::param::Parameter& p, double n) noexcept {
  const double plain = releasePlain(p, dial.curve, n);
  const double unit = std::clamp(single((plain - p.Min) / (p.Max - p.Min)), 0.0, 1.0);
  return std::pow(unit, dial.exponent);
}

double dialTravel(const editorDial& dial, const vexkit::param::Parameter& p, double n, double amount) noexcept {
  const double position = std::clamp(dialPosition(dial, p, n) + amount, 0.0, 1.0);
  const double unit = std::pow(position, 1 / dial.exponent);
  return p.Normalize(single(p.Min + (p.Max - p.Min) * unit));
}

std::optional<double> circularValue(const editorDial& dial, const vexkit::param::Parameter& param, double px,
                                    double py) noexcept {
  const double dx = px - dial.x - 18;
  const double dy = dial.y - py + 18;
  double angle = std::atan2(dx, dy) * 180 / M_PI - 225;
  angle = angle - std::floor(angle / 360) * 360;
  const double span = param.Max - param.Min + 1;
  double plain = angle * span / 270;
  while (plain > param.Max) plain -= span;
  while (plain < param.Min) plain += span;
  if (plain > param.Max) return std::nullopt;
  return param.Normalize(single(plain));
}

// ---- the editor ----

std::unique_ptr<vexkit::plugin::EditorView> processor::CreateEditor(vexkit::plugin::EditorContext context) {
  return std::make_unique<humEditor>(*this, std::move(context));
}

humEditor::humEditor(const processor& effect, vexkit::plugin::EditorContext context)
    : effect_(effect), edition_(effect.edition()), context_(std::move(context)) {}

humEditor::~humEditor() { Remove(); }

const vexkit::param::Parameter& humEditor::param(uint32_t id) const { return *effect_.controls()[id]; }

bool humEditor::SupportsPlatform(vexkit::plugin::EditorPlatform platform) { return platform == "X11EmbedWindowID"; }

editorPoint humEditor::logicalPoint(int x, int y) const {
  return {static_cast<int>(std::floor(double{kLogicalWidth} * x / size_.Width)),
          static_cast<int>(std::floor(double{kLogicalHeight} * y / size_.Height))};
}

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
  if (!SupportsPlatform(platform) || parent == 0 || window_)
    return base::Fail(base::Error::New("invalid Quelbrand X11 attachment"));
  captureAtOpen_ = effect_.captureWrites();
  auto w = panelkit::OpenX11(parent, panelkit::Size{size_.Width, size_.Height}, "Quelbrand Editor");
  if (!w) return base::Fail(base::Error::New("could not open Quelbrand X11 editor"));
  window_ = std::move(w);
  const uint64_t serial = ++serial_;
  hover_ = {-1, -1};
  needsPaint_ = true;
  window_->WatchInput();

  auto stop = context_.StartTimer(kTickInterval, [this, serial] { tick(serial); });
  if (!stop) {
    if (attachment() == serial) Remove();
    return base::Fail(stop.error());
  }
  if (attachment() != serial) {
    if (*stop) (*stop)();
    return base::Fail(base::Error::New("Quelbrand editor was removed during timer registration"));
  }
  stop_ = std::move(*stop);
  watchInput(serial);

  if (target_ != size_) {
    const EditorSize wanted = target_;
    if (auto st = context_.RequestResize(wanted); !st && attachment() == serial && target_ == wanted) target_ = size_;
  }
  if (attachment() == serial && window_->Alive()) {
    refresh();
    return {};
  }
  if (attachment() == serial) Remove();
  return base::Fail(base::Error::New("Quelbrand editor was removed during attachment"));
}

void humEditor::Remove() {
  if (!window_) return;
  unwatchInput();  // before the window closes its connection's descriptor
  vexkit::plugin::EditorStopFunc stop = std::move(stop_);
  stop_ = nullptr;
  std::unique_ptr<panelkit::Window> w = std::move(window_);
  captured_ = false;
  pixels_.reset();
  w->Close();
  finish();
  if (stop) stop();
}

base::Status humEditor::Resize(EditorSize size) {
  if (size != target_) return base::Fail(base::Error::New("Quelbrand editor has a fixed logical size"));
  if (window_ && !window_->Resize(panelkit::Size{size.Width, size.Height}))
    return base::Fail(base::Error::New("could not resize Quelbrand X11 editor"));
  size_ = size;
  pixels_.reset();
  refresh();
  return {};
}

base::Status humEditor::SetScaleFactor(float factor) {
  if (!(factor >= 0.5f && factor <= 8.0f)) return base::Fail(base::Error::New("invalid Quelbrand editor scale"));
  const EditorSize previous = target_;
  target_ = EditorSize{static_cast<int32_t>(std::round(double{kLogicalWidth} * factor)),
                       static_cast<int32_t>(std::round(double{kLogicalHeight} * factor))};
  if (window_ && target_ != size_) {
    if (auto st = context_.RequestResize(target_); !st) {
      target_ = previous;
      return st;
    }
  }
  return {};
}

// ---- input from the host ----

void humEditor::OnFocus(bool focused) {
  if (focused || !window_) return;
  hover_ = {-1, -1};
  window_->CloseMenu();
  endCapture();
  finish();
}

bool humEditor::OnWheel(float distance) {
  if (!window_) return false;
  const bool fine = (window_->Pointer().Mods & native::ModShift) != 0;
  return scroll(logicalPoint(hover_.x, hover_.y), distance, fine);
}

// ---- the timer and the window's events ----

// Where the host's run loop takes descriptors, input is handled as it arrives; the timer
// still repaints and catches events read off the connection by a reply wait.
void humEditor::watchInput(uint64_t serial) {
  const int fd = window_->EventFd();
  if (fd < 0) return;
  auto watch = context_.WatchFd(fd, [this, serial] {
    tick(serial);
    // A broken connection stays readable: stop watching it, the timer sees the end.
    if (attachment() == serial && window_->EventFd() < 0) unwatchInput();
  });
  if (!watch) return;
  if (attachment() != serial) {
    if (*watch) (*watch)();
    return;
  }
  unwatch_ = std::move(*watch);
}

void humEditor::unwatchInput() {
  vexkit::plugin::EditorStopFunc unwatch = std::move(unwatch_);
  unwatch_ = nullptr;
  if (unwatch) unwatch();
}

void humEditor::tick(uint64_t serial) {
  if (ticking_) return;
  ticking_ = true;
  struct clear {
    bool& flag;
    ~clear() { flag = false; }
  } guard{ticking_};

  for (int i = 0; i < kEventsPerTick; ++i) {
    if (attachment() != serial) return;
    panelkit::Event e;
    if (!window_->Next(e)) break;
    switch (e.Kind) {
      case panelkit::PanelPaint:
        needsPaint_ = true;
        break;
      case panelkit::PanelPress:
      case panelkit::PanelRelease:
      case panelkit::PanelMove:
      case panelkit::PanelEnter:
      case panelkit::PanelLeave:
      case panelkit::PanelWheel:
        pointer(serial, e);
        break;
      case panelkit::PanelFocusLost:
        OnFocus(false);
        break;
      case panelkit::PanelClosed:
        Remove();
        break;
      case panelkit::PanelMenuChoice:
        selectType(e.Item);
        break;
      default:
        break;
    }
  }
  if (attachment() == serial) refresh();
}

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
        if (captured_) return;
        const bool grab = press(e.X, e.Y, e.Button == native::ButtonRight, (e.Mods & native::ModControl) != 0);
        if (grab && attachment() == serial) {
          captured_ = window_->Capture();
          if (captured_) {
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
      if (captured_ && e.Button == (rightDrag_ ? native::ButtonRight : native::ButtonLeft)) {
        endCapture();
        release(p);
        if (attachment() == serial) window_->Focus();
      }
      break;
    case panelkit::PanelMove:
      if (captured_) move(p, y, fine);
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
  if (attachment() != serial || gesture_ != gesture + 1) return false;

  const editorDial* dial = dialAt(p);
  if (edition_.gestures.press == dialPress::anyButtonDrags && dial != nullptr) {
    dial_ = dial;
    lastY_ = y;
    rightDrag_ = right;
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
    id_ = *id;
    pressed_ = true;
    return true;
  }
  if (layout().selector.contains(p)) {
    const int current = static_cast<int>(param(kHighpassType).GetPlain());
    int next = current;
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
  if (!window_) return;
  if (static_cast<float>(normalized) == static_cast<float>(param(id).GetNormalized())) return;
  if (!editing_) {
    const uint64_t serial = attachment();
    const uint64_t gesture = gesture_;
    if (auto st = context_.Parameters.BeginEdit(id); !st) return;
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
  ++gesture_;
  dial_ = nullptr;
  pressed_ = false;
  rightDrag_ = false;
  resetOnPress_ = false;
  if (editing_) {
    editing_ = false;
    (void)context_.Parameters.EndEdit(id_);
  }
}

void humEditor::selectType(int index) {
  const uint64_t serial = attachment();
  edit(kHighpassType, index * 0.5);
  if (attachment() == serial) finish();
}

void humEditor::openTypeMenu() {
  if (!window_) return;
  static const std::vector<std::string> items = {"Butterworth", "Chebyshev I", "Chebyshev II"};
  window_->OpenMenu("Quelbrand Highpass Type Menu", 112, static_cast<int>(param(kHighpassType).GetPlain()),
                    typeMenuPixels(), items);
}

void humEditor::endCapture() {
  if (!captured_) return;
  captured_ = false;
  if (window_) window_->EndCapture();
}

void humEditor::refresh() {
  if (!window_) return;
  const editorSnapshot state = snapshot();
  if (!pixels_ || state != painted_) {
    pixels_ = render(state, size_, edition_);
    painted_ = state;
    needsPaint_ = true;
    ++renders_;
  }
  if (needsPaint_) {
    window_->Draw(*pixels_);
    needsPaint_ = false;
  }
}

}  // namespace quelbrand

/*
 * Runs the editor's window logic: it turns pointer, key, wheel and menu events into parameter
 * edits, and parameter and tap state into a picture. Input handlers change gesture state and send
 * edits through editOnce or edit and finish, which keep at most one begin/end pair open at a time.
 * Drawing goes one way, from Snapshot to a Frame, through refresh to pixels_, and is skipped while
 * the new Frame equals the painted one. Calls into the host can detach or re-attach the editor, so
 * code that goes on after one compares the attachment serial first. Positions are logical, window
 * pixels divided by scale_, and kControlCount stands for "no control" throughout.
 */
#include "plugins/filter/studio/editor/editor.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "internal/fontstore/fontstore.hpp"
#include "internal/panelkit/panelkit.hpp"

namespace studio::editor {

namespace {

using vexkit::plugin::EditorSize;

namespace native = vexkit::native;
// Also the base of the repaint limit in ticked(), so timer and input share one pace of about 30
// pictures a second.
constexpr auto kTickInterval = std::chrono::milliseconds(33);
constexpr auto kDoubleClick = std::chrono::milliseconds(400);
constexpr int kMenuWidth = 150;

// Wheel steps in plain units (coarse, fine); a factor for the logarithmic ones.
struct WheelStep {
  double coarse, fine;
  bool multiply;
};
// One wheel step for a control. A factor gives equal ratios: two coarse steps up from 100 give 100
// * 1.05 * 1.05 = 110.25, while an additive 0.1 gives 50 to 50.2. wheel() turns away controls that
// are not numbers before it asks, so the default serves only numbers not listed.
WheelStep wheelStep(Control c) {
  switch (c) {
    case kFundamental:
      return {0.1, 0.01, false};
    case kHarmonics:
      return {1, 1, false};
    case kDepth:
      return {1, 0.1, false};
    case kSlope:
      return {0.5, 0.1, false};
    case kWidth:
    case kRumbleFrequency:
      return {1.05, 1.005, true};
    default:
      return {1, 1, false};
  }
}

// Label pixels of a menu: black text on white, one 17-row strip per item.
std::vector<uint8_t> menuPixels(const std::vector<std::string>& items) {
  // 150 - 21 = 129 pixels per row; the strips have to keep this width for the rows of all items to
  // line up.
  const int columns = kMenuWidth - 21;
  std::vector<uint8_t> rgb;
  for (const std::string& item : items) {
    std::string shown;
    for (char ch : item) {
      // The ampersand marks the shortcut letter in the item text handed to OpenMenu; the drawn
      // label leaves it out.
      if (ch != '&') shown += ch;
    }
    std::vector<uint8_t> mask(static_cast<size_t>(columns) * panelkit::kMenuRowHeight);
    fontstore::Draw(mask, columns, panelkit::kMenuRowHeight, 2, 13, shown, 12, false);
    // The mask holds ink coverage, so it is inverted into three equal bytes: 0 becomes white
    // (255), 255 becomes black (0).
    for (uint8_t m : mask) rgb.insert(rgb.end(), 3, static_cast<uint8_t>(255 - m));
  }
  return rgb;
}

// The view bridge's gateway as a sink.
class gatewaySink final : public EditSink {
 public:
  explicit gatewaySink(vexkit::plugin::EditorParameters p) : p_(std::move(p)) {}
  base::Status Begin(uint32_t id) override { return p_.BeginEdit(id); }
  base::Status Perform(uint32_t id, double n) override { return p_.PerformEdit(id, n); }
  base::Status End(uint32_t id) override { return p_.EndEdit(id); }

 private:
  vexkit::plugin::EditorParameters p_;
};

}  // namespace

// The callbacks capture `this` and reach into most members. host_ is declared last in the class,
// so everything they use is constructed before it and destroyed after it.
StudioEditor::StudioEditor(ParameterSet params, AnalysisTap* tap, vexkit::plugin::EditorContext context,
                           std::unique_ptr<EditSink> sink)
    : params_(std::move(params)),
      tap_(tap),
      context_(std::move(context)),
      sink_(std::move(sink)),
      host_("Quelbrand Studio", context_,
            {.paint =
                 [this] {
                   // Repeats the last picture without rendering; pixels_ is empty between a reset
                   // and the next refresh.
                   if (pixels_) window()->Draw(*pixels_);
                 },
             .pointer = [this](uint64_t serial, const panelkit::Event& e) { pointer(serial, e); },
             .key = [this](const panelkit::Event& e) { key(e.Key, e.Symbol, e.Mods); },
             .focusLost = [this] { OnFocus(false); },
             .menuChoice = [this](int item) { menuChoice(item); },
             .ticked = [this](bool timer) { ticked(timer); },
             .remove = [this] { Remove(); }}) {
  if (!sink_) sink_ = std::make_unique<gatewaySink>(context_.Parameters);
}

// Detaches while sink_ and the parameters still exist, so an open edit gets its end.
StudioEditor::~StudioEditor() { Remove(); }

bool StudioEditor::SupportsPlatform(vexkit::plugin::EditorPlatform platform) {
  return panelkit::HostWindow::Supports(platform);
}

// Layout works in logical units: 1500 window pixels at scale 1.5 are laid out as 1000.
Layout StudioEditor::CurrentLayout() const { return LayoutFor(size_.Width / scale_, size_.Height / scale_); }

// ---- attachment and sizes ----

base::Status StudioEditor::Attach(vexkit::plugin::EditorPlatform platform, uintptr_t parent) {
  panelkit::HostWindow::AttachSteps steps;
  steps.opened = [this] {
    // Negative means the pointer is not over the window; Snapshot then marks nothing as hot.
    hoverX_ = hoverY_ = -1;
    pixels_.reset();
    if (tap_ != nullptr) tap_->Frames().Discard();  // what waited belongs to before the editor opened
  };
  // A scale set while detached asks for its size now; a refusal keeps the window's size.
  steps.started = [this](uint64_t serial) {
    if (target_ == size_) return;
    // The request runs host code that may detach or re-attach the editor, so target_ is rolled
    // back only while this attachment is still the current one.
    if (auto st = context_.RequestResize(target_); !st && attachment() == serial) target_ = size_;
  };
  if (auto st = host_.Attach(platform, parent, size_, kTickInterval, steps); !st) return st;
  // Draws the first picture now instead of waiting for a tick.
  refresh();
  return {};
}

// Text still being typed is dropped, not committed, and a pending menu is forgotten; an edit left
// open is closed by finish() so that the host sees its end.
void StudioEditor::Remove() {
  host_.Remove(
      [this] {
        pixels_.reset();
        typing_ = kControlCount;
        menuControl_ = kControlCount;
      },
      [this] { finish(); });
}

// The limits are logical, so each axis is divided by the scale, clamped and rounded back to
// pixels. A size within the limits comes back unchanged (901 / 1.5 * 1.5 rounds to 901), which
// Resize relies on to recognise a valid size.
EditorSize StudioEditor::ConstrainSize(EditorSize size) {
  auto clampAxis = [&](int32_t v, int lo, int hi) {
    const double logical =
        std::clamp(static_cast<double>(v) / scale_, static_cast<double>(lo), static_cast<double>(hi));
    return static_cast<int32_t>(std::lround(logical * scale_));
  };
  return {clampAxis(size.Width, kMinWidth, kMaxWidth), clampAxis(size.Height, kMinHeight, kMaxHeight)};
}

// Refuses a size out of range instead of adjusting it. The window is resized before size_ and
// target_ change, so a failure leaves both as they were.
base::Status StudioEditor::Resize(EditorSize size) {
  if (ConstrainSize(size) != size) return base::Fail(base::Error::New("Quelbrand Studio editor size out of range"));
  if (window() && !window()->Resize(panelkit::Size{size.Width, size.Height}))
    return base::Fail(base::Error::New("could not resize Quelbrand Studio X11 editor"));
  size_ = size;
  target_ = size;
  // Without a kept picture refresh() has to render, even when the Frame equals the painted one.
  pixels_.reset();
  refresh();
  return {};
}

base::Status StudioEditor::SetScaleFactor(float factor) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(factor >= kMinScale && factor <= kMaxScale))
    return base::Fail(base::Error::New("invalid Quelbrand Studio editor scale"));
  // The logical size is held across the change: 1000 pixels wide at scale 1 becomes a target of
  // 1500 at 1.5.
  const double logicalW = size_.Width / scale_, logicalH = size_.Height / scale_;
  const double previousScale = scale_;
  const EditorSize previous = target_;
  scale_ = factor;
  target_ = ConstrainSize(
      {static_cast<int32_t>(std::lround(logicalW * factor)), static_cast<int32_t>(std::lround(logicalH * factor))});
  // With no window there is nothing to ask the host for; InitialSize reports the new target_
  // later.
  if (!window()) {
    size_ = target_;
    return {};
  }
  // scale_ and target_ are already set here because the host may call Resize from inside the
  // request, and Resize checks the size against scale_. A refusal restores both.
  if (target_ != size_) {
    if (auto st = context_.RequestResize(target_); !st) {
      scale_ = previousScale;
      target_ = previous;
      return st;
    }
  }
  pixels_.reset();
  refresh();
  return {};
}

// ---- the host's input ----

void StudioEditor::OnFocus(bool focused) {
  if (focused || !window()) return;
  if (typing_ != kControlCount) commitTyping();
  host_.EndCapture();
  dragging_ = kControlCount;
  markerHeld_ = false;
  finish();
}

// Returns true only for keys the text field takes. Releases, and all keys while nothing is being
// typed, go back to the host.
bool StudioEditor::OnKey(vexkit::plugin::EditorKey key, bool down) {
  if (!down || typing_ == kControlCount) return false;
  switch (key.Character) {
    // Backspace, Enter and Escape arrive as the ASCII control codes 8, 13 and 27.
    case 8:
      typed(field_.Key(native::KeyBackspace));
      return true;
    case 13:
      typed(field_.Key(native::KeyEnter));
      return true;
    case 27:
      typed(field_.Key(native::KeyEscape));
      return true;
    default:
      break;
  }
  if (key.Character < 0x20 || key.Character > 0x7e) return false;
  typed(field_.Character(key.Character));
  return true;
}

// The host gives no position with the wheel, so the last known pointer position decides which
// control it turns.
bool StudioEditor::OnWheel(float distance) {
  if (!window()) return false;
  return wheel(hoverX_, hoverY_, distance, (window()->Pointer().Mods & native::ModShift) != 0);
}

// ---- the timer and the window's events ----

// After a tick's events: the spectrum and the picture.
void StudioEditor::ticked(bool timer) {
  // Everything below needs a live window, so a dead one ends the attachment here.
  if (!window()->Alive()) {
    Remove();
    return;
  }
  // The spectrum moves on the timer's beat only: input arriving in between repaints controls
  // without analysing more often than the frame rate.
  if (timer && tap_ != nullptr && analyzer_.Drain(*tap_)) {
    analyzer_.Analyse();
    analysed_ = true;
    ++analyses_;
  }
  // At most about 30 pictures a second, however fast input arrives.
  const auto now = std::chrono::steady_clock::now();
  // 33 - 3 = 30 ms: input 20 ms after the last picture is not painted at once, and the next timer
  // tick shows its effect.
  if (timer || now - lastRender_ >= kTickInterval - std::chrono::milliseconds(3)) refresh();
}

void StudioEditor::pointer(uint64_t serial, const panelkit::Event& e) {
  if (e.Kind == panelkit::PanelLeave) {
    // A captured drag continues outside the window, so its hover position is kept.
    if (!host_.Captured()) hoverX_ = hoverY_ = -1;
    return;
  }
  const double x = e.X / scale_, y = e.Y / scale_;
  hoverX_ = x;
  hoverY_ = y;
  const bool fine = (e.Mods & native::ModShift) != 0;
  switch (e.Kind) {
    case panelkit::PanelWheel:
      if (e.WheelY != 0) wheel(x, y, e.WheelY, fine);
      break;
    case panelkit::PanelPress:
      if (e.Button == native::ButtonLeft || e.Button == native::ButtonRight) {
        // A second button during a drag must not start another gesture over the first.
        if (host_.Captured()) return;
        press(x, y, e.Button == native::ButtonRight, fine);
        // press() may have sent edits to the host, so the serial is compared before the pointer is
        // captured. If the capture fails, the drag is given up and its edit closed, since move()
        // is only reached while captured.
        if (attachment() == serial && (dragging_ != kControlCount || markerHeld_)) {
          if (!host_.Capture()) {
            dragging_ = kControlCount;
            markerHeld_ = false;
            finish();
          }
        }
      }
      break;
    case panelkit::PanelRelease:
      if (e.Button == native::ButtonLeft) {
        host_.EndCapture();
        release(x, y);
        if (attachment() == serial) window()->Focus();
      }
      break;
    case panelkit::PanelMove:
      if (host_.Captured()) move(x, y, fine);
      break;
    default:
      break;
  }
}

// ---- gestures ----

bool StudioEditor::overMarker(double x, double y) {
  const Frame f = Snapshot();
  const Layout l = CurrentLayout();
  const GraphAxis a = AxisFor(f, l);
  if (MarkerHandle(f, l).Contains(x, y)) return true;
  const double mx = a.X(LinesFundamental(f.settings, f.detectedHz));
  return a.plot.Contains(x, y) && std::abs(x - mx) <= 5;
}

void StudioEditor::press(double x, double y, bool right, bool fine) {
  (void)fine;
  // Typed text is committed before anything else, so a drag starting on the same control begins
  // from the committed value.
  if (typing_ != kControlCount) commitTyping();
  finish();
  const Layout l = CurrentLayout();
  const Control c = l.ControlAt(x, y);
  // A double click: a second press soon after a click (a press released without a drag).
  const auto now = std::chrono::steady_clock::now();
  // The 400 ms run from press to press, because release() stores the time of the press. lastClick_
  // is cleared right after, so a drag or a right press in between breaks the pair.
  const bool twice = c != kControlCount && c == lastClick_ && now - lastClickAt_ < kDoubleClick;
  lastClick_ = kControlCount;
  pressedOn_ = c;
  pressedAt_ = now;
  moved_ = false;
  if (right) {
    if (c != kControlCount && param(c) != nullptr) openMenu(c);
    return;
  }
  if (l.sourceSwitch.Contains(x, y)) {
    // The exact middle belongs to the output: with edges at 100 and 200, x = 150 selects it.
    showOutput_ = x >= (l.sourceSwitch.x0 + l.sourceSwitch.x1) / 2;
    return;
  }
  if (c == kControlCount) {
    if (param(kFundamental) != nullptr && overMarker(x, y)) {
      // The drag is one gesture on "Fundamental", starting where the lines are.
      const double lines = takeOver();
      markerHeld_ = true;
      // Kept as a logarithm because the axis is logarithmic: equal distances are equal frequency
      // ratios.
      dragValue_ = std::log(lines);
      lastX_ = x;
      edit(kFundamental, param(kFundamental)->Normalize(lines));
    }
    return;
  }
  const vexkit::param::Parameter* p = param(c);
  if (p == nullptr) return;
  switch (KindOf(c)) {
    case Kind::kNumber:
      if (twice) {
        // Keeps release() from recording this press as a click, so a third press does not count as
        // another double click.
        pressedOn_ = kControlCount;
        startTyping(c);
        return;
      }
      dragging_ = c;
      dragValue_ = p->GetNormalized();
      lastY_ = y;
      break;
    case Kind::kChoice: {
      const int segment = l.SegmentAt(c, x, y);
      const int count = static_cast<int>(ChoiceLabels(c).size());
      if (segment >= 0) editOnce(c, p->Normalize(segment < count ? segment : 0));
      if (c == kTrack && segment != 0) takenOver_ = false;
      break;
    }
    case Kind::kToggle:
      editOnce(c, p->GetPlain() >= 0.5 ? 0 : 1);
      break;
    case Kind::kReadout:
      break;
  }
}

// Works from the distance since the last event, not since the press, so switching fine on or off
// in mid-drag changes the speed without a jump.
void StudioEditor::move(double x, double y, bool fine) {
  moved_ = true;
  if (markerHeld_) {
    const GraphAxis a = AxisFor(Snapshot(), CurrentLayout());
    // The full plot width spans log(fHi / fLo). On an axis from 20 to 2000 Hz, half the width
    // multiplies the frequency by 10; fine moves a tenth as far in log terms.
    dragValue_ += (x - lastX_) / a.plot.W() * std::log(a.fHi / a.fLo) * (fine ? 0.1 : 1);
    dragValue_ = std::clamp(dragValue_, std::log(15.0), std::log(480.0));
    lastX_ = x;
    edit(kFundamental, param(kFundamental)->Normalize(std::exp(dragValue_)));
    return;
  }
  if (dragging_ == kControlCount) return;
  // 250 logical pixels cover the whole range, and upward raises the value as y grows downward: 25
  // pixels up add 0.1, or 0.01 when fine.
  dragValue_ = std::clamp(dragValue_ + (lastY_ - y) / 250 * (fine ? 0.1 : 1), 0.0, 1.0);
  lastY_ = y;
  edit(dragging_, dragValue_);
}

// Only a press without movement counts as a click. finish() closes whatever edit the drag opened,
// and does nothing if none was.
void StudioEditor::release(double, double) {
  if (!moved_ && pressedOn_ != kControlCount) {
    lastClick_ = pressedOn_;
    lastClickAt_ = pressedAt_;
  }
  pressedOn_ = kControlCount;
  dragging_ = kControlCount;
  markerHeld_ = false;
  finish();
}

// Each wheel event is a complete edit of its own, so it is refused during a drag, whose open edit
// it would cut short. The result tells the host whether the wheel was used.
bool StudioEditor::wheel(double x, double y, double steps, bool fine) {
  if (!window() || steps == 0 || !std::isfinite(steps) || dragging_ != kControlCount || markerHeld_) return false;
  steps = std::clamp(steps, -20.0, 20.0);
  Control c = CurrentLayout().ControlAt(x, y);
  const bool marker = c == kControlCount && param(kFundamental) != nullptr && overMarker(x, y);
  double from = 0;
  if (marker) {
    from = takeOver();  // the step starts where the lines are
    c = kFundamental;
  }
  const vexkit::param::Parameter* p = c != kControlCount ? param(c) : nullptr;
  if (p == nullptr || KindOf(c) != Kind::kNumber) return false;
  if (!marker) from = p->GetPlain();
  const WheelStep s = wheelStep(c);
  const double step = fine ? s.fine : s.coarse;
  const double plain = s.multiply ? from * std::pow(step, steps) : from + step * steps;
  // Clamped in plain units first, so large steps stop at the parameter's limits.
  editOnce(c, p->Normalize(std::clamp(plain, p->Min, p->Max)));
  refresh();
  return true;
}

// The user takes the lines over from the tracker: Track goes Off (an edit of its own) and the
// caller's edit of "Fundamental" starts from the returned frequency, where the lines are now.
double StudioEditor::takeOver() {
  // Read before Track is edited below, because the line frequency is worked out from these
  // settings. With lines tracked at 49.98 Hz, Track goes Off and 49.98 is returned; with Track
  // already Off, the user's own value is.
  const Settings s = params_.Values();
  const double detected = tap_ != nullptr ? tap_->DetectedHz() : params_.Plain(kDetected);
  const double lines = std::clamp(LinesFundamental(s, detected), 15.0, 480.0);
  const vexkit::param::Parameter* track = param(kTrack);
  if (track == nullptr || std::lround(track->GetPlain()) == 0) return std::clamp(s.fundamentalHz, 15.0, 480.0);
  editOnce(kTrack, track->Normalize(0));
  takenOver_ = true;
  return lines;
}

// ---- menus and typing ----

void StudioEditor::openMenu(Control c) {
  if (!window()) return;
  // The choice arrives later through menuChoice(), which needs to know the control and whether the
  // second item was offered.
  menuControl_ = c;
  menuTypes_ = KindOf(c) == Kind::kNumber;
  std::vector<std::string> items = {"&Reset to default"};
  if (menuTypes_) items.push_back("&Type a value...");
  window()->OpenMenu("Quelbrand Studio Control Menu", kMenuWidth, -1, menuPixels(items), items);
}

void StudioEditor::menuChoice(int item) {
  const Control c = menuControl_;
  // Cleared before acting, so one opened menu yields at most one choice.
  menuControl_ = kControlCount;
  if (c == kControlCount || param(c) == nullptr) return;
  if (item == 0) {
    if (c == kTrack && param(c)->DefaultValue != 0) takenOver_ = false;
    editOnce(c, param(c)->DefaultValue);
  } else if (item == 1 && menuTypes_) {
    startTyping(c);
  }
}

void StudioEditor::startTyping(Control c) {
  typing_ = c;
  // ValueText's unit is cut at the first space: "50.0 Hz" is offered as "50.0".
  std::string text = ValueText(c, param(c)->GetPlain());
  // Typed without the unit; the parser accepts it either way.
  if (auto space = text.find(' '); space != std::string::npos) text.resize(space);
  field_.Start(text);
  if (window()) window()->Focus();
}

void StudioEditor::key(native::Key k, int32_t symbol, native::Modifiers mods) {
  if (typing_ == kControlCount) return;
  if (k != native::KeyNone) {
    // Named keys go to the field as keys, the rest as characters; combinations with Control are
    // ignored, so they insert nothing.
    typed(field_.Key(k));
  } else if (symbol > 0 && (mods & native::ModControl) == 0) {
    typed(field_.Character(static_cast<char32_t>(symbol)));
  }
}

void StudioEditor::typed(panelkit::TextField::Result r) {
  if (r == panelkit::TextField::Result::kCommit) {
    commitTyping();
  } else if (r == panelkit::TextField::Result::kCancel) {
    typing_ = kControlCount;
  }
  refresh();
}

void StudioEditor::commitTyping() {
  const Control c = typing_;
  // Typing ends before the text is parsed, so text that cannot be read is dropped and the
  // parameter keeps its value.
  typing_ = kControlCount;
  if (c == kControlCount || param(c) == nullptr) return;
  const vexkit::param::Parameter& p = *param(c);
  base::Result<double> n = p.ParseValue(field_.Text());
  if (!n) {
    // A number followed by a unit the parameter's own parser does not know.
    std::string number = field_.Text();
    // Strips letters, spaces and slashes from the end, so "12 dB/oct" leaves "12". The cast
    // matters because isalpha is undefined for negative char values.
    while (!number.empty() &&
           (std::isalpha(static_cast<unsigned char>(number.back())) || number.back() == ' ' || number.back() == '/')) {
      number.pop_back();
    }
    auto plain = vexkit::param::ParseNumber(number);
    if (!plain || !std::isfinite(*plain)) return;
    n = p.Normalize(std::clamp(*plain, p.Min, p.Max));
  }
  // Switches tracking off so that the typed frequency sets the lines; the returned start value is
  // not needed, as *n replaces it.
  if (c == kFundamental) (void)takeOver();
  editOnce(c, *n);
}

// ---- edits reaching the host ----

bool StudioEditor::edit(Control c, double normalized) {
  const vexkit::param::Parameter* p = param(c);
  if (!window() || p == nullptr || !std::isfinite(normalized)) return false;
  normalized = std::clamp(normalized, 0.0, 1.0);
  // A gesture opens with its first change: a press that changes nothing tells the host nothing.
  if (editing_ != c && normalized == p->GetNormalized()) return true;
  if (editing_ != c) {
    // Closes another control's edit first. editing_ is set only once Begin succeeds, so a refused
    // begin never gets an end.
    finish();
    if (auto st = sink_->Begin(p->ID); !st) return false;
    editing_ = c;
  }
  if (normalized == p->GetNormalized()) return true;
  (void)sink_->Perform(p->ID, normalized);
  return true;
}

void StudioEditor::finish() {
  if (editing_ == kControlCount) return;
  const vexkit::param::Parameter* p = param(editing_);
  // Cleared before End runs host code, so a nested call to finish() finds nothing open and the end
  // is sent once.
  editing_ = kControlCount;
  if (p != nullptr) (void)sink_->End(p->ID);
}

// A whole edit in one call: begin, perform, end. An unchanged value returns before finish(),
// leaving an open gesture alone.
void StudioEditor::editOnce(Control c, double normalized) {
  const vexkit::param::Parameter* p = param(c);
  if (p == nullptr || normalized == p->GetNormalized()) return;
  finish();
  if (edit(c, normalized)) finish();
}

// ---- the picture ----

Frame StudioEditor::Snapshot() {
  Frame f;
  f.settings = params_.Values();
  f.rate = tap_ != nullptr && tap_->SampleRate() > 0 ? tap_->SampleRate() : 48000;
  if (tap_ != nullptr) {
    f.detectedHz = tap_->DetectedHz();
    f.confidence = tap_->Confidence();
    if (auto db = tap_->RemovedDb()) f.removedDb = std::round(*db * 10) / 10;  // as shown
  } else {
    f.detectedHz = params_.Plain(kDetected);
    f.confidence = params_.Plain(kConfidence);
  }
  // Rounded so that tiny changes in the tracker do not make the Frame differ and force a repaint:
  // 50.001 and 50.004 both become 50.
  f.detectedHz = std::round(f.detectedHz * 100) / 100;
  f.confidence = std::round(f.confidence * 100) / 100;
  if (f.settings.track != TrackMode::kOff) takenOver_ = false;
  f.takenOver = takenOver_;
  f.showOutput = showOutput_;
  const Layout l = CurrentLayout();
  f.hot = hoverX_ >= 0 ? l.ControlAt(hoverX_, hoverY_) : kControlCount;
  f.markerHeld = markerHeld_;
  // A control under the pointer wins over the marker's handle.
  f.markerHot = f.hot == kControlCount && hoverX_ >= 0 && MarkerHandle(f, l).Contains(hoverX_, hoverY_);
  f.editing = typing_;
  if (typing_ != kControlCount) {
    f.editText = field_.Text();
    f.editCaret = field_.Caret();
  }
  return f;
}

void StudioEditor::refresh() {
  if (!window()) return;
  Frame f = Snapshot();
  // The columns are made again only for a new analysis or a changed axis, size or source.
  const Layout l = CurrentLayout();
  const GraphAxis a = AxisFor(f, l);
  // analyses_ is part of the key, so each new analysis makes it differ even when axis, size and
  // source stay the same.
  const std::array<double, 5> key = {a.fHi, a.plot.W(), scale_, f.showOutput ? 1.0 : 0.0,
                                     static_cast<double>(analyses_)};
  if (analysed_ && key != columnsKey_) {
    FillSpectrum(f, analyzer_, l, scale_);
    current_.spectrum = f.spectrum;
    current_.reference = f.reference;
    columnsKey_ = key;
  } else {
    // The kept columns are copied in, so that an unchanged spectrum does not make the comparison
    // below see a difference.
    f.spectrum = current_.spectrum;
    f.reference = current_.reference;
  }
  if (!pixels_ || f != painted_) {
    // The buffer is reused from picture to picture and created anew only after a reset.
    if (!pixels_) pixels_.emplace();
    renderer_.Render(f, size_.Width, size_.Height, scale_, *pixels_);
    painted_ = std::move(f);
    ++renders_;
    lastRender_ = std::chrono::steady_clock::now();
    window()->Draw(*pixels_);
  }
}

}  // namespace studio::editor

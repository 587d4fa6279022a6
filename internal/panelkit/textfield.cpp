#include "internal/panelkit/textfield.hpp"

namespace panelkit {

namespace {

constexpr uint64_t kBackSpace = 0xff08, kReturn = 0xff0d, kEscape = 0xff1b, kHome = 0xff50, kLeft = 0xff51,
                   kRight = 0xff53, kEnd = 0xff57, kDelete = 0xffff, kKpEnter = 0xff8d, kKpDelete = 0xff9f,
                   kKpDecimal = 0xffae, kKpSubtract = 0xffad, kKpAdd = 0xffab, kKp0 = 0xffb0, kKp9 = 0xffb9;

}  // namespace

void TextField::Start(std::string_view text) {
  text_.assign(text.substr(0, maxLength_));
  caret_ = static_cast<int>(text_.size());
  selected_ = true;
}

void TextField::takeSelection() {
  if (!selected_) return;
  text_.clear();
  caret_ = 0;
  selected_ = false;
}

TextField::Result TextField::Character(char32_t ch) {
  if (ch < 0x20 || ch > 0x7e) return Result::kIgnored;
  takeSelection();
  if (text_.size() >= maxLength_) return Result::kIgnored;
  text_.insert(text_.begin() + caret_, static_cast<char>(ch));
  ++caret_;
  return Result::kChanged;
}

TextField::Result TextField::Key(uint64_t keysym) {
  if (keysym >= kKp0 && keysym <= kKp9) return Character(U'0' + static_cast<char32_t>(keysym - kKp0));
  switch (keysym) {
    case kKpDecimal:
      return Character(U'.');
    case kKpSubtract:
      return Character(U'-');
    case kKpAdd:
      return Character(U'+');
    case kReturn:
    case kKpEnter:
      return Result::kCommit;
    case kEscape:
      return Result::kCancel;
    case kBackSpace:
      if (selected_) {
        takeSelection();
        return Result::kChanged;
      }
      if (caret_ == 0) return Result::kIgnored;
      text_.erase(static_cast<size_t>(--caret_), 1);
      return Result::kChanged;
    case kDelete:
    case kKpDelete:
      if (selected_) {
        takeSelection();
        return Result::kChanged;
      }
      if (caret_ >= static_cast<int>(text_.size())) return Result::kIgnored;
      text_.erase(static_cast<size_t>(caret_), 1);
      return Result::kChanged;
    case kLeft:
      selected_ = false;
      if (caret_ > 0) --caret_;
      return Result::kChanged;
    case kRight:
      selected_ = false;
      if (caret_ < static_cast<int>(text_.size())) ++caret_;
      return Result::kChanged;
    case kHome:
      selected_ = false;
      caret_ = 0;
      return Result::kChanged;
    case kEnd:
      selected_ = false;
      caret_ = static_cast<int>(text_.size());
      return Result::kChanged;
    default:
      break;
  }
  // Latin-1 keysyms are the characters themselves.
  if (keysym >= 0x20 && keysym <= 0x7e) return Character(static_cast<char32_t>(keysym));
  return Result::kIgnored;
}

}  // namespace panelkit

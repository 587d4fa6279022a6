/*
 * Applies typed characters and named keys to a text held with a byte caret and one flag for
 * whole-text selection. Start loads the text selected; Character and the two erasing keys then
 * clear a selected text through takeSelection, while the movement keys just drop the flag. The
 * caret stays between 0 and text_.size(), which the insert and erase positions rely on.
 */
#include "internal/panelkit/textfield.hpp"

namespace panelkit {

namespace native = vexkit::native;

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
  // Checked after takeSelection, so a full field whose text is selected still takes the character
  // that replaces it.
  if (text_.size() >= maxLength_) return Result::kIgnored;
  text_.insert(text_.begin() + caret_, static_cast<char>(ch));
  ++caret_;
  return Result::kChanged;
}

TextField::Result TextField::Key(native::Key key) {
  switch (key) {
    case native::KeyEnter:
      return Result::kCommit;
    case native::KeyEscape:
      return Result::kCancel;
    case native::KeyBackspace:
      if (selected_) {
        takeSelection();
        return Result::kChanged;
      }
      if (caret_ == 0) return Result::kIgnored;
      // The caret steps back first, so it names the character to its left: "abc" with caret 2
      // loses index 1 and becomes "ac" with caret 1.
      text_.erase(static_cast<size_t>(--caret_), 1);
      return Result::kChanged;
    case native::KeyDelete:
      if (selected_) {
        takeSelection();
        return Result::kChanged;
      }
      if (caret_ >= static_cast<int>(text_.size())) return Result::kIgnored;
      text_.erase(static_cast<size_t>(caret_), 1);
      return Result::kChanged;
    case native::KeyLeft:
      selected_ = false;
      if (caret_ > 0) --caret_;
      return Result::kChanged;
    case native::KeyRight:
      selected_ = false;
      if (caret_ < static_cast<int>(text_.size())) ++caret_;
      return Result::kChanged;
    case native::KeyHome:
      selected_ = false;
      caret_ = 0;
      return Result::kChanged;
    case native::KeyEnd:
      selected_ = false;
      caret_ = static_cast<int>(text_.size());
      return Result::kChanged;
    case native::KeySpace:
      return Character(U' ');
    default:
      return Result::kIgnored;
  }
}

}  // namespace panelkit

// A one-line text field's editing model: the text, the caret and what a key does to them.
// It draws nothing; the editor that shows it paints the text and the caret where it likes.
//
// Threads: one thread (the host's UI thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vexkit/ui/native/event.hpp"

namespace panelkit {

class TextField {
 public:
  enum class Result { kIgnored, kChanged, kCommit, kCancel };

  explicit TextField(size_t maxLength = 32) : maxLength_(maxLength) {}

  // Starts editing `text` with all of it selected: the first character typed replaces it.
  void Start(std::string_view text);
  // A named key (Backspace, Delete, Left, Right, Home, End, Enter, Escape; others are ignored).
  Result Key(vexkit::native::Key key);
  // A typed character (printable ASCII only; others are ignored).
  Result Character(char32_t ch);

  const std::string& Text() const { return text_; }
  // Caret position in bytes (the text is ASCII).
  int Caret() const { return caret_; }
  bool AllSelected() const { return selected_; }

 private:
  void takeSelection();

  size_t maxLength_;
  std::string text_;
  int caret_ = 0;
  bool selected_ = false;
};

}  // namespace panelkit

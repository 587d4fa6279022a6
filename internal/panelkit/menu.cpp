// The popup menu: drawn into an RGBA frame of its own and shown in an override-redirect
// popup that holds the pointer and keyboard grabs while it is open.
#include <cctype>
#include <utility>

#include "internal/panelkit/panelkit.hpp"

namespace panelkit {

namespace {

constexpr int kRow = kMenuRowHeight;
// Items below the separator start at 3 + 9 = 12 instead of 3; the literal 12 in itemTop and itemAt
// depends on this value.
constexpr int kSeparatorGap = 9;

struct rgb {
  uint8_t r, g, b;
};
constexpr rgb kBackground{255, 255, 255};
constexpr rgb kFrameLine{166, 166, 166};
constexpr rgb kHighlight{213, 230, 246};
constexpr rgb kMark{0, 0, 0};

// Rows plus 3 pixels above and 3 below: three items take 17 * 3 + 6 = 57 pixels, or 66 with a
// separator among them.
int menuHeight(int count, int separator) {
  if (separator > 0 && count >= separator) return kRow * count + 6 + kSeparatorGap;
  return kRow * count + 6;
}

// The first byte after the first '&' of the lower-cased label (0: none).
uint8_t accelerator(const std::string& label) {
  // A label without '&', or with its first '&' as the last byte, yields 0, which the key handling
  // skips.
  const size_t at = label.find('&');
  if (at == std::string::npos || at + 1 >= label.size()) return 0;
  // The cast to unsigned char matters because std::tolower is undefined for negative values other
  // than EOF, which bytes above 127 can be where char is signed.
  return static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(label[at + 1])));
}

}  // namespace

// State of one open popup. The owning Window holds it through menu_, while the popup's handler has
// only a weak reference, so resetting menu_ is what ends it.
struct menu {
  Window* owner = nullptr;
  std::shared_ptr<native::Window> popup;
  std::vector<uint8_t> frame;
  int width = 0;
  int height = 0;
  int count = 0;
  int separator = 0;
  std::vector<uint8_t> text;
  std::vector<uint8_t> keys;
  // The highlighted item, moved by pointer and keys; -1 is none. It is separate from selected,
  // which only places the mark and stays fixed while the menu is open.
  int item = -1;
  int selected = -1;
  // Set by a press on an item. A release without it is ignored, so letting go of a button that was
  // already down when the menu appeared neither chooses nor closes.
  bool pressed = false;

  // With a separator at 2, items 0, 1 and 2 start at y = 3, 20 and 46, leaving rows 37 to 45 as
  // the gap.
  int itemTop(int i) const { return (separator > 0 && i >= separator ? 12 : 3) + kRow * i; }

  // The item under (x, y): -1 outside the items, -2 in the separator gap.
  int itemAt(int x, int y) const {
    // The frame line and the padding around the rows count as outside, which also keeps the
    // divisions below from yielding an index of count or more.
    if (x <= 0 || x >= width - 1 || y <= 2 || y >= itemTop(count - 1) + kRow) return -1;
    if (separator > 0) {
      // With a separator at 2 the gap starts at 3 + 34 = 37: y = 40 gives -2, and y = 46 gives (46
      // - 12) / 17 = 2.
      const int gap = 3 + kRow * separator;
      if (y >= gap && y < gap + kSeparatorGap) return -2;
      if (y >= gap + kSeparatorGap) return (y - 12) / kRow;
    }
    return (y - 3) / kRow;
  }

  void fill(int x0, int y0, int x1, int y1, rgb c) {  // inclusive bounds, clipped
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width - 1);
    y1 = std::min(y1, height - 1);
    for (int y = y0; y <= y1; ++y) {
      uint8_t* p = frame.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x0)) * 4;
      for (int x = x0; x <= x1; ++x, p += 4) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
      }
    }
  }

  // Repaints the whole frame from back to front: background, border, separator, highlight, mark,
  // then labels. Needs popup set and frame sized, since it ends by presenting the image.
  void draw() {
    fill(0, 0, width - 1, height - 1, kBackground);
    fill(0, 0, width - 1, 0, kFrameLine);
    fill(0, height - 1, width - 1, height - 1, kFrameLine);
    fill(0, 0, 0, height - 1, kFrameLine);
    fill(width - 1, 0, width - 1, height - 1, kFrameLine);
    if (separator > 0) {
      // The middle row of the gap: for a separator at 2 this is 41, between 37 and 45.
      const int y = kRow * separator + 7;
      fill(4, y, width - 5, y, kFrameLine);
    }
    if (item >= 0) {
      const int top = itemTop(item);
      fill(2, top, width - 3, top + kRow - 1, kHighlight);
    }
    if (selected >= 0 && selected < count) {
      const int top = itemTop(selected);
      // Two overlapping bars make a 4 x 4 dot without its corners.
      fill(9, top + 7, 10, top + 10, kMark);
      fill(8, top + 8, 11, top + 9, kMark);
    }
    // Labels start at x = 19 and end at width - 3, the highlight's right edge. The same width - 21
    // is built into menuLabelBytes, so the two must change together.
    const int columns = width - 21;
    for (int i = 0; i < count; ++i) {
      const int top = itemTop(i);
      const bool hot = i == item;
      const uint8_t* label = text.data() + static_cast<size_t>(i) * static_cast<size_t>(columns) * kRow * 3;
      for (int row = 0; row < kRow; ++row) {
        const int y = top + row;
        if (y < 0 || y >= height) continue;
        for (int col = 0; col < columns; ++col) {
          const uint8_t* s =
              label + (static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(col)) * 3;
          if (s[0] == 255 && s[1] == 255 && s[2] == 255) continue;
          uint8_t* p =
              frame.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(19 + col)) * 4;
          // Multiplying by the highlight colour blends smoothed label edges into it: a red value
          // of 128 becomes 128 * 213 / 255 = 106, while black stays black.
          p[0] = hot ? static_cast<uint8_t>(s[0] * kHighlight.r / 255) : s[0];
          p[1] = hot ? static_cast<uint8_t>(s[1] * kHighlight.g / 255) : s[1];
          p[2] = hot ? static_cast<uint8_t>(s[2] * kHighlight.b / 255) : s[2];
          p[3] = 255;
        }
      }
    }
    const native::Image image{.Pix = frame, .Stride = width * 4, .Rect = native::Rect{{0, 0}, {width, height}}};
    (void)popup->PresentRect(image, image.Rect);
  }

  // Closes the popup first and only queues the choice; the editor receives it from a later
  // Window::Next, when the menu is gone. CloseMenu drops the Window's reference to this object,
  // and the lock taken in the popup's handler keeps it alive until handle returns.
  void choose(int i) {
    Window* w = owner;
    w->CloseMenu();
    w->queue_.push_back(Event{.Kind = PanelMenuChoice, .Item = i});
  }

  void setItem(int i) {
    // Motion within one row stops here, without a redraw.
    if (i == item) return;
    item = i;
    draw();
  }

  // Events of the popup; the grab sends pointer events from anywhere on the screen here,
  // in the popup's coordinates.
  void handle(const native::Event& e) {
    const bool menuButton = e.Button == native::ButtonLeft || e.Button == native::ButtonRight;
    switch (e.Kind) {
      case native::KindButtonDown: {
        if (!menuButton) return;
        const int at = itemAt(static_cast<int>(e.X), static_cast<int>(e.Y));
        if (at >= 0) {
          // Only arms the choice, which the release makes. A press in the separator gap (-2) does
          // neither this nor the closing below.
          pressed = true;
        } else if (at == -1) {
          owner->CloseMenu();
        }
        return;
      }
      case native::KindButtonUp: {
        if (!menuButton || !pressed) return;
        const int at = itemAt(static_cast<int>(e.X), static_cast<int>(e.Y));
        if (at >= 0) {
          choose(at);
        } else {
          owner->CloseMenu();
        }
        return;
      }
      case native::KindMotion: {
        const int at = itemAt(static_cast<int>(e.X), static_cast<int>(e.Y));
        // Both -1 and -2 clear the highlight.
        setItem(at >= 0 ? at : -1);
        return;
      }
      case native::KindKeyDown: {
        int32_t c = e.Symbol;
        // Upper-case letters are folded to match the stored accelerators: 'Q' (81) becomes 'q'
        // (113). If two items share a letter, the first one wins.
        if (c >= 'A' && c <= 'Z') c += 32;
        for (int i = 0; i < count; ++i) {
          if (keys[static_cast<size_t>(i)] != 0 && keys[static_cast<size_t>(i)] == c) {
            choose(i);
            return;
          }
        }
        switch (e.Key) {
          case native::KeyEnter:
            if (item >= 0) {
              choose(item);
            } else {
              owner->CloseMenu();
            }
            return;
          case native::KeyEscape:
            owner->CloseMenu();
            return;
          case native::KeyUp:
            // Wraps around: from the first item, or from no highlight, Up goes to the last.
            setItem(item <= 0 ? count - 1 : item - 1);
            return;
          case native::KeyDown:
            setItem(item < 0 || item >= count - 1 ? 0 : item + 1);
            return;
          case native::KeyHome:
            setItem(0);
            return;
          case native::KeyEnd:
            setItem(count - 1);
            return;
          default:
            return;
        }
      }
      default:
        return;
    }
  }
};

void Window::OpenMenu(std::string_view name, int width, int selected, std::span<const uint8_t> rgb,
                      const std::vector<std::string>& items) {
  OpenMenuWithSeparator(name, width, selected, rgb, items, 0);
}

void Window::OpenMenuWithSeparator(std::string_view name, int width, int selected, std::span<const uint8_t> rgb,
                                   const std::vector<std::string>& items, int separator) {
  const int count = static_cast<int>(items.size());
  // The exact size check lets draw index the label pixels without further bounds tests: 3 items at
  // width 100 need 3 * 17 * 79 * 3 = 12087 bytes.
  if (count == 0 || count > kMenuMaxItems || width < kMenuMinWidth || width > kMenuMaxWidth ||
      rgb.size() != menuLabelBytes(count, width)) {
    return;
  }
  if (!native_ || native_->Closed()) return;
  auto m = std::make_shared<menu>();
  m->keys.reserve(items.size());
  for (const auto& label : items) m->keys.push_back(accelerator(label));
  CloseMenu();
  m->owner = this;
  m->width = width;
  m->count = count;
  m->separator = std::max(separator, 0);
  m->height = menuHeight(count, m->separator);
  m->text.assign(rgb.begin(), rgb.end());
  m->selected = selected;

  native::PopupOptions options;
  options.AtPointer = true;
  options.Size = native::Size{width, m->height};
  options.Title = std::string(name);
  // Weak, because the menu owns the popup and the popup's handler would otherwise own the menu, a
  // cycle that keeps both alive.
  std::weak_ptr<menu> weak = m;
  options.Handler = [weak](native::Window&, const native::Event& e) {
    auto self = weak.lock();
    // A popup event that arrives after its menu was replaced or closed is stale.
    if (!self || self->owner->menu_ != self) return false;
    self->handle(e);
    return true;
  };
  auto popup = native_->OpenPopup(options);
  if (!popup) return;
  m->popup = std::move(*popup);
  m->frame.assign(static_cast<size_t>(width) * static_cast<size_t>(m->height) * 4, 0);
  // Until this assignment the handler turns events away as stale, so it comes once popup and frame
  // are ready for drawing.
  menu_ = m;
  m->draw();
}

void Window::CloseMenu() {
  if (!menu_) return;
  // menu_ is emptied before the popup closes, so events sent during Close are dropped and a nested
  // CloseMenu does nothing; the local pointer keeps the menu alive meanwhile.
  auto m = std::move(menu_);
  menu_.reset();
  if (m->popup) m->popup->Close();
}

uint32_t Window::MenuWindowId() const { return menu_ && menu_->popup ? menu_->popup->Id() : 0; }

}  // namespace panelkit

#include "vexkit/ui/native/native.hpp"

#include <utility>

#include "vexkit/ui/native/x11_open.hpp"

namespace vexkit::native {

Modifiers modifiersOf(uint32_t state) {
  Modifiers m = 0;
  if (state & 0x1) m |= ModShift;
  if (state & 0x4) m |= ModControl;
  if (state & 0x8) m |= ModAlt;
  if (state & 0x40) m |= ModSuper;
  if (state & 0x2) m |= ModCapsLock;
  return m;
}

ButtonMask buttonsOf(uint32_t state) {
  ButtonMask b = 0;
  // X state bits Button1Mask 0x100, Button2Mask 0x200, Button3Mask 0x400.
  for (uint32_t button = 1; button <= 3; ++button) {
    if (state & (0x80u << button)) b |= static_cast<ButtonMask>(1u << button);
  }
  return b;
}

Button buttonOf(uint32_t xbutton) {
  switch (xbutton) {
    case 1: return ButtonLeft;
    case 2: return ButtonMiddle;
    case 3: return ButtonRight;
    case 8: return ButtonBack;
    case 9: return ButtonForward;
    default: return ButtonNone;
  }
}

base::Result<std::shared_ptr<Window>> Open(std::string_view platform, uintptr_t parent, Options options) {
  if (parent == 0 || options.Size.Width <= 0 || options.Size.Height <= 0) {
    return base::Fail(base::Error::New("native: invalid parent or size"));
  }
  if (platform != kPlatformX11) return base::Fail(ErrUnsupported);
  // X window ids are 29-bit values; anything wider cannot name a window.
  if (parent > 0xffffffffu) return base::Fail(ErrParentGone);
  return openX11(parent, std::move(options));
}

}  // namespace vexkit::native

#include "vexkit/ui/native/native.hpp"

#include <utility>

#include "vexkit/ui/native/x11_open.hpp"

namespace vexkit::native {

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

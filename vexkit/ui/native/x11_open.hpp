// Private to the window layer: the X11 back end's entry point.
#pragma once

#include <cstdint>
#include <memory>

#include "vexkit/ui/native/native.hpp"

namespace vexkit::native {

// Connects and opens the child window; arguments are already checked. Host UI thread.
base::Result<std::shared_ptr<Window>> openX11(uintptr_t parent, Options options);

}  // namespace vexkit::native

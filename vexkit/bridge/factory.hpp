// The plug-in factory object (IPluginFactory) and the inner module functions that the
// exported entry points forward to.
#pragma once

#include "vexkit/abi/interfaces.hpp"

namespace vexkit::bridge {

// Sets the module flag; the handle is not used. Returns true.
bool bridgeModuleEntry(void* sharedLibraryHandle) noexcept;
// Clears the module flag; live instances are not touched. Returns true.
bool bridgeModuleExit() noexcept;
// The shared factory with its count raised by one; a new one with count 1 when there is
// none. Null only when memory is short. Host's main thread.
abi::IPluginFactory* bridgeGetPluginFactory() noexcept;

// The module flag (for tests).
bool moduleEntered() noexcept;

}  // namespace vexkit::bridge

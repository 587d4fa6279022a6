// The module's exported entry points: the only symbols a host looks up.
//
// The dynamic loader runs all static initialisation of the module (class registration
// included) before dlopen returns, so by the time a host can find these symbols the class
// list is in place; they forward straight to the inner functions.
#include "vexkit/bridge/factory.hpp"

#define VEXKIT_EXPORT extern "C" __attribute__((visibility("default"), used))

// Host's main thread, right after loading.
VEXKIT_EXPORT bool ModuleEntry(void* sharedLibraryHandle) {
  return vexkit::bridge::bridgeModuleEntry(sharedLibraryHandle);
}

// Host's main thread, right before unloading.
VEXKIT_EXPORT bool ModuleExit() { return vexkit::bridge::bridgeModuleExit(); }

// Host's main thread.
VEXKIT_EXPORT void* GetPluginFactory() { return vexkit::bridge::bridgeGetPluginFactory(); }

// What the view bridge needs from the rest of the core: the instance registry, the host
// notifications and the parameter registry. Kept in one place so the
// bridge itself stays a plain state machine.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "vexkit/plugin/editor.hpp"

namespace vexkit::plugin::viewHost {

// The framework error with `code` (-1 "not implemented", -2 "invalid argument").
base::Error FrameworkError(int32_t code);

// The live instance with `handle`, or null.
std::shared_ptr<componentWrapper> LookupInstance(uintptr_t handle);
// The instance's processor as an editor provider, or null.
EditorProvider* EditorProviderOf(componentWrapper& wrapper);

// True when the instance's component is the framework's core, has a parameter registry
// and knows `id`. A null wrapper has none.
bool HasParameter(componentWrapper* wrapper, uint32_t id);
base::Status SetParamNormalized(componentWrapper& wrapper, uint32_t id, double value);
void NotifyBeginEdit(componentWrapper& wrapper, uint32_t id);
void NotifyPerformEdit(componentWrapper& wrapper, uint32_t id, double value);
void NotifyEndEdit(componentWrapper& wrapper, uint32_t id);
base::Status MarkEditorDirty(componentWrapper& wrapper);
// Reports a host call to the processor's observer; a null wrapper does nothing.
void Trace(componentWrapper* wrapper, std::string_view method, int64_t argument);

}  // namespace vexkit::plugin::viewHost

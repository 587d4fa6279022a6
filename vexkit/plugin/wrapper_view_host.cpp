#include "vexkit/plugin/wrapper_view_host.hpp"

#include "vexkit/plugin/component_impl.hpp"
#include "vexkit/plugin/wrapper.hpp"
#include "vexkit/plugin/wrapper_registry.hpp"
#include "vexkit/vst3/error.hpp"

namespace vexkit::plugin::viewHost {

base::Error FrameworkError(int32_t code) { return vst3::CodeError(code); }

std::shared_ptr<componentWrapper> LookupInstance(uintptr_t handle) { return retainComponent(handle); }

EditorProvider* EditorProviderOf(componentWrapper& wrapper) {
  return dynamic_cast<EditorProvider*>(wrapper.processor());
}

bool HasParameter(componentWrapper* wrapper, uint32_t id) {
  if (wrapper == nullptr || wrapper->impl() == nullptr) return false;
  const param::Registry* params = wrapper->impl()->registry();
  return params != nullptr && params->Get(id) != nullptr;
}

base::Status SetParamNormalized(componentWrapper& wrapper, uint32_t id, double value) {
  return wrapper.impl()->SetParamNormalized(id, value);
}

void NotifyBeginEdit(componentWrapper& wrapper, uint32_t id) { wrapper.notifyParamBeginEdit(id); }
void NotifyPerformEdit(componentWrapper& wrapper, uint32_t id, double value) {
  wrapper.notifyParamPerformEdit(id, value);
}
void NotifyEndEdit(componentWrapper& wrapper, uint32_t id) { wrapper.notifyParamEndEdit(id); }
base::Status MarkEditorDirty(componentWrapper& wrapper) { return wrapper.markEditorDirty(); }

void Trace(componentWrapper* wrapper, std::string_view method, int64_t argument) {
  traceHostCall(wrapper, method, argument);
}

}  // namespace vexkit::plugin::viewHost

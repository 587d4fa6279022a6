// The exported LV2 entry point and the C functions of every descriptor. Each forwards to an
// Instance; nothing crosses into the host as an exception.
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include "vexkit/lv2/instance.hpp"
#include "vexkit/lv2/registry.hpp"

namespace vexkit::lv2 {

namespace {

// The handle is the Instance pointer that instantiate gave out, so it is valid until cleanup.
Instance* self(LV2_Handle h) { return static_cast<Instance*>(h); }

// Instantiation thread.
LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* /*bundle*/,
                       const LV2_Feature* const* features) {
  try {
    // The class is looked up by URI because all descriptors share these same functions; the URI is
    // what tells them apart.
    const Class* cls = d != nullptr ? FindClass(d->URI) : nullptr;
    if (cls == nullptr) return nullptr;
    auto inst = Instance::Create(*cls, rate, features);
    if (!inst) {
      std::fprintf(stderr, "%s: %s\n", cls->URI.c_str(), inst.error().Message().c_str());
      return nullptr;
    }
    // Ownership passes to the host here, and cleanup takes it back with delete.
    return inst->release();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lv2: instantiate: %s\n", e.what());
    return nullptr;
  }
}

// Audio thread (connect and run), instantiation thread (activate, deactivate, cleanup).
void connectPort(LV2_Handle h, uint32_t port, void* data) { self(h)->Connect(port, data); }
// The function returns void, so an exception can only be reported and dropped; the host is not
// told that activation failed.
void activate(LV2_Handle h) {
  try {
    self(h)->Activate();
  } catch (...) {
    ReportException("activate");
  }
}
// There is no try block on this path, so keeping exceptions from the host is up to Run itself.
void run(LV2_Handle h, uint32_t frames) { self(h)->Run(frames); }
void deactivate(LV2_Handle h) {
  try {
    self(h)->Deactivate();
  } catch (...) {
    ReportException("deactivate");
  }
}
void cleanup(LV2_Handle h) {
  try {
    delete self(h);
  } catch (...) {
    ReportException("cleanup");
  }
}

LV2_State_Status saveState(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t /*flags*/,
                           const LV2_Feature* const* /*features*/) {
  // Unlike activate, this call has a status to return, so an exception becomes an unknown error
  // that the host can see.
  try {
    return self(h)->Save(store, handle);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

LV2_State_Status restoreState(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                              uint32_t /*flags*/, const LV2_Feature* const* /*features*/) {
  try {
    return self(h)->Restore(retrieve, handle);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

const LV2_State_Interface kState = {saveState, restoreState};

// Discovery thread.
const void* extensionData(const char* uri) {
  // Compared by content, since the host passes its own copy of the URI. The answer points to a
  // static table and stays valid without being freed.
  if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) return &kState;
  return nullptr;
}

const std::vector<LV2_Descriptor>& descriptors() {
  // Built once, on the first call, so a class registered later gets no descriptor. Each entry
  // borrows its URI text from the Class, which must therefore stay in place and unchanged as long
  // as the host uses the descriptors. If building throws, the next call tries again.
  static const std::vector<LV2_Descriptor> list = [] {
    std::vector<LV2_Descriptor> v;
    for (const Class& c : Classes()) {
      v.push_back(
          LV2_Descriptor{c.URI.c_str(), instantiate, connectPort, activate, run, deactivate, cleanup, extensionData});
    }
    return v;
  }();
  return list;
}

}  // namespace

}  // namespace vexkit::lv2

// Discovery thread: the module's plug-ins, by index.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  try {
    const auto& list = vexkit::lv2::descriptors();
    // The list does not change after it is built, so the address stays good. Null past the end is
    // how a host learns to stop: with two classes, 0 and 1 give descriptors and 2 gives null.
    return index < list.size() ? &list[index] : nullptr;
  } catch (...) {
    return nullptr;
  }
}

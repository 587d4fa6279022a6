// IComponentHandler and IComponentHandler2: the host's end of the edits a module reports,
// recording every call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vexkit/host/face.hpp"

namespace vexkit::host {

// The module may call from any thread; the record is locked. The reference count is tracked
// but never frees the object.
class ComponentHandler {
 public:
  struct Call {
    std::string method;  // "beginEdit", "performEdit", "endEdit", "restartComponent", "setDirty", ...
    int64_t arg = 0;     // parameter ID, flags or state
    double value = 0;    // performEdit's value
  };

  ComponentHandler() = default;
  ComponentHandler(const ComponentHandler&) = delete;
  ComponentHandler& operator=(const ComponentHandler&) = delete;

  abi::IComponentHandler* Interface() { return reinterpret_cast<abi::IComponentHandler*>(&face1_); }

  // Answer IComponentHandler2 queries (on by default).
  bool answerHandler2 = true;
  // What setDirty returns.
  abi::tresult setDirtyResult = abi::kResultOk;
  // Off: calls are answered and not kept (a host with no one to tell, over a long run).
  bool record = true;
  // Runs after each call is recorded, on the calling thread and outside the record's lock: a
  // host that reacts to an edit at once.
  std::function<void(const Call&)> onCall;

  std::vector<Call> Calls() const;
  // The calls made with `method`.
  std::vector<Call> CallsOf(const std::string& method) const;
  void ClearCalls();
  // References the module holds on top of the owner's own (initial count 1).
  int32_t References() const { return refs_.load() - 1; }

 private:
  void add(const Call& c);
  static ComponentHandler* of(void* self);
  static abi::tresult queryInterface(void* self, const char* iid, void** obj);
  static uint32_t addRef(void* self);
  static uint32_t release(void* self);
  static abi::tresult beginEdit(void* self, abi::ParamID id);
  static abi::tresult performEdit(void* self, abi::ParamID id, double value);
  static abi::tresult endEdit(void* self, abi::ParamID id);
  static abi::tresult restartComponent(void* self, int32_t flags);
  static abi::tresult setDirty(void* self, abi::TBool state);
  static abi::tresult requestOpenEditor(void* self, const char* name);
  static abi::tresult startGroupEdit(void* self);
  static abi::tresult finishGroupEdit(void* self);
  static const abi::IComponentHandlerVtbl kTable1;
  static const abi::IComponentHandler2Vtbl kTable2;

  Face<abi::IComponentHandlerVtbl, ComponentHandler> face1_{&kTable1, this};
  Face<abi::IComponentHandler2Vtbl, ComponentHandler> face2_{&kTable2, this};
  std::atomic<int32_t> refs_{1};
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

// IHostApplication: the context a host hands to initialize, with the host's name; it makes
// no objects for the module. Not counted; any thread.
class HostApplication {
 public:
  explicit HostApplication(std::u16string name);
  HostApplication(const HostApplication&) = delete;
  HostApplication& operator=(const HostApplication&) = delete;

  abi::IHostApplication* Interface() { return reinterpret_cast<abi::IHostApplication*>(&face_); }

 private:
  static abi::tresult queryInterface(void* self, const char* iid, void** obj);
  static abi::tresult getName(void* self, abi::TChar* name);
  static abi::tresult createInstance(void* self, char* cid, char* iid, void** obj);
  static const abi::IHostApplicationVtbl kTable;

  Face<abi::IHostApplicationVtbl, HostApplication> face_{&kTable, this};
  std::u16string name_;
};

}  // namespace vexkit::host

/*
 * Receives the module's calls on static table functions, records them, and answers with fixed or
 * configured results. The two handler tables belong to one ComponentHandler: whichever face is
 * called, of() finds the same owner, so both share one reference count and one call record.
 * Recorded calls pass through add(), which stores them under the lock and then runs the owner's
 * callback. HostApplication is separate and keeps no record: it gives out its name and declines to
 * create objects.
 */
#include "vexkit/host/handler.hpp"

#include <algorithm>

namespace vexkit::host {

// ---- ComponentHandler ----

const abi::IComponentHandlerVtbl ComponentHandler::kTable1 = {queryInterface, addRef,  release,         beginEdit,
                                                              performEdit,    endEdit, restartComponent};
const abi::IComponentHandler2Vtbl ComponentHandler::kTable2 = {
    queryInterface, addRef, release, setDirty, requestOpenEditor, startGroupEdit, finishGroupEdit};

// One cast serves both tables because the two Face instantiations have the same layout; a field
// put before `owner` in one of them would break calls through the other.
ComponentHandler* ComponentHandler::of(void* self) {
  // Both faces start with the table pointer followed by the owner.
  return OwnerOf<ComponentHandler, abi::IComponentHandlerVtbl>(self);
}

abi::tresult ComponentHandler::queryInterface(void* self, const char* iid, void** obj) {
  if (obj == nullptr || iid == nullptr) return abi::kInvalidArgument;
  ComponentHandler* h = of(self);
  *obj = nullptr;
  if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IComponentHandler_iid)) {
    *obj = &h->face1_;
  } else if (abi::SameIID(iid, abi::IComponentHandler2_iid) && h->answerHandler2) {
    *obj = &h->face2_;
  } else {
    // A refused query is recorded too. IComponentHandler2 ends up here when answerHandler2 is off,
    // so the module sees a host without that interface.
    h->add({"queryInterface(other)", 0, 0});
    return abi::kNoInterface;
  }
  // Counted only once an interface has been handed out; either face raises the same count.
  h->refs_.fetch_add(1);
  return abi::kResultOk;
}

uint32_t ComponentHandler::addRef(void* self) { return static_cast<uint32_t>(of(self)->refs_.fetch_add(1) + 1); }
// fetch_sub returns the count before the change, hence the -1: a release at 2 answers 1. Reaching
// 0 destroys nothing.
uint32_t ComponentHandler::release(void* self) { return static_cast<uint32_t>(of(self)->refs_.fetch_sub(1) - 1); }

// The inner scope drops the lock before onCall runs, so a callback may use Calls or ClearCalls, or
// cause further edits, without deadlocking on the non-recursive mutex. The callback runs even when
// `record` is off.
void ComponentHandler::add(const Call& c) {
  {
    std::lock_guard lock(mu_);
    if (record) calls_.push_back(c);
  }
  if (onCall) onCall(c);
}

abi::tresult ComponentHandler::beginEdit(void* self, abi::ParamID id) {
  of(self)->add({"beginEdit", id, 0});
  return abi::kResultOk;
}
abi::tresult ComponentHandler::performEdit(void* self, abi::ParamID id, double value) {
  of(self)->add({"performEdit", id, value});
  return abi::kResultOk;
}
abi::tresult ComponentHandler::endEdit(void* self, abi::ParamID id) {
  of(self)->add({"endEdit", id, 0});
  return abi::kResultOk;
}
abi::tresult ComponentHandler::restartComponent(void* self, int32_t flags) {
  of(self)->add({"restartComponent", flags, 0});
  return abi::kResultOk;
}
abi::tresult ComponentHandler::setDirty(void* self, abi::TBool state) {
  ComponentHandler* h = of(self);
  h->add({"setDirty", state, 0});
  // The call is on record whatever result is configured, so a refusal still shows up in Calls.
  return h->setDirtyResult;
}
abi::tresult ComponentHandler::requestOpenEditor(void* self, const char* name) {
  // Only the presence of a name is kept, as 1 or 0; its text is not stored.
  of(self)->add({"requestOpenEditor", name != nullptr ? 1 : 0, 0});
  return abi::kResultOk;
}
abi::tresult ComponentHandler::startGroupEdit(void* self) {
  of(self)->add({"startGroupEdit", 0, 0});
  return abi::kResultOk;
}
abi::tresult ComponentHandler::finishGroupEdit(void* self) {
  of(self)->add({"finishGroupEdit", 0, 0});
  return abi::kResultOk;
}

std::vector<ComponentHandler::Call> ComponentHandler::Calls() const {
  // The copy is made under the lock, so the caller can walk it while other threads go on
  // recording.
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<ComponentHandler::Call> ComponentHandler::CallsOf(const std::string& method) const {
  std::lock_guard lock(mu_);
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (c.method == method) out.push_back(c);
  return out;
}

void ComponentHandler::ClearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

// ---- HostApplication ----

const abi::IHostApplicationVtbl HostApplication::kTable = {queryInterface, UncountedReference, UncountedReference,
                                                           getName, createInstance};

HostApplication::HostApplication(std::u16string name) : name_(std::move(name)) {
  if (name_.size() > 127) name_.resize(127);  // the field holds 128 units with the terminator
}

abi::tresult HostApplication::queryInterface(void* self, const char* iid, void** obj) {
  return QuerySingle(self, iid, obj, abi::IHostApplication_iid);
}

abi::tresult HostApplication::getName(void* self, abi::TChar* name) {
  if (name == nullptr) return abi::kInvalidArgument;
  const std::u16string& n = OwnerOf<HostApplication, abi::IHostApplicationVtbl>(self)->name_;
  // The constructor's cut to 127 units bounds this copy; with the terminator, at most 128 units
  // are written to the module's buffer.
  std::copy(n.begin(), n.end(), name);
  name[n.size()] = 0;
  return abi::kResultOk;
}

abi::tresult HostApplication::createInstance(void*, char*, char*, void** obj) {
  // Cleared so that a caller who ignores the result does not go on with a stale pointer.
  if (obj != nullptr) *obj = nullptr;
  return abi::kResultFalse;
}

}  // namespace vexkit::host

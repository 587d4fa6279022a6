#include "tests/host/host_objects.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace testhost {

template <class Owner, class Vtbl>
Owner* ownerOf(void* self) {
  return static_cast<Face<Vtbl, Owner>*>(self)->owner;
}

// ---- MemoryStream ----

const abi::IBStreamVtbl MemoryStream::kTable = {queryInterface, addRef, release, read, write, seek, tell};

abi::tresult MemoryStream::queryInterface(void* self, const char* iid, void** obj) {
  if (obj == nullptr || iid == nullptr) return abi::kInvalidArgument;
  if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IBStream_iid)) {
    addRef(self);
    *obj = self;
    return abi::kResultOk;
  }
  *obj = nullptr;
  return abi::kNoInterface;
}

uint32_t MemoryStream::addRef(void* self) {
  return static_cast<uint32_t>(ownerOf<MemoryStream, abi::IBStreamVtbl>(self)->refs_.fetch_add(1) + 1);
}
uint32_t MemoryStream::release(void* self) {
  return static_cast<uint32_t>(ownerOf<MemoryStream, abi::IBStreamVtbl>(self)->refs_.fetch_sub(1) - 1);
}

abi::tresult MemoryStream::read(void* self, void* buffer, int32_t n, int32_t* got) {
  MemoryStream* s = ownerOf<MemoryStream, abi::IBStreamVtbl>(self);
  s->reads++;
  if (s->failRead != 0) return s->failRead;
  if (n < 0 || buffer == nullptr) return abi::kInvalidArgument;
  int64_t avail = static_cast<int64_t>(s->bytes_.size()) - s->pos_;
  if (avail < 0) avail = 0;
  int64_t take = std::min<int64_t>(n, avail);
  if (s->readLimit >= 0) take = std::min<int64_t>(take, s->readLimit);
  if (take > 0) std::memcpy(buffer, s->bytes_.data() + s->pos_, static_cast<size_t>(take));
  s->pos_ += take;
  if (got != nullptr) *got = s->reportBogusRead ? s->bogusReadCount : static_cast<int32_t>(take);
  return abi::kResultOk;
}

abi::tresult MemoryStream::write(void* self, void* buffer, int32_t n, int32_t* written) {
  MemoryStream* s = ownerOf<MemoryStream, abi::IBStreamVtbl>(self);
  s->writes++;
  if (s->failWrite != 0) return s->failWrite;
  if (n < 0 || buffer == nullptr) return abi::kInvalidArgument;
  int32_t take = n;
  if (s->writeLimit >= 0) take = std::min(take, s->writeLimit);
  const auto end = static_cast<size_t>(s->pos_) + static_cast<size_t>(take);
  if (s->bytes_.size() < end) s->bytes_.resize(end);
  if (take > 0) std::memcpy(s->bytes_.data() + s->pos_, buffer, static_cast<size_t>(take));
  s->pos_ += take;
  if (written != nullptr) *written = take;
  return abi::kResultOk;
}

abi::tresult MemoryStream::seek(void* self, int64_t pos, int32_t mode, int64_t* result) {
  MemoryStream* s = ownerOf<MemoryStream, abi::IBStreamVtbl>(self);
  if (s->failSeek != 0) return s->failSeek;
  int64_t base = 0;
  switch (mode) {
    case abi::kIBSeekSet: base = 0; break;
    case abi::kIBSeekCur: base = s->pos_; break;
    case abi::kIBSeekEnd: base = static_cast<int64_t>(s->bytes_.size()) + s->lieAboutEnd; break;
    default: return abi::kInvalidArgument;
  }
  const int64_t next = base + pos;
  if (next < 0) return abi::kInvalidArgument;
  s->pos_ = next;
  if (result != nullptr) *result = next;
  return abi::kResultOk;
}

abi::tresult MemoryStream::tell(void* self, int64_t* pos) {
  MemoryStream* s = ownerOf<MemoryStream, abi::IBStreamVtbl>(self);
  if (s->failTell != 0) return s->failTell;
  if (pos == nullptr) return abi::kInvalidArgument;
  *pos = s->pos_;
  return abi::kResultOk;
}

// ---- ParamValueQueue ----

const abi::IParamValueQueueVtbl ParamValueQueue::kTable = {queryInterface, addRef,   release, getParameterId,
                                                            getPointCount,  getPoint, addPoint};

ParamValueQueue::ParamValueQueue() { points_.reserve(64); }

abi::tresult ParamValueQueue::queryInterface(void* self, const char* iid, void** obj) {
  if (obj == nullptr || iid == nullptr) return abi::kInvalidArgument;
  if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IParamValueQueue_iid)) {
    *obj = self;
    return abi::kResultOk;
  }
  *obj = nullptr;
  return abi::kNoInterface;
}

abi::ParamID ParamValueQueue::getParameterId(void* self) {
  return ownerOf<ParamValueQueue, abi::IParamValueQueueVtbl>(self)->id_;
}
int32_t ParamValueQueue::getPointCount(void* self) {
  return static_cast<int32_t>(ownerOf<ParamValueQueue, abi::IParamValueQueueVtbl>(self)->points_.size());
}
abi::tresult ParamValueQueue::getPoint(void* self, int32_t index, int32_t* offset, double* value) {
  ParamValueQueue* q = ownerOf<ParamValueQueue, abi::IParamValueQueueVtbl>(self);
  if (index < 0 || static_cast<size_t>(index) >= q->points_.size() || offset == nullptr || value == nullptr)
    return abi::kInvalidArgument;
  *offset = q->points_[static_cast<size_t>(index)].offset;
  *value = q->points_[static_cast<size_t>(index)].value;
  return abi::kResultOk;
}
abi::tresult ParamValueQueue::addPoint(void* self, int32_t offset, double value, int32_t* index) {
  ParamValueQueue* q = ownerOf<ParamValueQueue, abi::IParamValueQueueVtbl>(self);
  if (q->points_.size() == q->points_.capacity()) return abi::kResultFalse;  // never grow during a block
  q->points_.push_back({offset, value});
  if (index != nullptr) *index = static_cast<int32_t>(q->points_.size() - 1);
  return abi::kResultOk;
}

// ---- ParameterChanges ----

const abi::IParameterChangesVtbl ParameterChanges::kTable = {queryInterface, addRef, release, getParameterCount,
                                                              getParameterData, addParameterData};

ParameterChanges::ParameterChanges(size_t capacity) : queues_(capacity) {}

abi::tresult ParameterChanges::queryInterface(void* self, const char* iid, void** obj) {
  if (obj == nullptr || iid == nullptr) return abi::kInvalidArgument;
  if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IParameterChanges_iid)) {
    *obj = self;
    return abi::kResultOk;
  }
  *obj = nullptr;
  return abi::kNoInterface;
}

ParamValueQueue* ParameterChanges::find(abi::ParamID id, int32_t* index) {
  for (size_t i = 0; i < used_; ++i) {
    if (queues_[i].Id() == id) {
      if (index != nullptr) *index = static_cast<int32_t>(i);
      return &queues_[i];
    }
  }
  if (used_ == queues_.size()) return nullptr;
  queues_[used_].Reset(id);
  if (index != nullptr) *index = static_cast<int32_t>(used_);
  return &queues_[used_++];
}

void ParameterChanges::Add(abi::ParamID id, int32_t offset, double value) {
  if (ParamValueQueue* q = find(id, nullptr)) q->Add(offset, value);
}

double ParameterChanges::LastValue(abi::ParamID id) const {
  for (size_t i = 0; i < used_; ++i) {
    if (queues_[i].Id() == id && !queues_[i].Points().empty()) return queues_[i].Points().back().value;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

int32_t ParameterChanges::getParameterCount(void* self) {
  return static_cast<int32_t>(ownerOf<ParameterChanges, abi::IParameterChangesVtbl>(self)->used_);
}
abi::IParamValueQueue* ParameterChanges::getParameterData(void* self, int32_t index) {
  ParameterChanges* c = ownerOf<ParameterChanges, abi::IParameterChangesVtbl>(self);
  if (index < 0 || static_cast<size_t>(index) >= c->used_) return nullptr;
  return c->queues_[static_cast<size_t>(index)].Interface();
}
abi::IParamValueQueue* ParameterChanges::addParameterData(void* self, const abi::ParamID* id, int32_t* index) {
  if (id == nullptr) return nullptr;
  ParamValueQueue* q = ownerOf<ParameterChanges, abi::IParameterChangesVtbl>(self)->find(*id, index);
  return q != nullptr ? q->Interface() : nullptr;
}

// ---- EventList ----

const abi::IEventListVtbl EventList::kTable = {queryInterface, addRef, release, getEventCount, getEvent, addEvent};

EventList::EventList(size_t capacity) { events_.reserve(capacity); }

abi::tresult EventList::queryInterface(void* self, const char* iid, void** obj) {
  if (obj == nullptr || iid == nullptr) return abi::kInvalidArgument;
  if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IEventList_iid)) {
    *obj = self;
    return abi::kResultOk;
  }
  *obj = nullptr;
  return abi::kNoInterface;
}

void EventList::AddNoteOn(int32_t offset, int16_t channel, int16_t pitch, float velocity) {
  abi::Event e{};
  e.sampleOffset = offset;
  e.type = abi::kNoteOnEvent;
  e.noteOn.channel = channel;
  e.noteOn.pitch = pitch;
  e.noteOn.velocity = velocity;
  e.noteOn.noteId = -1;
  events_.push_back(e);
}

void EventList::AddNoteOff(int32_t offset, int16_t channel, int16_t pitch) {
  abi::Event e{};
  e.sampleOffset = offset;
  e.type = abi::kNoteOffEvent;
  e.noteOff.channel = channel;
  e.noteOff.pitch = pitch;
  e.noteOff.noteId = -1;
  events_.push_back(e);
}

int32_t EventList::getEventCount(void* self) {
  return static_cast<int32_t>(ownerOf<EventList, abi::IEventListVtbl>(self)->events_.size());
}
abi::tresult EventList::getEvent(void* self, int32_t index, abi::Event* e) {
  EventList* l = ownerOf<EventList, abi::IEventListVtbl>(self);
  if (e == nullptr || index < 0 || static_cast<size_t>(index) >= l->events_.size()) return abi::kInvalidArgument;
  *e = l->events_[static_cast<size_t>(index)];
  return abi::kResultOk;
}
abi::tresult EventList::addEvent(void* self, abi::Event* e) {
  EventList* l = ownerOf<EventList, abi::IEventListVtbl>(self);
  if (e == nullptr) return abi::kInvalidArgument;
  if (l->events_.size() == l->events_.capacity()) return abi::kResultFalse;  // never grow during a block
  l->events_.push_back(*e);
  return abi::kResultOk;
}

// ---- ComponentHandler ----

const abi::IComponentHandlerVtbl ComponentHandler::kTable1 = {queryInterface, addRef,  release,
                                                              beginEdit,      performEdit, endEdit,
                                                              restartComponent};
const abi::IComponentHandler2Vtbl ComponentHandler::kTable2 = {queryInterface,    addRef,         release, setDirty,
                                                               requestOpenEditor, startGroupEdit, finishGroupEdit};

ComponentHandler* ComponentHandler::of(void* self) {
  // Both faces start with the table pointer followed by the owner.
  return static_cast<Face<abi::IComponentHandlerVtbl, ComponentHandler>*>(self)->owner;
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
    h->record({"queryInterface(other)", 0, 0});
    return abi::kNoInterface;
  }
  h->refs_.fetch_add(1);
  return abi::kResultOk;
}

uint32_t ComponentHandler::addRef(void* self) { return static_cast<uint32_t>(of(self)->refs_.fetch_add(1) + 1); }
uint32_t ComponentHandler::release(void* self) { return static_cast<uint32_t>(of(self)->refs_.fetch_sub(1) - 1); }

void ComponentHandler::record(Call c) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(c));
}

abi::tresult ComponentHandler::beginEdit(void* self, abi::ParamID id) {
  of(self)->record({"beginEdit", id, 0});
  return abi::kResultOk;
}
abi::tresult ComponentHandler::performEdit(void* self, abi::ParamID id, double value) {
  of(self)->record({"performEdit", id, value});
  return abi::kResultOk;
}
abi::tresult ComponentHandler::endEdit(void* self, abi::ParamID id) {
  of(self)->record({"endEdit", id, 0});
  return abi::kResultOk;
}
abi::tresult ComponentHandler::restartComponent(void* self, int32_t flags) {
  of(self)->record({"restartComponent", flags, 0});
  return abi::kResultOk;
}
abi::tresult ComponentHandler::setDirty(void* self, abi::TBool state) {
  ComponentHandler* h = of(self);
  h->record({"setDirty", state, 0});
  return h->setDirtyResult;
}
abi::tresult ComponentHandler::requestOpenEditor(void* self, const char* name) {
  of(self)->record({"requestOpenEditor", name != nullptr ? 1 : 0, 0});
  return abi::kResultOk;
}
abi::tresult ComponentHandler::startGroupEdit(void* self) {
  of(self)->record({"startGroupEdit", 0, 0});
  return abi::kResultOk;
}
abi::tresult ComponentHandler::finishGroupEdit(void* self) {
  of(self)->record({"finishGroupEdit", 0, 0});
  return abi::kResultOk;
}

std::vector<ComponentHandler::Call> ComponentHandler::Calls() const {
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

}  // namespace testhost

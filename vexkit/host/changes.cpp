#include "vexkit/host/changes.hpp"

#include <algorithm>
#include <limits>

namespace vexkit::host {

namespace {
constexpr size_t kPointRoom = 64;
ParamValueQueue* queueOf(void* self) { return OwnerOf<ParamValueQueue, abi::IParamValueQueueVtbl>(self); }
ParameterChanges* changesOf(void* self) { return OwnerOf<ParameterChanges, abi::IParameterChangesVtbl>(self); }
}  // namespace

// ---- ParamValueQueue ----

const abi::IParamValueQueueVtbl ParamValueQueue::kTable = {
    queryInterface, UncountedReference, UncountedReference, getParameterId, getPointCount, getPoint, addPoint};

ParamValueQueue::ParamValueQueue(abi::ParamID id, std::vector<Point> points) : id_(id), points_(std::move(points)) {
  points_.reserve(std::max(kPointRoom, points_.size()));
}

ParamValueQueue::ParamValueQueue(const ParamValueQueue& other) : ParamValueQueue(other.id_, other.points_) {
  unreadable = other.unreadable;
}

ParamValueQueue& ParamValueQueue::operator=(const ParamValueQueue& other) {
  id_ = other.id_;
  points_ = other.points_;
  points_.reserve(kPointRoom);
  unreadable = other.unreadable;
  return *this;
}

abi::tresult ParamValueQueue::queryInterface(void* self, const char* iid, void** obj) {
  return QuerySingle(self, iid, obj, abi::IParamValueQueue_iid);
}

abi::ParamID ParamValueQueue::getParameterId(void* self) { return queueOf(self)->id_; }
int32_t ParamValueQueue::getPointCount(void* self) { return static_cast<int32_t>(queueOf(self)->points_.size()); }

abi::tresult ParamValueQueue::getPoint(void* self, int32_t index, int32_t* offset, double* value) {
  ParamValueQueue* q = queueOf(self);
  if (index < 0 || static_cast<size_t>(index) >= q->points_.size() || offset == nullptr || value == nullptr)
    return abi::kInvalidArgument;
  if (q->unreadable.contains(index)) return abi::kResultFalse;
  *offset = q->points_[static_cast<size_t>(index)].offset;
  *value = q->points_[static_cast<size_t>(index)].value;
  return abi::kResultOk;
}

abi::tresult ParamValueQueue::addPoint(void* self, int32_t offset, double value, int32_t* index) {
  ParamValueQueue* q = queueOf(self);
  if (q->points_.size() == q->points_.capacity()) return abi::kResultFalse;  // never grow during a block
  q->points_.push_back({offset, value});
  if (index != nullptr) *index = static_cast<int32_t>(q->points_.size() - 1);
  return abi::kResultOk;
}

// ---- ParameterChanges ----

const abi::IParameterChangesVtbl ParameterChanges::kTable = {queryInterface,    UncountedReference, UncountedReference,
                                                             getParameterCount, getParameterData,   addParameterData};

ParameterChanges::ParameterChanges(size_t capacity) : queues_(capacity) {}

ParameterChanges::ParameterChanges(std::vector<ParamValueQueue> queues)
    : queues_(std::move(queues)), used_(queues_.size()) {}

abi::tresult ParameterChanges::queryInterface(void* self, const char* iid, void** obj) {
  return QuerySingle(self, iid, obj, abi::IParameterChanges_iid);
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

ParamValueQueue& ParameterChanges::AddQueue(ParamValueQueue queue) {
  if (used_ < queues_.size()) {
    queues_[used_] = queue;
  } else {
    queues_.push_back(std::move(queue));
  }
  return queues_[used_++];
}

double ParameterChanges::LastValue(abi::ParamID id) const {
  for (size_t i = 0; i < used_; ++i) {
    if (queues_[i].Id() == id && !queues_[i].Points().empty()) return queues_[i].Points().back().value;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

int32_t ParameterChanges::getParameterCount(void* self) { return static_cast<int32_t>(changesOf(self)->used_); }

abi::IParamValueQueue* ParameterChanges::getParameterData(void* self, int32_t index) {
  ParameterChanges* c = changesOf(self);
  if (index < 0 || static_cast<size_t>(index) >= c->used_ || c->missing.contains(index)) return nullptr;
  return c->queues_[static_cast<size_t>(index)].Interface();
}

abi::IParamValueQueue* ParameterChanges::addParameterData(void* self, const abi::ParamID* id, int32_t* index) {
  if (id == nullptr) return nullptr;
  ParamValueQueue* q = changesOf(self)->find(*id, index);
  if (q == nullptr && index != nullptr) *index = -1;
  return q != nullptr ? q->Interface() : nullptr;
}

}  // namespace vexkit::host

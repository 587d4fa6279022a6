// IParamValueQueue and IParameterChanges: the parameter changes of one block, in either
// direction. Room is reserved up front (64 points a queue, a fixed number of queues), so
// the module's calls during a block never allocate; a full list refuses more.
//
// The lists may also carry what a careless host sends: several queues for one parameter,
// points it cannot give, a queue it cannot give.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "vexkit/host/face.hpp"

namespace vexkit::host {

struct Point {
  int32_t offset;
  double value;
};

// Not counted: the object lives as long as its owner says. One thread at a time.
class ParamValueQueue {
 public:
  explicit ParamValueQueue(abi::ParamID id = 0, std::vector<Point> points = {});
  // Copies the content; the copy answers through its own face.
  ParamValueQueue(const ParamValueQueue& other);
  ParamValueQueue& operator=(const ParamValueQueue& other);

  abi::IParamValueQueue* Interface() { return reinterpret_cast<abi::IParamValueQueue*>(&face_); }

  void Reset(abi::ParamID id) {
    id_ = id;
    points_.clear();
  }
  void Add(int32_t offset, double value) { points_.push_back({offset, value}); }
  abi::ParamID Id() const { return id_; }
  const std::vector<Point>& Points() const { return points_; }

  // getPoint answers kResultFalse for these point indices.
  std::set<int32_t> unreadable;

 private:
  static abi::tresult queryInterface(void* self, const char* iid, void** obj);
  static abi::ParamID getParameterId(void* self);
  static int32_t getPointCount(void* self);
  static abi::tresult getPoint(void* self, int32_t index, int32_t* offset, double* value);
  static abi::tresult addPoint(void* self, int32_t offset, double value, int32_t* index);
  static const abi::IParamValueQueueVtbl kTable;

  Face<abi::IParamValueQueueVtbl, ParamValueQueue> face_{&kTable, this};
  abi::ParamID id_ = 0;
  std::vector<Point> points_;
};

// Not counted, like the queues. One thread at a time.
class ParameterChanges {
 public:
  // Room for `capacity` queues (0: a list the module can neither read nor add to).
  explicit ParameterChanges(size_t capacity = 16);
  // Exactly these queues, in this order (the same parameter may come more than once).
  explicit ParameterChanges(std::vector<ParamValueQueue> queues);
  ParameterChanges(const ParameterChanges&) = delete;
  ParameterChanges& operator=(const ParameterChanges&) = delete;

  abi::IParameterChanges* Interface() { return reinterpret_cast<abi::IParameterChanges*>(&face_); }

  void Clear() { used_ = 0; }
  // Adds a point to the first queue of `id`, a new queue for a new ID (nothing when full).
  void Add(abi::ParamID id, int32_t offset, double value);
  // Appends a queue of its own even when `id` has one; may grow the list (between blocks).
  ParamValueQueue& AddQueue(ParamValueQueue queue);
  int32_t Count() const { return static_cast<int32_t>(used_); }
  const ParamValueQueue& Queue(int32_t i) const { return queues_[static_cast<size_t>(i)]; }
  ParamValueQueue& Queue(int32_t i) { return queues_[static_cast<size_t>(i)]; }
  // The last value the module wrote for `id` (output changes), or NaN.
  double LastValue(abi::ParamID id) const;

  // getParameterData answers null for these queue indices (queues the host cannot give).
  std::set<int32_t> missing;

 private:
  static abi::tresult queryInterface(void* self, const char* iid, void** obj);
  static int32_t getParameterCount(void* self);
  static abi::IParamValueQueue* getParameterData(void* self, int32_t index);
  static abi::IParamValueQueue* addParameterData(void* self, const abi::ParamID* id, int32_t* index);
  static const abi::IParameterChangesVtbl kTable;

  ParamValueQueue* find(abi::ParamID id, int32_t* index);

  Face<abi::IParameterChangesVtbl, ParameterChanges> face_{&kTable, this};
  std::vector<ParamValueQueue> queues_;
  size_t used_ = 0;
};

}  // namespace vexkit::host

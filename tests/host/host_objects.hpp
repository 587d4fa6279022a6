// Host-side interface objects for driving a module in tests, each built from our own
// interface tables: a memory stream that can fail or lie, parameter change queues, event
// lists and a component handler that records every call.
//
// Objects live on the test's stack or heap; their reference counts are tracked (so tests
// can check that the module balances addRef and release) but never free them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vexkit/abi/interfaces.hpp"

namespace testhost {

namespace abi = vexkit::abi;

// One face of a host object: the table the module calls and the object behind it.
template <class Vtbl, class Owner>
struct Face {
  const Vtbl* vtbl;
  Owner* owner;
};

// ---- IBStream over memory ----------------------------------------------------------------

class MemoryStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  abi::IBStream* Interface() { return reinterpret_cast<abi::IBStream*>(&face_); }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  int64_t Position() const { return pos_; }
  void SetPosition(int64_t p) { pos_ = p; }
  int32_t References() const { return refs_.load(); }

  // Fault injection: the named call answers `code` instead of working (0 = works).
  abi::tresult failRead = 0;
  abi::tresult failWrite = 0;
  abi::tresult failSeek = 0;
  abi::tresult failTell = 0;
  // write reports at most this many bytes written per call (-1 = all), after storing them.
  int32_t writeLimit = -1;
  // read hands out at most this many bytes per call (-1 = as asked).
  int32_t readLimit = -1;
  // Added to the end position a seek from the end reports (a stream lying about its length).
  int64_t lieAboutEnd = 0;
  // read reports this count instead of the real one (for counts the module must reject).
  bool reportBogusRead = false;
  int32_t bogusReadCount = 0;

  // Calls seen, for checks of the module's access pattern.
  int reads = 0;
  int writes = 0;

 private:
  static abi::tresult queryInterface(void* self, const char* iid, void** obj);
  static uint32_t addRef(void* self);
  static uint32_t release(void* self);
  static abi::tresult read(void* self, void* buffer, int32_t n, int32_t* got);
  static abi::tresult write(void* self, void* buffer, int32_t n, int32_t* written);
  static abi::tresult seek(void* self, int64_t pos, int32_t mode, int64_t* result);
  static abi::tresult tell(void* self, int64_t* pos);
  static const abi::IBStreamVtbl kTable;

  Face<abi::IBStreamVtbl, MemoryStream> face_{&kTable, this};
  std::atomic<int32_t> refs_{1};
  std::vector<uint8_t> bytes_;
  int64_t pos_ = 0;
};

// ---- IParamValueQueue / IParameterChanges ------------------------------------------------

class ParamValueQueue {
 public:
  ParamValueQueue();
  abi::IParamValueQueue* Interface() { return reinterpret_cast<abi::IParamValueQueue*>(&face_); }

  void Reset(abi::ParamID id) {
    id_ = id;
    points_.clear();
  }
  void Add(int32_t offset, double value) { points_.push_back({offset, value}); }
  abi::ParamID Id() const { return id_; }
  struct Point {
    int32_t offset;
    double value;
  };
  const std::vector<Point>& Points() const { return points_; }

 private:
  static abi::tresult queryInterface(void* self, const char* iid, void** obj);
  static uint32_t addRef(void*) { return 1; }
  static uint32_t release(void*) { return 1; }
  static abi::ParamID getParameterId(void* self);
  static int32_t getPointCount(void* self);
  static abi::tresult getPoint(void* self, int32_t index, int32_t* offset, double* value);
  static abi::tresult addPoint(void* self, int32_t offset, double value, int32_t* index);
  static const abi::IParamValueQueueVtbl kTable;

  Face<abi::IParamValueQueueVtbl, ParamValueQueue> face_{&kTable, this};
  abi::ParamID id_ = 0;
  std::vector<Point> points_;
};

// Parameter changes of one block. Room for `capacity` parameters with 64 points each is
// reserved up front, so filling and reading them between blocks does not allocate.
class ParameterChanges {
 public:
  explicit ParameterChanges(size_t capacity = 16);
  ParameterChanges(const ParameterChanges&) = delete;
  ParameterChanges& operator=(const ParameterChanges&) = delete;

  abi::IParameterChanges* Interface() { return reinterpret_cast<abi::IParameterChanges*>(&face_); }

  void Clear() { used_ = 0; }
  // Adds a point for `id` (a new queue for a new ID).
  void Add(abi::ParamID id, int32_t offset, double value);
  int32_t Count() const { return static_cast<int32_t>(used_); }
  const ParamValueQueue& Queue(int32_t i) const { return queues_[static_cast<size_t>(i)]; }
  // The last value the module wrote for `id` (output changes), or NaN.
  double LastValue(abi::ParamID id) const;

 private:
  static abi::tresult queryInterface(void* self, const char* iid, void** obj);
  static uint32_t addRef(void*) { return 1; }
  static uint32_t release(void*) { return 1; }
  static int32_t getParameterCount(void* self);
  static abi::IParamValueQueue* getParameterData(void* self, int32_t index);
  static abi::IParamValueQueue* addParameterData(void* self, const abi::ParamID* id, int32_t* index);
  static const abi::IParameterChangesVtbl kTable;

  ParamValueQueue* find(abi::ParamID id, int32_t* index);

  Face<abi::IParameterChangesVtbl, ParameterChanges> face_{&kTable, this};
  std::vector<ParamValueQueue> queues_;
  size_t used_ = 0;
};

// ---- IEventList --------------------------------------------------------------------------

class EventList {
 public:
  explicit EventList(size_t capacity = 256);
  abi::IEventList* Interface() { return reinterpret_cast<abi::IEventList*>(&face_); }

  void Clear() { events_.clear(); }
  void Add(const abi::Event& e) { events_.push_back(e); }
  void AddNoteOn(int32_t offset, int16_t channel, int16_t pitch, float velocity);
  void AddNoteOff(int32_t offset, int16_t channel, int16_t pitch);
  const std::vector<abi::Event>& Events() const { return events_; }

 private:
  static abi::tresult queryInterface(void* self, const char* iid, void** obj);
  static uint32_t addRef(void*) { return 1; }
  static uint32_t release(void*) { return 1; }
  static int32_t getEventCount(void* self);
  static abi::tresult getEvent(void* self, int32_t index, abi::Event* e);
  static abi::tresult addEvent(void* self, abi::Event* e);
  static const abi::IEventListVtbl kTable;

  Face<abi::IEventListVtbl, EventList> face_{&kTable, this};
  std::vector<abi::Event> events_;
};

// ---- IComponentHandler + IComponentHandler2 ---------------------------------------------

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

  std::vector<Call> Calls() const;
  // The calls made with `method`.
  std::vector<Call> CallsOf(const std::string& method) const;
  void ClearCalls();
  // References the module holds on top of the test's own (initial count 1).
  int32_t References() const { return refs_.load() - 1; }

 private:
  void record(Call c);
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

}  // namespace testhost

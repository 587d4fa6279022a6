#include "vexkit/vst3/hostdata.hpp"

namespace vexkit::vst3 {

int32_t getParameterChangeCount(abi::IParameterChanges* changes) noexcept {
  if (changes == nullptr || changes->vtbl == nullptr || changes->vtbl->getParameterCount == nullptr) return 0;
  return changes->vtbl->getParameterCount(changes);
}

abi::IParamValueQueue* getParameterData(abi::IParameterChanges* changes, int32_t index) noexcept {
  if (changes == nullptr || changes->vtbl == nullptr || changes->vtbl->getParameterData == nullptr) return nullptr;
  return changes->vtbl->getParameterData(changes, index);
}

abi::ParamID getParameterId(abi::IParamValueQueue* queue) noexcept {
  if (queue == nullptr || queue->vtbl == nullptr || queue->vtbl->getParameterId == nullptr) return 0;
  return queue->vtbl->getParameterId(queue);
}

int32_t getPointCount(abi::IParamValueQueue* queue) noexcept {
  if (queue == nullptr || queue->vtbl == nullptr || queue->vtbl->getPointCount == nullptr) return 0;
  return queue->vtbl->getPointCount(queue);
}

abi::tresult getPoint(abi::IParamValueQueue* queue, int32_t index, int32_t* sampleOffset,
                      abi::ParamValue* value) noexcept {
  if (queue == nullptr || queue->vtbl == nullptr || queue->vtbl->getPoint == nullptr) return abi::kResultFalse;
  if (sampleOffset == nullptr || value == nullptr) return abi::kResultFalse;
  int32_t offset = 0;
  abi::ParamValue v = 0;
  const abi::tresult r = queue->vtbl->getPoint(queue, index, &offset, &v);
  if (r == abi::kResultOk) {
    *sampleOffset = offset;
    *value = v;
  }
  return r;
}

abi::tresult addParameterPoint(abi::IParameterChanges* changes, abi::ParamID id, int32_t sampleOffset,
                               abi::ParamValue value) noexcept {
  if (changes == nullptr || changes->vtbl == nullptr || changes->vtbl->addParameterData == nullptr) {
    return abi::kResultFalse;
  }
  int32_t queueIndex = 0;
  abi::IParamValueQueue* queue = changes->vtbl->addParameterData(changes, &id, &queueIndex);
  if (queue == nullptr || queue->vtbl == nullptr || queue->vtbl->addPoint == nullptr) return abi::kResultFalse;
  int32_t pointIndex = 0;
  return queue->vtbl->addPoint(queue, sampleOffset, value, &pointIndex);
}

int32_t getEventCount(abi::IEventList* events) noexcept {
  if (events == nullptr || events->vtbl == nullptr || events->vtbl->getEventCount == nullptr) return 0;
  return events->vtbl->getEventCount(events);
}

abi::tresult getEvent(abi::IEventList* events, int32_t index, abi::Event* event) noexcept {
  if (events == nullptr || events->vtbl == nullptr || events->vtbl->getEvent == nullptr) return abi::kResultFalse;
  if (event == nullptr) return abi::kResultFalse;
  return events->vtbl->getEvent(events, index, event);
}

}  // namespace vexkit::vst3

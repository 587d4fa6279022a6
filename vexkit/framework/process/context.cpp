#include "vexkit/framework/process/context.hpp"

#include <algorithm>

namespace vexkit::process {

namespace {

size_t nonNegative(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// Stable merge of two sorted runs.
void mergeRuns(const ParameterChange* a, const ParameterChange* aEnd, const ParameterChange* b,
               const ParameterChange* bEnd, ParameterChange* out) noexcept {
  while (a != aEnd && b != bEnd) *out++ = (b->SampleOffset < a->SampleOffset) ? *b++ : *a++;
  while (a != aEnd) *out++ = *a++;
  while (b != bEnd) *out++ = *b++;
}

}  // namespace

Context::Context(const ContextSizes& sizes) {
  workBuffer_.assign(nonNegative(sizes.maxBlockSize), 0.0f);
  tempBuffer_.assign(nonNegative(sizes.maxBlockSize), 0.0f);
  sampleIn_.reserve(nonNegative(sizes.sampleScratch));
  sampleOut_.reserve(nonNegative(sizes.sampleScratch));
  params_ = sizes.params;
  paramChanges_.assign(nonNegative(sizes.maxChanges), ParameterChange{});
  sortScratch_.assign(paramChanges_.size(), ParameterChange{});
  eventBuffer_.Input().Reserve(nonNegative(sizes.inputEventCapacity));
  eventBuffer_.ReserveOutputEvents(nonNegative(sizes.outputEventCapacity));
  eventScratch_.reserve(nonNegative(sizes.eventScratch));
  dispatchScratch_.reserve(nonNegative(sizes.eventScratch));
  blockEvents_.reserve(eventBuffer_.Input().Capacity());
  outputChanges_.reserve(nonNegative(sizes.outputChanges));
  if (params_ != nullptr) paramSnapshot_.reserve(nonNegative(params_->Count()));

  if (sizes.buses == nullptr) return;
  size_t inChannels = 0;
  size_t outChannels = 0;
  for (const bus::Info& b : sizes.buses->AudioBuses()) {
    const size_t channels = nonNegative(b.ChannelCount);
    if (b.Direction == bus::kInput) {
      inputBusViews_.push_back(BusBuffers{{}, &b, {}});
      inChannels += channels;
    } else if (b.Direction == bus::kOutput) {
      outputBusViews_.push_back(BusBuffers{{}, &b, {}});
      outChannels += channels;
    }
  }
  inputChannels_.reserve(inChannels);
  outputChannels_.reserve(outChannels);
  chunkInput_.reserve(inChannels);
  chunkOutput_.reserve(outChannels);
  inputChannels64_.reserve(inChannels);
  outputChannels64_.reserve(outChannels);
  chunkInput64_.reserve(inChannels);
  chunkOutput64_.reserve(outChannels);
  chunkInputBuses_.assign(inputBusViews_.size(), BusBuffers{});
  chunkOutputBuses_.assign(outputBusViews_.size(), BusBuffers{});
  multiBus_.context = this;
  multiBus_.InputBuses = inputBusViews_;
  multiBus_.OutputBuses = outputBusViews_;
  multiBus_.BusConfig = sizes.buses;
  Buses = &multiBus_;
  noteOutputBus_ = sizes.buses->Find(bus::kEvent, bus::kOutput, 0);
}

int32_t Context::NumSamples() const noexcept {
  if (hasNumSamples_) return numSamples_;
  if (!Input.empty() && !Input.front().empty()) return static_cast<int32_t>(Input.front().size());
  if (!Output.empty()) return static_cast<int32_t>(Output.front().size());
  if (!Input64.empty() && !Input64.front().empty()) return static_cast<int32_t>(Input64.front().size());
  if (!Output64.empty()) return static_cast<int32_t>(Output64.front().size());
  return 0;
}

void Context::SetNumSamples(int32_t n) noexcept {
  numSamples_ = n < 0 ? 0 : n;
  hasNumSamples_ = true;
}

void Context::SortParameterChanges() noexcept {
  const size_t n = static_cast<size_t>(changeCount());
  if (n < 2) return;
  ParameterChange* data = paramChanges_.data();
  auto byOffset = [](const ParameterChange& a, const ParameterChange& b) { return a.SampleOffset < b.SampleOffset; };
  if (std::is_sorted(data, data + n, byOffset)) return;

  // Bottom-up merge sort: insertion-sorted runs, then merges through the scratch list sized
  // with the change list. Stable, and no allocation (std::stable_sort may allocate).
  constexpr size_t kRun = 16;
  for (size_t lo = 0; lo < n; lo += kRun) {
    const size_t hi = std::min(n, lo + kRun);
    for (size_t i = lo + 1; i < hi; ++i) {
      ParameterChange v = data[i];
      size_t j = i;
      while (j > lo && v.SampleOffset < data[j - 1].SampleOffset) {
        data[j] = data[j - 1];
        --j;
      }
      data[j] = v;
    }
  }
  ParameterChange* src = data;
  ParameterChange* dst = sortScratch_.data();
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(n, lo + width);
      const size_t hi = std::min(n, lo + 2 * width);
      mergeRuns(src + lo, src + mid, src + mid, src + hi, dst + lo);
    }
    std::swap(src, dst);
  }
  if (src != data) std::copy(src, src + n, data);
}

void Context::Clear() noexcept {
  for (Channel& c : Output) std::fill(c.begin(), c.end(), 0.0f);
  for (Channel64& c : Output64) std::fill(c.begin(), c.end(), 0.0);
}

bool Context::AddOutputParameterChange(uint32_t id, double normalized, int32_t sampleOffset) noexcept {
  if (outputChanges_.size() == outputChanges_.capacity()) return false;
  outputChanges_.push_back(ParameterChange{id, normalized, sampleOffset < 0 ? 0 : sampleOffset});
  return true;
}

void Context::ApplyParameterChange(const ParameterChange& change) const noexcept {
  if (params_ == nullptr) return;
  if (param::Parameter* p = params_->Get(change.ParamID)) p->SetNormalized(change.Value);
}

void Context::AddParameterChange(const ParameterChange& change) noexcept {
  const int32_t count = changeCount();
  if (static_cast<size_t>(count) < paramChanges_.size()) {
    paramChanges_[static_cast<size_t>(count)] = change;
    changeCount_.store(count + 1, std::memory_order_relaxed);
    return;
  }
  for (int32_t i = count - 1; i >= 0; --i) {
    ParameterChange& c = paramChanges_[static_cast<size_t>(i)];
    if (c.ParamID == change.ParamID) {
      c.Value = change.Value;
      c.SampleOffset = change.SampleOffset;
      coalescedCount_.store(coalescedCount() + 1, std::memory_order_relaxed);
      return;
    }
  }
  droppedCount_.store(droppedCount() + 1, std::memory_order_relaxed);
}

void Context::ResetChangeCounters() noexcept {
  changeCount_.store(0, std::memory_order_relaxed);
  coalescedCount_.store(0, std::memory_order_relaxed);
  droppedCount_.store(0, std::memory_order_relaxed);
}

}  // namespace vexkit::process

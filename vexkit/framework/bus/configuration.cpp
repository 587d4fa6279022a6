#include "vexkit/framework/bus/configuration.hpp"

#include "base/format.hpp"

namespace vexkit::bus {

Info Info::Shared(int32_t mediaType, int32_t direction, int32_t channels, std::string name, int32_t busType,
                  bool activeByDefault) {
  Info b;
  b.MediaType = mediaType;
  b.Direction = direction;
  b.ChannelCount = channels;
  b.Name = std::move(name);
  b.BusType = busType;
  b.IsActive = activeByDefault;
  b.defaultActive = activeByDefault;
  b.active = std::make_shared<std::atomic<bool>>(activeByDefault);
  return b;
}

const std::vector<Info>* Configuration::list(int32_t mediaType) const noexcept {
  if (mediaType == kAudio) return &audio_;
  if (mediaType == kEvent) return &events_;
  return nullptr;
}

const Info* Configuration::Find(int32_t mediaType, int32_t direction, int32_t index) const noexcept {
  const std::vector<Info>* buses = list(mediaType);
  if (buses == nullptr || index < 0) return nullptr;
  int32_t seen = 0;
  for (const Info& b : *buses) {
    if (b.Direction != direction) continue;
    if (seen == index) return &b;
    ++seen;
  }
  return nullptr;
}

Info* Configuration::findMutable(int32_t mediaType, int32_t direction, int32_t index) noexcept {
  return const_cast<Info*>(Find(mediaType, direction, index));
}

std::optional<Info> Configuration::GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) const {
  const Info* b = Find(mediaType, direction, index);
  if (b == nullptr) return std::nullopt;
  Info copy = *b;
  if (copy.active) copy.IsActive = copy.active->load();
  return copy;
}

base::Status Configuration::SetBusActive(int32_t mediaType, int32_t direction, int32_t index, bool active) {
  Info* b = findMutable(mediaType, direction, index);
  if (b == nullptr) {
    return base::Fail(
        base::Errorf("%w: mediaType=%d, direction=%d, index=%d", ErrBusNotFound, mediaType, direction, index));
  }
  if (b->active) {
    b->active->store(active);
  } else {
    std::atomic_ref<bool>(b->IsActive).store(active);
  }
  return {};
}

int32_t Configuration::GetBusCount(int32_t mediaType, int32_t direction) const noexcept {
  const std::vector<Info>* buses = list(mediaType);
  if (buses == nullptr) return 0;
  int32_t n = 0;
  for (const Info& b : *buses) n += b.Direction == direction ? 1 : 0;
  return n;
}

Configuration Stereo() {
  return Configuration({Info::Shared(kAudio, kInput, 2, "Stereo In", kMain, true),
                        Info::Shared(kAudio, kOutput, 2, "Stereo Out", kMain, true)},
                       {});
}

}  // namespace vexkit::bus

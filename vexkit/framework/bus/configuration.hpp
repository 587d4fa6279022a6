// The audio and event buses an effect offers, with each bus's activation state.
//
// The lists are fixed after construction and read without locks; only the activation flags
// change, and a bus built with a shared flag keeps it in an atomic so that host threads may switch
// it while the audio thread reads it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace vexkit::bus {

inline constexpr int32_t kAudio = 0;
inline constexpr int32_t kEvent = 1;
inline constexpr int32_t kInput = 0;
inline constexpr int32_t kOutput = 1;
inline constexpr int32_t kMain = 0;
inline constexpr int32_t kAux = 1;

inline const base::Error ErrBusNotFound = base::Error::New("bus not found");

// One bus. A plain record; copies share the activation flag.
struct Info {
  int32_t MediaType = kAudio;
  int32_t Direction = kInput;
  int32_t ChannelCount = 0;
  std::string Name;
  int32_t BusType = kMain;
  bool IsActive = false;  // the state when there is no shared flag

  bool defaultActive = false;
  std::shared_ptr<std::atomic<bool>> active;  // when present, the truth for the active state

  // A bus with its own shared activation flag, active by default when `activeByDefault`.
  static Info Shared(int32_t mediaType, int32_t direction, int32_t channels, std::string name, int32_t busType,
                     bool activeByDefault);

  // Any thread, lock-free. Without a shared flag, IsActive is read and written atomically in
  // place, so the audio thread may read it while a host thread activates the bus.
  bool Active() const noexcept {
    return active ? active->load() : std::atomic_ref<bool>(const_cast<bool&>(IsActive)).load();
  }
  bool DefaultActive() const noexcept { return active ? defaultActive : IsActive; }
};

class Configuration {
 public:
  Configuration() = default;
  Configuration(std::vector<Info> audio, std::vector<Info> events)
      : audio_(std::move(audio)), events_(std::move(events)) {}

  // A copy of the bus (IsActive showing the shared flag's current value), or nothing.
  std::optional<Info> GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) const;
  // The stored record itself (stable for the configuration's life), or null.
  const Info* Find(int32_t mediaType, int32_t direction, int32_t index) const noexcept;
  // "%w: mediaType=%d, direction=%d, index=%d" around ErrBusNotFound for a missing bus.
  base::Status SetBusActive(int32_t mediaType, int32_t direction, int32_t index, bool active);
  int32_t GetBusCount(int32_t mediaType, int32_t direction) const noexcept;

  const std::vector<Info>& AudioBuses() const noexcept { return audio_; }
  const std::vector<Info>& EventBuses() const noexcept { return events_; }

 private:
  const std::vector<Info>* list(int32_t mediaType) const noexcept;
  Info* findMutable(int32_t mediaType, int32_t direction, int32_t index) noexcept;

  std::vector<Info> audio_;
  std::vector<Info> events_;
};

// "Stereo In" and "Stereo Out": two channels each, main, active by default, shared flags.
Configuration Stereo();

}  // namespace vexkit::bus

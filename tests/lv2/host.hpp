// A minimal LV2 host for the tests: a URID map, the features, and one instance of a class of
// the built bundle's module, loaded with dlopen and reached through lv2_descriptor as a host
// reaches it (QUELBRAND_LV2_BUNDLE names the bundle directory, QB_LV2_MODULE another module;
// without either the module's code must be linked in).
#pragma once

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

namespace lv2host {

using DescriptorFunc = const LV2_Descriptor* (*)(uint32_t);

#if !defined(QUELBRAND_LV2_BUNDLE) && !defined(QB_LV2_MODULE)
}  // namespace lv2host
extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);
namespace lv2host {
// The module's code is linked in (fuzz targets): its entry point directly.
inline DescriptorFunc Entry() { return lv2_descriptor; }
#else
// The module's entry point; null when it cannot be loaded. Kept loaded for the process.
inline DescriptorFunc Entry() {
  static DescriptorFunc entry = [] {
#ifndef QB_LV2_MODULE
#define QB_LV2_MODULE QUELBRAND_LV2_BUNDLE "/Quelbrand.so"
#endif
    void* lib = dlopen(QB_LV2_MODULE, RTLD_NOW | RTLD_LOCAL);
    return lib != nullptr ? reinterpret_cast<DescriptorFunc>(dlsym(lib, "lv2_descriptor")) : nullptr;
  }();
  return entry;
}
#endif

inline const std::string kCurrentStereo = "https://www.kestrun.com/lv2/quelbrand/stereo";
inline const std::string kCurrentMono = "https://www.kestrun.com/lv2/quelbrand/mono";
inline const std::string kArchiveStereo = "https://www.kestrun.com/lv2/quelbrand-2009/stereo";
inline const std::string kArchiveMono = "https://www.kestrun.com/lv2/quelbrand-2009/mono";

class URIDMap {
 public:
  LV2_URID Map(const char* uri) {
    auto [it, added] = ids_.emplace(uri, static_cast<LV2_URID>(ids_.size() + 1));
    if (added) uris_.push_back(uri);
    return it->second;
  }
  std::string Unmap(LV2_URID id) const { return id >= 1 && id <= uris_.size() ? uris_[id - 1] : ""; }
  LV2_URID_Map* Feature() { return &map_; }

 private:
  static LV2_URID map(LV2_URID_Map_Handle h, const char* uri) { return static_cast<URIDMap*>(h)->Map(uri); }
  std::map<std::string, LV2_URID> ids_;
  std::vector<std::string> uris_;
  LV2_URID_Map map_{this, map};
};

inline const LV2_Descriptor* Find(const std::string& uri) {
  if (Entry() == nullptr) return nullptr;
  for (uint32_t i = 0;; ++i) {
    const LV2_Descriptor* d = Entry()(i);
    if (d == nullptr) return nullptr;
    if (uri == d->URI) return d;
  }
}

// A saved LV2 state: key -> (type, bytes).
struct SavedState {
  std::map<LV2_URID, std::pair<uint32_t, std::vector<uint8_t>>> values;

  static LV2_State_Status Store(LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                                uint32_t) {
    auto* self = static_cast<SavedState*>(h);
    const auto* bytes = static_cast<const uint8_t*>(value);
    self->values[key] = {type, std::vector<uint8_t>(bytes, bytes + size)};
    return LV2_STATE_SUCCESS;
  }
  static const void* Retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    auto* self = static_cast<SavedState*>(h);
    auto it = self->values.find(key);
    if (it == self->values.end()) return nullptr;
    *size = it->second.second.size();
    *type = it->second.first;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return it->second.second.data();
  }
};

// One instance with every port connected to buffers of its own (unless told otherwise).
class Plugin {
 public:
  static constexpr uint32_t kNotifyCapacity = 4096;

  Plugin(const std::string& uri, double rate, bool withMap = true, int32_t maxBlock = 0)
      : desc_(Find(uri)), maxBlock_(maxBlock) {
    if (desc_ == nullptr) return;
    maxBlockKey_ = map_.Map(LV2_BUF_SIZE__maxBlockLength);
    options_[0] =
        LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, maxBlockKey_, sizeof(int32_t), map_.Map(LV2_ATOM__Int), &maxBlock_};
    options_[1] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    mapFeature_ = LV2_Feature{LV2_URID__map, map_.Feature()};
    optionsFeature_ = LV2_Feature{LV2_OPTIONS__options, options_};
    if (withMap) features_.push_back(&mapFeature_);
    if (maxBlock > 0) features_.push_back(&optionsFeature_);
    features_.push_back(nullptr);
    handle_ = desc_->instantiate(desc_, rate, "/nonexistent/", features_.data());
    const auto* state = static_cast<const LV2_State_Interface*>(desc_->extension_data(LV2_STATE__interface));
    state_ = state;
  }
  ~Plugin() {
    if (handle_ != nullptr) {
      if (active_) desc_->deactivate(handle_);
      desc_->cleanup(handle_);
    }
  }
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  bool Ok() const { return handle_ != nullptr; }
  LV2_Handle handle() const { return handle_; }
  const LV2_Descriptor& desc() const { return *desc_; }
  URIDMap& map() { return map_; }

  // Ports by index; control values default to `defaults` (the Turtle defaults, given by the test).
  void ConnectAll(uint32_t portCount, uint32_t channels, uint32_t frames) {
    controls_.assign(portCount, 0.0f);
    audio_.assign(2 * channels, std::vector<float>(frames, 0.0f));
    for (uint32_t p = 0; p < portCount; ++p) {
      if (p < 2 * channels) {
        desc_->connect_port(handle_, p, audio_[p].data());
      } else if (p + 1 == portCount) {
        desc_->connect_port(handle_, p, notify_.data());
      } else {
        desc_->connect_port(handle_, p, &controls_[p]);
      }
    }
  }
  void Activate() {
    desc_->activate(handle_);
    active_ = true;
  }
  // Runs `frames` with the notify port reset to its capacity, as a host does before each cycle.
  void Run(uint32_t frames) {
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(notify_.data());
    seq->atom.size = kNotifyCapacity - sizeof(LV2_Atom);
    seq->atom.type = 0;
    desc_->run(handle_, frames);
  }
  std::vector<float>& Audio(size_t i) { return audio_[i]; }
  float& Control(uint32_t port) { return controls_[port]; }
  const LV2_Atom_Sequence* Notify() const { return reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data()); }

  LV2_State_Status Save(SavedState& s) const {
    return state_->save(handle_, SavedState::Store, &s, LV2_STATE_IS_POD, nullptr);
  }
  LV2_State_Status Restore(SavedState& s) const {
    return state_->restore(handle_, SavedState::Retrieve, &s, LV2_STATE_IS_POD, nullptr);
  }

 private:
  const LV2_Descriptor* desc_;
  int32_t maxBlock_;
  URIDMap map_;
  LV2_URID maxBlockKey_ = 0;
  LV2_Options_Option options_[2]{};
  LV2_Feature mapFeature_{};
  LV2_Feature optionsFeature_{};
  std::vector<const LV2_Feature*> features_;
  LV2_Handle handle_ = nullptr;
  const LV2_State_Interface* state_ = nullptr;
  bool active_ = false;
  std::vector<float> controls_;
  std::vector<std::vector<float>> audio_;
  alignas(8) std::array<uint8_t, kNotifyCapacity> notify_{};
};

}  // namespace lv2host

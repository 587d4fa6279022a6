// The component state stream: every parameter's normalized value plus an optional custom section
// written and read by the effect.
//
//   "VEXKIT" | u32 version (2) | i32 count N | N x (u32 id, f64 value) | u32 marker
//   | (marker != 0) u64 length L | L bytes of custom payload          (all little-endian)
//
// Version 1 (read, never written) has no length: the payload runs to the end of the stream.
#pragma once

#include <cstdint>
#include <functional>

#include "base/error.hpp"
#include "vexkit/framework/param/registry.hpp"
#include "vexkit/framework/state/stream.hpp"

namespace vexkit::state {

inline const base::Error ErrNilRegistry = base::Error::New("state manager requires a parameter registry");
inline const base::Error ErrInvalidFormat = base::Error::New("invalid state format");
inline const base::Error ErrUnsupportedVersion = base::Error::New("unsupported state version");
inline const base::Error ErrNoCustomLoader =
    base::Error::New("state contains custom data but no custom load function is registered");

inline constexpr uint32_t kCurrentVersion = 2;
inline constexpr uint64_t kMaxCustomLength = 64ull << 20;

using CustomSaveFunc = std::function<base::Status(Writer&)>;
using CustomLoadFunc = std::function<base::Status(Reader&)>;

// Built per save or load; holds nothing between calls. Host threads only.
class Manager {
 public:
  Manager(param::Registry* registry, CustomSaveFunc save = {}, CustomLoadFunc load = {})
      : registry_(registry), save_(std::move(save)), load_(std::move(load)) {}

  // A stream without a custom section is then rejected (ErrInvalidFormat) with nothing applied.
  void RequireCustomSection() noexcept { requireCustom_ = true; }

  // A failed save may have written a prefix; the caller discards it.
  base::Status Save(Writer& w) const;
  // All-or-nothing for the parameters: nothing changes unless the whole stream, custom section
  // included, was read (ErrNoCustomLoader still applies the parameters).
  base::Status Load(Reader& r) const;

 private:
  base::Status loadCustom(Reader& r, uint32_t version) const;

  param::Registry* registry_;
  CustomSaveFunc save_;
  CustomLoadFunc load_;
  bool requireCustom_ = false;
};

}  // namespace vexkit::state

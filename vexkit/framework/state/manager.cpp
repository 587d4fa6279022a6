#include "vexkit/framework/state/manager.hpp"

#include <array>
#include <bit>
#include <limits>
#include <vector>

#include "base/format.hpp"

namespace vexkit::state {

namespace {

constexpr std::array<uint8_t, 6> kMagic = {'V', 'E', 'X', 'K', 'I', 'T'};

template <class T>
base::Status writeLE(Writer& w, T v) {
  std::array<uint8_t, sizeof(T)> b;
  auto u = std::bit_cast<std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>>(v);
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
  return WriteAll(w, b);
}

template <class T>
base::Result<T> readLE(Reader& r) {
  std::array<uint8_t, sizeof(T)> b;
  if (base::Status st = ReadFull(r, b); !st) return base::Fail(st.error());
  std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t> u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<decltype(u)>(b[i]) << (8 * i);
  return std::bit_cast<T>(u);
}

}  // namespace

base::Status Manager::Save(Writer& w) const {
  if (registry_ == nullptr) return base::Fail(ErrNilRegistry);
  const std::vector<std::shared_ptr<param::Parameter>> params = registry_->All();
  if (base::Status st = WriteAll(w, kMagic); !st) return base::Fail(base::Errorf("write state header: %w", st.error()));
  if (base::Status st = writeLE<uint32_t>(w, kCurrentVersion); !st) {
    return base::Fail(base::Errorf("write state version: %w", st.error()));
  }
  if (params.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return base::Fail(base::Errorf("%w: %d parameters exceed the format limit", ErrInvalidFormat, params.size()));
  }
  if (base::Status st = writeLE<int32_t>(w, static_cast<int32_t>(params.size())); !st) {
    return base::Fail(base::Errorf("write parameter count: %w", st.error()));
  }
  for (const auto& p : params) {
    if (base::Status st = writeLE<uint32_t>(w, p->ID); !st) {
      return base::Fail(base::Errorf("write parameter %d id: %w", p->ID, st.error()));
    }
    if (base::Status st = writeLE<double>(w, p->GetNormalized()); !st) {
      return base::Fail(base::Errorf("write parameter %d value: %w", p->ID, st.error()));
    }
  }
  if (!save_) {
    if (base::Status st = writeLE<uint32_t>(w, 0); !st) {
      return base::Fail(base::Errorf("write custom state marker: %w", st.error()));
    }
    return {};
  }
  BufferWriter custom;
  if (base::Status st = save_(custom); !st) return base::Fail(base::Errorf("save custom state: %w", st.error()));
  if (base::Status st = writeLE<uint32_t>(w, 1); !st) {
    return base::Fail(base::Errorf("write custom state marker: %w", st.error()));
  }
  if (base::Status st = writeLE<uint64_t>(w, custom.Bytes().size()); !st) {
    return base::Fail(base::Errorf("write custom state length: %w", st.error()));
  }
  if (base::Status st = WriteAll(w, custom.Bytes()); !st) {
    return base::Fail(base::Errorf("write custom state: %w", st.error()));
  }
  return {};
}

base::Status Manager::Load(Reader& r) const {
  if (registry_ == nullptr) return base::Fail(ErrNilRegistry);
  std::array<uint8_t, 6> magic;
  if (base::Status st = ReadFull(r, magic); !st) return base::Fail(base::Errorf("read state header: %w", st.error()));
  if (magic != kMagic) return base::Fail(base::Errorf("%w: bad magic header", ErrInvalidFormat));
  base::Result<uint32_t> version = readLE<uint32_t>(r);
  if (!version) return base::Fail(base::Errorf("read state version: %w", version.error()));
  if (*version != 1 && *version != 2) {
    return base::Fail(base::Errorf("%w: %d (supported: 1..%d)", ErrUnsupportedVersion, *version, kCurrentVersion));
  }
  base::Result<int32_t> count = readLE<int32_t>(r);
  if (!count) return base::Fail(base::Errorf("read parameter count: %w", count.error()));
  if (*count < 0) return base::Fail(base::Errorf("%w: negative parameter count %d", ErrInvalidFormat, *count));

  // Nothing is applied until the whole stream has been read. The list grows with what the
  // stream really holds, never with what its count claims.
  struct pendingValue {
    param::Parameter* param;
    double value;
  };
  std::vector<pendingValue> pending;
  for (int32_t i = 0; i < *count; ++i) {
    base::Result<uint32_t> id = readLE<uint32_t>(r);
    if (!id) return base::Fail(base::Errorf("read parameter id: %w", id.error()));
    base::Result<double> value = readLE<double>(r);
    if (!value) return base::Fail(base::Errorf("read parameter %d value: %w", *id, value.error()));
    if (param::Parameter* p = registry_->Get(*id)) pending.push_back({p, *value});
  }

  base::Status custom = loadCustom(r, *version);
  if (!custom && !base::Is(custom.error(), ErrNoCustomLoader)) return custom;
  for (const pendingValue& v : pending) v.param->SetNormalized(v.value);
  return custom;
}

base::Status Manager::loadCustom(Reader& r, uint32_t version) const {
  base::Result<uint32_t> marker = readLE<uint32_t>(r);
  if (!marker) return base::Fail(base::Errorf("read custom state marker: %w", marker.error()));
  if (*marker == 0) {
    if (requireCustom_) return base::Fail(base::Errorf("%w: the custom section is missing", ErrInvalidFormat));
    return {};
  }

  if (version == 1) {
    if (load_) {
      if (base::Status st = load_(r); !st) return base::Fail(base::Errorf("load custom state: %w", st.error()));
      return {};
    }
    if (base::Status st = SkipAll(r); !st) return base::Fail(base::Errorf("skip custom state: %w", st.error()));
    return base::Fail(ErrNoCustomLoader);
  }

  base::Result<uint64_t> length = readLE<uint64_t>(r);
  if (!length) return base::Fail(base::Errorf("read custom state length: %w", length.error()));
  if (*length > kMaxCustomLength) {
    return base::Fail(
        base::Errorf("%w: custom state length %d exceeds limit %d", ErrInvalidFormat, *length, kMaxCustomLength));
  }
  if (!load_) {
    if (base::Status st = Skip(r, *length); !st) return base::Fail(base::Errorf("skip custom state: %w", st.error()));
    return base::Fail(ErrNoCustomLoader);
  }
  // The whole section is read before the loader sees any of it: a stream that ends before its
  // declared length is damaged, and the loader must not have applied part of it by then. The
  // buffer grows with what the stream really holds, never with what the length claims.
  base::Result<std::vector<uint8_t>> bytes = ReadAtMost(r, static_cast<size_t>(*length));
  if (!bytes) return base::Fail(base::Errorf("read custom state: %w", bytes.error()));
  if (bytes->size() < *length) return base::Fail(base::Errorf("read custom state: %w", ErrEOF));
  MemoryReader section(*bytes);
  if (base::Status st = load_(section); !st) return base::Fail(base::Errorf("load custom state: %w", st.error()));
  return {};
}

}  // namespace vexkit::state

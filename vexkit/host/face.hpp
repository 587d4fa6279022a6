// What every host object shares: the face a module calls (a table pointer, then the object
// behind it) and the query of an object with a single interface.
#pragma once

#include <atomic>
#include <cstdint>

#include "vexkit/abi/interfaces.hpp"

namespace vexkit::host {

namespace abi = vexkit::abi;

template <class Vtbl, class Owner>
struct Face {
  const Vtbl* vtbl;
  Owner* owner;
};

template <class Owner, class Vtbl>
Owner* OwnerOf(void* self) noexcept {
  return static_cast<Face<Vtbl, Owner>*>(self)->owner;
}

// queryInterface of an object whose only interface is `own`: `self` for FUnknown and `own`
// (counted on `references` when the object counts), kNoInterface and null for the rest.
inline abi::tresult QuerySingle(void* self, const char* iid, void** obj, const abi::IID& own,
                                std::atomic<int32_t>* references = nullptr) noexcept {
  if (obj == nullptr || iid == nullptr) return abi::kInvalidArgument;
  if (!abi::SameIID(iid, abi::FUnknown_iid) && !abi::SameIID(iid, own)) {
    *obj = nullptr;
    return abi::kNoInterface;
  }
  if (references != nullptr) references->fetch_add(1);
  *obj = self;
  return abi::kResultOk;
}

// addRef and release of an object that lives as long as its owner says, not its count.
inline uint32_t UncountedReference(void*) noexcept { return 1; }

}  // namespace vexkit::host

// The IUnitInfo face of an instance: one root unit with the factory program list.
#pragma once

#include "vexkit/abi/interfaces.hpp"

namespace vexkit::bridge {

// The table of the IUnitInfo face (see component.hpp: unitInfoFace).
extern const abi::IUnitInfoVtbl unitInfoTable;

}  // namespace vexkit::bridge

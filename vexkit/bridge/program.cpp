#include "vexkit/bridge/program.hpp"

#include <cstring>

#include "vexkit/bridge/component.hpp"
#include "vexkit/plugin/wrapper_core.hpp"

namespace vexkit::bridge {
namespace {

using namespace vexkit::abi;

// All IUnitInfo calls: host's main thread; the answers read the program list, which is
// fixed when the instance is created.
unitInfoFace* faceOf(void* self) noexcept { return static_cast<unitInfoFace*>(self); }
componentObject* ownerOf(void* self) noexcept { return static_cast<componentObject*>(faceOf(self)->owner); }

// Reference counting and queries belong to the owning object.
tresult unit_queryInterface(void* self, const char* iid, void** obj) noexcept {
  return componentQueryInterface(ownerOf(self), iid, obj);
}
uint32 unit_addRef(void* self) noexcept { return componentAddRef(ownerOf(self)); }
uint32 unit_release(void* self) noexcept { return componentRelease(ownerOf(self)); }

int32 unit_getUnitCount(void*) noexcept { return 1; }

tresult unit_getUnitInfo(void* self, int32 unitIndex, UnitInfo* info) noexcept {
  if (unitIndex != 0 || info == nullptr) return kInvalidArgument;
  ProgramListInfo list;
  const tresult r = plugin::CoreFactoryProgramListInfo(faceOf(self)->handle, &list);
  if (r != kResultOk) return r;
  std::memset(info, 0, sizeof *info);
  info->id = kRootUnitId;
  info->parentUnitId = kNoParentUnitId;
  std::memcpy(info->name, list.name, sizeof info->name);
  info->programListId = list.id;
  return kResultOk;
}

int32 unit_getProgramListCount(void* self) noexcept {
  return plugin::CoreFactoryProgramListCount(faceOf(self)->handle);
}

tresult unit_getProgramListInfo(void* self, int32 listIndex, ProgramListInfo* info) noexcept {
  if (listIndex != 0 || info == nullptr) return kInvalidArgument;
  return plugin::CoreFactoryProgramListInfo(faceOf(self)->handle, info);
}

tresult unit_getProgramName(void* self, ProgramListID listId, int32 programIndex, TChar* name) noexcept {
  if (name == nullptr) return kInvalidArgument;
  return plugin::CoreFactoryProgramName(faceOf(self)->handle, listId, programIndex, name);
}

tresult unit_getProgramInfo(void*, ProgramListID, int32, CString, TChar*) noexcept { return kResultFalse; }
tresult unit_hasProgramPitchNames(void*, ProgramListID, int32) noexcept { return kResultFalse; }
tresult unit_getProgramPitchName(void*, ProgramListID, int32, int16, TChar*) noexcept { return kResultFalse; }
UnitID unit_getSelectedUnit(void*) noexcept { return kRootUnitId; }
tresult unit_selectUnit(void*, UnitID unitId) noexcept { return unitId == kRootUnitId ? kResultOk : kInvalidArgument; }
tresult unit_getUnitByBus(void*, MediaType, BusDirection, int32, int32, UnitID*) noexcept { return kResultFalse; }
tresult unit_setUnitProgramData(void*, int32, int32, IBStream*) noexcept { return kNotImplemented; }

}  // namespace

const IUnitInfoVtbl unitInfoTable = {
    unit_queryInterface,
    unit_addRef,
    unit_release,
    unit_getUnitCount,
    unit_getUnitInfo,
    unit_getProgramListCount,
    unit_getProgramListInfo,
    unit_getProgramName,
    unit_getProgramInfo,
    unit_hasProgramPitchNames,
    unit_getProgramPitchName,
    unit_getSelectedUnit,
    unit_selectUnit,
    unit_getUnitByBus,
    unit_setUnitProgramData,
};

}  // namespace vexkit::bridge

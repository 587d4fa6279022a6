// The interface objects the test host hands to a module: those of the host library, under
// the test host's names.
#pragma once

#include "vexkit/host/changes.hpp"
#include "vexkit/host/events.hpp"
#include "vexkit/host/handler.hpp"
#include "vexkit/host/stream.hpp"

namespace testhost {

namespace abi = vexkit::abi;

using vexkit::host::ComponentHandler;
using vexkit::host::EventList;
using vexkit::host::MemoryStream;
using vexkit::host::ParameterChanges;
using vexkit::host::ParamValueQueue;

}  // namespace testhost

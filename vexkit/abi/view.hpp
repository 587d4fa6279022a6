// Editor interfaces (IPlugView, IPlugFrame, IPlugViewContentScaleSupport, IRunLoop,
// ITimerHandler, IEventHandler). They are declared with the rest of the interface in
// interfaces.hpp, so that one set of tables exists; this header names the editor's part.
#pragma once

#include "vexkit/abi/interfaces.hpp"

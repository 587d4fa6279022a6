// The whole VST3 binary interface as this project declares it.
#pragma once

#include "vexkit/abi/iid.hpp"
#include "vexkit/abi/interfaces.hpp"
#include "vexkit/abi/structs.hpp"
#include "vexkit/abi/types.hpp"

// The port list of one LV2 class, derived from its parameters: the instance connects ports
// by these indices and the generator describes the same list, so it is written down once.
//
//   audio inputs | audio outputs | control inputs | control outputs | [latency] | notify
//
// Every visible parameter is a control port (read-only ones as outputs) except the
// program-change parameter: factory programs are presets in LV2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "vexkit/framework/param/registry.hpp"
#include "vexkit/plugin/component.hpp"

namespace vexkit::lv2 {

struct ControlPort {
  uint32_t Index = 0;
  uint32_t ParamID = 0;
  std::string Symbol;
  bool Output = false;
};

struct Layout {
  int32_t Channels = 0;
  std::vector<ControlPort> Controls;  // inputs first, then outputs, each in registry order
  int32_t ControlInputs = 0;
  bool HasLatency = false;
  uint32_t LatencyIndex = 0;  // valid when HasLatency
  uint32_t NotifyIndex = 0;   // atom output: patch:Set of values the plug-in set itself
  uint32_t PortCount = 0;

  uint32_t AudioIn(int32_t c) const { return static_cast<uint32_t>(c); }
  uint32_t AudioOut(int32_t c) const { return static_cast<uint32_t>(Channels + c); }
};

// A parameter's port symbol: its name in lower case with every run of other characters
// as one '_' (a C identifier, as LV2 requires).
std::string PortSymbol(std::string_view name);

// Instantiation thread, before Initialize: asks an effect that chooses its buses
// (BusArrangementProcessor) for `channels` in and out, as a VST3 host would; fails when it
// refuses them.
base::Status SelectChannels(plugin::Processor& processor, int32_t channels);

// Host main thread; allocates.
Layout MakeLayout(const param::Registry& registry, int32_t channels, bool latency);

}  // namespace vexkit::lv2

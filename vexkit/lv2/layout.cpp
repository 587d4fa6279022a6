/*
 * Turns a parameter registry into numbered LV2 ports and asks the processor for its buses.
 * MakeLayout collects inputs and outputs separately, joins them and only then hands out indices,
 * so equal registries, channel counts and latency flags give equal port lists.
 */
#include "vexkit/lv2/layout.hpp"

#include <set>

#include "base/format.hpp"
#include "vexkit/framework/param/parameter.hpp"
#include "vexkit/plugin/component_impl.hpp"

namespace vexkit::lv2 {

std::string PortSymbol(std::string_view name) {
  std::string s;
  bool gap = false;
  for (char ch : name) {
    const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!alnum) {
      // A separator is only noted here and written before the next kept character, so none leads
      // or trails: "Low-Cut (Hz)" gives low_cut_hz.
      gap = !s.empty();
      continue;
    }
    if (gap) s.push_back('_');
    gap = false;
    s.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
  }
  // A symbol may not be empty or start with a digit: "2nd Gain" becomes p_2nd_gain.
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) s.insert(0, "p_");
  return s;
}

base::Status SelectChannels(plugin::Processor& processor, int32_t channels) {
  auto* chooser = dynamic_cast<plugin::BusArrangementProcessor*>(&processor);
  // An effect without this interface has no choice of buses, which counts as success.
  if (chooser == nullptr) return {};
  auto arrangement = plugin::speakerArrangement(channels);
  if (!arrangement) return base::Fail(arrangement.error());
  const uint64_t one[1] = {*arrangement};
  if (chooser->SelectBusArrangements(one, one) == nullptr) {
    return base::Fail(base::Errorf("lv2: the effect takes no %d-channel buses", channels));
  }
  return {};
}

Layout MakeLayout(const param::Registry& registry, int32_t channels, bool latency) {
  Layout l;
  l.Channels = channels;
  uint32_t next = static_cast<uint32_t>(2 * channels);
  // The symbols of the fixed ports are taken from the start, so a parameter named "Latency" with
  // ID 7 becomes latency_7.
  std::set<std::string> used = {"in_l", "in_r", "out_l", "out_r", "in", "out", "latency", "notify"};
  std::vector<ControlPort> outputs;
  for (int32_t i = 0; i < registry.Count(); ++i) {
    const param::Parameter* p = registry.GetByIndex(i);
    if ((p->Flags & (param::kIsProgramChange | param::kIsHidden)) != 0) continue;
    ControlPort port{.ParamID = p->ID, .Symbol = PortSymbol(p->Name), .Output = (p->Flags & param::kIsReadOnly) != 0};
    if (!used.insert(port.Symbol).second) {
      port.Symbol += base::Sprintf("_%d", p->ID);
      used.insert(port.Symbol);
    }
    (port.Output ? outputs : l.Controls).push_back(std::move(port));
  }
  l.ControlInputs = static_cast<int32_t>(l.Controls.size());
  for (ControlPort& p : outputs) l.Controls.push_back(std::move(p));
  for (ControlPort& p : l.Controls) p.Index = next++;
  l.HasLatency = latency;
  if (latency) l.LatencyIndex = next++;
  l.NotifyIndex = next++;
  l.PortCount = next;
  return l;
}

}  // namespace vexkit::lv2

// A component core that does nothing and succeeds at everything: a stand-in for registry
// and boundary tests that need a live instance but no effect.
#pragma once

#include "vexkit/plugin/component.hpp"

namespace boundarytest {

namespace core = vexkit::plugin;

class idleComponent : public core::Component {
 public:
  base::Status Initialize(void*) override { return {}; }
  base::Status Terminate() override { return {}; }
  base::Status SetIOMode(int32_t) override { return {}; }
  int32_t GetBusCount(int32_t, int32_t) override { return 0; }
  base::Result<core::BusInfo> GetBusInfo(int32_t, int32_t, int32_t) override { return core::BusInfo{}; }
  base::Status ActivateBus(int32_t, int32_t, int32_t, bool) override { return {}; }
  base::Status SetActive(bool) override { return {}; }
  base::Status SetState(std::span<const uint8_t>) override { return {}; }
  base::Result<std::vector<uint8_t>> GetState() override { return std::vector<uint8_t>{}; }
  base::Status SetBusArrangements(std::span<const uint64_t>, std::span<const uint64_t>) override { return {}; }
  base::Result<uint64_t> GetBusArrangement(int32_t, int32_t) override { return 0; }
  base::Status CanProcessSampleSize(int32_t) override { return {}; }
  uint32_t GetLatencySamples() override { return 0; }
  uint32_t GetTailSamples() override { return 0; }
  base::Status SetupProcessing(const core::ProcessSetup*) override { return {}; }
  base::Status SetProcessing(bool) override { return {}; }
  base::Status Process(vexkit::abi::ProcessData*) override { return {}; }
  int32_t GetParameterCount() override { return 0; }
  base::Result<core::ParameterInfo> GetParameterInfo(int32_t) override { return core::ParameterInfo{}; }
  base::Result<std::string> GetParamStringByValue(uint32_t, double) override { return std::string(); }
  base::Result<double> GetParamValueByString(uint32_t, std::string_view) override { return 0.0; }
  double NormalizedParamToPlain(uint32_t, double v) override { return v; }
  double PlainParamToNormalized(uint32_t, double v) override { return v; }
  double GetParamNormalized(uint32_t) override { return 0; }
  base::Status SetParamNormalized(uint32_t, double) override { return {}; }
};

}  // namespace boundarytest

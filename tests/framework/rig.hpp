// A component core around the full fake effect, brought as far into its life as a test needs.
#pragma once

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "fake_effect.hpp"
#include "vexkit/plugin/component_impl.hpp"

struct rigOptions {
  int32_t maxBlock = 1024;
  bool running = true;     // factory programs, Initialize, set-up and activation
  bool processing = true;  // and processing switched on
  vexkit::bus::Configuration buses = vexkit::bus::Stereo();
  std::optional<vexkit::plugin::FactoryProgramList> programs;

  rigOptions& block(int32_t n) { return maxBlock = n, *this; }
  rigOptions& idle() { return running = false, *this; }
  rigOptions& stopped() { return processing = false, *this; }
  rigOptions& withBuses(vexkit::bus::Configuration b) { return buses = std::move(b), *this; }
  rigOptions& withPrograms(vexkit::plugin::FactoryProgramList l) { return programs = std::move(l), *this; }
};

struct rig {
  fakeeffect::full* fx = nullptr;
  std::unique_ptr<vexkit::plugin::componentImpl> c;

  explicit rig(rigOptions o = {}) {
    auto p = std::make_unique<fakeeffect::full>(std::move(o.buses));
    fx = p.get();
    if (o.programs) fx->programList = *o.programs;
    c = vexkit::plugin::newComponent(std::move(p));
    if (!o.running) return;
    EXPECT_TRUE(c->createFactoryPrograms());
    EXPECT_TRUE(c->Initialize(nullptr));
    EXPECT_TRUE(setup(o.maxBlock, 48000));
    EXPECT_TRUE(c->SetActive(true));
    if (o.processing) {
      EXPECT_TRUE(c->SetProcessing(true));
    }
  }

  base::Status setup(int32_t maxBlock, double rate) {
    vexkit::plugin::ProcessSetup s{0, 0, maxBlock, rate};
    return c->SetupProcessing(&s);
  }
};

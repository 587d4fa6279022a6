// The UI module through lv2ui_descriptor, as a host calls it: refused without a parent window
// or for a plug-in it does not know, and inside a parent it opens the editor as the parent's
// child, runs on idle calls, survives malformed port events and leaves nothing behind.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/ui/ui.h>

#include "tests/lv2/host.hpp"
#include "tests/support/x11_client.hpp"
#include "tests/support/xvfb.hpp"

namespace {

using UIDescriptorFunc = const LV2UI_Descriptor* (*)(uint32_t);

const LV2UI_Descriptor* uiDescriptor() {
  static void* lib = dlopen(QUELBRAND_LV2_BUNDLE "/Quelbrand_ui.so", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return nullptr;
  auto entry = reinterpret_cast<UIDescriptorFunc>(dlsym(lib, "lv2ui_descriptor"));
  return entry != nullptr ? entry(0) : nullptr;
}

struct Writes {
  std::vector<std::pair<uint32_t, float>> values;
  static void Write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (format == 0 && size == sizeof(float)) {
      float v;
      std::memcpy(&v, buffer, sizeof v);
      static_cast<Writes*>(c)->values.emplace_back(port, v);
    }
  }
};

TEST(LV2UI, RefusedWithoutParentOrForAnUnknownPlugin) {
  const LV2UI_Descriptor* d = uiDescriptor();
  ASSERT_NE(d, nullptr) << dlerror();
  EXPECT_EQ(std::string(d->URI), "https://www.kestrun.com/lv2/quelbrand/ui");
  lv2host::URIDMap map;
  LV2_Feature mapFeature{LV2_URID__map, map.Feature()};
  const LV2_Feature* noParent[] = {&mapFeature, nullptr};
  Writes writes;
  LV2UI_Widget widget = nullptr;
  EXPECT_EQ(d->instantiate(d, lv2host::kCurrentStereo.c_str(), "/", Writes::Write, &writes, &widget, noParent),
            nullptr);
  EXPECT_EQ(d->instantiate(d, lv2host::kCurrentStereo.c_str(), "/", Writes::Write, &writes, &widget, nullptr), nullptr);
  LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(uintptr_t{12345})};
  const LV2_Feature* withParent[] = {&mapFeature, &parent, nullptr};
  EXPECT_EQ(d->instantiate(d, "https://www.kestrun.com/lv2/none", "/", Writes::Write, &writes, &widget, withParent),
            nullptr);
  EXPECT_EQ(d->instantiate(d, lv2host::kCurrentStereo.c_str(), "/", nullptr, &writes, &widget, withParent), nullptr);
  EXPECT_TRUE(writes.values.empty());
}

TEST(LV2UI, OpensInsideTheParentAndSurvivesMalformedEvents) {
  const LV2UI_Descriptor* d = uiDescriptor();
  ASSERT_NE(d, nullptr);
  testsupport::XClient x;
  ASSERT_TRUE(x.Ok());
  const uint32_t parentWindow = x.CreateParent(testsupport::kScreen24, 0, 0, 500, 400);
  ASSERT_NE(parentWindow, 0u);
  x.Sync();
  lv2host::URIDMap map;
  LV2_Feature mapFeature{LV2_URID__map, map.Feature()};
  LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(uintptr_t{parentWindow})};
  const LV2_Feature* features[] = {&mapFeature, &parent, nullptr};
  for (const std::string& uri : {lv2host::kCurrentStereo, lv2host::kArchiveMono}) {
    SCOPED_TRACE(uri);
    Writes writes;
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = d->instantiate(d, uri.c_str(), "/", Writes::Write, &writes, &widget, features);
    ASSERT_NE(ui, nullptr);
    x.Sync();
    const std::vector<uint32_t> children = x.Children(parentWindow);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(widget), children[0]);

    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    const float value = 60;
    const double wrongSize = 1;
    LV2_Atom tooLong{1000, map.Map(LV2_ATOM__Object)};
    d->port_event(ui, 8, sizeof value, 0, &value);                                      // a control
    d->port_event(ui, 8, sizeof wrongSize, 0, &wrongSize);                              // a control of the wrong size
    d->port_event(ui, 999, sizeof value, 0, &value);                                    // no such port
    d->port_event(ui, 12, sizeof tooLong, map.Map(LV2_ATOM__eventTransfer), &tooLong);  // atom longer than its buffer
    d->port_event(ui, 12, 0, map.Map(LV2_ATOM__eventTransfer), nullptr);
    EXPECT_EQ(idle->idle(ui), 0);
    EXPECT_TRUE(writes.values.empty()) << "host values are not echoed back";
    d->cleanup(ui);
    x.Sync();
    EXPECT_TRUE(x.Children(parentWindow).empty());
  }
  x.Destroy(parentWindow);
}

}  // namespace

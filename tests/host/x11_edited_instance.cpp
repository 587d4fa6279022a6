#include "tests/host/x11_edited_instance.hpp"

#include <gtest/gtest.h>

namespace testhost {

EditedInstance::EditedInstance(const std::string& bundle, int32_t cls) {
  std::string error;
  module = Module::Load(bundle, &error);
  if (!module) {
    ADD_FAILURE() << error;
    return;
  }
  instance = module->Create(cls);
  if (!instance) {
    ADD_FAILURE() << "no instance";
    return;
  }
  EXPECT_EQ(instance->Initialize(), abi::kResultOk);
  instance->controller->vtbl->setComponentHandler(instance->controller, handler.Interface());
}

std::vector<std::string> EditedInstance::TakeEdits(EditorHost* host, size_t atLeast) {
  auto edits = [&] {
    std::vector<std::string> out;
    for (const auto& c : handler.Calls()) {
      if (c.method == "performEdit") {
        out.push_back("perform " + std::to_string(c.arg));
      } else if (c.method == "beginEdit" || c.method == "endEdit") {
        out.push_back(c.method.substr(0, c.method.size() - 4) + " " + std::to_string(c.arg));
      }
    }
    return out;
  };
  if (host != nullptr) host->TickUntil([&] { return edits().size() >= atLeast; });
  std::vector<std::string> out = edits();
  handler.ClearCalls();
  return out;
}

}  // namespace testhost

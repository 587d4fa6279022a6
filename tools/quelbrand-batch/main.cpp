// quelbrand-batch: removes mains hum from sound files through the Quelbrand plug-in.
#include <cstdio>
#include <string>
#include <vector>

#include "common/gofmt.hpp"
#include "tools/quelbrand-batch/batch.hpp"
#include "tools/quelbrand-batch/host.hpp"
#include "tools/quelbrand-batch/options.hpp"

namespace {

// --list-parameters: what the plug-in offers, as its controller describes it.
int ListParameters(const batch::Options& o) {
  const std::string path = o.plugin.empty() ? batch::DefaultPluginPath() : o.plugin;
  auto module = batch::Module::Load(path);
  if (!module) {
    std::fprintf(stderr, "quelbrand-batch: %s\n", module.error().Message().c_str());
    return 1;
  }
  std::printf("plug-in %s\nclasses:\n", module->Path().c_str());
  for (const auto& c : module->Classes()) std::printf("  %s  (%s)\n", base::Quote(c.name).c_str(), c.category.c_str());
  std::string name = o.edition == "current" ? "Quelbrand" : o.edition == "archive" ? "Quelbrand (2009)" : o.edition;
  auto inst = module->Create(name);
  if (!inst) {
    std::fprintf(stderr, "quelbrand-batch: %s\n", inst.error().Message().c_str());
    return 1;
  }
  std::printf("parameters of %s:\n", base::Quote(name).c_str());
  for (const auto& p : inst->Parameters()) {
    const std::string lo = inst->Text(p.id, 0), hi = inst->Text(p.id, 1), now = inst->Text(p.id, inst->Get(p.id));
    std::printf("  %-24s %-10s from %s to %s%s%s\n", base::Quote(p.title).c_str(), now.c_str(), lo.c_str(), hi.c_str(),
                p.units.empty() ? "" : " ", p.units.c_str());
  }
  std::printf("programs:");
  for (const auto& n : inst->Programs()) std::printf(" %s", base::Quote(n).c_str());
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto opts = batch::ParseOptions(args);
  if (!opts) {
    std::fprintf(stderr, "quelbrand-batch: %s\n", opts.error().Message().c_str());
    return 2;
  }
  if (opts->help) {
    std::fputs(batch::HelpText().c_str(), stdout);
    return 0;
  }
  if (opts->listParameters) return ListParameters(*opts);
  auto reports = batch::Run(*opts);
  if (!reports) {
    std::fprintf(stderr, "quelbrand-batch: %s\n", reports.error().Message().c_str());
    return 1;
  }
  return 0;
}

// quelbrand-batch: removes mains hum from sound files through the Quelbrand plug-ins.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "tools/quelbrand-batch/batch.hpp"
#include "tools/quelbrand-batch/host.hpp"
#include "tools/quelbrand-batch/options.hpp"
#include "tools/quelbrand-batch/part_file.hpp"

#ifndef QB_BATCH_VERSION
// Stands in when the build does not define the version that --version prints.
#define QB_BATCH_VERSION "unknown"
#endif

namespace {

// Prints the error and picks the exit status: 2 when ErrUsage is anywhere in its chain, 1
// otherwise.
int Failure(const base::Error& err) {
  std::fprintf(stderr, "quelbrand-batch: %s\n", err.Message().c_str());
  return base::Is(err, quelbrand_batch::ErrUsage) ? 2 : 1;
}

// --list-parameters: what the plug-in offers, as its controller describes it.
int ListParameters(const quelbrand_batch::Options& o) {
  quelbrand_batch::PluginChoice choice = quelbrand_batch::ChoosePlugin(o);
  auto module = quelbrand_batch::Module::Load(choice.path);
  if (!module) return Failure(module.error());
  std::printf("plug-in %s\nclasses:\n", module->Path().c_str());
  for (const auto& c : module->Classes()) {
    std::printf("  %s  (%s)\n", base::Quote(c.name).c_str(), c.category.c_str());
    if (choice.className.empty() && c.category == "Audio Module Class" &&
        (c.name == quelbrand_batch::kStudioClass || choice.className.empty()))
      choice.className = c.name;
  }
  auto inst = module->Create(choice.className);
  if (!inst) return Failure(quelbrand_batch::AsUsage(inst.error()));
  std::printf("parameters of %s:\n", base::Quote(choice.className).c_str());
  for (const auto& p : inst->Parameters()) {
    // 0 and 1 are the ends of the normalized range, so the plug-in's own text for them shows the
    // range as the user would type it.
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

// Help, version and the parameter list are answered before the interrupt handlers are installed;
// only a processing run needs them to clean up its unfinished outputs.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto opts = quelbrand_batch::ParseOptions(args);
  if (!opts) return Failure(opts.error());
  if (opts->help) {
    std::fputs(quelbrand_batch::HelpText().c_str(), stdout);
    return 0;
  }
  if (opts->version) {
    std::printf("quelbrand-batch %s\n", QB_BATCH_VERSION);
    return 0;
  }
  if (opts->listParameters) return ListParameters(*opts);
  quelbrand_batch::InstallInterruptHandlers();
  auto result = quelbrand_batch::Run(*opts);
  // Tested before the result, so that an interrupted run reports the signal even if Run also
  // returned an error. By shell convention the status is 128 plus the signal number: SIGINT (2)
  // gives 130 and SIGTERM (15) gives 143.
  if (int sig = quelbrand_batch::InterruptSignal(); sig != 0) {
    std::fprintf(stderr, "quelbrand-batch: interrupted; unfinished outputs were removed\n");
    return 128 + sig;
  }
  if (!result) return Failure(result.error());
  // Files that failed do not make Run return an error; they are counted, and one is enough for
  // status 1.
  return result->failed > 0 ? 1 : 0;
}

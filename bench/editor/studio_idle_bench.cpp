// studio_editor_idle_bench [SECONDS]: opens the Studio editor in a window of a private X
// server, fires its timer every 33 ms as a host's run loop would, feeds no audio and sends no
// input, and prints the process's CPU time over SECONDS (default 30) as a share of one core
// (target: below 0.5 %) and the pictures drawn after the first.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "plugins/filter/studio/editor/editor.hpp"
#include "tests/support/x11_client.hpp"
#include "tests/support/xvfb.hpp"

namespace ed = studio::editor;

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
  auto server = testsupport::XvfbServer::Start({"1280x1024x24"});
  if (!server) {
    std::fprintf(stderr, "studio_editor_idle_bench: %s\n", server.error().Message().c_str());
    return 1;
  }
  testsupport::ScopedDisplay display((*server)->Display());
  testsupport::XClient x((*server)->Display());
  const uint32_t parent = x.CreateParent(0, 0, 0, ed::kDefaultWidth, ed::kDefaultHeight);

  std::function<void()> tick;
  vexkit::plugin::EditorContext context(
      vexkit::plugin::EditorParameters(), nullptr,
      [&](std::chrono::nanoseconds, std::function<void()> t) -> base::Result<vexkit::plugin::EditorStopFunc> {
        tick = std::move(t);
        return vexkit::plugin::EditorStopFunc([&] { tick = nullptr; });
      },
      nullptr);
  auto params = ed::ReferenceParameters();
  ed::AnalysisTap tap;
  tap.Prepare(48000, 2, 512);
  ed::StudioEditor editor(ed::ParameterSet(params), &tap, context);
  if (auto st = editor.Attach("X11EmbedWindowID", parent); !st) {
    std::fprintf(stderr, "studio_editor_idle_bench: %s\n", st.error().Message().c_str());
    return 1;
  }
  for (int i = 0; i < 10 && tick; ++i) tick();  // settle: the first picture and the expose
  const uint64_t renders = editor.RenderCount();
  const double cpu0 = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  int ticks = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
    next += std::chrono::milliseconds(33);
    std::this_thread::sleep_until(next);
    if (tick) tick();
    ++ticks;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpuSeconds() - cpu0;
  std::printf(
      "idle editor: %d ticks over %.1f s, CPU %.3f s = %.3f %% of one core (target < 0.5 %%), "
      "%llu pictures drawn\n",
      ticks, wall, cpu, 100 * cpu / wall, static_cast<unsigned long long>(editor.RenderCount() - renders));
  editor.Remove();
  return 0;
}

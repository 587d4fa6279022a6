// A host context for an editor object on its own: one timer the test ticks, one descriptor
// watch the test fires, resize requests recorded and answered; the errors the test sets are
// what those host calls return. Header-only: the tests that use it link the editor already.
#pragma once

#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "vexkit/plugin/editor.hpp"

namespace testsupport {

struct FakeEditorHost {
  std::optional<std::chrono::nanoseconds> interval;  // when set, every timer must ask for it
  std::function<void()> tick;
  int timersStarted = 0;
  int timersStopped = 0;
  base::Error timerError;
  std::function<void()> ready;
  int watchedFd = -1;
  bool watching = false;
  int watchesStopped = 0;
  bool fdOpenAtStop = false;
  base::Error watchError;
  base::Error resizeError;
  std::vector<vexkit::plugin::EditorSize> resizeRequests;

  vexkit::plugin::EditorContext context() {
    return vexkit::plugin::EditorContext(
        vexkit::plugin::EditorParameters(),
        [this](vexkit::plugin::EditorSize s) -> base::Status {
          resizeRequests.push_back(s);
          return base::ToStatus(resizeError);
        },
        [this](std::chrono::nanoseconds asked,
               std::function<void()> t) -> base::Result<vexkit::plugin::EditorStopFunc> {
          if (timerError) return base::Fail(timerError);
          if (interval) {
            EXPECT_EQ(asked, *interval);
          }
          ++timersStarted;
          tick = std::move(t);
          return vexkit::plugin::EditorStopFunc([this] {
            ++timersStopped;
            tick = nullptr;
          });
        },
        nullptr,
        [this](int fd, std::function<void()> r) -> base::Result<vexkit::plugin::EditorStopFunc> {
          if (watchError) return base::Fail(watchError);
          watchedFd = fd;
          watching = true;
          ready = std::move(r);
          // `ready` stays: the editor may stop its watch from inside it.
          return vexkit::plugin::EditorStopFunc([this] {
            if (!watching) return;
            watching = false;
            ++watchesStopped;
            fdOpenAtStop = ::fcntl(watchedFd, F_GETFD) != -1;
          });
        });
  }
  // The watched descriptor became readable (or hung up).
  void Ready() {
    if (watching && ready) ready();
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i)
      if (tick) tick();
  }
};

}  // namespace testsupport

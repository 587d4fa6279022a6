// The host side of plug views for tests: a run loop whose timers the test ticks by hand and
// whose event handlers it dispatches by waiting on their descriptors, and a plug frame that
// answers Linux::IRunLoop and records the resize requests it gets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "vexkit/abi/view.hpp"

namespace testhost {

// Linux::IRunLoop. Registered handlers are held with one reference until unregistered.
class RunLoop {
  const vexkit::abi::IRunLoopVtbl* vtbl_;  // first: the object is an IRunLoop

 public:
  RunLoop();
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  vexkit::abi::IRunLoop* Interface() { return reinterpret_cast<vexkit::abi::IRunLoop*>(this); }

  struct Timer {
    vexkit::abi::ITimerHandler* handler;
    uint64_t milliseconds;
  };
  const std::vector<Timer>& Timers() const { return timers_; }

  struct Handler {
    vexkit::abi::IEventHandler* handler;
    int fd;
  };
  const std::vector<Handler>& Handlers() const { return handlers_; }

  // Calls onTimer once on every timer registered at the time of the call, as one turn of the
  // host's loop does (a timer unregistered during the turn is not called any more).
  void Tick();
  // Waits up to `wait` for a registered descriptor to become readable (or hang up), then calls
  // onFDIsSet on the handler of each ready one, as a host's loop does between its timers.
  // Returns how many handlers were called; timers are not run.
  int Dispatch(std::chrono::milliseconds wait);

  // What registerTimer answers; anything but kResultOk refuses the timer.
  vexkit::abi::tresult registerResult = vexkit::abi::kResultOk;
  int registerCalls = 0;
  int unregisterCalls = 0;
  // What registerEventHandler answers; kNotImplemented plays a host that watches no
  // descriptors.
  vexkit::abi::tresult handlerResult = vexkit::abi::kResultOk;
  int handlerRegisterCalls = 0;
  int handlerUnregisterCalls = 0;
  int32_t References() const { return references_.load(); }

 private:
  static vexkit::abi::tresult queryInterface(void* self, const char* iid, void** obj);
  static vexkit::abi::uint32 addRef(void* self);
  static vexkit::abi::uint32 release(void* self);
  static vexkit::abi::tresult registerEventHandler(void* self, vexkit::abi::IEventHandler* h, int fd);
  static vexkit::abi::tresult unregisterEventHandler(void* self, vexkit::abi::IEventHandler* h);
  static vexkit::abi::tresult registerTimer(void* self, vexkit::abi::ITimerHandler* h, uint64_t ms);
  static vexkit::abi::tresult unregisterTimer(void* self, vexkit::abi::ITimerHandler* h);
  static const vexkit::abi::IRunLoopVtbl kTable;

  std::atomic<int32_t> references_{1};
  std::vector<Timer> timers_;
  std::vector<Handler> handlers_;
};

// IPlugFrame. Answers IRunLoop with `loop` when `offerRunLoop` is set.
class PlugFrame {
  const vexkit::abi::IPlugFrameVtbl* vtbl_;  // first: the object is an IPlugFrame

 public:
  PlugFrame();
  PlugFrame(const PlugFrame&) = delete;
  PlugFrame& operator=(const PlugFrame&) = delete;

  vexkit::abi::IPlugFrame* Interface() { return reinterpret_cast<vexkit::abi::IPlugFrame*>(this); }

  RunLoop loop;
  bool offerRunLoop = true;
  // Every resizeView request, in order.
  std::vector<vexkit::abi::ViewRect> resizeRequests;
  // Called by resizeView (after recording); its result is the host's answer. Unset: kResultOk.
  std::function<vexkit::abi::tresult(vexkit::abi::IPlugView*, vexkit::abi::ViewRect*)> onResize;
  int32_t References() const { return references_.load(); }

 private:
  static vexkit::abi::tresult queryInterface(void* self, const char* iid, void** obj);
  static vexkit::abi::uint32 addRef(void* self);
  static vexkit::abi::uint32 release(void* self);
  static vexkit::abi::tresult resizeView(void* self, vexkit::abi::IPlugView* view, vexkit::abi::ViewRect* r);
  static const vexkit::abi::IPlugFrameVtbl kTable;

  std::atomic<int32_t> references_{1};
};

}  // namespace testhost

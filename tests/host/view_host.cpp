#include "tests/host/view_host.hpp"

#include <poll.h>

#include <algorithm>

namespace testhost {

using namespace vexkit::abi;

const IRunLoopVtbl RunLoop::kTable = {queryInterface,         addRef,        release,        registerEventHandler,
                                      unregisterEventHandler, registerTimer, unregisterTimer};
const IPlugFrameVtbl PlugFrame::kTable = {queryInterface, addRef, release, resizeView};

RunLoop::RunLoop() : vtbl_(&kTable) {}

RunLoop::~RunLoop() {
  for (const Timer& t : timers_) Release(t.handler);
  for (const Handler& h : handlers_) Release(h.handler);
}

void RunLoop::Tick() {
  const std::vector<Timer> turn = timers_;
  for (const Timer& t : turn) {
    const bool still =
        std::any_of(timers_.begin(), timers_.end(), [&](const Timer& x) { return x.handler == t.handler; });
    if (!still) continue;
    AddRef(t.handler);  // a host keeps the handler alive while calling it
    t.handler->vtbl->onTimer(t.handler);
    Release(t.handler);
  }
}

int RunLoop::Dispatch(std::chrono::milliseconds wait) {
  const std::vector<Handler> turn = handlers_;
  std::vector<pollfd> fds;
  for (const Handler& h : turn) fds.push_back(pollfd{.fd = h.fd, .events = POLLIN, .revents = 0});
  if (fds.empty() || ::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) return 0;
  int called = 0;
  for (size_t i = 0; i < turn.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const Handler& h = turn[i];
    const bool still =
        std::any_of(handlers_.begin(), handlers_.end(), [&](const Handler& x) { return x.handler == h.handler; });
    if (!still) continue;
    AddRef(h.handler);
    h.handler->vtbl->onFDIsSet(h.handler, h.fd);
    Release(h.handler);
    ++called;
  }
  return called;
}

tresult RunLoop::queryInterface(void* self, const char* iid, void** obj) {
  if (obj == nullptr || iid == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (!SameIID(iid, FUnknown_iid) && !SameIID(iid, IRunLoop_iid)) return kNoInterface;
  addRef(self);
  *obj = self;
  return kResultOk;
}
uint32 RunLoop::addRef(void* self) { return ++static_cast<RunLoop*>(self)->references_; }
uint32 RunLoop::release(void* self) { return --static_cast<RunLoop*>(self)->references_; }
tresult RunLoop::registerEventHandler(void* self, IEventHandler* h, int fd) {
  auto* loop = static_cast<RunLoop*>(self);
  ++loop->handlerRegisterCalls;
  if (h == nullptr || fd < 0) return kInvalidArgument;
  if (loop->handlerResult != kResultOk) return loop->handlerResult;
  AddRef(h);
  loop->handlers_.push_back(Handler{h, fd});
  return kResultOk;
}

tresult RunLoop::unregisterEventHandler(void* self, IEventHandler* h) {
  auto* loop = static_cast<RunLoop*>(self);
  ++loop->handlerUnregisterCalls;
  auto it =
      std::find_if(loop->handlers_.begin(), loop->handlers_.end(), [&](const Handler& x) { return x.handler == h; });
  if (it == loop->handlers_.end()) return kResultFalse;
  loop->handlers_.erase(it);
  Release(h);
  return kResultOk;
}

tresult RunLoop::registerTimer(void* self, ITimerHandler* h, uint64_t ms) {
  auto* loop = static_cast<RunLoop*>(self);
  ++loop->registerCalls;
  if (h == nullptr) return kInvalidArgument;
  if (loop->registerResult != kResultOk) return loop->registerResult;
  AddRef(h);
  loop->timers_.push_back(Timer{h, ms});
  return kResultOk;
}

tresult RunLoop::unregisterTimer(void* self, ITimerHandler* h) {
  auto* loop = static_cast<RunLoop*>(self);
  ++loop->unregisterCalls;
  auto it = std::find_if(loop->timers_.begin(), loop->timers_.end(), [&](const Timer& t) { return t.handler == h; });
  if (it == loop->timers_.end()) return kResultFalse;
  loop->timers_.erase(it);
  Release(h);
  return kResultOk;
}

PlugFrame::PlugFrame() : vtbl_(&kTable) {}

tresult PlugFrame::queryInterface(void* self, const char* iid, void** obj) {
  if (obj == nullptr || iid == nullptr) return kInvalidArgument;
  *obj = nullptr;
  auto* frame = static_cast<PlugFrame*>(self);
  if (SameIID(iid, FUnknown_iid) || SameIID(iid, IPlugFrame_iid)) {
    addRef(self);
    *obj = self;
    return kResultOk;
  }
  if (SameIID(iid, IRunLoop_iid) && frame->offerRunLoop) {
    return QueryInterface(frame->loop.Interface(), IRunLoop_iid, obj);
  }
  return kNoInterface;
}
uint32 PlugFrame::addRef(void* self) { return ++static_cast<PlugFrame*>(self)->references_; }
uint32 PlugFrame::release(void* self) { return --static_cast<PlugFrame*>(self)->references_; }

tresult PlugFrame::resizeView(void* self, IPlugView* view, ViewRect* r) {
  auto* frame = static_cast<PlugFrame*>(self);
  if (r == nullptr) return kInvalidArgument;
  frame->resizeRequests.push_back(*r);
  if (frame->onResize) return frame->onResize(view, r);
  return kResultOk;
}

}  // namespace testhost

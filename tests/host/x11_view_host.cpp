#include "tests/host/x11_view_host.hpp"

#include <xcb/xcb.h>

#include <thread>

namespace testhost {

using namespace vexkit::abi;

EditorHost::EditorHost(IEditController* controller) {
  if (controller == nullptr) return;
  view_ = controller->vtbl->createView(controller, "editor");
  if (view_ == nullptr) return;
  view_->vtbl->setFrame(view_, frame_.Interface());
  // A host answers a resize request by growing its window and confirming the size.
  frame_.onResize = [this](IPlugView* view, ViewRect* r) {
    if (parent_ != 0 && x_.Ok()) {
      const uint32_t size[] = {static_cast<uint32_t>(r->right - r->left), static_cast<uint32_t>(r->bottom - r->top)};
      xcb_configure_window(x_.Conn(), parent_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
      x_.Sync();
    }
    return view->vtbl->onSize(view, r);
  };
}

EditorHost::~EditorHost() {
  ReleaseView();
  if (parent_ != 0 && x_.Ok()) x_.Destroy(parent_);
}

void EditorHost::ReleaseView() {
  if (view_ == nullptr) return;
  IPlugView* v = view_;
  view_ = nullptr;
  v->vtbl->removed(v);
  v->vtbl->setFrame(v, nullptr);
  v->vtbl->release(v);
}

ViewRect EditorHost::Size() {
  ViewRect r{};
  if (view_ != nullptr) view_->vtbl->getSize(view_, &r);
  return r;
}

tresult EditorHost::Attach(int x, int y) {
  if (view_ == nullptr || !x_.Ok()) return kResultFalse;
  if (parent_ == 0) {
    const ViewRect r = Size();
    parent_ = x_.CreateParent(0, x, y, r.right - r.left, r.bottom - r.top);
  }
  return view_->vtbl->attached(view_, reinterpret_cast<void*>(static_cast<uintptr_t>(parent_)), "X11EmbedWindowID");
}

tresult EditorHost::Remove() { return view_ != nullptr ? view_->vtbl->removed(view_) : kResultFalse; }

uint32_t EditorHost::Child() {
  if (parent_ == 0) return 0;
  auto kids = x_.Children(parent_);
  return kids.empty() ? 0 : kids.front();
}

bool EditorHost::TickUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    Tick();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void EditorHost::Settle(int turns) {
  x_.Sync();
  for (int i = 0; i < turns; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Tick();
  }
}

std::vector<uint8_t> EditorHost::ChildPixels() {
  std::vector<uint8_t> out;
  const uint32_t child = Child();
  if (child == 0) return out;
  auto g = x_.RootGeometry(child);
  if (!g) return out;
  auto px = x_.Read(child, 0, 0, g->width, g->height);
  if (!px) return out;
  auto channel = [](uint32_t v, uint32_t mask) -> uint8_t {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    const uint32_t bits = mask >> shift;
    const uint32_t c = (v & mask) >> shift;
    return static_cast<uint8_t>(bits == 255 ? c : c * 255 / bits);
  };
  out.resize(px->values.size() * 4);
  for (size_t i = 0; i < px->values.size(); ++i) {
    const uint32_t v = px->values[i];
    out[4 * i + 0] = channel(v, px->red);
    out[4 * i + 1] = channel(v, px->green);
    out[4 * i + 2] = channel(v, px->blue);
    out[4 * i + 3] = 255;
  }
  return out;
}

void EditorHost::MoveTo(int x, int y) {
  auto g = x_.RootGeometry(Child());
  if (!g) return;
  x_.MoveTo(0, g->x + x, g->y + y);
  x_.Sync();
}

void EditorHost::Button(int button, bool press) {
  x_.Button(button, press);
  x_.Sync();
}

void EditorHost::KeyDown(uint32_t keysym) {
  x_.Key(x_.KeycodeOf(keysym), true);
  x_.Sync();
}

void EditorHost::KeyUp(uint32_t keysym) {
  x_.Key(x_.KeycodeOf(keysym), false);
  x_.Sync();
}

}  // namespace testhost

// A host's editor window for tests: creates the plug view of an instance, gives it a frame
// with a run loop the test ticks, opens a real parent window on the test X server, attaches
// the view there, and answers resize requests the way a host does (resize the parent, then
// confirm with onSize).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tests/host/view_host.hpp"
#include "tests/support/x11_client.hpp"
#include "vexkit/abi/interfaces.hpp"

namespace testhost {

class EditorHost {
 public:
  // createView("editor") on `controller` and setFrame; check View() afterwards.
  explicit EditorHost(vexkit::abi::IEditController* controller);
  // Removes (if attached), releases the view and closes the parent.
  ~EditorHost();
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  vexkit::abi::IPlugView* View() const { return view_; }
  PlugFrame& Frame() { return frame_; }
  testsupport::XClient& X() { return x_; }

  // The view's size (getSize).
  vexkit::abi::ViewRect Size();
  // Opens a parent window of the view's size at (x, y) of the root and attaches there.
  vexkit::abi::tresult Attach(int x = 0, int y = 0);
  vexkit::abi::tresult Remove();
  // Releases the view now (the destructor then does nothing more with it).
  void ReleaseView();
  uint32_t Parent() const { return parent_; }
  // The editor's child window inside the parent (0 when there is none).
  uint32_t Child();

  // One turn of the host's run loop.
  void Tick() { frame_.loop.Tick(); }
  // Ticks until `done` or `timeout`; true when done.
  bool TickUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  // Ticks for a while so that events already sent have been taken.
  void Settle(int turns = 6);

  // The child window's pixels as RGBA (A = 255); empty when there is no child.
  std::vector<uint8_t> ChildPixels();

  // Input relative to the child window.
  void MoveTo(int x, int y);
  void Button(int button, bool press);
  void KeyDown(uint32_t keysym);
  void KeyUp(uint32_t keysym);

 private:
  PlugFrame frame_;
  testsupport::XClient x_;
  vexkit::abi::IPlugView* view_ = nullptr;
  uint32_t parent_ = 0;
};

}  // namespace testhost

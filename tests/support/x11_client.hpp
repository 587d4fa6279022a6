// A second X client for tests: it plays the host (parent windows, embedder, other grabs),
// reads pixels back from the server and injects input with XTest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace testsupport {

class XClient {
 public:
  // Connects to `display` (empty: $DISPLAY). Check Ok() afterwards.
  explicit XClient(const std::string& display = "");
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool Ok() const { return conn_ != nullptr; }
  xcb_connection_t* Conn() const { return conn_; }

  struct ScreenInfo {
    uint32_t root = 0;
    int width = 0;
    int height = 0;
    uint8_t depth = 0;
    uint32_t visual = 0;
  };
  std::optional<ScreenInfo> Screen(int screen) const;
  // A visual of `depth` and class on a screen (4 = TrueColor, 3 = PseudoColor); 0 if none.
  uint32_t FindVisual(int screen, uint8_t depth, uint8_t visualClass) const;

  // A mapped top-level window on `screen` at root position (x, y). With depth and visual
  // 0 the screen's root visual is used. 0 on failure.
  uint32_t CreateParent(int screen, int x, int y, int width, int height, uint8_t depth = 0, uint32_t visual = 0);
  // An InputOnly window (not a valid embedding parent).
  uint32_t CreateInputOnly(int screen, int width, int height);
  // A mapped override-redirect window on top of everything, for covering another window.
  uint32_t CreateCover(int screen, int x, int y, int width, int height);
  void Destroy(uint32_t window);
  void SetMapped(uint32_t window, bool mapped);
  std::vector<uint32_t> Children(uint32_t window);
  bool Exists(uint32_t window);
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  // Position relative to the root, and size.
  std::optional<Geometry> RootGeometry(uint32_t window);

  // Pixel values of a window area, decoded from the server's ZPixmap data; rows top-down.
  struct Pixels {
    int width = 0;
    int height = 0;
    uint8_t depth = 0;
    uint32_t red = 0, green = 0, blue = 0;  // the window visual's masks
    std::vector<uint32_t> values;
    uint32_t At(int x, int y) const {
      return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
  };
  std::optional<Pixels> Read(uint32_t window, int x, int y, int width, int height);

  // XTest input. Positions are root coordinates of `screen`.
  void MoveTo(int screen, int x, int y);
  void Button(int button, bool press);
  void Key(uint8_t keycode, bool press);
  // The keycode that has `keysym` in its first two columns (0: none).
  uint8_t KeycodeOf(uint32_t keysym);

  // Grabs held by this client, as other clients of a host would. Returns the grab status.
  int GrabKeyboard(uint32_t window);
  int GrabPointer(uint32_t window);
  void UngrabAll();

  uint32_t Atom(const std::string& name);
  // A 32-bit ClientMessage of `type` to `window` (no event mask: delivered to its creator).
  void SendClientMessage(uint32_t window, uint32_t type, const uint32_t (&data)[5]);
  void SetFocus(uint32_t window);
  uint32_t FocusWindow();
  // Replaces the keysyms of one keycode (ChangeKeyboardMapping).
  void RemapKey(uint8_t keycode, const std::vector<uint32_t>& keysyms);
  // ClientMessages this client received (after a Sync), in order.
  std::vector<std::vector<uint32_t>> TakeClientMessages(uint32_t type);

  // Waits until the server has processed everything sent so far.
  void Sync();

 private:
  xcb_connection_t* conn_ = nullptr;
};

}  // namespace testsupport

// Shared pieces of the panel kit tests: a host parent with a panel window in it, and
// reading panel events after injected input.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "internal/panelkit/panelkit.hpp"
#include "tests/support/x11_client.hpp"
#include "tests/support/xvfb.hpp"

namespace paneltest {

using testsupport::XClient;

// The panel sits at root (kLeft, kTop).
inline constexpr int kLeft = 100;
inline constexpr int kTop = 100;

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Ok());
    host.MoveTo(testsupport::kScreen24, 10, 10);
    parent = host.CreateParent(testsupport::kScreen24, kLeft, kTop, 200, 160);
    ASSERT_NE(parent, 0u);
    panel = panelkit::OpenX11(parent, {160, 120}, "Panel Test");
    ASSERT_TRUE(panel);
    host.Sync();
    drain();
  }
  void TearDown() override { host.UngrabAll(); }

  // Every panel event pending after the server processed the injected input.
  std::vector<panelkit::Event> drain() {
    host.Sync();
    std::vector<panelkit::Event> out;
    panelkit::Event ev;
    for (int i = 0; i < 1000 && panel->Next(ev); ++i) {
      if (ev.Kind != panelkit::PanelNone) out.push_back(ev);
    }
    return out;
  }
  std::vector<panelkit::Event> drainKind(int kind) {
    std::vector<panelkit::Event> out;
    for (const auto& ev : drain()) {
      if (ev.Kind == kind) out.push_back(ev);
    }
    return out;
  }
  void moveTo(int x, int y) { host.MoveTo(testsupport::kScreen24, kLeft + x, kTop + y); }
  void click(int button) {
    host.Button(button, true);
    host.Button(button, false);
  }
  void tap(uint32_t keysym) {
    const uint8_t code = host.KeycodeOf(keysym);
    ASSERT_NE(code, 0);
    host.Key(code, true);
    host.Key(code, false);
  }
  // R, G, B of a pixel of a window on the 24-bit screen.
  // (The panel's requests travel on a connection of its own: its round trip first.)
  std::array<int, 3> rgbAt(uint32_t window, int x, int y) {
    (void)panel->Alive();
    const auto px = host.Read(window, x, y, 1, 1);
    if (!px) return {-1, -1, -1};
    const uint32_t v = px->At(0, 0);
    return {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff)};
  }

  XClient host;
  uint32_t parent = 0;
  std::unique_ptr<panelkit::Window> panel;
};

}  // namespace paneltest

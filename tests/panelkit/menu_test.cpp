// The popup menu: argument checks, drawing read back from the server, and choice by
// pointer and keyboard.
#include <algorithm>
#include <string>

#include "tests/panelkit/panel_fixture.hpp"

namespace paneltest {
namespace {

constexpr std::array<int, 3> kWhite{255, 255, 255};
constexpr std::array<int, 3> kFrame{166, 166, 166};
constexpr std::array<int, 3> kHover{213, 230, 246};
constexpr std::array<int, 3> kBlack{0, 0, 0};
constexpr std::array<int, 3> kInk{200, 100, 50};
// kInk scaled by the hover colour, channel by channel, truncated.
constexpr std::array<int, 3> kHoverInk{200 * 213 / 255, 100 * 230 / 255, 50 * 246 / 255};

// Label pixels in the fixture's own simple style: item i is a block of kInk over label
// columns 2 to 5 + 4i and rows 3 to 13, on white.
std::vector<uint8_t> labelPixels(int count, int width) {
  const int columns = width - 21;
  std::vector<uint8_t> rgb(panelkit::menuLabelBytes(count, width), 255);
  for (int i = 0; i < count; ++i) {
    for (int row = 3; row <= 13; ++row) {
      for (int col = 2; col <= 5 + 4 * i && col < columns; ++col) {
        uint8_t* p = &rgb[((static_cast<size_t>(i) * 17 + row) * columns + col) * 3];
        p[0] = static_cast<uint8_t>(kInk[0]);
        p[1] = static_cast<uint8_t>(kInk[1]);
        p[2] = static_cast<uint8_t>(kInk[2]);
      }
    }
  }
  return rgb;
}

std::vector<std::string> itemNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("Item " + std::to_string(i));
  return names;
}

class MenuTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // Menus open at the pointer, placed at root (kLeft + 10, kTop + 10) before each.
    moveTo(10, 10);
    drain();
  }
  void openMenu(int width, int selected, const std::vector<std::string>& items, int separator = 0) {
    moveTo(10, 10);
    const auto rgb = labelPixels(static_cast<int>(items.size()), width);
    panel->OpenMenuWithSeparator("Menu Test", width, selected, rgb, items, separator);
    host.Sync();
  }
  // Pointer to (x, y) in the menu's coordinates.
  void menuPoint(int x, int y) { host.MoveTo(testsupport::kScreen24, kLeft + 10 + x, kTop + 10 + y); }
  std::vector<panelkit::Event> choices() { return drainKind(panelkit::PanelMenuChoice); }
  bool grabsFree() {
    const uint32_t root = host.Screen(testsupport::kScreen24)->root;
    const bool free = host.GrabPointer(root) == 0 && host.GrabKeyboard(root) == 0;
    host.UngrabAll();
    return free;
  }
  static int top(int i, int separator = 0) { return (separator > 0 && i >= separator ? 12 : 3) + 17 * i; }
};

TEST_F(MenuTest, OpensOnlyWithConsistentArguments) {
  struct openCase {
    std::string name;
    int count, width;
    long bytesOff;  // added to the right label length
    bool opens;
    int height;
  };
  for (const auto& c : {
           openCase{"3 items of 112", 3, 112, 0, true, 57},
           openCase{"one byte short", 3, 112, -1, false, 0},
           openCase{"one byte long", 3, 112, 1, false, 0},
           openCase{"21 items", 21, 60, 0, true, 363},
           openCase{"22 items", 22, 60, 0, false, 0},
           openCase{"no items", 0, 60, 0, false, 0},
           openCase{"width 22", 1, 22, 0, true, 23},
           openCase{"width 165", 1, 165, 0, true, 23},
           openCase{"width 21", 1, 21, 0, false, 0},
           openCase{"width 166", 1, 166, 0, false, 0},
       }) {
    const size_t want = c.count > 0 && c.width > 21 ? panelkit::menuLabelBytes(c.count, c.width) : 0;
    std::vector<uint8_t> rgb(static_cast<size_t>(std::max<long>(0, static_cast<long>(want) + c.bytesOff)), 255);
    moveTo(10, 10);
    panel->OpenMenu("Menu Test", c.width, -1, rgb, itemNames(c.count));
    host.Sync();
    EXPECT_EQ(panel->MenuOpen(), c.opens) << c.name;
    if (c.opens) {
      const auto g = host.RootGeometry(panel->MenuWindowId());
      ASSERT_TRUE(g) << c.name;
      EXPECT_EQ(g->width, c.width) << c.name;
      EXPECT_EQ(g->height, c.height) << c.name;
    }
    panel->CloseMenu();
    EXPECT_FALSE(panel->MenuOpen());
  }
  EXPECT_EQ(panelkit::menuLabelBytes(3, 112), 13923u);
  EXPECT_TRUE(grabsFree());
}

TEST_F(MenuTest, DrawsFrameLabelsMarkAndHoverHighlight) {
  openMenu(112, 1, itemNames(3));
  ASSERT_TRUE(panel->MenuOpen());
  const uint32_t id = panel->MenuWindowId();
  EXPECT_EQ(host.RootGeometry(id)->x, kLeft + 10);
  struct pixelCase {
    std::string name;
    int x, y;
    std::array<int, 3> rgb;
  };
  const auto expectPixels = [&](const std::vector<pixelCase>& cases) {
    host.Sync();
    for (const auto& c : cases) EXPECT_EQ(rgbAt(id, c.x, c.y), c.rgb) << c.name << " at " << c.x << "," << c.y;
  };
  expectPixels({
      {"frame top left", 0, 0, kFrame},
      {"frame bottom right", 111, 56, kFrame},
      {"frame left", 0, 30, kFrame},
      {"background", 5, 5, kWhite},
      {"label of item 0", 19 + 2, top(0) + 3, kInk},
      {"label of item 0 ends", 19 + 6, top(0) + 3, kWhite},
      {"label of item 2", 19 + 13, top(2) + 13, kInk},
      {"mark of item 1", 9, top(1) + 7, kBlack},
      {"mark of item 1", 11, top(1) + 8, kBlack},
      {"cut corner of the mark", 8, top(1) + 7, kWhite},
      {"cut corner of the mark", 11, top(1) + 10, kWhite},
      {"no mark on item 0", 9, top(0) + 8, kWhite},
  });

  // Hovering item 2 highlights its row and tints its label.
  menuPoint(50, top(2) + 8);
  drain();
  expectPixels({
      {"highlight left edge", 2, top(2), kHover},
      {"highlight right edge", 109, top(2) + 16, kHover},
      {"outside the highlight", 1, top(2), kWhite},
      {"outside the highlight", 110, top(2) + 5, kWhite},
      {"row above stays", 5, top(2) - 1, kWhite},
      {"tinted label", 19 + 2, top(2) + 3, kHoverInk},
      {"other labels keep their ink", 19 + 2, top(0) + 3, kInk},
  });
  // Moving off the items removes the highlight.
  menuPoint(50, 200);
  drain();
  expectPixels({{"no highlight", 2, top(2), kWhite}, {"plain label", 19 + 2, top(2) + 3, kInk}});
}

TEST_F(MenuTest, SeparatorIsDrawnAndItsGapChoosesNothing) {
  openMenu(100, -1, itemNames(4), 2);
  ASSERT_TRUE(panel->MenuOpen());
  const uint32_t id = panel->MenuWindowId();
  EXPECT_EQ(host.RootGeometry(id)->height, 17 * 4 + 15);
  const int line = 17 * 2 + 7;
  host.Sync();
  EXPECT_EQ(rgbAt(id, 4, line), kFrame);
  EXPECT_EQ(rgbAt(id, 95, line), kFrame);
  EXPECT_EQ(rgbAt(id, 3, line), kWhite);
  EXPECT_EQ(rgbAt(id, 96, line), kWhite);
  EXPECT_EQ(rgbAt(id, 19 + 2, top(2, 2) + 3), kInk) << "items below the separator move down";

  // Hovering the gap highlights nothing; a press there is ignored.
  menuPoint(50, top(1) + 8);
  drain();
  menuPoint(50, line);
  host.Button(1, true);
  drain();
  EXPECT_EQ(rgbAt(id, 2, top(1)), kWhite);
  EXPECT_TRUE(panel->MenuOpen());
  host.Button(1, false);
  drain();
  EXPECT_TRUE(panel->MenuOpen()) << "no press landed on an item";

  // A press on an item released in the gap closes without a choice.
  menuPoint(50, top(3, 2) + 8);
  host.Button(1, true);
  menuPoint(50, line);
  host.Button(1, false);
  EXPECT_TRUE(choices().empty());
  EXPECT_FALSE(panel->MenuOpen());

  // Below the separator the item under the pointer counts.
  openMenu(100, -1, itemNames(4), 2);
  menuPoint(50, top(3, 2) + 2);
  click(1);
  const auto chosen = choices();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].Item, 3);
}

TEST_F(MenuTest, ChoosesByClick) {
  struct clickCase {
    std::string name;
    int button;
    int pressItem;  // -1: outside the menu
    int releaseItem;
    int chosen;  // -1: none
  };
  for (const auto& c : {
           clickCase{"press 2 release 0", 1, 2, 0, 0},
           clickCase{"right button", 3, 1, 1, 1},
           clickCase{"press outside", 1, -1, -1, -1},
           clickCase{"release outside", 1, 1, -1, -1},
       }) {
    openMenu(112, -1, itemNames(3));
    ASSERT_TRUE(panel->MenuOpen()) << c.name;
    const uint32_t id = panel->MenuWindowId();
    const auto pointAt = [&](int item) {
      if (item < 0) {
        menuPoint(-40, 20);  // over the panel, outside the menu
      } else {
        menuPoint(50, top(item) + 8);
      }
    };
    pointAt(c.pressItem);
    host.Button(c.button, true);
    pointAt(c.releaseItem);
    host.Button(c.button, false);
    const auto chosen = choices();
    if (c.chosen < 0) {
      EXPECT_TRUE(chosen.empty()) << c.name;
    } else {
      ASSERT_EQ(chosen.size(), 1u) << c.name;
      EXPECT_EQ(chosen[0].Item, c.chosen) << c.name;
    }
    EXPECT_FALSE(panel->MenuOpen()) << c.name;
    EXPECT_FALSE(host.Exists(id)) << c.name;
    EXPECT_TRUE(grabsFree()) << c.name;
  }

  // The middle button does nothing.
  openMenu(112, -1, itemNames(3));
  menuPoint(50, top(1) + 8);
  click(2);
  EXPECT_TRUE(choices().empty());
  EXPECT_TRUE(panel->MenuOpen());
}

TEST_F(MenuTest, ChoosesByKeyboard) {
  struct keyCase {
    std::string name;
    std::vector<std::string> items;
    std::vector<uint32_t> keys;
    int chosen;  // -1: closed without a choice; -2: still open
  };
  const std::vector<std::string> three = itemNames(3);
  const std::vector<std::string> accel = {"&Alpha", "Bravo &beta", "Ch&arlie", "Trailing&"};
  for (const auto& c : {
           keyCase{"up from none goes to the last", three, {0xff52, 0xff0d}, 2},
           keyCase{"down from none goes to the first", three, {0xff54, 0xff0d}, 0},
           keyCase{"down wraps from the last", three, {0xff57, 0xff54, 0xff0d}, 0},
           keyCase{"up wraps from the first", three, {0xff50, 0xff52, 0xff0d}, 2},
           keyCase{"home", three, {0xff54, 0xff54, 0xff50, 0xff8d}, 0},
           keyCase{"end", three, {0xff57, 0xff52, 0xff0d}, 1},
           keyCase{"keypad arrows act as arrows", three, {0xff99, 0xff99, 0xff97, 0xff8d}, 0},
           keyCase{"return without highlight", three, {0xff0d}, -1},
           keyCase{"escape", three, {0xff54, 0xff1b}, -1},
           keyCase{"other keys are ignored", three, {'x', 0xff09}, -2},
           keyCase{"accelerator", accel, {'b'}, 1},
           keyCase{"first accelerator wins", accel, {'a'}, 0},
           keyCase{"accelerator with shift", accel, {0xffe1, 'b'}, 1},
       }) {
    const int width = 80;
    moveTo(10, 10);
    panel->OpenMenu("Menu Test", width, -1, labelPixels(static_cast<int>(c.items.size()), width), c.items);
    host.Sync();
    ASSERT_TRUE(panel->MenuOpen()) << c.name;
    // Keep the pointer off the items so that hover does not move the highlight.
    menuPoint(-30, -30);
    drain();
    std::vector<uint8_t> held;
    for (uint32_t sym : c.keys) {
      const uint8_t code = host.KeycodeOf(sym);
      ASSERT_NE(code, 0) << c.name;
      if (sym == 0xffe1) {
        host.Key(code, true);
        held.push_back(code);
        continue;
      }
      host.Key(code, true);
      host.Key(code, false);
    }
    for (uint8_t code : held) host.Key(code, false);
    const auto chosen = choices();
    if (c.chosen >= 0) {
      ASSERT_EQ(chosen.size(), 1u) << c.name;
      EXPECT_EQ(chosen[0].Item, c.chosen) << c.name;
      EXPECT_FALSE(panel->MenuOpen()) << c.name;
    } else {
      EXPECT_TRUE(chosen.empty()) << c.name;
      EXPECT_EQ(panel->MenuOpen(), c.chosen == -2) << c.name;
    }
    panel->CloseMenu();
  }
}

TEST_F(MenuTest, OneMenuAtATimeAndCloseEndsIt) {
  openMenu(112, -1, itemNames(3));
  const uint32_t first = panel->MenuWindowId();
  openMenu(90, 0, itemNames(2));
  const uint32_t second = panel->MenuWindowId();
  host.Sync();
  EXPECT_NE(first, second);
  EXPECT_FALSE(host.Exists(first));
  EXPECT_TRUE(host.Exists(second));
  // Inconsistent arguments leave the open menu alone.
  panel->OpenMenu("Menu Test", 90, 0, std::vector<uint8_t>(5), itemNames(2));
  EXPECT_EQ(panel->MenuWindowId(), second);

  panel->Close();
  host.Sync();
  EXPECT_FALSE(panel->MenuOpen());
  EXPECT_FALSE(host.Exists(second));
  EXPECT_TRUE(grabsFree());
}

TEST_F(MenuTest, AnotherClientsGrabLeavesNoMenu) {
  const uint32_t root = host.Screen(testsupport::kScreen24)->root;
  const auto before = host.Children(root);
  ASSERT_EQ(host.GrabKeyboard(root), 0);
  openMenu(112, -1, itemNames(3));
  EXPECT_FALSE(panel->MenuOpen());
  EXPECT_EQ(host.Children(root), before);
  host.UngrabAll();
  // Nothing stale remains: a later menu works.
  openMenu(112, -1, itemNames(3));
  EXPECT_TRUE(panel->MenuOpen());
}

}  // namespace
}  // namespace paneltest

// The popup list: where it opens next to its widget, which taps choose, cancel and scroll.
#include "ui/popup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ui_fixture.h"
#include "ui/widget_flags.h"

namespace vellora::testing {
namespace {

constexpr uint32_t kButtonFlags = static_cast<uint32_t>(WidgetKind::kButton);
constexpr int kAnchor = 7;

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> items;
  for (int i = 1; i <= count; ++i) items.push_back("Item " + std::to_string(i));
  return items;
}

class PopupTest : public PanelTest {
 protected:
  // A page with one button at `anchor` (panel pixels) to open the popup from.
  void ShowAnchor(gfx::Rect anchor) {
    AddPage("Anchor" + std::to_string(++pages_made_), [anchor](TQFpage& page) {
      page.Add(kAnchor, kButtonFlags, 4096 + anchor.x, 4096 + anchor.y, 4096 + anchor.width,
               4096 + anchor.height, "", "ID_ANCHOR", "Choose");
    });
    ASSERT_TRUE(ShowPage("Anchor" + std::to_string(pages_made_)));
  }
  // The layout a popup of these items gets next to the anchor button.
  struct Layout {
    gfx::Rect window;
    bool scrolls;
    std::vector<gfx::Rect> items;
    gfx::Rect down, thumb;
  };
  Layout LayoutOf(const std::string& title, const std::vector<std::string>& items) {
    return Call([&] {
      TQFpopup popup(panel(), panel().widget(kAnchor), title, items);
      Layout layout{popup.rect(), popup.scrolls(), {}, popup.down_button(), popup.thumb()};
      for (size_t i = 0; i < items.size(); ++i) layout.items.push_back(popup.ItemRect(int(i)));
      return layout;
    });
  }
  void Open(const std::string& title, const std::vector<std::string>& items) {
    OpenModal([this, title, items] {
      return Popup(panel(), panel().widget(kAnchor), title, items);
    });
  }
  bool StillOpen() {
    Call([] { return 0; });
    return recorder_.Count("Closed") == 0;
  }

  int pages_made_ = 0;
};

TEST_F(PopupTest, OpensNextToItsWidgetInsideThePanel) {
  const struct {
    const char* where;
    gfx::Rect anchor;
    int items;
    bool below;
    bool scrolls;
  } cases[] = {
      {"room below", {300, 200, 200, 60}, 5, true, false},
      {"at the bottom: above", {300, 980, 200, 60}, 5, false, false},
      {"at the right edge", {1850, 200, 60, 60}, 5, true, false},
      {"a long list scrolls", {300, 200, 200, 60}, 40, true, true},
      {"no room for all on either side", {300, 500, 200, 60}, 11, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    ShowAnchor(c.anchor);
    const Layout layout = LayoutOf("", Numbered(c.items));
    const gfx::Rect w = layout.window;
    EXPECT_EQ(w.y, c.below ? c.anchor.bottom() : c.anchor.y - w.height);
    EXPECT_GE(w.x, 0);
    EXPECT_LE(w.right(), panel().geometry().width);
    EXPECT_GE(w.y, 0);
    EXPECT_LE(w.bottom(), panel().geometry().height);
    EXPECT_GE(w.width, c.anchor.width);
    EXPECT_EQ(layout.scrolls, c.scrolls);
    // Without scrolling every item shows; the first one starts the list either way.
    EXPECT_EQ(layout.items.front().y, w.y);
    EXPECT_EQ(layout.items.back().empty(), c.scrolls);
  }
}

TEST_F(PopupTest, TapChoosesAnItemSeparatorsDoNotAndOutsideCancels) {
  ShowAnchor({300, 200, 200, 60});
  const std::vector<std::string> items = {"One", "", "Three"};
  const Layout layout = LayoutOf("Pick", items);
  ASSERT_GT(layout.items[0].y, layout.window.y) << "the title bar comes first";

  Open("Pick", items);
  TapCentre(layout.items[1]);  // the separator
  EXPECT_TRUE(StillOpen());
  TapCentre(layout.items[2]);
  ASSERT_TRUE(recorder_.WaitForCount("Closed", 1));
  EXPECT_EQ(modal_result_.load(), 3);
  // The tap went to the popup, not to the page below.
  EXPECT_EQ(recorder_.Count("Command(" + std::to_string(kAnchor)), 0u);

  recorder_.Clear();
  Open("Pick", items);
  RemoteTap(1500, 900);
  ASSERT_TRUE(recorder_.WaitForCount("Closed", 1));
  EXPECT_EQ(modal_result_.load(), 0);
  EXPECT_EQ(Call([this] { return panel().overlay_count(); }), 0);
}

TEST_F(PopupTest, ScrollButtonsAndThumbShowLaterItems) {
  ShowAnchor({300, 200, 200, 60});
  const int count = 40;
  const Layout layout = LayoutOf("", Numbered(count));
  ASSERT_TRUE(layout.scrolls);
  const gfx::Rect first_row = layout.items[0];
  int visible = 0;
  for (const gfx::Rect& r : layout.items) visible += r.empty() ? 0 : 1;

  // The down button moves the list by one row.
  Open("", Numbered(count));
  TapCentre(layout.down);
  TapCentre(layout.down);
  TapCentre(first_row);
  ASSERT_TRUE(recorder_.WaitForCount("Closed", 1));
  EXPECT_EQ(modal_result_.load(), 3);

  // Dragging the thumb to the bottom shows the last items.
  recorder_.Clear();
  Open("", Numbered(count));
  const int x = layout.thumb.x + layout.thumb.width / 2;
  panel().PostTouch(x, layout.thumb.y + 2, TouchKind::kDown);
  panel().PostTouch(x, layout.thumb.y + 300, TouchKind::kMove);
  panel().PostTouch(x, panel().geometry().height, TouchKind::kMove);
  panel().PostTouch(x, panel().geometry().height, TouchKind::kUp);
  EXPECT_TRUE(StillOpen());
  TapCentre(layout.items[visible - 1]);  // the last row on view
  ASSERT_TRUE(recorder_.WaitForCount("Closed", 1));
  EXPECT_EQ(modal_result_.load(), count);
}

}  // namespace
}  // namespace vellora::testing

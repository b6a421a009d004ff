// Pages without a panel: descriptor arrays, and the layout overrides that the skin's ".pld"
// files and the layout editor apply to them.
#include "ui/page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/temp_dir.h"
#include "ui/widget_descriptor.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

constexpr uint32_t kButton = static_cast<uint32_t>(WidgetKind::kButton);

TEST(Page, AddArrayNumbersNamesAndSpacesItsMembers) {
  TQFpage page("array");
  page.AddArray(4, 2, 0.5, 700, kButton, 1, 3, 2, 1, "Icon", "ID_SLOT", {"First", "Second"});
  const auto& d = page.descriptors();
  ASSERT_EQ(d.size(), 4u);
  const char* names[] = {"ID_SLOT", "ID_SLOT+1", "ID_SLOT+2", "ID_SLOT+3"};
  // The first text again where a member has none of its own.
  const char* texts[] = {"First", "Second", "First", "First"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d[i].id, 700 + i);
    EXPECT_EQ(d[i].name, names[i]);
    EXPECT_EQ(d[i].generated_name, i > 0);
    EXPECT_EQ(d[i].text, texts[i]);
    EXPECT_EQ(d[i].x, 1 + 2 * i);
    EXPECT_EQ(d[i].y, 3 + 0.5 * i);
    EXPECT_EQ(d[i].flags, kButton);
    EXPECT_EQ(d[i].image, "Icon");
    EXPECT_EQ(d[i].page, &page);
  }
  // The extent reaches the far corner of the last member.
  EXPECT_EQ(page.extent_x(), 1 + 2 * 3 + 2);
  EXPECT_EQ(page.extent_y(), 3 + 0.5 * 3 + 1);
}

TEST(Page, DescriptorsAreBuiltOnce) {
  struct Counting : TQFpage {
    Counting() : TQFpage("counting") {}
    int defined = 0;
    void DefineWidgets() override {
      ++defined;
      Add(1, 0, 0, 0, 1, 1, "", "ID_ONE");
    }
  } page;
  page.EnsureDescriptors();
  page.EnsureDescriptors();
  EXPECT_EQ(page.defined, 1);
  EXPECT_EQ(page.descriptors().size(), 1u);
}

class OverrideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() + "/Layout");
    page_.Add(100, kPrint, 1, 1, 2, 1, "", "ID_PRINT", "Print");
    page_.Add(101, kButton | UI_SHADOW, 4, 1, 2, 1, "", "ID_STOP", "Stop");
  }
  void WriteLayout(const std::string& text) {
    std::ofstream(PageLayoutPath(dir_.path(), "print")) << text;
  }
  const WidgetDescriptor& Effective(int id) {
    effective_ = page_.EffectiveDescriptors();
    for (const WidgetDescriptor& d : effective_) {
      if (d.id == id) return d;
    }
    static const WidgetDescriptor none;
    return none;
  }

  static constexpr uint32_t kPrint = kButton | 2 | AccessFlag(3) | UI_FONT_SMALL | UI_LEFT;
  vellora::testing::TempDir dir_;
  TQFpage page_{"print"};
  std::vector<WidgetDescriptor> effective_;
};

TEST_F(OverrideTest, OnlyFontAlignmentAndLookBitsComeFromTheFile) {
  WriteLayout(
      "2\nID_PRINT 4111 4106 4196 4146 UI_FONT_BIG|UI_CENTER\n"
      "ID_STOP 5 6 3 2 UI_FONT_DEFAULT|UI_TOPLEFT|UI_BLINK\n");
  page_.LoadOverrides(dir_.path());
  const WidgetDescriptor& print = Effective(100);
  EXPECT_EQ(print.flags, kButton | 2 | AccessFlag(3) | UI_FONT_BIG | UI_CENTER);
  EXPECT_EQ(print.x, 4111);
  EXPECT_EQ(print.y, 4106);
  EXPECT_EQ(print.width, 4196);
  EXPECT_EQ(print.height, 4146);
  // UI_SHADOW is one of the file's bits: the file without it turns it off.
  EXPECT_EQ(Effective(101).flags, kButton | UI_TOPLEFT | UI_BLINK);
  EXPECT_EQ(Effective(101).x, 5);
  // The page's own list is untouched.
  EXPECT_EQ(page_.descriptors()[0].flags, kPrint);
}

TEST_F(OverrideTest, AnEntryMatchedByNameRemembersItsWidget) {
  WriteLayout("2\nID_PRINT 1 2 3 4 UI_CENTER\nID_UNKNOWN 1 2 3 4 UI_CENTER\n");
  page_.LoadOverrides(dir_.path());
  EXPECT_EQ(page_.overrides()[0].id, 0);
  Effective(100);
  EXPECT_EQ(page_.overrides()[0].id, 100);
  EXPECT_EQ(page_.overrides()[1].id, 0);  // no widget of that name: ignored
  // Read again (the page shown again), the entry keeps its widget.
  page_.LoadOverrides(dir_.path());
  EXPECT_EQ(page_.overrides()[0].id, 100);
}

TEST_F(OverrideTest, MissingFileMeansNoOverrides) {
  page_.LoadOverrides(dir_.path());
  EXPECT_TRUE(page_.overrides().empty());
  EXPECT_EQ(Effective(100).flags, kPrint);
}

TEST_F(OverrideTest, EditedOverridesSaveAndReadBack) {
  OverrideEntry moved{100, "ID_PRINT", 4196, 4196, 4116, 4126, UI_FONT_HUGE | UI_RIGHT};
  page_.SetOverride(moved);
  EXPECT_TRUE(page_.overrides_modified());
  moved.x = 4296;  // the same widget again: updated, not added
  page_.SetOverride(moved);
  OverrideEntry stop{101, "ID_STOP", 7, 7, 1, 1, UI_SHADOW | UI_ICON_LEFT};
  page_.SetOverride(stop);
  ASSERT_EQ(page_.overrides().size(), 2u);
  EXPECT_EQ(page_.overrides()[0].x, 4296);

  ASSERT_TRUE(page_.SaveOverrides(dir_.path()));
  EXPECT_FALSE(page_.overrides_modified());
  TQFpage again("print");
  again.Add(100, kPrint, 1, 1, 2, 1, "", "ID_PRINT");
  again.LoadOverrides(dir_.path());
  ASSERT_EQ(again.overrides().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    OverrideEntry read = again.overrides()[i];
    read.id = page_.overrides()[i].id;  // ids are not stored; names find them
    EXPECT_EQ(read, page_.overrides()[i]) << i;
  }

  page_.RemoveOverride(100);
  ASSERT_EQ(page_.overrides().size(), 1u);
  EXPECT_EQ(page_.overrides()[0].name, "ID_STOP");
  // The file still has the entry: the removal is an edit to save, and showing the page again
  // (which reads the file) must not bring the entry back.
  EXPECT_TRUE(page_.overrides_modified());
  page_.LoadOverrides(dir_.path());
  ASSERT_EQ(page_.overrides().size(), 1u);
  EXPECT_EQ(Effective(100).flags, kPrint);  // back to the program's definition
}

TEST_F(OverrideTest, SavingMakesTheLayoutFolder) {
  std::filesystem::remove_all(dir_.path() + "/Layout");
  page_.SetOverride({100, "ID_PRINT", 4106, 4106, 4116, 4116, UI_CENTER});
  ASSERT_TRUE(page_.SaveOverrides(dir_.path()));
  EXPECT_EQ(platform::ReadWholeFile(PageLayoutPath(dir_.path(), "print"), 4096),
            "1\nID_PRINT 4106 4106 4116 4116 UI_FONT_DEFAULT|UI_CENTER\n");
}

}  // namespace
}  // namespace vellora

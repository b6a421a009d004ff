#include "layout/layout_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "layout/layout_file.h"
#include "layout_fixture.h"

namespace vellora::layout {
namespace {

using EditorTest = LayoutFixture;

TEST_F(EditorTest, ImagesArePlacedByNestingOrByTheirHeaderPosition) {
  MakeJob("North");                                             // 100 x 50 mm, no position
  MakeJob("East");                                              // same size
  MakeJob("Origin", {.position_x = 0, .position_y = 0});        // header says the origin
  MakeJob("Placed", {.position_x = 3000, .position_y = 1234});  // 300 mm, 123.4 mm
  LayoutEditor& editor = Editor();

  ASSERT_TRUE(editor.AddImage("North"));
  ASSERT_TRUE(editor.AddImage("East"));
  ASSERT_TRUE(editor.AddImage("Origin"));
  ASSERT_TRUE(editor.AddImage("Placed"));
  // 1 mm a unit: the second image goes one image width and the 10 mm gap to the right.
  EXPECT_EQ(Positions(), (std::vector<Point>{{0, 0}, {110, 0}, {0, 0}, {300, 123}}));
  const LayoutEntry& first = editor.entries()[0];
  EXPECT_EQ(first.w, 100);
  EXPECT_EQ(first.h, 50);
  EXPECT_EQ(first.span_w, 100);
}

TEST_F(EditorTest, TheFirstImageFixesFamilyMaskAndCopies) {
  MakeJob("Silk", {.copies = 0, .selector_a = 8});
  MakeJob("Cotton", {.copies = 7});
  LayoutEditor& editor = Editor();

  ASSERT_TRUE(editor.AddImage("Silk"));
  EXPECT_EQ(editor.print_mode_family(), 'b');  // "Bs silk": a family of its own
  EXPECT_EQ(editor.drop_size_mask(), 15);
  EXPECT_EQ(copies_, 1);  // a header without copies gives 1
  ASSERT_TRUE(editor.AddImage("Cotton"));
  EXPECT_EQ(editor.print_mode_family(), 'b');  // only the first image counts
  EXPECT_EQ(copies_, 1);

  editor.RemoveLayoutImage(1);
  EXPECT_EQ(editor.print_mode_family(), 'b');
  editor.RemoveLayoutImage(0);
  EXPECT_EQ(editor.print_mode_family(), 0);
  EXPECT_EQ(editor.drop_size_mask(), 0);
  EXPECT_EQ(families_, (std::vector<char>{'b', 0}));
}

TEST_F(EditorTest, ImagesThatCannotBeUsedAreRefused) {
  MakeJob("Receiving", {.state = storage::JobState::kReceiving});
  MakeJob("Failed", {.state = storage::JobState::kFailed});
  MakeJob("Empty", {.width_px = 0});
  LayoutEditor& editor = Editor();
  for (const char* name : {"Receiving", "Failed", "Empty", "Missing"}) {
    EXPECT_FALSE(editor.AddImage(name)) << name;
  }
  EXPECT_TRUE(editor.empty());
  EXPECT_FALSE(editor.history().CanUndo());
}

TEST_F(EditorTest, The129thImageIsRefusedWithALogLine) {
  MakeJob("Tile", {.width_px = 10, .height_px = 10});
  LayoutEditor& editor = Editor();
  for (size_t i = 0; i < 128; ++i) ASSERT_TRUE(editor.AddImage("Tile")) << i;
  const uint64_t log_start = TheLog().write_count();
  EXPECT_FALSE(editor.AddImage("Tile"));
  EXPECT_EQ(editor.entries().size(), 128u);
  auto lines = testing::LoggedSince(log_start);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("the layout is full (128 images)") != std::string::npos;
  }));
}

TEST_F(EditorTest, LayoutNameIsTheOperatorsOrTheImagesJoined) {
  LayoutEditor& editor = EditorWith({"North", "East", "South"});
  EXPECT_EQ(name_parameter_, "North+East+South");

  editor.RenameLayout("Spring");
  EXPECT_EQ(name_parameter_, "Spring");
  editor.RenameLayout("");
  EXPECT_EQ(name_parameter_, "North+East+South");
}

TEST_F(EditorTest, LongAutomaticNamesStopJoiningAndAreCut) {
  const std::string names[] = {std::string(23, 'a'), std::string(23, 'b'), std::string(23, 'c'),
                               std::string(23, 'd'), std::string(23, 'e')};
  for (const std::string& name : names) MakeJob(name, {.width_px = 10, .height_px = 10});
  LayoutEditor& editor = Editor();
  for (const std::string& name : names) ASSERT_TRUE(editor.AddImage(name));
  EXPECT_EQ(name_parameter_.size(), 63u);
  EXPECT_EQ(name_parameter_, (names[0] + "+" + names[1] + "+" + names[2]).substr(0, 63));
}

// Repeat widths are millimetres and are compared with the media width in millimetres, whatever
// units the operator typed them in.
TEST_F(EditorTest, RepeatsWiderThanTheMediaAreCutToIt) {
  MakeJob("Narrow");                     // 100 mm
  MakeJob("Wide", {.width_px = 17000});  // 1700 mm on 1600 mm of media
  LayoutEditor& editor = Editor({1600, 10, 10});

  ASSERT_TRUE(editor.AddLayoutImage(0, "Narrow", {.tiled_width_px = 20000}));  // 2000 mm
  EXPECT_EQ(editor.entries()[0].properties.repeat_width_mm, 1600);
  EXPECT_EQ(editor.entries()[0].span_w, kMediaUnits);
  ASSERT_TRUE(editor.AddImage("Wide"));  // wider than the drawing area, no repeat asked for
  EXPECT_EQ(editor.entries()[1].properties.repeat_width_mm, 1600);

  struct Case {
    double typed;
    LengthUnit unit;
    int32_t kept_mm;
  };
  const Case cases[] = {{1.5, LengthUnit::kMetre, 1500},
                        {1.7, LengthUnit::kMetre, 1600},
                        {62, LengthUnit::kInch, 1574},
                        {64, LengthUnit::kInch, 1600},
                        {1600, LengthUnit::kMillimetre, 1600}};
  for (const Case& c : cases) {
    EntryProperties p = editor.entries()[0].properties;
    p.repeat_width_mm = TruncateToInt32(ToMillimetres(c.typed, c.unit));
    editor.ChangeEntry(0, p);
    EXPECT_EQ(editor.entries()[0].properties.repeat_width_mm, c.kept_mm) << c.typed;
  }
}

TEST_F(EditorTest, NewMediaWidthRescalesSizesAndSpans) {
  MakeJob("North");
  LayoutEditor& editor = Editor();
  ASSERT_TRUE(editor.AddLayoutImage(0, "North", {.tiled_height_px = 3000}));  // 300 mm down
  editor.SetMediaWidth(1804);                                                 // 2 mm a unit
  const LayoutEntry& entry = editor.entries()[0];
  EXPECT_EQ(entry.w, 50);
  EXPECT_EQ(entry.h, 25);
  EXPECT_EQ(entry.span_w, 50);
  EXPECT_EQ(entry.span_h, 150);
}

TEST_F(EditorTest, ComposedLayoutOfOneImageIsWrittenAndReadsBackEqual) {
  MakeJob("North", {.copies = 3, .repeat_width_mm = 250});
  LayoutEditor& editor = Editor();
  ASSERT_TRUE(editor.AddLayoutImage(
      0, "North", {.tiled_height_px = 1500, .step_x = 40, .position_px = Point{200, 300}}));
  direction_ = 0;

  std::optional<LayoutJob> job = editor.ComposeLayout();
  ASSERT_TRUE(job);
  const std::string path = LayoutFilePath('D', job->name);
  EXPECT_EQ(platform::FileSize(path), 40468u + 128u);
  EXPECT_EQ(testing::Slurp(path), testing::Slurp(LayoutFilePath('E', job->name)));

  EXPECT_EQ(job->title, "North");
  EXPECT_EQ(job->profile, "Silk North");
  EXPECT_EQ(job->copies, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&job->print_mode[1])), "A fast");
  EXPECT_EQ(job->print_mode[47], 0);  // the panel's direction, not the mode's own
  ASSERT_EQ(job->images.size(), 1u);
  const LayoutImage& image = job->images[0];
  EXPECT_STREQ(image.name, "North");
  EXPECT_EQ(image.width, 1000);
  EXPECT_EQ(image.height, 500);
  EXPECT_EQ(image.x, 200);
  EXPECT_EQ(image.y, 300);
  EXPECT_EQ(image.tiled_width, 2500);  // no repeat of its own: the header's 250 mm
  EXPECT_EQ(image.tiled_height, 1500);
  EXPECT_EQ(image.step_x, 40);
  EXPECT_EQ(job->width_px, 2700);
  EXPECT_EQ(job->height_px, 1800);
  EXPECT_NE(job->thumbnail, std::vector<uint8_t>(kThumbnailBytes, 0));

  std::optional<LayoutJob> back = ReadLayoutFile(job->name);
  ASSERT_TRUE(back);
  EXPECT_EQ(EncodeLayoutFile(*back), EncodeLayoutFile(*job));
  EXPECT_EQ(back->width_px, job->width_px);
  EXPECT_FLOAT_EQ(back->height_mm, job->height_mm);
  EXPECT_NEAR(back->file_time, job->file_time, 5);
}

TEST_F(EditorTest, PrintModeIsTheFamilysModeAtTheChosenIndex) {
  MakeJob("North");
  LayoutEditor& editor = Editor();
  ASSERT_TRUE(editor.AddImage("North"));
  selection_ = 1;
  std::optional<LayoutJob> fine = editor.ComposeLayout();
  ASSERT_TRUE(fine);
  EXPECT_EQ(ResolutionY(fine->print_mode), 508);
  EXPECT_EQ(fine->images[0].height, 500);  // the image's own lines
  EXPECT_EQ(fine->height_px, 500);

  selection_ = 2;  // the next mode belongs to another family
  EXPECT_FALSE(editor.ComposeLayout());
  EXPECT_FALSE(Editor().ComposeLayout());  // nothing to compose
}

TEST_F(EditorTest, QueuedAndArchivedLayoutsReachTheirLists) {
  MakeJob("North");
  LayoutEditor& editor = Editor();
  ASSERT_TRUE(editor.AddImage("North"));
  const uint64_t log_start = TheLog().write_count();

  ASSERT_TRUE(editor.QueueLayout(true));
  ASSERT_TRUE(editor.QueueLayout(false));
  ASSERT_TRUE(editor.ArchiveLayout());
  ASSERT_EQ(handed_.size(), 3u);
  EXPECT_EQ(handed_[0].state, queues::JobState::kPlay);
  EXPECT_EQ(handed_[1].state, queues::JobState::kPause);
  EXPECT_EQ(handed_[2].state, queues::JobState::kNone);
  EXPECT_EQ(handed_[0].layout.title, "North");
  EXPECT_NE(handed_[0].layout.name, handed_[1].layout.name);
  EXPECT_TRUE(platform::FileExists(LayoutFilePath('D', handed_[0].layout.name)));
  auto lines = testing::LoggedSince(log_start);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Add new layout to OutQ (Play)"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Add new layout to OutQ (Pause)"), 1);

  accept_jobs_ = false;  // the list is full or cannot be saved: no file is left behind
  EXPECT_FALSE(editor.QueueLayout(true));
  ASSERT_EQ(handed_.size(), 4u);
  EXPECT_FALSE(platform::FileExists(LayoutFilePath('D', handed_[3].layout.name)));
  EXPECT_FALSE(platform::FileExists(LayoutFilePath('E', handed_[3].layout.name)));
}

TEST_F(EditorTest, LoadingAStoredLayoutReplacesTheWorkingSet) {
  for (const char* name : {"North", "East", "Old"}) MakeJob(name);
  LayoutEditor& editor = Editor();
  ASSERT_TRUE(editor.AddLayoutImage(0, "North", {.position_px = Point{0, 0}}));
  ASSERT_TRUE(
      editor.AddLayoutImage(1, "East", {.tiled_width_px = 3000, .position_px = Point{1500, 70}}));
  editor.RenameLayout("Spring");
  copies_ = 9;
  std::optional<LayoutJob> stored = editor.ComposeLayout();
  ASSERT_TRUE(stored);

  editor.ClearLayout();
  ASSERT_TRUE(editor.AddImage("Old"));
  copies_ = 1;
  EXPECT_TRUE(editor.LoadLayoutIntoEditor(stored->name));
  EXPECT_EQ(Names(), (std::vector<std::string>{"North", "East"}));
  EXPECT_EQ(Positions(), (std::vector<Point>{{0, 0}, {150, 7}}));
  EXPECT_EQ(editor.entries()[1].properties.repeat_width_mm, 300);
  EXPECT_EQ(editor.layout_name(), "Spring");
  EXPECT_EQ(name_parameter_, "Spring");
  EXPECT_EQ(copies_, 9);  // the layout's copies, not the first image's

  // An image deleted since: the others are still loaded.
  DeleteJob("North");
  EXPECT_FALSE(editor.LoadLayoutIntoEditor(stored->name));
  EXPECT_EQ(Names(), (std::vector<std::string>{"East"}));

  // A layout that is not there changes nothing.
  EXPECT_FALSE(editor.LoadLayoutIntoEditor("1-1"));
  EXPECT_FALSE(editor.LoadLayoutIntoEditor("../source/East"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"East"}));
}

TEST_F(EditorTest, DamagedLayoutFilesAreNotLoaded) {
  MakeJob("North");
  LayoutEditor& editor = Editor();
  ASSERT_TRUE(editor.AddImage("North"));
  std::optional<LayoutJob> stored = editor.ComposeLayout();
  ASSERT_TRUE(stored);
  std::string bytes = testing::Slurp(LayoutFilePath('D', stored->name));
  bytes[40464] = 5;  // five images announced, one stored
  testing::Spit(LayoutFilePath('D', stored->name), bytes);

  EXPECT_FALSE(ReadLayoutFile(stored->name));
  EXPECT_FALSE(editor.LoadLayoutIntoEditor(stored->name));
  EXPECT_EQ(Names(), (std::vector<std::string>{"North"}));
}

TEST_F(EditorTest, LayoutFilesAreReplacedWholeWithoutLeftovers) {
  LayoutJob job;
  job.name = "1700000000-1";
  job.title = "first";
  ASSERT_TRUE(WriteLayoutFile(job));
  job.title = "second";
  ASSERT_TRUE(WriteLayoutFile(job));
  EXPECT_EQ(ReadLayoutFile(job.name)->title, "second");
  for (char letter : {'D', 'E'}) {
    auto entries = platform::ListDirectory(storage::VelloraPath(letter, "layout"));
    ASSERT_EQ(entries.size(), 1u) << letter;  // no temporary file is left
    EXPECT_EQ(entries[0].name, "1700000000-1.layout");
  }
  for (const std::string bad : {"", "..", "a/b", "*", "123456789012345678901234"}) {
    job.name = bad;
    EXPECT_FALSE(WriteLayoutFile(job)) << bad;
  }
}

}  // namespace
}  // namespace vellora::layout

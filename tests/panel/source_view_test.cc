#include "panel/source_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "panel/main_page_fixture.h"
#include "queues/job_entry.h"
#include "support/source_images.h"

namespace vellora {
namespace {

using testing::AddSourceImage;
using testing::SourceImageSpec;

struct Point {
  int x = 0;
  int y = 0;
};

class SourceViewTest : public testing::MainPageFixture {
 protected:
  void SetUp() override {
    MainPageFixture::SetUp();
    SetMode(0);
  }
  void TearDown() override {
    SetMode(0);
    MainPageFixture::TearDown();
  }

  static void SetMode(int mode) { TheParameters().ParameterById(kIdSourceQViewMode).SetNumber(mode); }
  SourceView& view() { return dynamic_cast<SourceView&>(panel_->source_view()); }
  queues::QueueDatabase& recent() { return queues_->source_queue().recent(); }
  gfx::Rect area(int n) const { return panel_->touch_area(n); }
  // The centre of entry `row` of the list (view mode as set).
  Point RowCentre(int row) {
    const gfx::Rect list = view().list_rect();
    const int height = SourceView::kRowHeights[view().mode()];
    return {list.x + list.width / 2, list.y + view().scroll_offset() + row * height + height / 2};
  }
  // A finger going down at `from`, moving in steps to `to`, lifted there.
  void Stroke(Point from, Point to, bool long_press = false) {
    ASSERT_TRUE(view().OfferTouch(kAreaSourceList, from.x, from.y, false));
    if (long_press) view().LongPress(TouchOwner::kSourceView, from.x, from.y);
    for (int step = 1; step <= 4; ++step) {
      view().Move(TouchOwner::kSourceView, from.x + (to.x - from.x) * step / 4,
                  from.y + (to.y - from.y) * step / 4);
    }
    view().Release(TouchOwner::kSourceView, to.x, to.y, true);
  }
  void Tap(Point at) { Stroke(at, at); }
  std::vector<bool> Selected() {
    std::vector<bool> selected;
    for (const SourceRow& row : view().CopyRows(0, 100, false)) selected.push_back(row.selected);
    return selected;
  }
};

TEST_F(SourceViewTest, ListViewIgnoresLongPressAndSwipes) {
  AddSourceImage(recent());
  AddSourceImage(recent());
  SetMode(2);
  view().Rescroll();
  const Point p = RowCentre(0);
  Stroke(p, p, true);
  EXPECT_FALSE(page().view_modes().sources_multi_select);
  Stroke(p, {p.x + 150, p.y});
  EXPECT_FALSE(view().HasOpenEntry());
  EXPECT_EQ(view().swipe_offset(), 0);
  // A swipe left would start a drag: over the job list it would queue a job.
  Stroke(p, {area(kAreaJobList).x + 50, p.y});
  EXPECT_EQ(queues_->job_queue().queued().count(), 0);
  EXPECT_EQ(panel_->overlay_count(), 0);
}

TEST_F(SourceViewTest, SwipeRightOpensPastTwoButtonsAndTheFarButtonTrashes) {
  AddSourceImage(recent(), {.title = "first"});
  AddSourceImage(recent(), {.title = "second"});
  view().Rescroll();
  const Point p = RowCentre(0);
  // Short of two buttons (160 pixels): the entry closes again.
  Stroke(p, {p.x + 120, p.y});
  EXPECT_FALSE(view().HasOpenEntry());
  EXPECT_EQ(view().swipe_offset(), 0);
  EXPECT_FALSE(queues_->source_view_busy());

  // Beyond two buttons the entry lags the finger, and snaps to exactly two on release.
  ASSERT_TRUE(view().OfferTouch(kAreaSourceList, p.x - 100, p.y, false));
  view().Move(TouchOwner::kSourceView, p.x + 200, p.y);
  EXPECT_GT(view().swipe_offset(), 160);
  EXPECT_LT(view().swipe_offset(), 300);
  view().Release(TouchOwner::kSourceView, p.x + 200, p.y, true);
  EXPECT_TRUE(view().HasOpenEntry());
  EXPECT_EQ(view().swipe_offset(), 160);
  EXPECT_TRUE(queues_->source_view_busy());  // receptions hold off while it is open

  // The far button lies 80 to 160 pixels left of the entry's shifted edge; refused first.
  const Point far{view().list_rect().x + 160 - 120, p.y};
  answer_ = false;
  Tap(far);
  EXPECT_EQ(asked_, std::vector<std::string>{"<Move image to trash?>"});
  EXPECT_EQ(recent().count(), 2);
  EXPECT_FALSE(view().HasOpenEntry());
  EXPECT_EQ(Selected(), (std::vector<bool>{false, false}));

  answer_ = true;
  Stroke({p.x - 100, p.y}, {p.x + 200, p.y});
  Tap(far);
  EXPECT_EQ(asked_.size(), 2u);
  ASSERT_EQ(queues_->source_queue().trash().count(), 1);
  EXPECT_EQ(recent().count(), 1);
  EXPECT_EQ(view().CopyRows(0, 1, false).front().name, "second");
  EXPECT_FALSE(queues_->source_view_busy());
}

TEST_F(SourceViewTest, OnlyFinishedReceptionsAreVeiledAgainstTheLayout) {
  const std::string image = storage::ReceiveTestJob(300, 12);
  ASSERT_TRUE(panel_->layout_editor().AddImage(image));  // a layout of mode letter 'A'
  AddSourceImage(recent(), {.title = "other mode", .letter = 'B'});
  AddSourceImage(recent(), {.title = "same mode", .letter = 'A'});
  auto receiving = testing::AddReceiving(queues_->source_queue(), {.title = "r", .letter = 'B'});
  receiving->SetProgress(10, 100);
  auto rows = view().CopyRows(0, 10, false);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].incompatible);
  EXPECT_FALSE(rows[1].incompatible);
  auto incoming = view().CopyRows(0, 10, true);
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(incoming[0].status, "<Receiving job>: 10 %");
  EXPECT_FALSE(incoming[0].incompatible);
  receiving->SetFailed("Disk full");
  incoming = view().CopyRows(0, 10, true);
  EXPECT_TRUE(incoming[0].failed);
  EXPECT_TRUE(incoming[0].incompatible);

  // A veiled entry can neither be dragged nor selected.
  view().Rescroll();
  Stroke(RowCentre(0), {area(kAreaLayout).x + 100, RowCentre(0).y});
  EXPECT_EQ(panel_->layout_editor().entries().size(), 1u);
  Stroke(RowCentre(0), RowCentre(0), true);
  EXPECT_FALSE(page().view_modes().sources_multi_select);

  // A tap on the abort mark of the failed reception removes it.
  const gfx::Rect v = view().view_rect();
  Tap({v.right() - 40, v.bottom() - 50});
  EXPECT_EQ(view().CopyRows(0, 10, true).size(), 0u);
}

TEST_F(SourceViewTest, MultiSelectDropOntoTheLayoutAddsTheFirstImagesModeOnly) {
  const std::vector<SourceImageSpec> specs = {
      {.title = "a1", .letter = 'A'}, {.title = "b1", .letter = 'B'}, {.title = "a2", .letter = 'A'}};
  for (const SourceImageSpec& spec : specs) AddSourceImage(recent(), spec);
  view().Rescroll();
  Stroke(RowCentre(0), RowCentre(0), true);
  EXPECT_TRUE(page().view_modes().sources_multi_select);
  EXPECT_TRUE(W(kIdSourceqSelectAll).visible());
  EXPECT_TRUE(queues_->source_view_busy());
  Tap(RowCentre(1));
  Tap(RowCentre(2));
  EXPECT_EQ(Selected(), (std::vector<bool>{true, true, true}));

  Stroke(RowCentre(0), {area(kAreaLayout).x + 200, area(kAreaLayout).y + 300});
  EXPECT_EQ(panel_->layout_editor().entries().size(), 2u);
  EXPECT_EQ(informed_, std::vector<std::string>{
                           "<Some images has not been loaded due to incompatible print modes>"});
  EXPECT_FALSE(page().view_modes().sources_multi_select);
  EXPECT_EQ(Selected(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(panel_->overlay_count(), 0);
  // One undo step per image.
  panel_->layout_editor().UndoStep();
  EXPECT_EQ(panel_->layout_editor().entries().size(), 1u);
}

// Drops the layout cannot take: the operator is told, and nothing of another mode gets in.
TEST_F(SourceViewTest, DropOntoTheLayoutRefusesWhatItCannotPrint) {
  // Selected while no layout existed; then the layout took the drop sizes of the first one.
  AddSourceImage(recent(), {.title = "a1", .letter = 'A'});
  AddSourceImage(recent(), {.title = "a2 other drops", .letter = 'A', .drop_mask = 3});
  view().Rescroll();
  Stroke(RowCentre(0), RowCentre(0), true);
  Tap(RowCentre(1));
  ASSERT_TRUE(panel_->layout_editor().AddImage(storage::ReceiveTestJob(300, 12)));
  const Point layout{area(kAreaLayout).x + 200, area(kAreaLayout).y + 300};
  Stroke(RowCentre(0), layout);
  EXPECT_EQ(panel_->layout_editor().entries().size(), 2u);
  EXPECT_EQ(informed_, std::vector<std::string>{
                           "<Some images has not been loaded due to incompatible print modes>"});

  // An image whose files are gone.
  informed_.clear();
  testing::AppendSourceRecord(recent(), testing::MakeSourceImage("gone", {.letter = 'A'}));
  view().Rescroll();
  Stroke(RowCentre(2), layout);
  EXPECT_EQ(panel_->layout_editor().entries().size(), 2u);
  EXPECT_EQ(informed_, std::vector<std::string>{"<The image could not be added to the layout>"});
}

TEST_F(SourceViewTest, UnselectingTheLastEntryEndsMultiSelect) {
  AddSourceImage(recent());
  AddSourceImage(recent());
  view().Rescroll();
  Stroke(RowCentre(1), RowCentre(1), true);
  Tap(RowCentre(0));
  Tap(RowCentre(1));
  EXPECT_TRUE(page().view_modes().sources_multi_select);
  Tap(RowCentre(0));
  EXPECT_FALSE(page().view_modes().sources_multi_select);
  EXPECT_TRUE(W(kIdSourceFilter).visible());
  EXPECT_FALSE(queues_->source_view_busy());
}

TEST_F(SourceViewTest, DropOntoTheJobQueueQueuesAPlayingSingleImageLayout) {
  for (int area_id : {kAreaJobList, kAreaActiveLine}) {
    SCOPED_TRACE(area_id);
    queues_->job_queue().queued().Clear(false);
    AddSourceImage(recent());
    view().Rescroll();
    const gfx::Rect target = area(area_id);
    Stroke(RowCentre(0), {target.x + target.width / 2, target.y + target.height / 2});
    queues::QueueDatabase& queued = queues_->job_queue().queued();
    std::lock_guard lock(queued);
    ASSERT_EQ(queued.count(), 1);
    EXPECT_EQ(queued.Get(0)->bytes[queues::kStateOffset],
              static_cast<uint8_t>(queues::JobState::kPlay));
  }
  // Dropped back onto the source list, nothing happens.
  Stroke(RowCentre(0), {RowCentre(0).x - 200, RowCentre(0).y});
  EXPECT_EQ(queues_->job_queue().queued().count(), 1);
}

TEST_F(SourceViewTest, ScrollingBeyondTheEndsSpringsBack) {
  for (int i = 0; i < 20; ++i) AddSourceImage(recent());
  view().Rescroll();
  const gfx::Rect list = view().list_rect();
  const int bottom = -(20 * 106 - list.height);
  // From the top: pulled down past the first row, scrolled, pulled up past the last row.
  struct Case {
    int drag;
    int settled;
    bool beyond_an_end;
  } cases[] = {{+300, 0, true}, {-400, -400, false}, {-5000, bottom, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drag);
    const int start = view().scroll_offset();
    const Point from{list.x + 100, list.y + list.height / 2};
    ASSERT_TRUE(view().OfferTouch(kAreaSourceList, from.x, from.y, false));
    view().Move(TouchOwner::kSourceView, from.x, from.y + c.drag);
    // Beyond an end the list lags the finger; within the range it follows it.
    EXPECT_EQ(view().scroll_offset() != start + c.drag, c.beyond_an_end);
    view().Release(TouchOwner::kSourceView, from.x, from.y + c.drag, true);
    EXPECT_EQ(view().scroll_offset(), c.settled);
  }
}

}  // namespace
}  // namespace vellora

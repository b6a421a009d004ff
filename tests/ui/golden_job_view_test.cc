// Reference pictures of the job view: its three view modes over Queued (state icons, drag
// handles, an entry swiped open), Printed with print durations and copies, the active job line
// with its button revealed, and the marks of selected, invalid and incompatible entries.

#include <gtest/gtest.h>

#include "gfx/painter.h"
#include "panel/job_view_scene.h"
#include "storage/array_fixture.h"
#include "ui/golden.h"

namespace vellora {
namespace {

using queues::JobState;
using testing::JobViewScene;
using testing::kSceneTime;

// The job column below its selectors: the active job line down to the list's bottom.
gfx::Surface JobColumn(JobViewScene& scene) {
  const gfx::Rect active = scene.ActiveArea();
  const gfx::Rect list = scene.ListArea();
  // The column spans from the active line's top to the list's bottom, at the list's x and width.
  const gfx::Rect column{list.x, active.y, list.width, list.bottom() - active.y};
  // Redrawn first so the back surface shows the scene's current state before it is copied.
  scene.app().job_view().Redraw();
  gfx::Surface picture(column.width, column.height);
  {
    gfx::Painter painter(picture);
    // Copies the column's rectangle of the back surface onto the whole picture.
    painter.DrawImagePart(scene.app().back_surface(), column, picture.bounds());
  }
  return picture;
}

void FillQueued(JobViewScene& scene) {
  queues::QueueDatabase& queued = scene.jobs().queued();
  scene.Add(queued, {.name = "Summer florals 160 cm", .copies = 2});
  scene.Add(queued, {.name = "Paused sample", .state = JobState::kPause});
  // An empty profile, so this entry is drawn without one.
  scene.Add(queued, {.name = "Skipped", .state = JobState::kSkip, .profile = ""});
  scene.Add(queued, {.name = "A very long layout name that cannot fit in its box at all, really",
                     .state = JobState::kNone});
  scene.Add(scene.jobs().active(), {.name = "Printing now", .copies = 5});
}

TEST_F(GoldenImages, JobViewQueuedInEachMode) {
  JobViewScene scene;
  scene.SetUp();
  FillQueued(scene);
  const char* names[] = {"job_view_large", "job_view_small", "job_view_list"};
  for (int mode = 0; mode < 3; ++mode) {
    JobViewScene::SetViewMode(mode);
    // Only the large and small modes are swiped: the second row is dragged 200 pixels to the left.
    if (mode < 2) {
      // The second entry swiped open: its buttons show beside it.
      const gfx::Rect list = scene.ListArea();
      scene.Drag(list.x + 200, scene.RowY(1, mode), -200, 0);
    }
    Check(names[mode], JobColumn(scene));
    // Closing the swiped entry keeps it from carrying over into the next mode's picture.
    scene.view().CloseOpenEntry();
  }
  // The view mode is set through a static call, so it is put back to 0 for the tests that follow.
  JobViewScene::SetViewMode(0);
  scene.TearDown();
}

TEST_F(GoldenImages, JobViewPrintedWithDurationsAndTheActiveLineOpen) {
  JobViewScene scene;
  scene.SetUp();
  queues::QueueDatabase& printed = scene.jobs().printed();
  scene.Add(printed, {.name = "Done in full", .state = JobState::kCompleted, .copies = 2,
                      .copies_done = 2, .start = kSceneTime, .end = kSceneTime + 4000});
  scene.Add(printed, {.name = "Stopped short", .state = JobState::kStopped, .copies = 3,
                      .copies_done = 1, .start = kSceneTime, .end = kSceneTime + 90061});
  scene.Add(scene.jobs().active(), {.name = "Printing now", .copies = 5});
  // A running status so the active line is drawn as printing; it is cleared again after the check.
  scene.jobs().status().kind = static_cast<uint8_t>(queues::StatusKind::kRunning);
  const gfx::Rect list = scene.ListArea();
  // The centre of the second 110-pixel selector, tapped to bring Printed into the list.
  scene.Tap(list.x + 110 + 55, list.y + 20);
  const gfx::Rect line = scene.ActiveArea();
  scene.Drag(line.x + 200, line.y + 50, -100, 0);
  Check("job_view_printed", JobColumn(scene));
  scene.jobs().status().kind = 0;
  scene.TearDown();
}

TEST_F(GoldenImages, JobViewMarksSelectedInvalidAndIncompatibleEntries) {
  JobViewScene scene;
  scene.SetUp();
  queues::QueueDatabase& archived = scene.jobs().archived();
  for (const char* name : {"Selected", "Images missing", "Another print mode", "Plain"}) {
    scene.Add(archived, {.name = name, .state = JobState::kNone});
  }
  // The layout editor needs an image so that it has a drop size mask to compare entries with.
  ASSERT_TRUE(scene.app().layout_editor().AddImage(storage::ReceiveTestJob(300, 12)));
  {
    std::lock_guard lock(archived);
    // Entry 1 is marked invalid, entry 2 gets the print mode letter 'B' and no mask, and entries
    // 0, 1 and 3 get the editor's mask.
    archived.Get(1)->bytes[queues::kInvalidOffset] = 1;
    archived.Get(2)->bytes[queues::kPrintModeOffset] = 'B';
    for (int i : {0, 1, 3}) {
      archived.Get(i)->bytes[queues::kPrintModeOffset + 48] =
          scene.app().layout_editor().drop_size_mask();
    }
  }
  const gfx::Rect list = scene.ListArea();
  // The third selector's centre, tapped to show the archived list.
  scene.Tap(list.x + 2 * 110 + 55, list.y + 20);
  // Down, long press and up on the first row select it, giving the "Selected" mark.
  scene.Down(list.x + 200, scene.RowY(0));
  scene.view().LongPress(TouchOwner::kJobView, list.x + 200, scene.RowY(0));
  scene.Up(list.x + 200, scene.RowY(0));
  Check("job_view_marks", JobColumn(scene));
  scene.view().CloseOpenEntry();
  scene.TearDown();
}

}  // namespace
}  // namespace vellora

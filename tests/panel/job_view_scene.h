#pragma once

// The main page over a temporary array with job queue entries of fixed dates in a fixed time
// zone, and touches handed to the panel as its display would: for the job view's tests and its
// reference pictures.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "panel/main_page_fixture.h"
#include "queues/job_entry.h"
#include "queues/job_queue.h"

namespace vellora::testing {

// 02/03/26 10:30 UTC.
inline constexpr int32_t kSceneTime = 1772447400;

struct SceneJob {
  std::string name;
  queues::JobState state = queues::JobState::kPlay;
  int copies = 1;
  int copies_done = 0;
  int32_t start = kSceneTime;
  int32_t end = 0;
  const char* profile = "Cotton 4 colours";
};

class JobViewScene : public MainPageFixture {
 public:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    MainPageFixture::SetUp();
    SetViewMode(0);
  }
  void TearDown() override {
    MainPageFixture::TearDown();
    // The parameters outlive the test: later ones expect the first list, large icons and no
    // layout name.
    TheParameters().ParameterById(kIdOutQView).SetNumber(0);
    TheParameters().ParameterById(kIdLayoutName).SetText("");
    SetViewMode(0);
  }
  void TestBody() override {}

  queues::JobQueue& jobs() { return queues_->job_queue(); }
  VLpanel& app() { return *panel_; }
  PanelView& view() { return panel_->job_view(); }

  static void SetViewMode(int mode) {
    TheParameters().ParameterById(kIdOutQViewMode).SetNumber(mode);
  }

  // Appends `job` (key "job-<n>", a thumbnail of its own colour) to `list` and saves it.
  void Add(queues::QueueDatabase& list, const SceneJob& job) {
    const int n = ++added_;
    queues::LayoutSummary layout;
    layout.key = "job-" + std::to_string(n);
    layout.name = job.name;
    layout.profile = job.profile;
    layout.print_mode[0] = 'A';
    std::memcpy(&layout.print_mode[1], "A 600 HQ", 8);
    layout.print_mode[queues::kPrintModeDirectionByte] = 1;
    layout.copies = job.copies;
    layout.width_mm = 1600;
    layout.length_mm = 2350.5F;
    layout.thumbnail.resize(queues::kThumbnailSize);
    for (size_t i = 0; i < layout.thumbnail.size(); i += 4) {
      const size_t pixel = i / 4;
      const bool stripe = (pixel % 100 + pixel / 100) / 12 % 2 == 0;
      layout.thumbnail[i] = static_cast<uint8_t>(stripe ? 40 * n : 230);
      layout.thumbnail[i + 1] = static_cast<uint8_t>(stripe ? 120 : 200);
      layout.thumbnail[i + 2] = static_cast<uint8_t>(stripe ? 250 - 30 * n : 180);
    }
    std::lock_guard lock(list);
    const int index = list.AppendCopy(JobEntryToRecord(NewJobEntry(layout, job.state)), false);
    // Storage index: Printed shows newest first, but its storage order is its append order.
    for (int i = 0; i < list.count(); ++i) {
      if (list.StorageIndex(i) != index) continue;
      queues::QueueRecord& record = *list.Get(i);
      queues::SetField<int32_t>(record, queues::kTimeOffset, job.start);
      queues::SetField<int32_t>(record, queues::kEndTimeOffset, job.end);
      queues::SetField<int16_t>(record, offsetof(queues::JobEntry, copies_done),
                                static_cast<int16_t>(job.copies_done));
    }
    list.Save();
  }

  // Touches as the display hands them to the panel, each a second after the last (no double
  // taps).
  void Touch(platform::DisplayEvent::Kind kind, int x, int y) {
    platform::DisplayEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.time_ms = (clock_ms_ += 1000);
    panel_->HandleDisplayEvent(event);
  }
  void Down(int x, int y) { Touch(platform::DisplayEvent::Kind::kTouchDown, x, y); }
  void MoveTo(int x, int y) { Touch(platform::DisplayEvent::Kind::kTouchMove, x, y); }
  void Up(int x, int y) { Touch(platform::DisplayEvent::Kind::kTouchUp, x, y); }
  void Tap(int x, int y) {
    Down(x, y);
    Up(x, y);
  }
  // A finger from (x, y) moved by (dx, dy) in steps, then lifted.
  void Drag(int x, int y, int dx, int dy) {
    Down(x, y);
    for (int step = 1; step <= 4; ++step) MoveTo(x + dx * step / 4, y + dy * step / 4);
    Up(x + dx, y + dy);
  }

  // The job list's and the active line's places (the main page's touch areas 1 and 4).
  gfx::Rect ListArea() { return panel_->touch_area(1); }
  gfx::Rect ActiveArea() { return panel_->touch_area(4); }
  // The middle of entry `index` of the list in view mode `mode` (not scrolled).
  int RowY(int index, int mode = 0) {
    const int rows[] = {106, 56, 31};
    return ListArea().y + 54 + index * rows[mode] + rows[mode] / 2 - 3;
  }

 private:
  int added_ = 0;
  uint32_t clock_ms_ = 1000;
};

}  // namespace vellora::testing

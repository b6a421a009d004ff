#pragma once

// The job view's insides, shared by its drawing (job_view_draw.cc), its gestures
// (job_view_touch.cc) and the active job line (active_line.cc). Only job_view*.cc and
// active_line.cc include this.

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/geometry.h"
#include "panel/list_view_kit.h"
#include "panel/panel_views.h"
#include "queues/job_queue.h"

namespace vellora {

class TQFdc;
class VLpanel;

namespace jobview {

inline constexpr int kTabStrip = 52;   // height of the tab strip at the top of the job area
inline constexpr int kTabPitch = 114;  // from one tab's left edge to the next
inline constexpr int kTabInset = 3;
inline constexpr int kTabZone = 110;   // width of a tab's touch zone
inline constexpr int kListGap = 54;    // from the strip's top to the list's
inline constexpr int kHandleZone = 30;  // touches this close to the right edge grab the handle
inline constexpr int kActiveButton = 80;
inline constexpr int kStateIcon = 20;

// Row height and swipe button width of a view mode (0 large icons, 1 small icons, 2 list).
struct Metrics {
  int row = 106;
  int button = 80;
};
Metrics MetricsOf(int mode);

// The buttons an entry shows beside it when swiped, near one first.
struct SwipeButtons {
  int count = 0;
  int codes[2] = {};
  const char* images[2] = {};
};
// Swiped right (`left_side`: buttons to the entry's left) or left, in `list`, for an entry in
// `state`.
SwipeButtons ListButtons(queues::JobList list, bool left_side, queues::JobState state);
// The active job line's one button on either side.
SwipeButtons ActiveButtons(bool engine_running, bool left_side);

// What drawing one entry needs, copied from its record under the list's lock.
struct JobRow {
  int index = 0;  // view index
  std::string key;
  std::string name;
  std::string profile;
  std::string mode_name;
  char letter = 0;        // the print mode's letter byte
  char family = 0;        // the letter as a layout's print mode family compares it
  uint8_t drop_mask = 0;  // the print mode's drop-size mask byte
  uint8_t direction = 0;
  queues::JobState state = queues::JobState::kNone;
  int32_t time = 0;
  int32_t end_time = 0;
  int copies = 0;
  int copies_done = 0;
  float width_mm = 0;
  float length_mm = 0;
  bool invalid = false;
  bool selected = false;
  std::vector<uint8_t> thumbnail;  // only when the cache does not hold it yet
};
JobRow RowOf(const queues::QueueRecord& record, int index);

// How an entry is drawn: which list it is in decides its texts and marks.
enum class RowKind { kQueued, kPrinted, kOther, kActive };

// The texts of an entry, translated.
std::string ModeLetter(const JobRow& row);
std::string DateAndSize(const JobRow& row, bool printed, bool meters);
std::string CopiesText(const JobRow& row, bool printed);

}  // namespace jobview

// The job view: the tab strip and the current job list in touch area 1, the Active entry in
// touch area 4. Window thread only; the lists are locked only to copy what is drawn or acted on.
class JobView : public PanelView {
 public:
  explicit JobView(VLpanel& panel) : panel_(panel) {}

  bool OfferTouch(int area, int x, int y, bool double_tap) override;
  void Move(TouchOwner owner, int x, int y) override;
  void Release(TouchOwner owner, int x, int y, bool lifted) override;
  void LongPress(TouchOwner owner, int x, int y) override;
  void CloseOpenEntry() override;
  bool HasOpenEntry() const override { return open_index_ >= 0 || active_offset_ != 0; }
  void Redraw() override;
  void Rescroll() override;

 private:
  // What a touch-down took.
  enum class Grab { kNone, kTabs, kBar, kEntry, kHandle, kButtons, kActive };

  queues::JobQueue* jobs();
  int mode() const;
  gfx::Rect Frame() const;
  gfx::Rect ListRect() const;
  gfx::Rect ActiveRect() const;
  // Whether the main page is shown: the view draws nowhere else (a print ending while the
  // start-up page is back must not draw over it).
  bool Shown() const;
  bool MultiSelect();
  void SetMultiSelect(bool on);
  // The main page's toolbars follow the multi-select mode.
  void RefreshPage();
  // Whether an entry may not join the layout being composed.
  bool Incompatible(const jobview::JobRow& row);
  // The view index under `y` in the list, -1 for none.
  int EntryAt(int y, int count) const;
  int CurrentCount();

  // Drawing (job_view_draw.cc).
  void DrawList();
  void DrawTabs(TQFdc& dc, const gfx::Rect& frame, const int counts[4], int current);
  void DrawEntry(TQFdc& dc, const jobview::JobRow& row, int x, int y, int width,
                 jobview::RowKind kind, uint8_t alpha);
  void DrawTexts(TQFdc& dc, const jobview::JobRow& row, int x, int y, int width,
                 jobview::RowKind kind, uint8_t alpha);
  void DrawButtons(TQFdc& dc, const jobview::SwipeButtons& buttons, const gfx::Rect& entry,
                   int offset, int width);
  void DrawThumbnail(TQFdc& dc, const jobview::JobRow& row, int x, int y, int side,
                     uint8_t alpha);
  void DrawLetterBox(TQFdc& dc, const jobview::JobRow& row, const gfx::Rect& box, uint8_t alpha);
  void DrawScrollBar(TQFdc& dc, const gfx::Rect& list);
  void DrawImage(TQFdc& dc, const char* name, int x, int y, uint8_t alpha = 255);

  // Gestures (job_view_touch.cc).
  void SwitchTab(int tab);
  void MoveEntry(int x, int y);
  void ReleaseEntry(bool lifted);
  // The offset a swipe by `d` pixels shows the touched entry at.
  double SwipeOffset(int d);
  // Notes the entry at view index `index` as touched; false when there is none.
  bool Touch(int index);
  // The touched entry's record while it is still the one touched, else nullptr.
  // REQUIRES: `list`'s lock held.
  queues::QueueRecord* TouchedRecord(queues::QueueDatabase& list);
  void TapButtons(int x);
  void ToggleSelection();
  void OpenEntry(int offset);
  void CloseEntry();
  // Drops the open entry without touching its record (its list or view mode changed).
  void ForgetOpenEntry();
  // Runs a button's action through the main page (confirmation included); true when done.
  bool RunAction(int code, bool active_line);
  void FinishReorder();
  void StartReorder(int y);

  // The active job line (active_line.cc).
  void DrawActive();
  void MoveActive(int x);
  void ReleaseActive(int x, bool lifted);
  bool EngineRunning();

  VLpanel& panel_;
  listview::Scroll scroll_;
  listview::ThumbnailCache thumbs_;
  // The touch in progress.
  Grab grab_ = Grab::kNone;
  int touched_ = -1;  // view index of the entry under the finger
  std::string touched_key_;
  queues::JobState touched_state_ = queues::JobState::kNone;
  int down_x_ = 0;
  int down_y_ = 0;
  double swipe_ = 0;        // the touched entry's offset while swiping
  int reorder_target_ = -1;  // the row a reordered entry would land on
  int reorder_y_ = 0;        // the finger's y while reordering
  jobview::JobRow moving_;   // the entry being reordered, as it is drawn under the finger
  // The entry left open by a swipe: its view index, key and offset (positive: buttons left).
  int open_index_ = -1;
  std::string open_key_;
  int open_offset_ = 0;
  queues::JobState open_state_ = queues::JobState::kNone;
  // The list and view mode last drawn: an entry opened in another does not stay open.
  queues::JobList drawn_list_ = queues::JobList::kQueued;
  int drawn_mode_ = 0;
  // The active job line's offset (positive: its left button shows) and its swipe's start.
  double active_offset_ = 0;
  double active_start_ = 0;
};

}  // namespace vellora

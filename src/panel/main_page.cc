/*
 * Builds the operator's main page on a grid of 79 by 59 pixel cells and keeps it current: widgets
 * and touch areas are defined once, and each refresh rewrites the status line, the active job
 * line, the toolbars, the enabled buttons and the disk bar. Command and RunJobAction wrap the
 * panel's queues, layout editor, the multi-select modes, the redraw hooks and the dialog functions
 * in a MainPageContext and hand it to the command code, then refresh the page if it is shown and
 * on top. shown_, set by Shown and cleared by Hidden, also gates the layout editor's hooks, so
 * nothing on the page is rebuilt while it is hidden.
 */
#include "panel/main_page.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "core/array_queues.h"
#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "panel/print_mode_choices.h"
#include "panel/vl_panel.h"
#include "ripports/printer_state.h"
#include "storage/disk_array.h"
#include "ui/msgbox.h"
#include "ui/widget.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

// The page grid and the panel's frame inset, in pixels.
constexpr int kCw = 79;
constexpr int kCh = 59;
constexpr int kMx = 12;
constexpr int kMy = 9;
// kD is the inset inside each frame, used by the active job label and every touch area.
constexpr int kD = 3;
// Products of the grid with fractional cells, truncated to whole pixels.
constexpr int Cells(double cells, int cell) { return static_cast<int>(cells * cell); }
// 5.9 * 79 = 466.1, so a column is 466 pixels wide; the truncation drops the fraction.
constexpr int kColumnWidth = Cells(5.9, kCw);     // job and source columns
// 15.9 * 59 = 938.1 gives 938 pixels.
constexpr int kColumnHeight = Cells(15.9, kCh);   // all three columns
// 12 + Cells(18.1, 79) = 12 + 1429 = 1441, the left edge of the source column.
constexpr int kSourceX = kMx + Cells(18.1, kCw);  // source column and disk bar
// 9 + 17 * 59 = 1012, row 17 of the grid, where the command row also sits.
constexpr int kDiskY = kMy + 17 * kCh;
// The job column's active job line and tabs sit above its list.
constexpr int kActiveLineTop = 22;
// Both offsets are measured from the job column's inner top (frame top plus kD).
constexpr int kListTop = 128;

constexpr uint32_t kButton = static_cast<uint32_t>(WidgetKind::kButton);
constexpr uint32_t kField =
    static_cast<uint32_t>(WidgetKind::kField) | UI_ALTERNATE_SKIN | UI_LEFT | UI_FONT_MEDIUM;
constexpr uint32_t kToolbar = kButton | UI_CENTER | UI_FONT_BIG;
constexpr uint32_t kGroup = static_cast<uint32_t>(WidgetKind::kGroup);
constexpr uint32_t kInfo = UI_BOTTOMRIGHT | UI_FONT_MEDIUM;
// About 0.843 cells per button; slots 2 and 3 each hold two buttons, of which UpdateToolbars shows
// only one.
constexpr double kTool = 5.9 / 7;  // seven toolbar buttons share a column

// Every parameter lookup goes through the global registry by widget id.
TQFparameter& Parameter(int id) { return TheParameters().ParameterById(id); }

// An id without a widget on the panel is skipped, so a page drawn without some widget still
// refreshes.
void SetVisible(TQFpanel& panel, int id, bool visible) {
  if (TQFwidget* w = panel.widget(id)) w->SetVisible(visible);
}

void SetEnabled(TQFpanel& panel, int id, bool enabled) {
  if (TQFwidget* w = panel.widget(id)) w->SetEnabled(enabled);
}

// An unset hook is a no-op.
void Call(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

// With the constants above this is {1441, 1012, 466, 59}: one row under the source column.
gfx::Rect MainPage::DiskArea() { return {kSourceX, kDiskY, kColumnWidth, kCh}; }

// Bare numbers are grid cells and Pixels marks pixel values: the layout frame at 6 * kCw pixels
// lines up with the print button at cell 6.
void MainPage::DefineWidgets() {
  // The three columns and the disk bar are framed on the page background.
  Add(0, kGroup, Pixels(kMx), Pixels(kMy + kCh), Pixels(kColumnWidth), Pixels(kColumnHeight), "",
      "");
  // The layout column spans cells 6 to 18; the source column starts 0.1 cell further on.
  Add(0, kGroup, Pixels(kMx + 6 * kCw), Pixels(kMy + kCh), Pixels(12 * kCw), Pixels(kColumnHeight),
      "", "");
  Add(0, kGroup, Pixels(kSourceX), Pixels(kMy + kCh), Pixels(kColumnWidth), Pixels(kColumnHeight),
      "", "");
  Add(0, kGroup, Pixels(kSourceX), Pixels(kDiskY), Pixels(kColumnWidth), Pixels(kCh), "", "");

  Add(kIdJobsFilter, kField, 0, 0, 3, 1, "", "ID_JOBS_FILTER", "<Job queue>");
  Add(kIdJobsView, kField, 3, 0, 2.9, 1, "", "ID_JOBS_VIEW", "<View as>");
  // The toolbar shares row 0 with the filter and view fields; UpdateToolbars shows either the
  // fields or the toolbar, never both.
  Add(kIdOutqSelectAll, kToolbar, 0, 0, kTool, 1, "Toolbar_select_all", "ID_OUTQ_SELECT_ALL");
  Add(kIdOutqUnselectAll, kToolbar, kTool, 0, kTool, 1, "Toolbar_unselect_all",
      "ID_OUTQ_UNSELECT_ALL");
  // Trash and delete share a slot: delete shows only in the trash list, trash everywhere else.
  Add(kIdOutqTrash, kToolbar, 2 * kTool, 0, kTool, 1, "Toolbar_trashcan", "ID_OUTQ_TRASH_JOB");
  Add(kIdOutqDelete, kToolbar, 2 * kTool, 0, kTool, 1, "Toolbar_delete", "ID_OUTQ_DELETE_JOB");
  // Archive and restore share the next slot in the same way, switched on the archived list.
  Add(kIdOutqArchive, kToolbar, 3 * kTool, 0, kTool, 1, "Toolbar_archive", "ID_OUTQ_ARCHIVE_JOB");
  Add(kIdOutqRestore, kToolbar, 3 * kTool, 0, kTool, 1, "Toolbar_archive_out",
      "ID_OUTQ_ARCHIVE_OUT_JOB");
  Add(kIdOutqPlay, kToolbar, 4 * kTool, 0, kTool, 1, "Toolbar_play", "ID_OUTQ_PLAY_JOB");
  Add(kIdOutqPause, kToolbar, 5 * kTool, 0, kTool, 1, "Toolbar_pause", "ID_OUTQ_PAUSE_JOB");
  Add(kIdOutqSkip, kToolbar, 6 * kTool, 0, kTool, 1, "Toolbar_skip", "ID_OUTQ_SKIP_JOB");

  Add(kIdLayoutNameField, kField, 6, 0, 5.5, 1, "", "ID_LAYOUT_NAME", "<Layout>");
  Add(kIdPrintModeField, kField, 11.5, 0, 4, 1, "", "ID_PRINT_MODE", "<Selected print mode>");
  Add(kIdPrintDirection, kField, 15.5, 0, 1.5, 1, "", "ID_PRINT_DIR", "<Direction>");
  Add(kIdCopiesField, kField, 17, 0, 1, 1, "", "ID_COPIES", "<Copies>");

  Add(kIdSourceFilter, kField, 18.1, 0, 3, 1, "", "ID_SOURCE_FILTER", "<Source images>");
  Add(kIdSourceView, kField, 21.1, 0, 2.9, 1, "", "ID_SOURCE_VIEW", "<View as>");
  // The source column's left edge in cells, the same 18.1 as kSourceX.
  const double s = 18.1;
  Add(kIdSourceqSelectAll, kToolbar, s, 0, kTool, 1, "Toolbar_select_all", "ID_SOURCEQ_SELECT_ALL");
  Add(kIdSourceqUnselectAll, kToolbar, s + kTool, 0, kTool, 1, "Toolbar_unselect_all",
      "ID_SOURCEQ_UNSELECT_ALL");
  Add(kIdSourceqTrash, kToolbar, s + 2 * kTool, 0, kTool, 1, "Toolbar_trashcan",
      "ID_SOURCEQ_TRASH_JOB");
  Add(kIdSourceqDelete, kToolbar, s + 2 * kTool, 0, kTool, 1, "Toolbar_delete",
      "ID_SOURCEQ_DELETE_JOB");
  Add(kIdSourceqArchive, kToolbar, s + 3 * kTool, 0, kTool, 1, "Toolbar_archive",
      "ID_SOURCEQ_ARCHIVE_JOB");
  Add(kIdSourceqRestore, kToolbar, s + 3 * kTool, 0, kTool, 1, "Toolbar_archive_out",
      "ID_SOURCEQ_ARCHIVE_OUT_JOB");

  // The print and layout command row under the layout column, one cell per button.
  Add(kIdPrint, kButton, 6, 17, 1, 1, "Icon_Print_play", "ID_PRINT");
  Add(kIdPrintSuspended, kButton, 7, 17, 1, 1, "Icon_Print_pause", "ID_PRINT_SUSPENDED");
  Add(kIdSave, kButton, 8, 17, 1, 1, "Icon_Archive", "ID_SAVE");
  Add(kIdSettings, kButton, 12, 17, 1, 1, "Icon_Settings2", "ID_SETTINGS");
  Add(kIdGrid, kButton, 13, 17, 1, 1, "Icon_Grid", "ID_GRID");
  Add(kIdPuzzle, kButton, 14, 17, 1, 1, "Icon_Puzzle", "ID_PUZZLE");
  Add(kIdClear, kButton, 15, 17, 1, 1, "Icon_Wipe", "ID_CLEAR");
  Add(kIdUndo, kButton, 16, 17, 1, 1, "Icon_Undo", "ID_UNDO");
  Add(kIdRedo, kButton, 17, 17, 1, 1, "Icon_Redo", "ID_REDO");

  // Hidden in Shown; DrawDiskState paints the bar in this area instead.
  Add(kIdDiskInfo, 0, 18.1, 17, 5.9, 1, "", "ID_DISKINFO");
  // The icon sits 5 pixels inside the disk area's corner and is the one DrawDiskState swaps to
  // blink.
  Add(kIdRaidStatusIcon, 0, Pixels(kSourceX + 5), Pixels(kDiskY + 5), 0, 0, "Icon_Hdd",
      "ID_RAID_STATUS_ICON");
  // A 20-pixel line just inside the job column's frame.
  Add(kIdActiveJob, UI_LEFT, Pixels(kMx + kD), Pixels(kMy + kCh + kD),
      Pixels(kColumnWidth - 2 * kD), Pixels(20), "", "ID_ACTIVE_JOB", "  <Active job>");
  // Two half-row lines stacked in one row at cell 17.
  Add(kIdInfoBar1, kInfo, 3.8, 17, 2, 0.5, "", "ID_INFO_BAR1", "Version");
  Add(kIdInfoBar2, kInfo, 3.8, 17.5, 2, 0.5, "", "ID_INFO_BAR2", "Time");
  Add(kIdLogo, 0, 0, 17, 0, 0, "logo", "ID_LOGO");
}

// With top = 68, the job list area runs from y 199 (68 + 3 + 128) for 801 pixels to y 1000, and
// the layout area starts at x 489 and is 942 pixels wide.
void MainPage::DefineTouchAreas(VLpanel& panel) {
  const int top = kMy + kCh;
  const int inner_width = kColumnWidth - 2 * kD;
  panel.SetTouchArea(kAreaActiveJob, {kMx + kD, top + kD + kActiveLineTop, inner_width, 100});
  panel.SetTouchArea(kAreaJobList, {kMx + kD, top + kD + kListTop, inner_width,
                                    kColumnHeight - 3 * kD - kListTop});
  panel.SetTouchArea(kAreaLayout,
                     {kMx + 6 * kCw + kD, top + kD, 12 * kCw - 2 * kD, kColumnHeight - 2 * kD});
  panel.SetTouchArea(kAreaSourceList,
                     {kSourceX + kD, top + kD, inner_width, kColumnHeight - 2 * kD});
  panel.SetTouchArea(kAreaDiskBar, DiskArea());
}

// An empty function leaves the panel's own message boxes in use.
void MainPage::set_dialogs(std::function<bool(const std::string&)> ask,
                           std::function<void(const std::string&)> inform) {
  ask_ = std::move(ask);
  inform_ = std::move(inform);
}

void MainPage::ShowInformation(TQFpanel& panel, const std::string& text) {
  if (inform_) {
    inform_(text);
  } else {
    Inform(panel, text);
  }
}

// shown_ is set before the updates so the layout hooks act again; disk_ticks_ starts at 0 so a
// warning blink begins with the normal picture.
void MainPage::Shown(TQFpanel& panel) {
  shown_ = true;
  disk_ticks_ = 0;
  if (auto* app = dynamic_cast<VLpanel*>(&panel)) DefineTouchAreas(*app);
  SetVisible(panel, kIdDiskInfo, false);
  // The same grey, alpha 64, that UpdateActiveJob uses when there is no message.
  if (TQFwidget* active = panel.widget(kIdActiveJob)) active->SetColour(0, 0, 0, 64);
  for (int id : {kIdInfoBar1, kIdInfoBar2}) {
    if (TQFwidget* w = panel.widget(id)) w->SetTextColour(60, 60, 68);
  }
  UpdatePrintModes(panel);
  UpdateToolbars(panel);
}

// After this the layout hooks, Command and RunJobAction no longer refresh the page.
void MainPage::Hidden(TQFpanel& /*panel*/) { shown_ = false; }

// Without queues the toolbars are laid out as for the recent sources and the queued jobs.
void MainPage::UpdateToolbars(TQFpanel& panel) {
  auto* app = dynamic_cast<VLpanel*>(&panel);
  ArrayQueues* queues = app != nullptr ? app->array_queues() : nullptr;
  using queues::JobList;
  using queues::SourceList;
  SourceList sources = SourceList::kRecent;
  JobList jobs = JobList::kQueued;
  if (queues != nullptr) {
    sources = queues->source_queue().current_list();
    jobs = queues->job_queue().current_list();
    // A mode whose selection vanished (an action elsewhere, a database rebuild) ends, so that
    // the fields come back.
    if (modes_.sources_multi_select && CountSelected(queues->source_queue().current()) == 0) {
      modes_.sources_multi_select = false;
    }
    if (modes_.jobs_multi_select && CountSelected(queues->job_queue().current()) == 0) {
      modes_.jobs_multi_select = false;
    }
  }
  const bool sm = modes_.sources_multi_select;
  SetVisible(panel, kIdSourceFilter, !sm);
  SetVisible(panel, kIdSourceView, !sm);
  SetVisible(panel, kIdSourceqSelectAll, sm);
  SetVisible(panel, kIdSourceqUnselectAll, sm);
  // Archive is shown for the recent list only and restore for the other lists; delete only in the
  // trash and trash everywhere else, so each slot shows one button.
  SetVisible(panel, kIdSourceqArchive, sm && sources == SourceList::kRecent);
  SetVisible(panel, kIdSourceqRestore, sm && sources != SourceList::kRecent);
  SetVisible(panel, kIdSourceqDelete, sm && sources == SourceList::kTrash);
  SetVisible(panel, kIdSourceqTrash, sm && sources != SourceList::kTrash);

  const bool jm = modes_.jobs_multi_select;
  SetVisible(panel, kIdJobsFilter, !jm);
  SetVisible(panel, kIdJobsView, !jm);
  for (int id : {kIdOutqSelectAll, kIdOutqUnselectAll, kIdOutqPlay, kIdOutqPause, kIdOutqSkip}) {
    SetVisible(panel, id, jm);
  }
  // Example: jobs in the trash list while in multi-select show delete, hide trash, and show
  // archive disabled, because only queued and printed jobs can move.
  SetVisible(panel, kIdOutqRestore, jm && jobs == JobList::kArchived);
  SetVisible(panel, kIdOutqArchive, jm && jobs != JobList::kArchived);
  SetVisible(panel, kIdOutqDelete, jm && jobs == JobList::kTrash);
  SetVisible(panel, kIdOutqTrash, jm && jobs != JobList::kTrash);
  const bool movable = jobs == JobList::kQueued || jobs == JobList::kPrinted;
  SetEnabled(panel, kIdOutqArchive, movable);
  SetEnabled(panel, kIdOutqRestore, movable);
}

// Does nothing when the panel is not a VLpanel.
void MainPage::UpdateEnabled(TQFpanel& panel) {
  auto* app = dynamic_cast<VLpanel*>(&panel);
  if (app == nullptr) return;
  layout::LayoutEditor& editor = app->layout_editor();
  // Every button in the loop needs a layout; undo and redo follow the editor's history even on an
  // empty layout.
  const bool layout = !editor.empty();
  for (int id : {kIdPrintModeField, kIdPrintDirection, kIdCopiesField, kIdPrint, kIdPrintSuspended,
                 kIdSave, kIdClear, kIdPuzzle}) {
    SetEnabled(panel, id, layout);
  }
  SetEnabled(panel, kIdUndo, editor.history().CanUndo());
  SetEnabled(panel, kIdRedo, editor.history().CanRedo());
}

// The wanted mode name is read from the first entry's job, skipping byte 0; strnlen stops at the
// first NUL or at the end of the buffer, so an unterminated name stays inside it.
void MainPage::UpdatePrintModes(TQFpanel& panel) {
  auto* app = dynamic_cast<VLpanel*>(&panel);
  if (app == nullptr) return;
  const layout::LayoutEditor& editor = app->layout_editor();
  std::string wanted;
  if (!editor.empty()) {
    const auto& mode = editor.entries().front().job->print_mode;
    const char* name = reinterpret_cast<const char*>(mode.data() + 1);
    wanted.assign(name, strnlen(name, mode.size() - 1));
  }
  // An empty name, when there is no layout, lets BuildPrintModeChoices pick; a negative result
  // selects choice 0.
  const int selected = app->BuildPrintModeChoices(wanted);
  TQFparameter& mode_field = Parameter(kIdPrintModeField);
  mode_field.SetChoices(app->print_mode_choices());
  mode_field.SetNumber(std::max(selected, 0));
  ShowDirections(*app);
}

// A field value outside the choices keeps the directions of the last build.
void MainPage::UpdateDirections(TQFpanel& panel) {
  auto* app = dynamic_cast<VLpanel*>(&panel);
  if (app == nullptr) return;
  // The directions follow the mode chosen in the field.
  const auto& modes = app->print_mode_choices();
  const int chosen = static_cast<int>(Parameter(kIdPrintModeField).value());
  if (chosen >= 0 && static_cast<size_t>(chosen) < modes.size()) {
    app->BuildPrintModeChoices(modes[static_cast<size_t>(chosen)]);
  }
  ShowDirections(*app);
}

// FitDirection returns a direction index valid for the new list; SetNumber runs only when that
// index differs, so an unchanged value sends no change.
void MainPage::ShowDirections(VLpanel& panel) {
  const std::vector<std::string>& directions = panel.direction_choices();
  TQFparameter& direction = Parameter(kIdPrintDirection);
  direction.SetChoices(directions);
  if (!directions.empty()) {
    const int value = static_cast<int>(direction.value());
    const int kept = FitDirection(value, directions);
    if (kept != value) direction.SetNumber(kept);
  }
  // New choices with the same value notify nobody: the fields show them now.
  for (int id : {kIdPrintModeField, kIdPrintDirection}) {
    if (TQFwidget* w = panel.widget(id)) w->RefreshValue();
  }
}

// now_ replaces the wall clock when set; localtime_r writes into the local struct instead of
// shared static storage.
void MainPage::UpdateStatusLine(TQFpanel& panel) {
  if (TQFwidget* version = panel.widget(kIdInfoBar1)) {
    version->SetText(std::string("Version ") + kVersion);
  }
  const std::time_t now = now_ ? now_() : std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The formatted text, such as 05/03/24 14:07, needs 15 bytes including the NUL.
  char text[32];
  std::strftime(text, sizeof text, "%d/%m/%y %H:%M", &local);
  if (TQFwidget* clock = panel.widget(kIdInfoBar2)) clock->SetText(text);
}

// No queues, or an empty status text, shows the bare label in the default grey.
void MainPage::UpdateActiveJob(TQFpanel& panel) {
  auto* app = dynamic_cast<VLpanel*>(&panel);
  TQFwidget* label = panel.widget(kIdActiveJob);
  if (app == nullptr || label == nullptr) return;
  ArrayQueues* queues = app->array_queues();
  std::string message;
  uint32_t colour = 0;
  if (queues != nullptr) {
    message = queues->job_queue().status().text();
    colour = queues->job_queue().status().colour();
  }
  if (message.empty()) {
    label->SetText("  <Active job>");
    label->SetColour(0, 0, 0, 64);
    return;
  }
  label->SetText("  <Active job>: " + message);
  // Alpha, blue, green, red from the high end.
  label->SetColour(static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                   static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 24));
}

// A tick draws only warnings: a degraded array or a rebuild; a non-tick refresh draws the healthy
// bar only when the array is ready. Other combinations leave the bar as it is.
void MainPage::DrawDiskState(TQFpanel& panel, bool tick) {
  using storage::DiskArrayStatus;
  const storage::DiskArray& array = storage::TheDiskArray();
  const storage::RebuildProgress& progress = storage::TheRebuildProgress();
  const DiskArrayStatus status = array.current_status();
  const DiskBar bar(DiskArea());
  TQFwidget* icon = panel.widget(kIdRaidStatusIcon);
  if (tick &&
      (status == DiskArrayStatus::kDegradedData || status == DiskArrayStatus::kDegradedParity)) {
    const bool rebuilding = array.rebuild_target.load() >= 0 && progress.phase.load() != 0;
    // Two ticks each picture while the failed disk waits for its replacement.
    const bool failure_picture = !rebuilding && (disk_ticks_++ / 2) % 2 == 1;
    if (icon != nullptr) icon->SetImage(failure_picture ? "Icon_HddFailure" : "Icon_Hdd");
    TQFpanel::DrawingLock lock(panel);
    if (rebuilding) {
      bar.DrawRebuild(panel.dc(), progress.text.load(), progress.phase.load(), progress.done.load(),
                      progress.total.load());
    } else {
      const int lost = array.lost_disk();
      // The shown disk number is 1-based: the lost disk if one is known, else the missing index.
      bar.DrawFailedDisk(panel.dc(), (lost >= 0 ? lost : array.missing_index) + 1);
    }
    return;
  }
  if (tick && status == DiskArrayStatus::kRebuilding) {
    TQFpanel::DrawingLock lock(panel);
    bar.DrawMaintenance(panel.dc(), progress.text.load(), progress.done.load(),
                        progress.total.load());
    return;
  }
  if (tick || status != DiskArrayStatus::kReady) return;
  auto* app = dynamic_cast<VLpanel*>(&panel);
  SourceListSizes sizes;
  if (app != nullptr && app->array_queues() != nullptr) {
    queues::SourceQueue& sources = app->array_queues()->source_queue();
    const queues::SourceList lists[] = {queues::SourceList::kRecent, queues::SourceList::kArchive,
                                        queues::SourceList::kTrash};
    for (size_t i = 0; i < 3; ++i) {
      // Each list's count and size are read under that list's own lock so they belong together.
      queues::QueueDatabase& list = sources.list(lists[i]);
      std::lock_guard lock(list);
      sizes.counts[i] = list.count();
      sizes.mb[i] = list.total_mb();
    }
  }
  // Resets the blink so the next warning starts again from the normal picture.
  disk_ticks_ = 0;
  {
    // The drawing lock is held only while drawing, not while the queues are read.
    TQFpanel::DrawingLock lock(panel);
    bar.DrawHealthy(panel.dc(), sizes, array_space_ ? array_space_() : ArrayFreeSpace());
  }
  if (icon != nullptr) icon->SetImage("Icon_Hdd");
}

// The status line is rewritten on every call, ticks and full refreshes alike.
void MainPage::PageRefresh(TQFpanel& panel, bool tick) {
  auto* app = dynamic_cast<VLpanel*>(&panel);
  UpdateStatusLine(panel);
  // Only a page shown for a linked printer goes back (pictures of the page show it unlinked).
  if (app != nullptr && app->page() == VLpanel::Page::kMain && ThePrinter().link_state() == 0) {
    app->ShowStartupPage();
    return;
  }
  // Ticks refresh the active job line only; the toolbars and enabled buttons wait for a full
  // refresh.
  if (tick) {
    UpdateActiveJob(panel);
  } else {
    UpdateToolbars(panel);
    UpdateEnabled(panel);
  }
  DrawDiskState(panel, tick);
}

// Asynchronous calls and a panel that is not a VLpanel are declined, as are ids no handler takes.
bool MainPage::Command(TQFpanel& panel, int id, int64_t /*parameter*/, bool async) {
  auto* app = dynamic_cast<VLpanel*>(&panel);
  if (async || app == nullptr) return false;
  MainPageContext context = ContextFor(*app);
  if (!RunMainPageCommand(context, id)) return false;
  // A new print mode needs new directions before the page refreshes.
  if (id == kIdPrintModeField) UpdateDirections(panel);
  // A command that arrives while another page is on top changes state without redrawing this page.
  if (shown_ && panel.current_page() == this) PageRefresh(panel, false);
  return true;
}

// Without set_dialogs the context falls back to lambdas holding the panel by reference, so a
// context must not outlive its panel.
MainPageContext MainPage::ContextFor(VLpanel& panel) {
  ArrayQueues* queues = panel.array_queues();
  return MainPageContext{
      .panel = panel,
      .jobs = queues != nullptr ? &queues->job_queue() : nullptr,
      .sources = queues != nullptr ? &queues->source_queue() : nullptr,
      .editor = panel.layout_editor(),
      .modes = modes_,
      .redraw_jobs = view_hooks_.redraw_jobs,
      .redraw_sources = view_hooks_.redraw_sources,
      .redraw_layout = view_hooks_.redraw_layout,
      .ask = ask_ ? ask_ : [&panel](const std::string& q) { return Ask(panel, q); },
      .inform = inform_ ? inform_ : [&panel](const std::string& t) { Inform(panel, t); },
  };
}

// Returns the action's result even when the page is not refreshed.
bool MainPage::RunJobAction(TQFpanel& panel, int code, bool active_line) {
  auto* app = dynamic_cast<VLpanel*>(&panel);
  if (app == nullptr) return false;
  MainPageContext context = ContextFor(*app);
  const bool done = vellora::RunJobAction(context, code, active_line);
  if (shown_ && panel.current_page() == this) PageRefresh(panel, false);
  return done;
}

// The lambdas capture this and the panel by reference, so both must outlive the editor that holds
// the hooks.
layout::LayoutHooks MainPage::LayoutHooksFor(VLpanel& panel) {
  layout::LayoutHooks hooks;
  hooks.set_name_parameter = [](const std::string& name) {
    Parameter(kIdLayoutName).SetText(name);
  };
  hooks.set_copies = [](int32_t copies) { Parameter(kIdCopies).SetNumber(copies); };
  // A field value of 0 or below counts as one copy.
  hooks.copies = [] { return std::max(1, static_cast<int32_t>(Parameter(kIdCopies).value())); };
  hooks.print_mode_selection = [] {
    return static_cast<int32_t>(Parameter(kIdPrintModeField).value());
  };
  hooks.print_direction = [] { return static_cast<uint8_t>(Parameter(kIdPrintDirection).value()); };
  // The family argument is ignored; the choices are rebuilt from the layout's first entry.
  hooks.family_changed = [this, &panel](char /*family*/) {
    if (shown_) UpdatePrintModes(panel);
  };
  hooks.changed = [this, &panel] {
    if (!shown_) return;
    UpdateEnabled(panel);
    Call(view_hooks_.redraw_layout);
  };
  // Without queues the job is reported as not added.
  hooks.add_job = [&panel](const layout::LayoutJob& layout, queues::JobState state) {
    ArrayQueues* queues = panel.array_queues();
    return queues != nullptr && queues->AddLayoutJob(layout, state);
  };
  return hooks;
}

}  // namespace vellora

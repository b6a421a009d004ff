/*
 * Carries out the main page's commands on a MainPageContext, which bundles the job and source
 * queues, the layout editor, the multi-select modes, the redraw hooks and the ask and inform
 * functions. RunMainPageCommand tries the job handler, then the source handler, then the layout
 * handler, and stops at the first that knows the id. A record's selection is one byte in the
 * record, set and counted under the queue database's lock. Actions that ask first go through
 * Confirm, so a missing ask function refuses them, and most toolbar actions end the multi-select
 * mode afterwards.
 */
#include "panel/main_page_commands.h"

#include <algorithm>
#include <mutex>

#include "core/settings.h"
#include "framework/log.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "layout/layout_editor.h"
#include "panel/main_page_ids.h"
#include "panel/settings_page.h"
#include "panel/vl_panel.h"
#include "queues/queue_record.h"
#include "ui/float_page.h"
#include "ui/panel.h"

namespace vellora {
namespace {

using queues::JobList;
using queues::SourceList;
using queues::ToolbarButton;

void Call(const std::function<void()>& hook) {
  if (hook) hook();
}

TQFparameter& Parameter(int id) { return TheParameters().ParameterById(id); }

// The confirmation texts of the job actions that ask one; nullptr for those that do not.
const char* JobQuestion(int code) {
  switch (code) {
    case queues::kJobDelete:
      return "<Permanently delete layout?>";
    case queues::kJobTrash:
      return "<Move layout to trash?>";
    case queues::kJobArchive:
      return "<Archive layout?>";
    case queues::kJobRestore:
      return "<Restore layout?>";
    default:
      return nullptr;
  }
}

// The active job line's questions; nullptr for a code the line does not have.
const char* ActiveQuestion(int code) {
  switch (code) {
    case queues::kJobDelete:
      return "<Delete job?>";
    case queues::kJobAbortActive:
      return "<Abort job?>";
    case queues::kJobStopActive:
      return "<Stop job?>";
    case queues::kJobStartActive:
      return "<Start job?>";
    default:
      return nullptr;
  }
}

// Every code not listed, restore included, asks the restore question.
const char* SourceQuestion(int code) {
  switch (code) {
    case queues::kActionDelete:
      return "<Delete image?>";
    case queues::kActionTrash:
      return "<Move image to trash?>";
    case queues::kActionArchive:
      return "<Archive image?>";
    default:
      return "<Restore image?>";
  }
}

// No question means yes; a question without an ask function means no.
bool Confirm(MainPageContext& c, const char* question) {
  if (question == nullptr) return true;
  return c.ask ? c.ask(question) : false;
}

// Clears the flags of every record in the current list, not only the selected ones.
void EndJobSelection(MainPageContext& c) {
  if (c.jobs != nullptr) SelectAll(c.jobs->current(), false);
  c.modes.jobs_multi_select = false;
  Call(c.redraw_jobs);
}

void EndSourceSelection(MainPageContext& c) {
  if (c.sources != nullptr) SelectAll(c.sources->current(), false);
  c.modes.sources_multi_select = false;
  Call(c.redraw_sources);
}

// With nothing selected the press is ignored and the mode stays on; ToolbarCode turns the button
// and list into an action code.
void JobToolbar(MainPageContext& c, ToolbarButton button) {
  if (c.jobs == nullptr) return;
  const JobList current = c.jobs->current_list();
  // Archiving and restoring are offered for Queued and Printed only; the buttons are disabled
  // elsewhere, and a press that still arrives must not move entries.
  if ((button == ToolbarButton::kArchive || button == ToolbarButton::kRestore) &&
      current != JobList::kQueued && current != JobList::kPrinted) {
    return;
  }
  if (CountSelected(c.jobs->current()) == 0) return;
  RunJobAction(c, queues::ToolbarCode(button, current), false);
}

// Unlike the job toolbar, the selection ends whether or not anything was done: refused, empty or
// carried out.
void SourceToolbar(MainPageContext& c, int code) {
  if (c.sources == nullptr) return;
  if (CountSelected(c.sources->current()) > 0 && Confirm(c, SourceQuestion(code))) {
    c.sources->Act(code);
  }
  EndSourceSelection(c);
  Call(c.redraw_layout);
}

// The job toolbar's action buttons and the source toolbar's, with what each does.
struct JobButton {
  int id;
  ToolbarButton button;
};
// These ids are searched before the switch, so an id listed here never reaches it.
constexpr JobButton kJobButtons[] = {
    {kIdOutqTrash, ToolbarButton::kTrash},     {kIdOutqDelete, ToolbarButton::kDelete},
    {kIdOutqArchive, ToolbarButton::kArchive}, {kIdOutqRestore, ToolbarButton::kRestore},
    {kIdOutqPlay, ToolbarButton::kPlay},       {kIdOutqPause, ToolbarButton::kPause},
    {kIdOutqSkip, ToolbarButton::kSkip},
};
struct SourceButton {
  int id;
  int code;
};
constexpr SourceButton kSourceButtons[] = {
    {kIdSourceqTrash, queues::kActionTrash},
    {kIdSourceqDelete, queues::kActionDelete},
    {kIdSourceqArchive, queues::kActionArchive},
    {kIdSourceqRestore, queues::kActionRestore},
};

bool JobCommand(MainPageContext& c, int id) {
  for (const JobButton& b : kJobButtons) {
    if (b.id == id) {
      JobToolbar(c, b.button);
      return true;
    }
  }
  switch (id) {
    case kIdJobsFilter:
      if (c.jobs != nullptr) {
        // The old list's selection is cleared before switching, and EndJobSelection then clears
        // the new one.
        SelectAll(c.jobs->current(), false);
        const int value = static_cast<int>(Parameter(kIdOutQView).value());
        // The field value is clamped to the four lists: 7 becomes 3, -1 becomes 0.
        c.jobs->SetCurrent(static_cast<JobList>(std::clamp(value, 0, 3)));
      }
      EndJobSelection(c);
      return true;
    case kIdJobsView:
      EndJobSelection(c);
      return true;
    case kIdOutqSelectAll:
      // SelectAll returns the list's size, so an empty list leaves the mode off.
      if (c.jobs != nullptr && SelectAll(c.jobs->current(), true) > 0) {
        c.modes.jobs_multi_select = true;
      }
      Call(c.redraw_jobs);
      return true;
    case kIdOutqUnselectAll:
      EndJobSelection(c);
      return true;
    default:
      return false;
  }
}

bool SourceCommand(MainPageContext& c, int id) {
  for (const SourceButton& b : kSourceButtons) {
    if (b.id == id) {
      SourceToolbar(c, b.code);
      return true;
    }
  }
  switch (id) {
    case kIdSourceFilter:
      if (c.sources != nullptr) {
        SelectAll(c.sources->current(), false);
        const int value = static_cast<int>(Parameter(kIdSourceQView).value());
        // Clamped to the three source lists, 0 to 2.
        c.sources->SetCurrent(static_cast<SourceList>(std::clamp(value, 0, 2)));
      }
      EndSourceSelection(c);
      return true;
    case kIdSourceView:
      EndSourceSelection(c);
      return true;
    case kIdSourceqSelectAll:
      if (c.sources != nullptr && SelectAll(c.sources->current(), true) > 0) {
        c.modes.sources_multi_select = true;
      }
      Call(c.redraw_sources);
      return true;
    case kIdSourceqUnselectAll:
      EndSourceSelection(c);
      return true;
    default:
      return false;
  }
}

// Hands the layout to the job queue; the operator hears of a layout that did not get there.
void QueueLayout(MainPageContext& c, int id) {
  // An empty layout does nothing. Save archives it; print queues it with true and print suspended
  // with false.
  if (c.editor.empty()) return;
  const bool done = id == kIdSave ? c.editor.ArchiveLayout() : c.editor.QueueLayout(id == kIdPrint);
  if (!done) {
    Log(kLogChannelTQF, "MainPage: the layout could not be added to the job queue");
    if (c.inform) c.inform("<The layout could not be added to the job queue>");
    return;
  }
  Call(c.redraw_jobs);
}

void OpenSettings(MainPageContext& c) {
  auto* app = dynamic_cast<VLpanel*>(&c.panel);
  // Both a VLpanel and a registered settings page are needed; otherwise only a log line results.
  if (app == nullptr || c.panel.FindPage(UI_PAGE_Settings::kName) == nullptr) {
    Log(kLogChannelTQF, "MainPage: no page \"Settings\"");
    return;
  }
  // The panel rescales and renests the layout when the media width changed.
  if (app->OpenSettings() == 1) Call(c.redraw_layout);
}

bool LayoutCommand(MainPageContext& c, int id) {
  switch (id) {
    case kIdLayoutNameField: {
      const std::string name = Parameter(kIdLayoutName).text_value();
      // The automatic name typed back unchanged is no name of the operator's.
      if (c.editor.layout_name().empty() && name == c.editor.name_parameter()) return true;
      c.editor.RenameLayout(name);
      return true;
    }
    case kIdPrintModeField:
    case kIdPrintDirection:
    case kIdCopiesField:
      // The page rebuilds the direction choices; the editor reads the values when it composes.
      return true;
    case kIdPrint:
    case kIdPrintSuspended:
    case kIdSave:
      QueueLayout(c, id);
      return true;
    case kIdUndo:
      c.editor.UndoStep();
      Call(c.redraw_layout);
      return true;
    case kIdRedo:
      c.editor.RedoStep();
      Call(c.redraw_layout);
      return true;
    case kIdClear:
      if (!c.editor.empty()) c.editor.ClearLayout();
      Call(c.redraw_layout);
      return true;
    case kIdPuzzle:
      if (!c.editor.empty()) c.editor.NestAll();
      Call(c.redraw_layout);
      return true;
    case kIdGrid: {
      TQFparameter& grid = Parameter(kIdLayoutGrid);
      // Any nonzero value turns the grid off; 0 turns it on.
      grid.SetNumber(grid.value() != 0 ? 0 : 1);
      Log(kLogChannelTQF, "MainPage: grid %s", grid.value() != 0 ? "on" : "off");
      Call(c.redraw_layout);
      return true;
    }
    case kIdSettings:
      OpenSettings(c);
      return true;
    default:
      return false;
  }
}

}  // namespace

// Returns the number of records, not how many changed; 0 for an empty list.
int SelectAll(queues::QueueDatabase& list, bool selected) {
  std::lock_guard lock(list);
  for (int i = 0; i < list.count(); ++i) {
    list.Get(i)->bytes[queues::kSelectedOffset] = selected ? 1 : 0;
  }
  return list.count();
}

// Counts records whose selected flag RecordSelected reports, under the list's lock.
int CountSelected(queues::QueueDatabase& list) {
  std::lock_guard lock(list);
  int selected = 0;
  for (int i = 0; i < list.count(); ++i) selected += queues::RecordSelected(*list.Get(i)) ? 1 : 0;
  return selected;
}

bool RunJobAction(MainPageContext& c, int code, bool active_line) {
  if (c.jobs == nullptr) return false;
  // The active line's actions leave the toolbar's selection and mode untouched.
  if (active_line) {
    // The line has these four actions only; another code must not reach the current list.
    const char* question = ActiveQuestion(code);
    if (question == nullptr || !Confirm(c, question)) return false;
    if (code == queues::kJobDelete) {
      c.jobs->DeleteActive();
    } else {
      c.jobs->Act(code);
    }
    Call(c.redraw_jobs);
    return true;
  }
  if (!Confirm(c, JobQuestion(code))) {
    // A refused delete drops the selection; a refused move keeps it for another try.
    if (code == queues::kJobDelete) EndJobSelection(c);
    return false;
  }
  // A confirmed toolbar action always ends the selection after it runs.
  c.jobs->Act(code);
  EndJobSelection(c);
  return true;
}

// False when none of the three handlers knows the id.
bool RunMainPageCommand(MainPageContext& context, int id) {
  return JobCommand(context, id) || SourceCommand(context, id) || LayoutCommand(context, id);
}

}  // namespace vellora

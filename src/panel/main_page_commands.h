#pragma once

#include <functional>
#include <string>

#include "queues/job_queue.h"
#include "queues/source_queue.h"

namespace vellora {

class TQFpanel;
namespace layout {
class LayoutEditor;
}

// Whether each queue view is in multi-select mode. The views set it on a long press; the
// select-all buttons start it and the actions end it. Window thread only.
struct QueueViewModes {
  bool jobs_multi_select = false;
  bool sources_multi_select = false;
};

// What the main page's commands work on. The queues are null when the program runs without an
// array (panel-only tests); their commands then do nothing.
struct MainPageContext {
  TQFpanel& panel;
  queues::JobQueue* jobs = nullptr;
  queues::SourceQueue* sources = nullptr;
  layout::LayoutEditor& editor;
  QueueViewModes& modes;
  // Redraws of the queue views and the layout area, and the rescroll of the job view.
  std::function<void()> redraw_jobs;
  std::function<void()> redraw_sources;
  std::function<void()> redraw_layout;
  // Confirmation ("<Yes>" gives true) and information boxes.
  std::function<bool(const std::string& question)> ask;
  std::function<void(const std::string& text)> inform;
};

// Runs the command of a main page button or field (ids 2 to 38). False for other ids.
bool RunMainPageCommand(MainPageContext& context, int id);

// Runs job action `code` after its confirmation: on the selected entries of the current list,
// or with `active_line` on the Active entry (1 delete, 14 abort, 15 stop, 16 start). False when
// the operator refused: a refused delete of list entries ends their selection, other refusals
// keep it.
bool RunJobAction(MainPageContext& context, int code, bool active_line);

// Marks every record of `list` selected or not; the number of records.
int SelectAll(queues::QueueDatabase& list, bool selected);
// The number of selected records of `list`.
int CountSelected(queues::QueueDatabase& list);

}  // namespace vellora

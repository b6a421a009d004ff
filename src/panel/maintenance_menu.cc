/*
 * Builds and runs the maintenance popup that opens from the disk information area.
 * RunMaintenanceMenu finds an anchor widget, shows the item texts, and asks each of the chosen
 * item's questions in turn before it acts. Exit ends the panel's run. Rebuilds and purges go to
 * the array queues' maintenance runner through StartOperation, and the trashcans are emptied
 * directly by EmptyTrash. Both helpers read the disk array's status first, and each refusal is
 * shown to the operator instead of acting.
 */
#include "panel/maintenance_menu.h"

#include <map>
#include <memory>

#include "core/array_queues.h"
#include "framework/log.h"
#include "framework/panel_commands.h"
#include "panel/vl_panel.h"
#include "storage/disk_array.h"
#include "ui/msgbox.h"
#include "ui/popup.h"
#include "ui/widget.h"

namespace vellora {
namespace {

// The panel's end code for a confirmed exit.
constexpr int kEndCodeExit = 4;

// The channel is registered on the first call only; the function-local static returns the same id
// to every later call.
int Channel() {
  static const int channel = RegisterChannel("Vellora");
  return channel;
}

// Stops at the first answer that is not yes, so later questions are never shown. An empty list, as
// for separators and the trashcans, counts as agreed.
bool AskAll(VLpanel& panel, const std::vector<std::string>& questions) {
  for (const std::string& question : questions) {
    if (!Ask(panel, question)) return false;
  }
  return true;
}

// Runs a rebuild or purge; refused while the array is busy, since the operation would wait
// for the running one on the window thread.
void StartOperation(VLpanel& panel, queues::MaintenanceOp op) {
  // Without array queues there is nothing to start, and nothing is shown or logged.
  ArrayQueues* queues = panel.array_queues();
  if (queues == nullptr) return;
  const storage::DiskArrayStatus status = storage::TheDiskArray().current_status();
  // The status is checked first, so Start is not called during a rebuild. Start returning false is
  // treated the same way as a busy array.
  if (status == storage::DiskArrayStatus::kRebuilding || !queues->maintenance().Start(op)) {
    Log(Channel(), "Maintenance: refused, the disk array is busy or has failed");
    Inform(panel, "<The disk array is busy or has failed>");
  }
}

// Empties a trashcan on the window thread; not while a purge holds the lists.
template <typename Queue>
void EmptyTrash(VLpanel& panel, Queue& queue) {
  if (storage::TheDiskArray().current_status() == storage::DiskArrayStatus::kRebuilding) {
    Inform(panel, "<The disk array is busy or has failed>");
    return;
  }
  queue.EmptyTrash();
  // The posted command tells the panel that the databases changed once the trash is gone.
  panel.PostCommand(kCommandDatabasesChanged, 0);
}

}  // namespace

const std::vector<std::string>& MaintenanceMenuItems() {
  // Positions matter: entry i is popup result i + 1, so the empty texts at results 3, 6 and 9 keep
  // the MaintenanceItem values aligned.
  static const std::vector<std::string> items = {
      "Empty 'Source images' trashcan",
      "Empty 'Job queue' trashcan",
      "",
      "Rebuild 'Source images' database",
      "Rebuild 'Job queue' database",
      "",
      "Purge invalid 'Source images'",
      "Purge incomplete 'Job queue'",
      "",
      "Exit to shell",
  };
  return items;
}

const std::vector<std::string>& MaintenanceQuestions(int item) {
  static const std::map<int, std::vector<std::string>> questions = {
      {kItemRebuildSource,
       {"<Rebuild 'Source images' database?>",
        "<This operation will move all 'Source images' into 'Current' queue!> |"
        "<Continue anyway?>"}},
      {kItemRebuildJobs,
       {"<Rebuild 'Job queue' database?>",
        "<This operation will move all 'Job queue' into 'Archive' queue!> |<Continue anyway?>"}},
      {kItemPurgeSource,
       {"<This operation will remove all images from the 'Source images' queue!> |"
        "<Continue anyway?>"}},
      {kItemPurgeJobs,
       {"<This operation will remove all incomplete jobs from the 'Job queue'> |"
        "<Continue anyway?>"}},
      {kItemExitToShell, {"Do you really want to exit from the application?"}},
  };
  static const std::vector<std::string> none;
  const auto it = questions.find(item);
  // Items without questions, separators included, get the shared empty list, which AskAll takes as
  // agreement.
  return it != questions.end() ? it->second : none;
}

const TQFwidget* MaintenanceMenuAnchor(VLpanel& panel, std::unique_ptr<TQFwidget>& stand_in) {
  if (const TQFwidget* widget = panel.widget(kIdDiskInfo)) return widget;
  const gfx::Rect bar = panel.touch_state().areas[kAreaDiskBar - 1];
  if (bar.empty()) return nullptr;
  WidgetDescriptor descriptor;
  descriptor.flags = static_cast<uint32_t>(WidgetKind::kLabel);
  descriptor.name = "ID_DISKINFO";
  // The created label is owned by the caller's pointer, so the anchor stays valid only while that
  // pointer keeps it.
  stand_in = TQFwidget::Create(panel, descriptor);
  stand_in->set_rect(bar);
  return stand_in.get();
}

void RunMaintenanceMenu(VLpanel& panel) {
  // Declared before the anchor, so a label created for it outlives the popup call below.
  std::unique_ptr<TQFwidget> stand_in;
  const TQFwidget* anchor = MaintenanceMenuAnchor(panel, stand_in);
  Log(Channel(), "Maintenance menu");
  const int item = Popup(panel, anchor, "Maintenance", MaintenanceMenuItems());
  // A result of zero or less means no item was taken. A refused question ends the run before
  // anything is logged.
  if (item <= 0 || !AskAll(panel, MaintenanceQuestions(item))) return;
  // Items are 1-based, so item 4 logs the text at index 3, "Rebuild 'Source images' database".
  Log(Channel(), "Maintenance: %s", MaintenanceMenuItems()[static_cast<size_t>(item - 1)].c_str());
  ArrayQueues* queues = panel.array_queues();
  // A separator (3, 6 or 9) falls to the default and then matches neither trashcan below, so it
  // does nothing.
  switch (item) {
    case kItemExitToShell:
      panel.EndRun(kEndCodeExit);
      return;
    case kItemRebuildSource:
      StartOperation(panel, queues::MaintenanceOp::kRebuildSource);
      return;
    case kItemRebuildJobs:
      StartOperation(panel, queues::MaintenanceOp::kRebuildJobs);
      return;
    case kItemPurgeSource:
      StartOperation(panel, queues::MaintenanceOp::kPurgeSource);
      return;
    case kItemPurgeJobs:
      StartOperation(panel, queues::MaintenanceOp::kPurgeJobs);
      return;
    default:
      break;
  }
  // Only the trashcans need the queues here; StartOperation checks for them itself.
  if (queues == nullptr) return;
  if (item == kItemEmptySourceTrash) EmptyTrash(panel, queues->source_queue());
  if (item == kItemEmptyJobTrash) EmptyTrash(panel, queues->job_queue());
}

}  // namespace vellora

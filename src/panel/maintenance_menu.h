#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vellora {

class TQFwidget;
class VLpanel;

// The maintenance menu's items, 1-based as the popup returns them; the others are separators.
enum MaintenanceItem : int {
  kItemEmptySourceTrash = 1,
  kItemEmptyJobTrash = 2,
  kItemRebuildSource = 4,
  kItemRebuildJobs = 5,
  kItemPurgeSource = 7,
  kItemPurgeJobs = 8,
  kItemExitToShell = 10,
};

// The menu's texts, in order ("" a separator).
const std::vector<std::string>& MaintenanceMenuItems();
// The questions item `item` asks, one yes/no box after the other, before it acts.
const std::vector<std::string>& MaintenanceQuestions(int item);

// The widget the menu opens at: the disk information widget, or, before the main page made
// it, a stand-in over the disk bar's touch area (kept in `stand_in`); nullptr without either.
const TQFwidget* MaintenanceMenuAnchor(VLpanel& panel, std::unique_ptr<TQFwidget>& stand_in);

// Opens the "Maintenance" popup at the disk information widget and runs the chosen item once
// every question was answered yes. Exit to shell ends the panel's run with end code 4; the
// rebuilds and purges start their thread (the array state reads 4 meanwhile); the trashcans
// are emptied at once. Window thread.
void RunMaintenanceMenu(VLpanel& panel);

}  // namespace vellora

#pragma once

namespace vellora {

// Widget ids of the main page; a press issues the id as a command, and a field shows the
// parameter with its id.
enum MainPageId : int {
  kIdJobsFilter = 2,
  kIdJobsView = 3,
  kIdOutqSelectAll = 4,
  kIdOutqUnselectAll = 5,
  kIdOutqTrash = 6,
  kIdOutqDelete = 7,
  kIdOutqArchive = 8,
  kIdOutqRestore = 9,
  kIdOutqPlay = 10,
  kIdOutqPause = 11,
  kIdOutqSkip = 12,
  kIdLayoutNameField = 13,
  kIdSourceFilter = 15,
  kIdSourceView = 16,
  kIdSourceqSelectAll = 19,
  kIdSourceqUnselectAll = 20,
  kIdSourceqTrash = 21,
  kIdSourceqDelete = 22,
  kIdSourceqArchive = 23,
  kIdSourceqRestore = 24,
  kIdActiveJob = 25,
  kIdPrintModeField = 26,
  kIdPrintDirection = 27,
  kIdCopiesField = 28,
  kIdPrint = 30,
  kIdPrintSuspended = 31,
  kIdSave = 32,
  kIdUndo = 33,
  kIdRedo = 34,
  kIdClear = 35,
  kIdPuzzle = 36,
  kIdGrid = 37,
  kIdSettings = 38,
  kIdDiskInfo = 42,
  kIdRaidStatusIcon = 43,
  kIdInfoBar1 = 44,
  kIdInfoBar2 = 45,
  kIdLogo = 46,
};

}  // namespace vellora

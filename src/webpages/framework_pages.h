#pragma once

// The framework's own web pages: the frame and its templates, the version list, the live log
// and its download, the parameter editor with backup and restore, account management and the
// remote view of the operator panel.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/accounts.h"
#include "framework/log.h"
#include "framework/panel_user.h"
#include "framework/parameter_registry.h"
#include "web/http_resource.h"

namespace vellora {

// What the pages read and call. The program fills the callbacks from its application object;
// tests give their own. Every pointer must stay valid while a server may dispatch to the pages.
struct FrameworkPageHooks {
  TQFlog* log = &TheLog();
  ParameterRegistry* parameters = &TheParameters();
  AccountStore* accounts = &TheAccounts();
  PanelUser* panel_user = &ThePanelUser();
  // Folder of the templates' web folders ("http", "ZE-Vureraduz/http") and of uploaded backups
  // ("%d.bkfile"); "" is the working directory, otherwise it ends with "/".
  std::string folder;
  // Dates of backup names in UTC (the embedded edition's clock) rather than local time.
  bool utc_dates = false;

  // Line `index` (0..31) of the version list, "" when empty.
  std::function<std::string(int index)> version_line;
  // Has the panel redraw its current page.
  std::function<void()> redraw_panel;
  // Ends the panel so that the program restarts with the restored files.
  std::function<void()> restart;
  // The panel's current page image, 4 bytes a pixel (blue, green, red, unused); false when no
  // panel runs, and the remote view then shows a blank page of the panel's size.
  std::function<bool(std::vector<uint8_t>* pixels, int* width, int* height)> capture_panel;
  // A touch on the panel's current page: `kind` 0 down, 1 move (held), 2 up.
  std::function<void(int x, int y, int kind)> post_touch;
  // The application's backup ("/Backup-*"); this system's application offers none.
  std::function<std::optional<std::vector<uint8_t>>()> create_backup;
  // Restores the selected entries of a stored backup; the default is the framework's restore.
  std::function<bool(const std::string& file, std::span<const bool> selection, std::string* error)>
      restore_backup;
};

// Creates the pages once, in their fixed order, after the application's pages (so that the
// application's "/info*" answers "/info.html" in the first pass). A static library's page
// objects would be dropped by the linker unless something refers to them, so the program calls
// this before the web server starts. A later call is ignored.
void RegisterFrameworkPages(const FrameworkPageHooks& hooks);

// The same pages as objects owned by the caller, registered while they live (tests); `hooks`
// must outlive them.
std::vector<std::unique_ptr<TQFhttpresource>> CreateFrameworkPages(
    const FrameworkPageHooks& hooks);

// `BackupName`: the current date "%Y%m%d" (local time, or UTC on the embedded edition) and the
// extension ".tqfbk".
void BackupName(bool utc, std::string* name, std::string* extension);

}  // namespace vellora

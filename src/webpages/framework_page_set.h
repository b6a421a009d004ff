#pragma once

// The framework pages' classes, one factory per group, created in the order the table of pages
// fixes by RegisterFrameworkPages.

#include <memory>
#include <string>
#include <vector>

#include "web/http_resource.h"
#include "webpages/framework_pages.h"

namespace vellora::framework_pages {

using PageList = std::vector<std::unique_ptr<TQFhttpresource>>;

// A page that answers with a template file of the web folders, sent as it is.
std::unique_ptr<TQFhttpresource> TemplatePage(const FrameworkPageHooks& hooks, std::string name,
                                              std::string file);
// The template's bytes from "<folder>http/<file>", else "<folder>ZE-Vureraduz/http/<file>";
// empty when neither exists.
std::string ReadTemplate(const FrameworkPageHooks& hooks, const std::string& file);

std::unique_ptr<TQFhttpresource> MachineInfoPage(const FrameworkPageHooks& hooks);
// "/log.html" and "/Logs-*".
void AddLogPages(const FrameworkPageHooks& hooks, PageList* pages);
// "/parameters" to "/restore", in their order.
void AddParameterPages(const FrameworkPageHooks& hooks, PageList* pages);
std::unique_ptr<TQFhttpresource> AccessPage(const FrameworkPageHooks& hooks);
std::unique_ptr<TQFhttpresource> RemotePage(const FrameworkPageHooks& hooks);

// "dd/mm/yy hh:mm:ss" of `seconds` in local time, as the restore page titles a backup.
std::string DateTimeText(int64_t seconds);

}  // namespace vellora::framework_pages

#pragma once

// The texts every page is made of, written out here rather than taken from the server's
// building blocks, so that a changed block shows up as a changed page.
#include <string>

#include "web/http_resource.h"

namespace vellora::testing {

inline std::string Head(const std::string& style = "", const std::string& script = "") {
  std::string head = std::string(TQFhttpresource::kDefaultHead) + "\r\n<title>" +
                     TQFhttpresource::kDefaultTitle + "</title>\r\n";
  if (!style.empty()) head += "<style>" + style + "</style>";
  if (!script.empty()) head += "<script>\r\n" + script + "\r\n</script>";
  return head + "</head>\r\n";
}

inline std::string BodyAndNavbar(const std::string& title, const std::string& inside = "") {
  return "<body>\r\n<div id=\"root\" class=\"container-fluid\">\r\n"
         "<br><div class=\"navbar navbar-default\" style=\"background: "
         "linear-gradient(rgb(223,242,250), rgb(179,223,243)); border-color: "
         "rgb(143,208,236);\">\r\n"
         "   <div class=\"container-fluid\">\r\n"
         "       <div class=\"navbar-header\">\r\n"
         "            <span class=\"navbar-brand\" style=\"color: rgb(49,112,143);\">&nbsp;" +
         title + "</span>\r\n</div>\r\n<form class=\"navbar-form navbar-right form-inline\" >\r\n" +
         inside + "</form></div></div>\r\n";
}

inline constexpr char kPageEnd[] = "</div>\r\n</body>\r\n</html>\r\n";

inline std::string Row(const std::string& label, const std::string& value) {
  return "<tr><td class=\"text-right\"><strong>" + label +
         "</strong></td><td class=\"text-left\">" + value + "</td></tr>\r\n";
}

}  // namespace vellora::testing

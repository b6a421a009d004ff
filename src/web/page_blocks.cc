// The building blocks that every page and JSON reply is made of. Each writes fixed texts, so
// that all pages share one look and the browser scripts can rely on the JSON layout.
#include <cstdio>

#include "web/http_resource.h"

namespace vellora {
namespace {

// Filled with a glyphicon name: "user" gives class "glyphicon glyphicon-user". Used before the
// title of navbars and panel headings.
constexpr char kIconFormat[] = "<span class=\"glyphicon glyphicon-%s\"></span>";
// JSON levels deeper than this share the deepest one's state; no reply nests that far.
constexpr size_t kMaxJsonDepth = 32;

}  // namespace

// Opens two elements, the body and a container div, that EndBody closes together; a suffix of
// "fluid" gives class "container-fluid".
void TQFhttpresource::BeginBody(const char* id, const char* container_suffix) {
  Append("<body>\r\n");
  if (container_suffix != nullptr) {
    Append("<div id=\"%s\" class=\"container-%s\">\r\n", id, container_suffix);
  } else {
    Append("<div id=\"%s\" class=\"container\">\r\n", id);
  }
}

void TQFhttpresource::EndBody() { Append("</div>\r\n</body>\r\n"); }

void TQFhttpresource::BeginNavbar(const char* title, const char* icon,
                                  const char* form_attributes) {
  // Title and form attributes go into the page as given, so a caller escapes any text a client
  // supplied; the accounts page escapes the user's name before it builds the title.
  Append(
      "<br><div class=\"navbar navbar-default\" style=\"background: "
      "linear-gradient(rgb(223,242,250), "
      "rgb(179,223,243)); border-color: rgb(143,208,236);\">\r\n"
      "   <div class=\"container-fluid\">\r\n"
      "       <div class=\"navbar-header\">\r\n"
      "            <span class=\"navbar-brand\" style=\"color: rgb(49,112,143);\">");
  if (icon != nullptr) Append(kIconFormat, icon);
  Append("&nbsp;%s</span>\r\n", title);
  Append("</div>\r\n");
  // The form and the two enclosing divs stay open for the caller's inputs until EndNavbar closes
  // all three.
  Append("<form class=\"navbar-form navbar-right form-inline\" %s>\r\n",
         form_attributes != nullptr ? form_attributes : "");
}

void TQFhttpresource::EndNavbar() { Append("</form></div></div>\r\n"); }

void TQFhttpresource::BeginPanel(const char* title, const char* icon) {
  Append("<div class=\"panel panel-default\">\r\n");
  Append("<div class=\"panel-heading\">");
  if (icon != nullptr) Append(kIconFormat, icon);
  Append("&nbsp;%s</div>\r\n", title);
}

void TQFhttpresource::EndPanel() { Append("</div>\r\n"); }

void TQFhttpresource::BeginTablePanel(const char* title, const char* icon) {
  BeginPanel(title, icon);
  Append("<table class=\"table\">\r\n");
}

// Closes the table and the panel's outer div; the heading div was already closed by BeginPanel.
void TQFhttpresource::EndTablePanel() { Append("</table>\r\n</div>\r\n"); }

void TQFhttpresource::Row(const char* label, const char* format, ...) {
  char value[1024];
  va_list args;
  va_start(args, format);
  // A value longer than the 1024-byte buffer is cut to 1023 bytes plus the terminating NUL.
  std::vsnprintf(value, sizeof value, format, args);
  va_end(args);
  Append(
      "<tr><td class=\"text-right\"><strong>%s</strong></td><td "
      "class=\"text-left\">%s</td></tr>\r\n",
      label, value);
}

void TQFhttpresource::Alert(const char* kind, const char* title, const char* text) {
  Append("<br><div class=\"alert alert-%s\"><strong>%s</strong> %s</div>\r\n", kind, title, text);
}

// json_written_ keeps one flag per open level. The first call at a level returns "" and every
// later call returns `after_first`, so members come out as a, then ",\r\n" b.
const char* TQFhttpresource::Separator(const char* after_first) {
  const bool written = json_written_.back();
  json_written_.back() = true;
  return written ? after_first : "";
}

void TQFhttpresource::BeginObject() {
  SetContentType("application/json");
  // The object's members start a fresh level of their own.
  Append("%s{\r\n", Separator(",\r\n"));
  // An object does not push a level of its own; it resets the current level's flag after the
  // separator has been chosen from it.
  json_written_.back() = false;
}

void TQFhttpresource::EndObject() {
  Append("\r\n}\r\n");
  // Marking the level written gives the next object or element in the same array its comma.
  json_written_.back() = true;
}

void TQFhttpresource::BeginArray(const char* name) {
  Append("%s\"%s\": [\r\n", Separator(",\r\n"), name);
  // Beyond kMaxJsonDepth no level is pushed, so the deeper entries share the last flag.
  if (json_written_.size() < kMaxJsonDepth) json_written_.push_back(false);
}

void TQFhttpresource::EndArray() {
  Append("\r\n]\r\n");
  // The base level is never removed, so back() in Separator keeps an entry even after an unmatched
  // EndArray.
  if (json_written_.size() > 1) json_written_.pop_back();
}

void TQFhttpresource::TextMember(const char* name, const char* value) {
  Append("%s\"%s\": \"%s\"", Separator(",\r\n"), name, value);
}

void TQFhttpresource::NumberMember(const char* name, int value) {
  Append("%s\"%s\": %d", Separator(",\r\n"), name, value);
}

void TQFhttpresource::TextElement(const char* value) {
  // The comma is written before the line break, so elements appear as "\r\n\"a\"", then
  // ",\r\n\"b\"".
  Append("%s\r\n\"%s\"", Separator(","), value);
}

void TQFhttpresource::NumberElement(int value) { Append("%s\r\n%d", Separator(","), value); }

}  // namespace vellora

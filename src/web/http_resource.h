#pragma once

#include <cstdarg>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http_request.h"

namespace vellora {

// What a resource's Serve built, taken out of the resource for sending.
struct ResourceReply {
  std::string content_type;
  std::optional<std::string> disposition;
  std::string body;
};

// The base of every web page: a resource answers the requests whose path (without the
// server's prefix) matches its name, and builds its reply in its own body buffer.
//
// Lifetime: a resource adds itself to the process-wide table when constructed and leaves it
// when destroyed. Pages are static objects that live for the whole run; a resource must not be
// destroyed while a server may still dispatch to it.
//
// Threading: the server takes the resource's lock around Serve and the taking of the reply,
// so Serve and every builder below run on one connection's thread at a time. The table itself
// is guarded by a shared lock that dispatch holds while it searches and serves.
class TQFhttpresource {
 public:
  // Results of Serve.
  enum ServeResult : int {
    kNotHandled = 0,  // the search goes on with the next resource
    kReplied = 1,     // the body, content type and disposition hold the reply
    kChallenge = 3,   // refused: 401 with the authentication challenge
    kRefused = 4,     // refused: 401 without a challenge
  };

  static constexpr char kDefaultTitle[] = "RE Rozidudo Vazurodev";
  static const char kDefaultHead[];

  // `name` is the path answered, relative to the server's prefix and beginning with "/"; a
  // final "*" makes it a prefix pattern. `required_level` is the lowest access level served.
  // Resources of the `second_pass` are only considered when no first-pass resource answered.
  TQFhttpresource(std::string name, int required_level, bool second_pass = false);
  virtual ~TQFhttpresource();
  TQFhttpresource(const TQFhttpresource&) = delete;
  TQFhttpresource& operator=(const TQFhttpresource&) = delete;

  // Builds the reply to `request` (one of ServeResult). An exception ends the connection with
  // a 500 reply.
  virtual int Serve(HttpRequest& request) = 0;

  // Whether serving `request` changes something (a setting, an account, the panel): such a
  // request is refused when another site sent it. By default every method but GET and HEAD.
  virtual bool ChangesState(const HttpRequest& request) const;

  // A prefix pattern matches every path that begins with the name's text before "*"; another
  // name matches the path, or the part of it before "?".
  bool Matches(std::string_view resource_path) const;
  const std::string& name() const { return name_; }
  int required_level() const { return required_level_; }
  bool second_pass() const { return second_pass_; }

  // --- Building the reply, inside Serve. ---
  // printf-style text. The first append of a reply writes the page head when HTML page is set,
  // or the XML declaration when XML is set instead.
  void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AppendV(const char* format, va_list args);
  // Replaces the body with a copy of `size` bytes; the reply is then not an HTML page.
  void SetRaw(const void* data, size_t size);
  // Sets the content type (and the disposition, sent when present); clears HTML page; XML is
  // set when the type contains "xml".
  void SetContentType(std::string type, std::optional<std::string> disposition = std::nullopt);
  // Parts of the page head; nullopt (as after every reply) means the default head and title,
  // and no style or script.
  void set_head(std::optional<std::string> head) { head_ = std::move(head); }
  void set_title(std::optional<std::string> title) { title_ = std::move(title); }
  void set_style(std::optional<std::string> style) { style_ = std::move(style); }
  void set_script(std::optional<std::string> script) { script_ = std::move(script); }

  // Page building blocks, in opening and closing pairs. `icon` is a glyph name ("cog"),
  // nullptr for none.
  void BeginBody(const char* id, const char* container_suffix = nullptr);
  void EndBody();
  void BeginNavbar(const char* title, const char* icon = nullptr,
                   const char* form_attributes = nullptr);
  void EndNavbar();
  void BeginPanel(const char* title, const char* icon = nullptr);
  void EndPanel();
  void BeginTablePanel(const char* title, const char* icon = nullptr);
  void EndTablePanel();
  // One table row; the formatted value is cut at 1023 characters.
  void Row(const char* label, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Alert(const char* kind, const char* title, const char* text);

  // JSON building blocks. BeginObject makes the reply "application/json". Members and
  // elements after the first of their level are preceded by ",\r\n" (members) or ","
  // (array elements).
  void BeginObject();
  void EndObject();
  void BeginArray(const char* name);
  void EndArray();
  void TextMember(const char* name, const char* value);
  void NumberMember(const char* name, int value);
  void TextElement(const char* value);
  void NumberElement(int value);

  const std::string& body() const { return body_; }
  const std::string& content_type() const { return content_type_; }
  const std::optional<std::string>& disposition() const { return disposition_; }
  bool html_page() const { return html_page_; }
  bool xml() const { return xml_; }

  // --- For the server, with the lock held. ---
  std::mutex& lock() { return lock_; }
  // Moves the reply out and clears the body, the head parts and the JSON state.
  void TakeReply(ResourceReply* reply);
  // Forgets a reply that will not be sent (refused or failed).
  void ClearReply();

 private:
  // The separator before a member or element of the current JSON level, which then counts
  // as written.
  const char* Separator(const char* after_first);
  void WriteHead();

  const std::string name_;
  const bool prefix_pattern_;
  const int required_level_;
  const bool second_pass_;

  std::mutex lock_;
  // Everything below: REQUIRES lock_ held (the server holds it around Serve).
  std::string body_;
  bool started_ = false;  // the first append of this reply happened
  std::string content_type_ = "text/html";
  std::optional<std::string> disposition_;
  bool html_page_ = true;
  bool xml_ = false;
  std::optional<std::string> head_, title_, style_, script_;
  // Per JSON nesting level: an element was already written there.
  std::vector<bool> json_written_{false};
};

// How a request fared in the resource table.
enum class Dispatch {
  kNone,       // no resource answered: a static file is next
  kReplied,    // `reply` holds a 200 reply
  kChallenge,  // answer 401 with the challenge (also when the level is too low)
  kRefused,    // answer 401 without it
  kForbidden,  // a request that changes state, sent by another site: answer 403
};

// Searches the table in two passes (first-pass resources, then second-pass ones) for the
// resources matching request->resource_path and serves the request with them.
Dispatch DispatchRequest(HttpRequest& request, ResourceReply* reply);

}  // namespace vellora

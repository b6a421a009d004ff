/*
 * Keeps every live TQFhttpresource in one process-wide table, registered by its constructor and
 * removed by its destructor, and dispatches each request to the first resource that serves it.
 * DispatchRequest scans the table twice, first the resources not marked second_pass, then those
 * marked. It checks the cross-site rule and the access level before calling Serve under the
 * resource's own lock. A resource builds its reply in body_ through Append, which writes the HTML
 * or XML head on the first call. TakeReply then hands the body over, and ClearReply resets
 * per-reply state so the same object can serve the next request.
 */
#include "web/http_resource.h"

#include <algorithm>
#include <cstdio>
#include <shared_mutex>

#include "web/request_origin.h"

namespace vellora {
namespace {

// A reply starts with this much room and grows by it whenever less than kMinFree is left, so
// that a page of many small appends is not copied over and over.
constexpr size_t kBodyStep = 32768;
// For example, with a capacity of 32768 and 31000 bytes used, 1768 are free, which is below 2048,
// so the capacity grows to 65536.
constexpr size_t kMinFree = 2048;

struct ResourceTable {
  std::shared_mutex mutex;
  // The pointers are not owned; each resource adds and removes itself.
  std::vector<TQFhttpresource*> resources;  // GUARDED_BY(mutex); in construction order
};

// Built on first use, so that static pages in any translation unit find it, and never
// destroyed, so that static pages destroyed at exit still find it.
ResourceTable& Table() {
  static auto* table = new ResourceTable();
  return *table;
}

}  // namespace

const char TQFhttpresource::kDefaultHead[] =
    "<!DOCTYPE HTML>\r\n"
    "<html><head>\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=ISO-8859-1\">\r\n"
    "<meta http-equiv=\"cache-control\" content=\"no-cache\">\r\n"
    "<meta http-equiv=\"pragma\" content=\"no-cache\">\r\n"
    "<link rel=\"stylesheet\" href=\"css/bootstrap.min.css\">\r\n"
    "<link rel=\"stylesheet\" href=\"css/bootstrap-theme.min.css\">\r\n"
    "<script src=\"js/jquery-3.3.1.min.js\"></script>\r\n"
    "<script src=\"js/bootstrap.min.js\"></script>\r\n";

TQFhttpresource::TQFhttpresource(std::string name, int required_level, bool second_pass)
    : name_(std::move(name)),
      prefix_pattern_(!name_.empty() && name_.back() == '*'),
      required_level_(required_level),
      second_pass_(second_pass) {
  ResourceTable& table = Table();
  // The exclusive lock makes registration wait until no dispatch holds the shared lock.
  std::unique_lock lock(table.mutex);
  table.resources.push_back(this);
}

TQFhttpresource::~TQFhttpresource() {
  ResourceTable& table = Table();
  std::unique_lock lock(table.mutex);
  std::erase(table.resources, this);
}

bool TQFhttpresource::Matches(std::string_view resource_path) const {
  if (prefix_pattern_) {
    // A prefix pattern compares the raw path, query string included.
    return resource_path.starts_with(std::string_view(name_).substr(0, name_.size() - 1));
  }
  size_t question = resource_path.find('?');
  // An exact name ignores a query string: "status" matches "status?x=1" but not "status/x".
  if (question != std::string_view::npos) return resource_path.substr(0, question) == name_;
  return resource_path == name_;
}

void TQFhttpresource::Append(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendV(format, args);
  va_end(args);
}

void TQFhttpresource::AppendV(const char* format, va_list args) {
  if (!started_) {
    started_ = true;
    // Reserving before the head lets the head and the first appends share one allocation.
    body_.reserve(kBodyStep);
    WriteHead();
  }
  va_list measure;
  va_copy(measure, args);
  // This call only measures the length; it uses a copy because a va_list can be consumed only
  // once.
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // A negative length (format error) or empty output appends nothing; the head has still been
  // written.
  if (length > 0) {
    size_t old_size = body_.size();
    // The extra byte is room for the terminator that vsnprintf always writes.
    body_.resize(old_size + static_cast<size_t>(length) + 1);
    std::vsnprintf(body_.data() + old_size, static_cast<size_t>(length) + 1, format, args);
    body_.pop_back();  // the terminator vsnprintf wrote
  }
  if (body_.capacity() - body_.size() < kMinFree) body_.reserve(body_.capacity() + kBodyStep);
}

bool TQFhttpresource::ChangesState(const HttpRequest& request) const {
  // Every method other than GET and HEAD counts as changing state and gets the cross-site check.
  return request.method != "GET" && request.method != "HEAD";
}

void TQFhttpresource::WriteHead() {
  if (html_page_) {
    // head_, title_, style_ and script_ are reset by ClearReply, so a reply must set them before
    // its first Append.
    body_ += head_ ? *head_ : kDefaultHead;
    body_ += "\r\n<title>";
    body_ += title_ ? *title_ : kDefaultTitle;
    body_ += "</title>\r\n";
    if (style_) body_ += "<style>" + *style_ + "</style>";
    if (script_) body_ += "<script>\r\n" + *script_ + "\r\n</script>";
    body_ += "</head>\r\n";
  } else if (xml_) {
    body_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  }
}

void TQFhttpresource::SetRaw(const void* data, size_t size) {
  // Marking the reply started keeps a later Append from writing a head in front of raw data.
  body_.assign(static_cast<const char*>(data), size);
  started_ = true;
  html_page_ = false;
}

void TQFhttpresource::SetContentType(std::string type, std::optional<std::string> disposition) {
  // Any type containing "xml", such as "application/xml", gets the XML declaration on the first
  // Append instead of the HTML head.
  xml_ = type.find("xml") != std::string::npos;
  content_type_ = std::move(type);
  disposition_ = std::move(disposition);
  html_page_ = false;
}

void TQFhttpresource::TakeReply(ResourceReply* reply) {
  reply->content_type = content_type_;
  reply->disposition = disposition_;
  // The swap moves the body without copying; ClearReply then empties what was the reply's previous
  // body.
  reply->body.swap(body_);
  ClearReply();
}

void TQFhttpresource::ClearReply() {
  body_.clear();
  started_ = false;
  head_.reset();
  title_.reset();
  style_.reset();
  script_.reset();
  // json_written_ goes back to a single false entry.
  json_written_.assign(1, false);
}

Dispatch DispatchRequest(HttpRequest& request, ResourceReply* reply) {
  ResourceTable& table = Table();
  // The shared lock lets connection threads dispatch together. It is held through Serve, so a
  // resource cannot unregister while it is being used.
  std::shared_lock table_lock(table.mutex);
  for (bool second_pass : {false, true}) {
    for (TQFhttpresource* resource : table.resources) {
      // A catch-all marked second_pass is tried only after every first-pass resource has declined,
      // whatever the construction order.
      if (resource->second_pass() != second_pass) continue;
      if (!resource->Matches(request.resource_path)) continue;
      // Before the level: a challenge would have the browser ask for a password on behalf
      // of the other site.
      if (resource->ChangesState(request) && OtherSiteOf(request)) return Dispatch::kForbidden;
      // Serve never runs for a level below the resource's requirement.
      if (request.level < resource->required_level()) return Dispatch::kChallenge;
      // Each resource serves one request at a time, because its reply state lives in the object.
      std::lock_guard lock(resource->lock());
      int result;
      try {
        result = resource->Serve(request);
      } catch (...) {
        // Drops the partial reply so the next request does not start with it.
        resource->ClearReply();
        throw;
      }
      switch (result) {
        case TQFhttpresource::kReplied:
          resource->TakeReply(reply);
          return Dispatch::kReplied;
        case TQFhttpresource::kChallenge:
          resource->ClearReply();
          return Dispatch::kChallenge;
        case TQFhttpresource::kRefused:
          resource->ClearReply();
          return Dispatch::kRefused;
        default:
          // Not handled: whatever it appended is not part of any reply.
          resource->ClearReply();
          // The scan continues with the next matching resource.
          break;
      }
    }
  }
  return Dispatch::kNone;
}

}  // namespace vellora

// The remote view of the operator panel: its template, frames of the current page as JPEG
// images, and touches posted from the browser.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/log.h"
#include "gfx/jpeg_encoder.h"
#include "webpages/framework_page_set.h"

namespace vellora::framework_pages {
namespace {

// A panel that does not run yet shows a blank page of the panel's size.
constexpr int kBlankWidth = 1920;
constexpr int kBlankHeight = 1080;
constexpr int kJpegQuality = 40;

// Whether the query holds `word` alone ("remote?frame&t=5"): a name without "=" is no
// argument, but a view polling "remote?frame" means a frame all the same.
bool HasWord(const std::string& path, std::string_view word) {
  std::string_view query = std::string_view(path).substr(path.find('?') + 1);
  while (!query.empty()) {
    const size_t end = query.find('&');
    if (query.substr(0, end) == word) return true;
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return false;
}

class RemoteResource : public TQFhttpresource {
 public:
  explicit RemoteResource(const FrameworkPageHooks& hooks)
      : TQFhttpresource("/remote*", kLevelTQAdmin), hooks_(hooks) {}

  // A touch drives the panel; frames and the template only show it.
  bool ChangesState(const HttpRequest& request) const override {
    return request.Argument("mouse") != nullptr;
  }

  int Serve(HttpRequest& request) override {
    // The type stays with the resource between requests: every reply sets its own.
    SetContentType("text/html");
    if (request.resource_path.find('?') == std::string::npos) {
      const std::string text = ReadTemplate(hooks_, "remote.html");
      SetRaw(text.data(), text.size());
      return kReplied;
    }
    if (const std::string* mouse = request.Argument("mouse")) Touch(request, *mouse);
    if (request.Argument("frame") != nullptr || HasWord(request.resource_path, "frame")) {
      Frame();
    } else {
      SetRaw("", 0);
    }
    return kReplied;
  }

 private:
  // "mouse=down", "mouse=move" (while the button is held: a remote drag) and "mouse=up".
  void Touch(HttpRequest& request, const std::string& mouse) {
    const int kind = mouse == "down" ? 0 : mouse == "move" ? 1 : mouse == "up" ? 2 : -1;
    if (kind < 0 || !hooks_.post_touch) return;
    const int x = request.IntArgument("x", 0), y = request.IntArgument("y", 0);
    hooks_.post_touch(x, y, kind);
    // Downs and ups are logged with the number of moves between them: who drove the panel
    // from a browser is worth a line, every move is not.
    if (kind == 0) {
      moves_ = 0;
      Log(kLogChannelTQF, "Remote panel: touch down at %d, %d", x, y);
    } else if (kind == 1) {
      ++moves_;
    } else {
      Log(kLogChannelTQF, "Remote panel: touch up at %d, %d after %d moves", x, y, moves_);
    }
  }

  void Frame() {
    int width = kBlankWidth, height = kBlankHeight;
    if (!hooks_.capture_panel || !hooks_.capture_panel(&pixels_, &width, &height) ||
        pixels_.size() < static_cast<size_t>(width) * height * 4) {
      width = kBlankWidth;
      height = kBlankHeight;
      pixels_.assign(static_cast<size_t>(width) * height * 4, 0);
    }
    const std::span<const uint8_t> jpeg =
        encoder_.Encode(pixels_.data(), width, height, width * 4, kJpegQuality);
    if (jpeg.empty()) {
      Log(kLogChannelTQF, "Remote panel: JPEG compression failed");
      SetRaw("", 0);
      return;
    }
    SetContentType("image/jpeg");
    SetRaw(jpeg.data(), jpeg.size());
  }

  const FrameworkPageHooks& hooks_;
  // Kept between frames, used under the resource's lock.
  int moves_ = 0;
  gfx::JpegEncoder encoder_;
  std::vector<uint8_t> pixels_;
};

}  // namespace

std::unique_ptr<TQFhttpresource> RemotePage(const FrameworkPageHooks& hooks) {
  return std::make_unique<RemoteResource>(hooks);
}

}  // namespace vellora::framework_pages

// The remote view of the operator panel: its template, frames of the current page as JPEG
// images, and touches posted from the browser.
#include <turbojpeg.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/log.h"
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

  ~RemoteResource() override {
    if (compressor_ != nullptr) tjDestroy(compressor_);
  }

  int Serve(HttpRequest& request) override {
    if (request.resource_path.find('?') == std::string::npos) {
      const std::string text = ReadTemplate(hooks_, "remote.html");
      SetRaw(text.data(), text.size());
      return kReplied;
    }
    if (const std::string* mouse = request.Argument("mouse")) {
      if (hooks_.post_touch) {
        hooks_.post_touch(request.IntArgument("x", 0), request.IntArgument("y", 0),
                          *mouse == "down");
      }
    }
    if (request.Argument("frame") != nullptr || HasWord(request.resource_path, "frame")) {
      Frame();
    } else {
      SetRaw("", 0);
    }
    return kReplied;
  }

 private:
  void Frame() {
    int width = kBlankWidth, height = kBlankHeight;
    if (!hooks_.capture_panel || !hooks_.capture_panel(&pixels_, &width, &height) ||
        pixels_.size() < static_cast<size_t>(width) * height * 4) {
      width = kBlankWidth;
      height = kBlankHeight;
      pixels_.assign(static_cast<size_t>(width) * height * 4, 0);
    }
    // The compressor and its output buffer are made for the first frame and kept.
    if (compressor_ == nullptr) compressor_ = tjInitCompress();
    const size_t capacity = tjBufSize(width, height, TJSAMP_444);
    if (jpeg_.size() < capacity) jpeg_.resize(capacity);
    unsigned char* out = jpeg_.data();
    unsigned long size = capacity;  // NOLINT(runtime/int): TurboJPEG's type
    if (compressor_ == nullptr ||
        tjCompress2(compressor_, pixels_.data(), width, width * 4, height, TJPF_BGRX, &out, &size,
                    TJSAMP_444, kJpegQuality, TJFLAG_FASTDCT | TJFLAG_NOREALLOC) != 0) {
      Log(kLogChannelTQF, "Remote panel: JPEG compression failed");
      SetRaw("", 0);
      return;
    }
    SetRaw(out, size);
  }

  const FrameworkPageHooks& hooks_;
  // Kept between frames, used under the resource's lock.
  tjhandle compressor_ = nullptr;
  std::vector<uint8_t> pixels_;
  std::vector<uint8_t> jpeg_;
};

}  // namespace

std::unique_ptr<TQFhttpresource> RemotePage(const FrameworkPageHooks& hooks) {
  return std::make_unique<RemoteResource>(hooks);
}

}  // namespace vellora::framework_pages

/*
 * Starts a private Xvfb server for window tests, opens an Xlib client on it to list mapped
 * top-level windows and read screen pixels, and measures how captured pictures differ.
 * VirtualScreen learns its display name in WaitReady, and an XScreenReader is then built from that
 * name. Capture turns the server's pixels into surfaces by scaling each channel out of its mask.
 * The comparison helpers and Crop flush their input surfaces before reading rows directly.
 */
#include "display/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace vellora::testing {
namespace {

constexpr int kPollMs = 50;

// The channel that `mask` selects from an X pixel value, scaled to 0..255.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
  // A zero mask means the channel is absent; returning early also keeps the shift search below
  // from looping forever.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  // top is the channel's largest raw value; a 5-bit mask 0xF800 gives shift 11 and top 31, so a
  // raw 16 scales to 16*255/31 = 131, while 0xFF0000 gives top 255 and values pass unchanged.
  const unsigned long top = mask >> shift;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / top);
}

// Callers only pass shifts 0, 8 and 16, so the top byte of a packed pixel is never compared.
int ChannelOf(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xff); }

}  // namespace

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Used only when PATH is unset, not when it is set but empty.
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The loop runs while start <= size so the folder after the last colon is tried; for "/a::/b" it
  // tries /a, skips the empty entry at 3..3, tries /b, and stops at start 7.
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::optional<int> RunTool(const std::string& path, const std::vector<std::string>& arguments,
                           int timeout_ms) {
  ProgramRun tool(path, arguments);
  // A tool that never started is reported the same way as one that timed out or was signalled.
  if (!tool.started()) return std::nullopt;
  return tool.WaitExit(timeout_ms);
}

// --- The server ---

VirtualScreen::VirtualScreen(const std::string& xvfb, int width, int height)
    : server_(xvfb, {"-displayfd", "1", "-screen", "0",
                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                     "tcp", "-noreset"}) {}

VirtualScreen::~VirtualScreen() {
  // A terminated server removes its lock file and socket; a killed one would leave them.
  server_.Signal(SIGTERM);
  // Waits up to five seconds so the server can clean up before the object goes.
  server_.WaitExit(5000);
}

bool VirtualScreen::WaitReady(int timeout_ms) {
  if (!server_.started()) return false;
  // With -displayfd the server writes its display number once it accepts clients.
  if (!server_.WaitForOutput("\n", timeout_ms)) return false;
  // The text before the first newline must be all digits, so "7\n" gives the name ":7".
  const std::string number = server_.output().substr(0, server_.output().find('\n'));
  if (number.empty() ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  name_ = ":" + number;
  return true;
}

// --- The client ---

XScreenReader::XScreenReader(const std::string& display_name) {
  display_ = XOpenDisplay(display_name.c_str());
  // SDL states a window's frame in this property only when the atom already exists, as it
  // does on any desktop where a window manager runs; a bare server has to be given it.
  if (display_ != nullptr) motif_hints_ = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
}

XScreenReader::~XScreenReader() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::vector<XWindowInfo> XScreenReader::VisibleWindows() {
  std::vector<XWindowInfo> found;
  if (display_ == nullptr) return found;
  const Window root = DefaultRootWindow(display_);
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // The root's children come bottom first, which is the order VisibleWindows returns.
  if (XQueryTree(display_, root, &root_return, &parent, &children, &count) == 0) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
        attributes.map_state != IsViewable) {
      continue;
    }
    XWindowInfo info;
    info.id = children[i];
    int x = 0, y = 0;
    Window child = 0;
    // Maps the window's origin to root coordinates; the child window it returns is not used.
    XTranslateCoordinates(display_, children[i], root, 0, 0, &x, &y, &child);
    info.rect = {x, y, attributes.width, attributes.height};
    XTextProperty name;
    if (XGetWMName(display_, children[i], &name) != 0 && name.value != nullptr) {
      info.name.assign(reinterpret_cast<const char*>(name.value), name.nitems);
      XFree(name.value);
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    // Reads up to five 32-bit items; Xlib hands format-32 data to the client as longs, hence the
    // unsigned long view below.
    if (XGetWindowProperty(display_, children[i], motif_hints_, 0, 5, False, AnyPropertyType, &type,
                           &format, &items, &left, &data) == Success &&
        data != nullptr) {
      // flags, functions, decorations, input mode, status; bit 1 of flags: decorations given.
      const auto* hints = reinterpret_cast<const unsigned long*>(data);
      // decorations stays unset when the property is missing, too short, or its flags do not say
      // decorations are given.
      if (format == 32 && items >= 3 && (hints[0] & 2) != 0) info.decorations = hints[2] != 0;
      XFree(data);
    }
    found.push_back(std::move(info));
  }
  // Freed only after the loop because every iteration indexes into this array.
  if (children != nullptr) XFree(children);
  return found;
}

std::optional<XWindowInfo> XScreenReader::WaitForOneWindow(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    std::vector<XWindowInfo> windows = VisibleWindows();
    // Zero windows or several windows both mean keep polling.
    if (windows.size() == 1) return windows.front();
    // The deadline is checked after listing, so a zero timeout still lists once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

gfx::Surface XScreenReader::Capture(const gfx::Rect& rect) {
  // A rect reaching outside the screen makes XGetImage fail, which returns an empty surface below.
  if (display_ == nullptr || rect.empty()) return {};
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), rect.x, rect.y,
                            static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  gfx::Surface out(rect.width, rect.height);
  for (int y = 0; y < rect.height && !out.empty(); ++y) {
    uint32_t* row = out.Row(y);
    for (int x = 0; x < rect.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      row[x] = gfx::PackPixel(255, Channel(pixel, image->red_mask),
                              Channel(pixel, image->green_mask), Channel(pixel, image->blue_mask));
    }
  }
  XDestroyImage(image);
  out.MarkDirty();
  return out;
}

// --- Comparing pictures ---

double MismatchShare(const gfx::Surface& a, const gfx::Surface& b, int tolerance) {
  // Empty or differently sized pictures count as entirely different.
  if (a.empty() || a.size() != b.size()) return 1;
  a.Flush();
  b.Flush();
  size_t differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uint32_t* ra = a.Row(y);
    const uint32_t* rb = b.Row(y);
    for (int x = 0; x < a.width(); ++x) {
      // A pixel counts once however many of its channels exceed the tolerance.
      for (int shift : {0, 8, 16}) {
        if (std::abs(ChannelOf(ra[x], shift) - ChannelOf(rb[x], shift)) > tolerance) {
          ++differing;
          break;
        }
      }
    }
  }
  // For example 250 differing pixels in a 100x50 picture give 0.05.
  return static_cast<double>(differing) / (static_cast<double>(a.width()) * a.height());
}

double DetailShare(const gfx::Surface& image, int tolerance) {
  if (image.empty()) return 0;
  image.Flush();
  // A first pass takes each channel's mean; the second counts pixels whose channel strays from it,
  // so a uniformly black picture scores 0.
  double sum[3] = {0, 0, 0};
  for (int y = 0; y < image.height(); ++y) {
    const uint32_t* row = image.Row(y);
    for (int x = 0; x < image.width(); ++x) {
      for (int c = 0; c < 3; ++c) sum[c] += ChannelOf(row[x], c * 8);
    }
  }
  const double pixels = static_cast<double>(image.width()) * image.height();
  size_t differing = 0;
  for (int y = 0; y < image.height(); ++y) {
    const uint32_t* row = image.Row(y);
    for (int x = 0; x < image.width(); ++x) {
      for (int c = 0; c < 3; ++c) {
        if (std::abs(ChannelOf(row[x], c * 8) - sum[c] / pixels) > tolerance) {
          ++differing;
          break;
        }
      }
    }
  }
  return static_cast<double>(differing) / pixels;
}

gfx::Surface Crop(const gfx::Surface& image, const gfx::Rect& region) {
  // The region is clipped to the image first; a region wholly outside gives an empty surface.
  const gfx::Rect r = region.Intersect(image.bounds());
  if (r.empty()) return {};
  image.Flush();
  gfx::Surface out(r.width, r.height);
  for (int y = 0; y < r.height && !out.empty(); ++y) {
    // Copies r.width pixels from column r.x of source row r.y + y into row y of the crop.
    std::copy_n(image.Row(r.y + y) + r.x, r.width, out.Row(y));
  }
  out.MarkDirty();
  return out;
}

}  // namespace vellora::testing

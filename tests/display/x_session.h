#pragma once

// What the window tests need of X: a virtual X server of their own, the X tools that give the
// panel real pointer and key input, and a client connection that finds the panel's window and
// reads the screen back.

#include <optional>
#include <string>
#include <vector>

#include "gfx/geometry.h"
#include "gfx/surface.h"
#include "integration/program_run.h"

struct _XDisplay;

namespace vellora::testing {

// The full path of `name` on the PATH; "" when it is not there.
std::string FindOnPath(const std::string& name);

// Runs a tool to its end; its exit code, nullopt when it ended by a signal or did not end in
// `timeout_ms` (it is then killed).
std::optional<int> RunTool(const std::string& path, const std::vector<std::string>& arguments,
                           int timeout_ms = 10000);

// Xvfb on a display number it picks itself (-displayfd), one screen of width x height at 24
// bits. The server is stopped when the object goes, however the test ends.
class VirtualScreen {
 public:
  VirtualScreen(const std::string& xvfb, int width, int height);
  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  // Waits until the server accepts clients; false when it did not within `timeout_ms`.
  bool WaitReady(int timeout_ms);
  // ":N" once ready.
  const std::string& name() const { return name_; }
  // What the server wrote on its standard output (the display number), for failure messages.
  std::string output() const { return server_.output(); }

 private:
  ProgramRun server_;
  std::string name_;
};

// A top-level window as the X server knows it.
struct XWindowInfo {
  unsigned long id = 0;
  std::string name;
  gfx::Rect rect;  // in screen pixels
  // What the window asks the window manager for: a frame, none, or nothing said (a manager
  // then frames it).
  std::optional<bool> decorations;
};

// A client of the X server, for looking at windows and pixels. One thread.
class XScreenReader {
 public:
  explicit XScreenReader(const std::string& display_name);
  ~XScreenReader();
  XScreenReader(const XScreenReader&) = delete;
  XScreenReader& operator=(const XScreenReader&) = delete;

  bool connected() const { return display_ != nullptr; }
  // The mapped top-level windows, bottom first.
  std::vector<XWindowInfo> VisibleWindows();
  // Polls until exactly one top-level window is mapped; nullopt after `timeout_ms`.
  std::optional<XWindowInfo> WaitForOneWindow(int timeout_ms);
  // The pixels of `rect` (screen coordinates, inside the screen) as an opaque ARGB32 image;
  // empty on failure.
  gfx::Surface Capture(const gfx::Rect& rect);

 private:
  _XDisplay* display_ = nullptr;
  unsigned long motif_hints_ = 0;
};

// --- Comparing pictures ---

// The share of pixels (0..1) where any colour channel of `a` and `b` differs by more than
// `tolerance`; 1 when the sizes differ.
double MismatchShare(const gfx::Surface& a, const gfx::Surface& b, int tolerance);
// The share of pixels that differ from the picture's mean colour by more than `tolerance` in
// some channel: near 0 for a blank (or black) screen.
double DetailShare(const gfx::Surface& image, int tolerance);
// `region` of `image`, copied.
gfx::Surface Crop(const gfx::Surface& image, const gfx::Rect& region);

}  // namespace vellora::testing

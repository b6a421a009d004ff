#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ui/window.h"

namespace vellora {

// The panel's logical size and page grid; cells and margins derive from it.
struct PanelGeometry {
  int width = 1920;
  int height = 1080;
  int columns = 24;
  int rows = 18;
  int cell_width() const { return width / columns - 1; }
  int cell_height() const { return height / rows - 1; }
  int left_margin() const { return (width - columns * cell_width()) / 2; }
  int top_margin() const { return (height - rows * cell_height()) / 2; }
};

// The panel window: the window base plus what every panel has (geometry, alarms shown to the
// operator). This build runs it headless: no display, the loop still runs.
class TQFpanel : public TQFwnd {
 public:
  using Geometry = PanelGeometry;


  explicit TQFpanel(Geometry geometry = {});
  ~TQFpanel() override;

  const Geometry& geometry() const { return geometry_; }

  // Called on the window thread once the window exists, before the first message: the
  // framework's panel start (parameters, boot thread) hangs here.
  void SetOnStarted(std::function<void()> on_started) { on_started_ = std::move(on_started); }

  // Shows a raised alarm to the operator (window thread). Until the panel is drawn, the alarm
  // is logged.
  virtual void ShowAlarm(const std::string& identification, const std::string& message,
                         uint32_t flags);

  // Copies the current page image: width x height pixels of 4 bytes (blue, green, red,
  // unused), rows from the top. From any thread (the remote view).
  void CapturePage(std::vector<uint8_t>* pixels) const;
  // A left-button touch at (x, y) in panel pixels from the remote view: handed to the window
  // thread, then the current page is redrawn. From any thread.
  void PostTouch(int x, int y, bool down);

 protected:
  // Loads the application's images and builds the first page; called once.
  virtual void CreatePanel() {}
  // A touch on the current page (window thread). The headless panel has no controls yet.
  virtual void OnTouch(int /*x*/, int /*y*/, bool /*down*/) {}
  void OnLoopStart() override;

 private:
  Geometry geometry_;
  // The page image the pages draw into; drawing and the remote view's capture both take the
  // lock, so a frame is never copied while the window thread writes it.
  mutable std::mutex page_mutex_;
  std::vector<uint8_t> page_image_;  // GUARDED_BY(page_mutex_)
  std::function<void()> on_started_;
};

}  // namespace vellora

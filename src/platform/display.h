#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vellora::platform {

// One input event of the panel's display, in logical panel pixels.
struct DisplayEvent {
  enum class Kind { kNone, kTouchDown, kTouchMove, kTouchUp, kKey, kQuit, kExposed };
  Kind kind = Kind::kNone;
  int x = 0;
  int y = 0;
  // When the event happened, in the display's millisecond clock (NowMs).
  uint32_t time_ms = 0;
  // kKey: the character typed (Unicode code point), 27 for Escape, or one of the key codes
  // below.
  uint32_t key = 0;
};

// Keys that type no character, as private-use code points so that no typed text collides.
inline constexpr uint32_t kKeyF4 = 0xE0F4;  // opens and closes the layout editor

struct DisplayOptions {
  int logical_width = 1920;
  int logical_height = 1080;
  // Simulation: a framed window of the logical size at (100, 100) with a caption; otherwise a
  // borderless full-screen window at (x, y).
  bool framed = false;
  int x = 0;
  int y = 0;
  std::string title = "ORVfw";
  std::string caption = "Vellora";
};

// The screen the panel draws on and the source of its input. The window thread owns it: every
// operation except Wake runs on that thread.
class Display {
 public:
  virtual ~Display() = default;

  // "SDL2" or "headless", for the log.
  virtual std::string_view name() const = 0;
  // Waits up to `timeout_ms` (negative: without limit) for the next event. False when the
  // time ran out or Wake was called before an event came.
  virtual bool WaitEvent(int timeout_ms, DisplayEvent* event) = 0;
  // Ends a WaitEvent in progress (or the next one) early. Any thread.
  virtual void Wake() = 0;
  // Shows `width` x `height` pixels at (x, y) of a logical-size ARGB32 image whose rows are
  // `stride` bytes apart (`pixels` points at its first row), scaled to the window's size.
  virtual void Present(const uint32_t* pixels, int stride, int x, int y, int width,
                       int height) = 0;
  virtual void SetCursorVisible(bool visible) = 0;
  // The clock of the events' times, in milliseconds.
  virtual uint32_t NowMs() const = 0;
};

// The SDL2 window; nullptr with the reason in `why` when no display can be opened.
std::unique_ptr<Display> OpenSdlDisplay(const DisplayOptions& options, std::string* why);
// No window: events come only from InjectEvent (tests) and Wake.
std::unique_ptr<Display> OpenHeadlessDisplay(const DisplayOptions& options);

// Queues an event on a headless display (any thread); ignored by other displays.
void InjectEvent(Display& display, const DisplayEvent& event);

}  // namespace vellora::platform

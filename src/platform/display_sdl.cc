// The panel's display on an SDL2 window: presents regions of the panel's image on the window
// surface (scaled when the window is smaller than the panel) and turns mouse, finger and key
// events into the panel's touch and key events.
#include <SDL.h>

#include <cstdlib>
#include <string>

#include "platform/display.h"

namespace vellora::platform {
namespace {

// Decodes the first UTF-8 character of a text input event.
uint32_t FirstCodePoint(const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  if (s[0] < 0x80) return s[0];
  if ((s[0] >> 5) == 6 && s[1]) return ((s[0] & 0x1f) << 6) | (s[1] & 0x3f);
  if ((s[0] >> 4) == 14 && s[1] && s[2]) {
    return ((s[0] & 0x0f) << 12) | ((s[1] & 0x3f) << 6) | (s[2] & 0x3f);
  }
  return 0;
}

class SdlDisplay : public Display {
 public:
  explicit SdlDisplay(const DisplayOptions& options) : options_(options) {}

  ~SdlDisplay() override {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }

  bool Open(std::string* why) {
    // A mouse is a mouse and a finger a finger: no synthesised events of the other kind.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // On a touch panel no press is there only to focus the window: SDL would otherwise drop a
    // press that comes within a few milliseconds of the window getting the input focus, such
    // as the first touch after the window appeared.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The panel is drawn in software and shown through the window surface. An accelerated
    // window surface would make SDL destroy the window at the first present and make a new
    // one for its renderer: the window shown first vanishes, and touches already on it are
    // lost.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      *why = std::string("SDL video does not start: ") + SDL_GetError();
      return false;
    }
    SDL_DisableScreenSaver();
    wake_event_ = SDL_RegisterEvents(1);
    int x = options_.x, y = options_.y;
    int width = options_.logical_width, height = options_.logical_height;
    Uint32 flags = SDL_WINDOW_SHOWN;
    std::string title = options_.caption;
    if (options_.framed) {
      x = y = 100;
    } else {
      // Borderless over the whole screen that holds (x, y): its size is the physical size.
      flags |= SDL_WINDOW_BORDERLESS;
      title = options_.title;
      SDL_DisplayMode mode;
      const int index = ScreenAt(x, y);
      if (SDL_GetDesktopDisplayMode(index, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        width = mode.w;
        height = mode.h;
      }
    }
    window_ = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
    if (window_ == nullptr) {
      *why = std::string("SDL window cannot be made: ") + SDL_GetError();
      return false;
    }
    SDL_StartTextInput();
    return true;
  }

  std::string_view name() const override { return "SDL2"; }

  bool WaitEvent(int timeout_ms, DisplayEvent* event) override {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, timeout_ms < 0 ? -1 : timeout_ms) == 0) return false;
    if (e.type == wake_event_) return false;
    *event = Translate(e);
    return true;
  }

  void Wake() override {
    SDL_Event e{};
    e.type = wake_event_;
    SDL_PushEvent(&e);
  }

  void Present(const uint32_t* pixels, int stride, int x, int y, int width,
               int height) override {
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr || width <= 0 || height <= 0) return;
    const uint8_t* first = reinterpret_cast<const uint8_t*>(pixels) +
                           static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
    SDL_Surface* region = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(first), width, height, 32, stride, SDL_PIXELFORMAT_ARGB8888);
    if (region == nullptr) return;
    SDL_SetSurfaceBlendMode(region, SDL_BLENDMODE_NONE);
    SDL_Rect to{x, y, width, height};
    if (target->w == options_.logical_width && target->h == options_.logical_height) {
      SDL_BlitSurface(region, nullptr, target, &to);
    } else {
      // Scaled: the destination covers the region's pixels of the window, rounded outwards.
      const double sx = static_cast<double>(target->w) / options_.logical_width;
      const double sy = static_cast<double>(target->h) / options_.logical_height;
      to.x = static_cast<int>(x * sx);
      to.y = static_cast<int>(y * sy);
      to.w = static_cast<int>((x + width) * sx + 0.999) - to.x;
      to.h = static_cast<int>((y + height) * sy + 0.999) - to.y;
      SDL_BlitScaled(region, nullptr, target, &to);
    }
    SDL_FreeSurface(region);
    SDL_UpdateWindowSurfaceRects(window_, &to, 1);
  }

  void SetCursorVisible(bool visible) override {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }

  uint32_t NowMs() const override { return SDL_GetTicks(); }

 private:
  static int ScreenAt(int x, int y) {
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
      SDL_Rect bounds;
      if (SDL_GetDisplayBounds(i, &bounds) == 0 && x >= bounds.x && y >= bounds.y &&
          x < bounds.x + bounds.w && y < bounds.y + bounds.h) {
        return i;
      }
    }
    return 0;
  }

  // Window pixels to panel pixels.
  void ToLogical(int wx, int wy, DisplayEvent* event) const {
    int w = options_.logical_width, h = options_.logical_height;
    SDL_GetWindowSize(window_, &w, &h);
    event->x = w > 0 ? wx * options_.logical_width / w : wx;
    event->y = h > 0 ? wy * options_.logical_height / h : wy;
  }

  DisplayEvent Translate(const SDL_Event& e) {
    DisplayEvent event;
    event.time_ms = e.common.timestamp;
    using Kind = DisplayEvent::Kind;
    switch (e.type) {
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID) break;
        event.kind = e.type == SDL_MOUSEBUTTONDOWN ? Kind::kTouchDown : Kind::kTouchUp;
        ToLogical(e.button.x, e.button.y, &event);
        break;
      case SDL_MOUSEMOTION:
        if ((e.motion.state & SDL_BUTTON_LMASK) == 0 || e.motion.which == SDL_TOUCH_MOUSEID) break;
        event.kind = Kind::kTouchMove;
        ToLogical(e.motion.x, e.motion.y, &event);
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        // One finger drives the panel: the first one down until it is lifted.
        if (e.type == SDL_FINGERDOWN) {
          if (finger_down_) break;
          finger_down_ = true;
          finger_ = e.tfinger.fingerId;
          event.kind = Kind::kTouchDown;
        } else if (!finger_down_ || e.tfinger.fingerId != finger_) {
          break;
        } else if (e.type == SDL_FINGERUP) {
          finger_down_ = false;
          event.kind = Kind::kTouchUp;
        } else {
          event.kind = Kind::kTouchMove;
        }
        event.x = static_cast<int>(e.tfinger.x * options_.logical_width);
        event.y = static_cast<int>(e.tfinger.y * options_.logical_height);
        break;
      case SDL_TEXTINPUT:
        event.kind = Kind::kKey;
        event.key = FirstCodePoint(e.text.text);
        break;
      case SDL_KEYDOWN:
        // Keys that type no text; letters and digits come as text input.
        switch (e.key.keysym.sym) {
          case SDLK_ESCAPE: event.key = 27; break;
          case SDLK_BACKSPACE: event.key = 8; break;
          case SDLK_RETURN:
          case SDLK_KP_ENTER: event.key = 13; break;
          case SDLK_DELETE: event.key = 127; break;
          case SDLK_F4: event.key = kKeyF4; break;
          default: break;
        }
        if (event.key != 0) event.kind = Kind::kKey;
        break;
      case SDL_QUIT:
        event.kind = Kind::kQuit;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          event.kind = Kind::kExposed;
        }
        break;
      default:
        break;
    }
    return event;
  }

  const DisplayOptions options_;
  SDL_Window* window_ = nullptr;
  Uint32 wake_event_ = 0;
  bool finger_down_ = false;
  SDL_FingerID finger_ = 0;
};

}  // namespace

std::unique_ptr<Display> OpenSdlDisplay(const DisplayOptions& options, std::string* why) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if ((x11 == nullptr || *x11 == 0) && (wayland == nullptr || *wayland == 0) &&
      (driver == nullptr || *driver == 0)) {
    *why = "no display (DISPLAY is not set)";
    return nullptr;
  }
  auto display = std::make_unique<SdlDisplay>(options);
  if (!display->Open(why)) return nullptr;
  return display;
}

}  // namespace vellora::platform

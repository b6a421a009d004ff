// A panel with one button on the SDL window, for the window tests. It prints every touch and
// command that reaches it, one line each, and ends with code 0 after the button's command:
//   READY <x> <y> <width> <height>    the button's rectangle, once the page is shown
//   DOWN|MOVE|UP <x> <y> <no-widget>  touches in panel pixels; no-widget 0 when the button took it
//   COMMAND <id>
// Usage: window_click <folder that holds Skins/>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "ui/page.h"
#include "ui/panel.h"
#include "ui/widget.h"
#include "ui/widget_flags.h"

namespace {

using vellora::Pixels;

constexpr int kButtonId = 7;

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
  std::fflush(stdout);  // the test reads the lines as they come
}

class ClickPage : public vellora::TQFpage {
 public:
  ClickPage() : TQFpage("ClickPage") {}

  void DefineWidgets() override {
    Add(kButtonId,
        static_cast<uint32_t>(vellora::WidgetKind::kButton) | vellora::UI_CENTER |
            vellora::UI_FONT_BIG,
        Pixels(1200), Pixels(700), Pixels(320), Pixels(140), "", "ID_CLICK", "Click");
  }
};

class ClickPanel : public vellora::TQFpanel {
 public:
  explicit ClickPanel(vellora::PanelOptions options) : TQFpanel({}, std::move(options)) {}
  ~ClickPanel() override { StopWorker(); }

 protected:
  void CreatePanel() override {
    RegisterPage(&page_);
    SetPage("ClickPage");
    const vellora::gfx::Rect r = widget(kButtonId)->rect();
    Say("READY %d %d %d %d", r.x, r.y, r.width, r.height);
  }
  void TouchDown(bool no_widget, int x, int y) override {
    Say("DOWN %d %d %d", x, y, no_widget ? 1 : 0);
  }
  void TouchMove(bool no_widget, int x, int y) override {
    Say("MOVE %d %d %d", x, y, no_widget ? 1 : 0);
  }
  void TouchUp(bool no_widget, int x, int y) override {
    Say("UP %d %d %d", x, y, no_widget ? 1 : 0);
  }
  void OnCommand(int id, int64_t /*parameter*/, bool async) override {
    if (async) return;
    Say("COMMAND %d", id);
    if (id == kButtonId) EndRun(0);
  }

 private:
  ClickPage page_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_click <folder that holds Skins/>\n");
    return 2;
  }
  vellora::PanelOptions options;
  options.root = argv[1];
  ClickPanel panel(options);
  // The panel falls back to no window at all; this program exists to test the window.
  if (panel.loop().display().name() != "SDL2") {
    std::fprintf(stderr, "window_click: no window: %s\n", panel.display_note().c_str());
    return 3;
  }
  return panel.RunLoop();
}

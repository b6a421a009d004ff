// A panel with one button on the SDL window, for the window tests. It prints every touch and
// command that reaches it, one line each, and ends with code 0 after the button's command:
//   READY <x> <y> <width> <height>    the button's rectangle, once the page is shown
//   DOWN|MOVE|UP <x> <y> <no-widget>  touches in panel pixels; no-widget 0 when the button took it
//   COMMAND <id>
//   EDITOR 1|0                        F4 opened or closed the layout editor
// With "msgbox", a confirm box opens over the page once it is shown, and the program ends with
// code 0 when the box is answered:
//   BUTTON <index> <x> <y> <width> <height>  each button of the box, once it is laid out
//   ANSWER <index>                           the index the box closed with
// With "keyboard", the numeric keyboard opens over the page for copies (4 to 5000, now 5) and
// the program ends with code 0 when it closes:
//   KEYBOARD                       the keyboard is on the screen
//   VALUE <result> <copies>        what it closed with, and the copies then
// Usage: window_click <folder that holds Skins/> [msgbox|keyboard]
#include <cstdarg>
#include <cstdio>
#include <string>

#include "framework/parameter.h"
#include "ui/keyboard.h"
#include "ui/msgbox.h"
#include "ui/page.h"
#include "ui/panel.h"
#include "ui/ui_editor.h"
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
  ClickPanel(vellora::PanelOptions options, std::string mode)
      : TQFpanel({}, std::move(options)), mode_(std::move(mode)) {}
  ~ClickPanel() override { StopWorker(); }

 protected:
  void CreatePanel() override {
    RegisterPage(&page_);
    SetPage("ClickPage");
    const vellora::gfx::Rect r = widget(kButtonId)->rect();
    Say("READY %d %d %d %d", r.x, r.y, r.width, r.height);
    if (mode_ == "msgbox") PostTask([this] { AskOnScreen(); });
    if (mode_ == "keyboard") PostTask([this] { TypeCopies(); });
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
  void OnEditorKey() override {
    TQFpanel::OnEditorKey();
    Say("EDITOR %d", editor().active() ? 1 : 0);
  }
  void OnCommand(int id, int64_t /*parameter*/, bool async) override {
    if (async) return;
    Say("COMMAND %d", id);
    if (id == kButtonId) EndRun(0);
  }

 private:
  void AskOnScreen() {
    vellora::TQFmsgbox box(*this, vellora::kMsgboxConfirm, "<Delete image?>", "",
                           {"<No>", "<Yes>"}, {"TQF/Icon_Cancel[40,40]", "TQF/Icon_OK[40,40]"});
    for (int i = 0; i < box.button_count(); ++i) {
      const vellora::gfx::Rect& b = box.layout().buttons[i];
      Say("BUTTON %d %d %d %d %d", i, b.x, b.y, b.width, b.height);
    }
    Say("ANSWER %d", box.RunModal());
    EndRun(0);
  }

  void TypeCopies() {
    vellora::TQFparameter copies("", 4, 5, 5000, vellora::kUnbound<int32_t>, 0, "%.0lf");
    // Runs once the keyboard's loop does, so the keyboard is shown by then.
    PostTask([] { Say("KEYBOARD"); });
    const int result = vellora::Keyboard(*this, "Copies", copies, true);
    Say("VALUE %d %.0f", result, copies.value());
    EndRun(0);
  }

  ClickPage page_;
  std::string mode_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_click <folder that holds Skins/> [msgbox|keyboard]\n");
    return 2;
  }
  vellora::PanelOptions options;
  options.root = argv[1];
  ClickPanel panel(options, argc > 2 ? argv[2] : "");
  // The panel falls back to no window at all; this program exists to test the window.
  if (panel.loop().display().name() != "SDL2") {
    std::fprintf(stderr, "window_click: no window: %s\n", panel.display_note().c_str());
    return 3;
  }
  return panel.RunLoop();
}

// panel-shot: renders one page of the program's panel headless into a PNG file.
//
//   panel-shot [-folder:STAGE] [-page:NAME] [-scale:FACTOR] OUT.png
//
// The panel is the program's own (VLpanel) with its skin, fonts and texts from STAGE (default:
// the folder of this tool, which the build stages next to the program), but without a printer,
// disk array or queues: what a page shows from those is empty. NAME is "StartupPage" (default),
// "MainPage" or "Gallery", the toolkit's page of every widget state. FACTOR (0 < FACTOR <= 1)
// scales the picture down, with the best filter.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "framework/translations.h"
#include "gfx/image_file.h"
#include "gfx/surface.h"
#include "panel/vl_panel.h"
#include "ui/widget_gallery.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  fs::path folder;
  std::string page = "StartupPage";
  double scale = 1;
  std::string out;
};

int Usage() {
  std::fprintf(stderr,
               "usage: panel-shot [-folder:STAGE] [-page:StartupPage|MainPage|Gallery] "
               "[-scale:FACTOR] OUT.png\n");
  return 2;
}

bool Parse(int argc, char** argv, Options* options) {
  std::error_code error;
  options->folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("-folder:", 0) == 0) {
      options->folder = argument.substr(8);
    } else if (argument.rfind("-page:", 0) == 0) {
      options->page = argument.substr(6);
    } else if (argument.rfind("-scale:", 0) == 0) {
      char* end = nullptr;
      options->scale = std::strtod(argument.c_str() + 7, &end);
      if (*end != '\0' || !(options->scale > 0 && options->scale <= 1)) return false;
    } else if (argument[0] == '-' || !options->out.empty()) {
      return false;
    } else {
      options->out = argument;
    }
  }
  return !options->out.empty();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vellora;
  Options options;
  if (!Parse(argc, argv, &options)) return Usage();
  if (!fs::is_directory(options.folder / "Skins" / "Default")) {
    std::fprintf(stderr,
                 "panel-shot: no skin in %s/Skins/Default (build the target default-skin)\n",
                 options.folder.c_str());
    return 1;
  }
  // As the program starts: its texts, and its parameters so that fields have values.
  LoadTranslations((options.folder / "Languages.csv").string());
  static AppSettings settings;
  RegisterApplicationSettings(&settings);

  WidgetGallery gallery;  // outlives the panel
  VLpanel panel(nullptr, {}, {}, {.headless = true, .root = options.folder.string()});
  panel.StartHeadless();  // shows the start-up page
  if (options.page == WidgetGallery::kName) {
    ShowGallery(panel, gallery);
  } else if (!panel.SetPage(options.page)) {
    std::fprintf(stderr, "panel-shot: no page \"%s\"\n", options.page.c_str());
    return 2;
  }

  gfx::Surface image = CapturePresented(panel);
  if (options.scale < 1) {
    image = gfx::ScaleToFit(image, static_cast<int>(image.width() * options.scale + 0.5),
                            static_cast<int>(image.height() * options.scale + 0.5));
  }
  if (!gfx::WritePng(image, options.out)) {
    std::fprintf(stderr, "panel-shot: cannot write %s\n", options.out.c_str());
    return 1;
  }
  std::printf("%s: %s, %d x %d\n", options.out.c_str(), options.page.c_str(), image.width(),
              image.height());
  return 0;
}

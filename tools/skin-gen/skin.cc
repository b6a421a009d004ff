#include "skin.h"

namespace vellora::skin {

std::vector<SkinImage> AllImages(const IconFont& icons) {
  std::vector<SkinImage> all = ToolkitImages(icons);
  for (auto* part : {&ApplicationImages, &BackgroundImages}) {
    std::vector<SkinImage> more = part(icons);
    all.insert(all.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  }
  return all;
}

std::string FontsList() {
  // Cell heights in pixels. DEFAULT fits the 20-pixel text lines of the large-icon lists and
  // SMALL the 16-pixel lines of the small-icon ones; the narrow face keeps list text short.
  return "DEFAULT,DejaVu Sans,20\n"
         "TINY,Liberation Sans Narrow,14\n"
         "SMALL,Liberation Sans Narrow,16\n"
         "MEDIUM,Carlito,24\n"
         "BIG,Carlito,30\n"
         "HUGE,DejaVu Sans,44\n"
         "BOOT,DejaVu Sans,64\n"
         "NONE,DejaVu Sans,20\n";
}

}  // namespace vellora::skin

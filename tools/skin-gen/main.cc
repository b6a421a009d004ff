// skin-gen: draws the panel's default skin.
//
//   skin-gen --out DIR [--css FILE] [--font FILE]     writes DIR/<name>.png, Fonts.txt, Layout/
//   skin-gen --sheet FILE [--css FILE] [--font FILE]  writes one contact sheet of every picture
//
// --css is the icon font's style sheet (glyph names to code points), --font the icon font file;
// both default to where the Debian package puts them. Exits 1 on any picture that cannot be
// drawn or written, on an unknown glyph name and on a name given twice.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/image_file.h"
#include "icon_font.h"
#include "sheet.h"
#include "skin.h"

namespace {

namespace fs = std::filesystem;
using vellora::skin::IconFont;

constexpr const char* kDefaultCss = "/usr/share/fonts-font-awesome/css/font-awesome.css";
constexpr const char* kDefaultFont =
    "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf";

struct Options {
  std::string out;
  std::string sheet;
  std::string css = kDefaultCss;
  std::string font = kDefaultFont;
};

int Usage() {
  std::fprintf(stderr,
               "usage: skin-gen --out DIR [--css FILE] [--font FILE]\n"
               "       skin-gen --sheet FILE [--css FILE] [--font FILE]\n");
  return 2;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (flag == "--out") {
      options->out = value;
    } else if (flag == "--sheet") {
      options->sheet = value;
    } else if (flag == "--css") {
      options->css = value;
    } else if (flag == "--font") {
      options->font = value;
    } else {
      return false;
    }
  }
  return options->out.empty() != options->sheet.empty();
}

// The icon font must be the real one: a substitute font would draw boxes instead of icons.
bool LoadIconFont(const std::string& path) {
  if (fs::exists(path)) vellora::gfx::AddApplicationFont(path);
  const auto font = vellora::gfx::Font::Create(IconFont::kFamily, 32);
  if (!font || font->matched_family() != IconFont::kFamily) {
    std::fprintf(stderr, "skin-gen: the icon font \"%s\" is not installed (tried %s)\n",
                 IconFont::kFamily, path.c_str());
    return false;
  }
  return true;
}

bool WriteSkin(const std::vector<vellora::skin::SkinImage>& images, const fs::path& out) {
  std::error_code error;
  fs::create_directories(out / "Layout", error);
  if (error) {
    std::fprintf(stderr, "skin-gen: cannot create %s: %s\n", out.c_str(), error.message().c_str());
    return false;
  }
  bool ok = true;
  for (const auto& image : images) {
    const fs::path file = out / (image.name + ".png");
    fs::create_directories(file.parent_path(), error);
    const vellora::gfx::Surface picture = image.draw();
    if (picture.empty() || !vellora::gfx::WritePng(picture, file.string())) {
      std::fprintf(stderr, "skin-gen: cannot draw or write %s\n", file.c_str());
      ok = false;
    }
  }
  std::ofstream fonts(out / "Fonts.txt", std::ios::binary | std::ios::trunc);
  fonts << vellora::skin::FontsList();
  if (!fonts.flush()) {
    std::fprintf(stderr, "skin-gen: cannot write %s\n", (out / "Fonts.txt").c_str());
    ok = false;
  }
  return ok;
}

bool WriteSheet(const std::vector<vellora::skin::SkinImage>& images, const std::string& path) {
  std::vector<vellora::skin::SheetEntry> entries;
  for (const auto& image : images) {
    vellora::gfx::Surface picture = image.draw();
    // Show the pictures that are only ever seen recoloured as the program will show them.
    std::vector<uint32_t> colours;
    if (image.name.ends_with("Led_Round") || image.name.ends_with("_led") ||
        image.name.ends_with("_vled")) {
      colours = {0xff00ee00, 0xffff0000, 0xffffff00, 0xff0000ff, 0xffa0a0a0, 0x80808080};
    } else if (image.name.starts_with("OutQ_")) {
      colours = {0xff999999};
    }
    for (uint32_t argb : colours) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "#%08X", static_cast<unsigned>(argb));
      entries.push_back({image.name + suffix, vellora::skin::PreviewRecolour(picture, argb)});
    }
    entries.insert(entries.end() - static_cast<std::ptrdiff_t>(colours.size()),
                   vellora::skin::SheetEntry{image.name, std::move(picture)});
  }
  if (!vellora::gfx::WritePng(vellora::skin::ContactSheet(entries), path)) {
    std::fprintf(stderr, "skin-gen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return Usage();
  std::string error;
  const auto icons = IconFont::FromStyleSheet(options.css, &error);
  if (!icons) {
    std::fprintf(stderr, "skin-gen: %s\n", error.c_str());
    return 1;
  }
  if (!LoadIconFont(options.font)) return 1;

  const auto images = vellora::skin::AllImages(*icons);
  std::set<std::string> names;
  for (const auto& image : images) {
    if (!names.insert(image.name).second) {
      std::fprintf(stderr, "skin-gen: \"%s\" is drawn twice\n", image.name.c_str());
      return 1;
    }
  }
  const bool ok =
      options.sheet.empty() ? WriteSkin(images, options.out) : WriteSheet(images, options.sheet);
  for (const std::string& name : icons->missing()) {
    std::fprintf(stderr, "skin-gen: no glyph named \"%s\" in %s\n", name.c_str(),
                 options.css.c_str());
  }
  return ok && icons->missing().empty() ? 0 : 1;
}

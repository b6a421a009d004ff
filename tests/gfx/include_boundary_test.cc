// The drawing libraries stay behind src/gfx/ and SDL behind the display backends, so that the
// rest of the program can be built, tested and ported without them. Scans the source tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The repository: the nearest folder above this file that holds src/ and CMakeLists.txt.
fs::path RepositoryRoot() {
  // Walks up from the folder of this source file, as the compiler recorded its path, so the test
  // finds the tree whatever the working directory; a relative path ends when parent_path reaches
  // empty.
  for (fs::path dir = fs::path(__FILE__).parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::is_directory(dir / "src") && fs::exists(dir / "CMakeLists.txt")) return dir;
    // The root is its own parent, so without this stop the loop would never end on an absolute
    // path.
    if (dir == dir.root_path()) break;
  }
  // An empty path means no folder qualified, and the test fails on it before scanning.
  return {};
}

// Only these four extensions are scanned; any other file under src/ is skipped whatever it
// includes.
bool IsSource(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".cc" || ext == ".cpp" || ext == ".h" || ext == ".hpp";
}

// The header named by an #include line ("" when the line is none), and whether it is a
// FreeType macro include such as FT_FREETYPE_H.
std::string IncludedHeader(const std::string& line) {
  // The line must start, after spaces, with #, so an include mentioned inside a // comment never
  // matches; the capture is the text between the delimiters, such as gfx/painter.h.
  static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  // Tried second because the FreeType macro form has no delimiters; it needs a space after include
  // and a name starting FT_.
  static const std::regex macro(R"(^\s*#\s*include\s+(FT_[A-Z0-9_]+))");
  std::smatch m;
  if (std::regex_search(line, m, include)) return m[1];
  if (std::regex_search(line, m, macro)) return m[1];
  return {};
}

bool IsDrawingLibrary(const std::string& header) {
  static const std::regex drawing(
      R"(^(cairo[^/]*\.h|cairo/.*|fontconfig/.*|ft2build\.h|freetype2?/.*|FT_[A-Z0-9_]+|png\.h|pngconf\.h|turbojpeg\.h|jpeglib\.h|tiffio\.h|tiff\.h|tiffconf\.h)$)");
  // regex_match needs the whole name to fit, so cairo-ft.h and freetype2/ft2build.h match while
  // third/png.h or mypng.h do not.
  return std::regex_match(header, drawing);
}

// A prefix test, so SDL.h and SDL2/SDL.h both count; it is case-sensitive, so sdl.h does not.
bool IsSdl(const std::string& header) { return header.rfind("SDL", 0) == 0; }

struct Violation {
  std::string file;
  int line;
  std::string header;
};

std::vector<Violation> Scan(const fs::path& root) {
  std::vector<Violation> found;
  const fs::path src = root / "src";
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
    const fs::path relative = fs::relative(entry.path(), src);
    const std::string folder = relative.begin()->string();
    const std::string name = relative.filename().string();
    // Only files inside src/gfx/, at any depth, may include the drawing libraries.
    const bool in_gfx = folder == "gfx" && relative.has_parent_path();
    // SDL is allowed only in .cc files under src/platform/ whose name starts with display_; a
    // display_ header there is still reported.
    const bool is_display_backend =
        folder == "platform" && name.rfind("display_", 0) == 0 && relative.extension() == ".cc";
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string header = IncludedHeader(line);
      if (header.empty()) continue;
      if ((IsDrawingLibrary(header) && !in_gfx) || (IsSdl(header) && !is_display_backend)) {
        found.push_back({"src/" + relative.string(), number, header});
      }
    }
  }
  return found;
}

TEST(IncludeBoundary, DrawingLibrariesOnlyInGfxAndSdlOnlyInTheDisplayBackends) {
  const fs::path root = RepositoryRoot();
  ASSERT_FALSE(root.empty()) << "no repository above " << __FILE__;
  std::string report;
  for (const Violation& v : Scan(root)) {
    report += "\n  " + v.file + ":" + std::to_string(v.line) + " includes " + v.header;
  }
  // Every crossing is listed in one message rather than stopping at the first.
  EXPECT_TRUE(report.empty()) << "includes across the boundary:" << report;
}

TEST(IncludeBoundary, RecognisesTheForbiddenHeaders) {
  const struct {
    const char* line;
    bool drawing;
    bool sdl;
  } cases[] = {
      {"#include <cairo.h>", true, false},
      {"#include <cairo-ft.h>", true, false},
      {"#  include <fontconfig/fontconfig.h>", true, false},
      {"#include <ft2build.h>", true, false},
      {"#include FT_FREETYPE_H", true, false},
      {"#include <freetype/freetype.h>", true, false},
      {"#include <png.h>", true, false},
      {"#include \"turbojpeg.h\"", true, false},
      {"#include <tiffio.h>", true, false},
      {"#include <tiff.h>", true, false},
      {"#include <SDL2/SDL.h>", false, true},
      {"#include <SDL.h>", false, true},
      {"#include \"gfx/painter.h\"", false, false},
      {"#include <string>", false, false},
      {"// #include is mentioned in a comment <cairo.h>", false, false},
  };
  for (const auto& c : cases) {
    const std::string header = IncludedHeader(c.line);
    // An empty header means the line is no include; the classifiers are asked only about real
    // ones, and the comment case expects both to be false.
    EXPECT_EQ(!header.empty() && IsDrawingLibrary(header), c.drawing) << c.line;
    EXPECT_EQ(!header.empty() && IsSdl(header), c.sdl) << c.line;
  }
}

}  // namespace

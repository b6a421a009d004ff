#include "gfx/font.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <mutex>

namespace vellora::gfx {
namespace {

// fontconfig's current configuration is process-wide; its calls are serialised here.
std::mutex& FontconfigMutex() {
  static std::mutex mutex;
  return mutex;
}

int FcWeightFor(int weight) { return FcWeightFromOpenType(weight); }

}  // namespace

bool AddApplicationFont(const std::string& path) {
  std::lock_guard lock(FontconfigMutex());
  FcInit();
  return FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str())) ==
         FcTrue;
}

std::shared_ptr<const Font> Font::Create(const std::string& family, int cell_height,
                                         int weight) {
  std::shared_ptr<Font> font(new Font());
  font->family_ = family;
  font->cell_height_ = cell_height > 0 ? cell_height : 1;
  {
    std::lock_guard lock(FontconfigMutex());
    FcInit();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFor(weight));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, font->cell_height_);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return nullptr;
    FcChar8* matched = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch && matched) {
      font->matched_family_ = reinterpret_cast<const char*>(matched);
    }
    font->face_ = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
  }
  if (font->face_ == nullptr || cairo_font_face_status(font->face_) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  // Scale the em size so that ascent + descent is the cell height.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  cairo_set_font_face(cr, font->face_);
  cairo_set_font_size(cr, font->cell_height_);
  cairo_font_extents_t extents;
  cairo_font_extents(cr, &extents);
  const double cell = extents.ascent + extents.descent;
  font->size_ = cell > 0 ? font->cell_height_ * font->cell_height_ / cell : font->cell_height_;
  cairo_set_font_size(cr, font->size_);
  cairo_font_extents(cr, &extents);
  font->ascent_ = extents.ascent;
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return font;
}

Font::~Font() {
  if (face_ != nullptr) cairo_font_face_destroy(face_);
}

}  // namespace vellora::gfx

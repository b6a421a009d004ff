#pragma once

#include <memory>
#include <string>

struct _cairo_font_face;

namespace vellora::gfx {

// Makes the font file at `path` available to this process only (not installed for the
// system). False when fontconfig does not take it.
bool AddApplicationFont(const std::string& path);

// A font face of an installed (or application) family at a cell height in pixels: the text's
// ascent plus descent, as the panel's font lists give it. Immutable once made; may be shared by
// threads.
class Font {
 public:
  // The best match fontconfig finds for `family` (a missing family falls back to its
  // substitute, as fontconfig does); weight as CSS (400 normal, 700 bold).
  static std::shared_ptr<const Font> Create(const std::string& family, int cell_height,
                                            int weight = 400);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const std::string& family() const { return family_; }
  // The family fontconfig chose (for the log and tests).
  const std::string& matched_family() const { return matched_family_; }
  int cell_height() const { return cell_height_; }
  // The Cairo font size that gives the cell height.
  double size() const { return size_; }
  double ascent() const { return ascent_; }

  // Drawing library internals.
  _cairo_font_face* face() const { return face_; }

 private:
  Font() = default;

  std::string family_;
  std::string matched_family_;
  int cell_height_ = 0;
  double size_ = 0;
  double ascent_ = 0;
  _cairo_font_face* face_ = nullptr;
};

using FontRef = std::shared_ptr<const Font>;

}  // namespace vellora::gfx

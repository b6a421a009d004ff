/*
 * Finds, decodes and caches skin images by name. FindFile searches the current skin, then the
 * default skin, each as png, jpg and tif, and under the second prefix only when enabled. LoadPart
 * applies a part's size and colour suffixes, LoadUncached draws the further parts of a composition
 * onto a copy of the first, and Load keeps single-part results in a cache sorted by name under the
 * mutex. SetSkin changes the folders and empties the cache.
 */
#include "ui/image_service.h"

#include <algorithm>

#include "gfx/image_file.h"
#include "gfx/painter.h"
#include "platform/file.h"
#include "ui/image_name.h"
#include "ui/recolour.h"

namespace vellora {
namespace {

// Names that share their first 119 characters share one cache entry.
constexpr size_t kMaxCachedName = 119;
constexpr const char* kPrefixes[] = {"", "ZE-Vureraduz/"};
constexpr const char* kExtensions[] = {"png", "jpg", "tif"};

std::string CacheKey(std::string_view name) {
  return std::string(name.substr(0, std::min(name.size(), kMaxCachedName)));
}

// A base name that climbs out of the skin folder is no skin image.
bool SafeBase(std::string_view base) {
  // Absolute paths and "." or ".." segments are refused: "a/../b" fails, "a/b" passes.
  if (base.empty() || base.front() == '/') return false;
  size_t start = 0;
  // The <= lets the empty segment after a trailing "/" be checked too.
  while (start <= base.size()) {
    const size_t end = base.find('/', start);
    const std::string_view segment = base.substr(start, end - start);
    if (segment == ".." || segment == ".") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

ImageService::ImageService(std::string root) : root_(std::move(root)) {}

void ImageService::SetSkin(const std::string& skin, bool search_second_prefix) {
  // An empty skin name selects "Default".
  skin_ = skin.empty() ? "Default" : skin;
  folders_[0] = "Skins/" + skin_;
  // The default skin is always the second folder, so images the skin lacks come from it.
  folders_[1] = "Skins/Default";
  second_prefix_ = search_second_prefix;
  // Cached bitmaps belong to the old skin, so the cache is emptied.
  ClearCache();
}

std::string ImageService::Path(const std::string& relative) const {
  return root_.empty() ? relative : root_ + "/" + relative;
}

std::string ImageService::FindFile(std::string_view base) const {
  if (!SafeBase(base)) return {};
  for (const char* prefix : kPrefixes) {
    // Prefixes after the first are tried only when the second prefix is enabled.
    if (*prefix != 0 && !second_prefix_) break;
    for (const std::string& folder : folders_) {
      for (const char* extension : kExtensions) {
        const std::string path =
            Path(std::string(prefix) + folder + "/" + std::string(base) + "." + extension);
        // The first existing file wins: the skin before Default, png before jpg before tif.
        if (platform::FileExists(path)) return path;
      }
    }
  }
  return {};
}

gfx::SharedSurface ImageService::Load(std::string_view name, bool cache, bool optional) {
  const std::string key = CacheKey(name);
  const bool composition = name.find('+') != std::string_view::npos;
  // Compositions are never cached; each call builds a new bitmap.
  if (cache && !composition) {
    std::lock_guard lock(mutex_);
    // The cache stays sorted because entries are only inserted at their lower_bound.
    auto it = std::lower_bound(cache_.begin(), cache_.end(), key,
                               [](const CacheEntry& e, const std::string& k) { return e.name < k; });
    if (it != cache_.end() && it->name == key) return it->bitmap;
  }
  // Decoding runs outside the lock, so two threads may decode the same name; the second lookup
  // below keeps the one stored first.
  gfx::SharedSurface bitmap = LoadUncached(name, optional);
  // A null result, an optional image that is missing, is not cached, so a later call searches
  // again.
  if (bitmap == nullptr || !cache || composition) return bitmap;
  std::lock_guard lock(mutex_);
  auto it = std::lower_bound(cache_.begin(), cache_.end(), key,
                             [](const CacheEntry& e, const std::string& k) { return e.name < k; });
  if (it != cache_.end() && it->name == key) return it->bitmap;  // another thread was first
  cache_.insert(it, CacheEntry{key, bitmap});
  return bitmap;
}

gfx::SharedSurface ImageService::LoadUncached(std::string_view name, bool optional) {
  const std::vector<std::string_view> parts = SplitComposition(name);
  if (parts.size() == 1) return LoadPart(parts[0], optional);
  gfx::SharedSurface base = LoadPart(parts[0], optional);
  // A missing optional base makes the whole composition missing, and an empty base is returned
  // without its layers.
  if (base == nullptr) return nullptr;
  if (base->empty()) return base;
  // The base is drawn on, so it must not be a bitmap that someone else holds.
  auto result = std::make_shared<gfx::Surface>(base->Clone());
  gfx::Painter painter(*result);
  for (size_t i = 1; i < parts.size(); ++i) {
    // Layers are always optional: a missing one is skipped.
    gfx::SharedSurface layer = LoadPart(parts[i], true);
    if (layer == nullptr) continue;
    const ImageName parsed = ParseImageName(parts[i]);
    // Each layer is placed at its own offset suffix; without one it goes at (0,0).
    painter.DrawImage(*layer, parsed.offset_x, parsed.offset_y);
  }
  return result;
}

gfx::SharedSurface ImageService::LoadPart(std::string_view part, bool optional) {
  const ImageName name = ParseImageName(part);
  const std::string path = FindFile(name.base);
  // A missing file that is not optional still yields a bitmap: empty, or blank at its size suffix.
  if (path.empty() && optional) return nullptr;
  gfx::Surface image;
  if (!path.empty()) {
    std::string error;
    image = gfx::DecodeImageFile(path, &error);
    // Decoding errors are reported only when problems_ is set.
    if (image.empty() && problems_) problems_("LoadImage: " + path + ": " + error);
  }
  if (name.size) {
    // Missing or undecodable: an empty bitmap of the requested size.
    image = image.empty() ? gfx::Surface(name.size->width, name.size->height)
                          : gfx::ScaleToFit(image, name.size->width, name.size->height);
  }
  // A colour suffix recolours the image after any scaling.
  if (name.colour) Recolour(image, *name.colour);
  return std::make_shared<gfx::Surface>(std::move(image));
}

void ImageService::ClearCache() {
  std::lock_guard lock(mutex_);
  cache_.clear();
}

size_t ImageService::cache_size() const {
  std::lock_guard lock(mutex_);
  return cache_.size();
}

}  // namespace vellora

#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/surface.h"

namespace vellora {

// Turns skin image names ("Menu_delete[40,50]", "OutQ_Q#FF999999", "a+b(4,4)") into bitmaps:
// finds the file in the skin folders, decodes it, scales it into its size suffix, recolours it
// and caches the result by its full name.
//
// Threading: Load may be called from the window thread and the command worker; the cache is
// guarded by a lock. A bitmap handed out stays valid after the cache lets it go.
class ImageService {
 public:
  // Where the skins are, relative to `root` (the working folder, "" for the current one).
  explicit ImageService(std::string root = "");

  // "Skins/<skin>" first (an empty name is "Default"), then "Skins/Default". With
  // `search_second_prefix` (not the embedded edition) the tree "ZE-Vureraduz/" is searched after
  // the plain one. Frees the cache.
  void SetSkin(const std::string& skin, bool search_second_prefix);
  const std::string& skin() const { return skin_; }
  // The two skin folders, first the current skin's.
  std::string FirstFolder() const { return folders_[0]; }
  std::string SecondFolder() const { return folders_[1]; }

  // The bitmap of `name`. Missing file: with `optional` nullptr, otherwise an empty
  // (transparent) bitmap of the size suffix (an empty surface without one). Never nullptr
  // without `optional`. Compositions are never cached.
  gfx::SharedSurface Load(std::string_view name, bool cache = true, bool optional = false);

  // The file that holds a base name, in lookup order; empty when none does.
  std::string FindFile(std::string_view base) const;

  void ClearCache();
  size_t cache_size() const;

  // Receives a line for every image file that does not decode (the panel logs it).
  void SetProblemSink(std::function<void(const std::string&)> sink) { problems_ = std::move(sink); }

 private:
  struct CacheEntry {
    std::string name;  // at most 119 characters are compared, as the cache's fixed entries
    gfx::SharedSurface bitmap;
  };

  gfx::SharedSurface LoadUncached(std::string_view name, bool optional);
  gfx::SharedSurface LoadPart(std::string_view part, bool optional);
  std::string Path(const std::string& relative) const;

  const std::string root_;
  std::string skin_ = "Default";
  std::string folders_[2] = {"Skins/Default", "Skins/Default"};
  bool second_prefix_ = true;
  std::function<void(const std::string&)> problems_;

  mutable std::mutex mutex_;
  std::vector<CacheEntry> cache_;  // GUARDED_BY(mutex_); sorted by name (bytes)
};

}  // namespace vellora

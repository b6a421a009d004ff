#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <string>

#include "gfx/font.h"

namespace vellora {

// The panel's eight font slots, selected by the font field of a widget's flags (slot x 8):
// DEFAULT, TINY, SMALL, MEDIUM, BIG, HUGE, BOOT, NONE. They come from the skin's "Fonts.txt";
// the skin's "Fonts" folder is added for this process only.
//
// Threading: Load runs on the window thread; Slot may be called from any thread (the command
// worker draws too) and returns a font that stays valid however the table changes.
class FontTable {
 public:
  static constexpr int kSlots = 8;
  // Longest line of "Fonts.txt"; the rest of a longer line is dropped.
  static constexpr size_t kMaxLine = 63;

  FontTable();

  // Adds the font files of `first_skin_folder`/Fonts (else, when `second_prefix`, of
  // "ZE-Vureraduz/<folder>/Fonts") and reads "Fonts.txt" the same way. `root` is the working
  // folder ("" for the current one). A missing folder or list leaves the slots as they were.
  // Problems (an unknown face) go to `log`.
  void Load(const std::string& root, const std::string& first_skin_folder, bool second_prefix,
            const std::function<void(const std::string&)>& log = {});

  // Applies the lines of a fonts list: "KEY,face name,height".
  void ApplyList(const std::string& text);

  // The font of a flag word's font field (or a slot number x 8).
  gfx::FontRef Slot(uint32_t flags) const;
  static int SlotIndex(std::string_view key);

 private:
  mutable std::mutex mutex_;
  std::array<gfx::FontRef, kSlots> slots_;  // GUARDED_BY(mutex_)
};

}  // namespace vellora

/*
 * Holds a page's widget descriptors and the layout overrides read from and written to its .pld
 * file in the skin folder. EnsureDescriptors defines the descriptors once. Overrides match
 * descriptors by id, or by name until an id is learned. EffectiveDescriptors applies their
 * position, size and masked flags to a copy. overrides_modified_ marks unsaved edits, which
 * LoadOverrides leaves in place.
 */
#include "ui/page.h"

#include <algorithm>

#include "framework/log.h"
#include "platform/file_system.h"
#include "ui/panel.h"
#include "ui/widget_flags.h"

namespace vellora {

// Names longer than kMaxName are cut to kMaxName characters.
TQFpage::TQFpage(std::string name) : name_(name.substr(0, std::min(name.size(), kMaxName))) {}

std::string PageLayoutPath(const std::string& skin_folder, const std::string& page_name) {
  // For example, skin folder "skins/a" and page "Main" give "skins/a/Layout/Main.pld".
  return skin_folder + "/Layout/" + page_name + ".pld";
}

void TQFpage::DrawBackground(TQFpanel& panel) {
  panel.SetBackground(panel.framework_images().background().get());
}

void TQFpage::Add(int id, uint32_t flags, double x, double y, double width, double height,
                  std::string image, std::string name, std::string text) {
  WidgetDescriptor d;
  // The id is narrowed to 16 bits.
  d.id = static_cast<int16_t>(id);
  d.flags = flags;
  d.x = x;
  d.y = y;
  d.width = width;
  d.height = height;
  d.image = std::move(image);
  d.name = std::move(name);
  d.text = std::move(text);
  d.page = this;
  // Pixel values count in the extent as they stand: the extent is in descriptor units.
  extent_x_ = std::max(extent_x_, x + width);
  extent_y_ = std::max(extent_y_, y + height);
  descriptors_.push_back(std::move(d));
}

void TQFpage::AddArray(int count, double dx, double dy, int id, uint32_t flags, double x,
                       double y, double width, double height, std::string image,
                       std::string name, const std::vector<std::string>& texts) {
  for (int i = 0; i < count; ++i) {
    // With no texts every member's text is empty. Members past the end of the list reuse texts[0].
    const std::string text =
        texts.empty() ? std::string() : (static_cast<size_t>(i) < texts.size() ? texts[i] : texts[0]);
    // For example, name "Key" with count 3 gives Key, Key+1 and Key+2, and only the last two are
    // marked as generated.
    const std::string member = i == 0 ? name : name + "+" + std::to_string(i);
    Add(id + i, flags, x + dx * i, y + dy * i, width, height, image, member, text);
    descriptors_.back().generated_name = i > 0;
  }
}

void TQFpage::EnsureDescriptors() {
  // built_ is set before building, so a call made during building returns at once.
  if (built_) return;
  built_ = true;
  DefineWidgets();
  BuildDescriptors();
}

void TQFpage::LoadOverrides(const std::string& skin_folder) {
  // While edits are unsaved, nothing is reloaded from the file.
  if (overrides_modified_) return;
  std::vector<std::string> problems;
  const std::string path = PageLayoutPath(skin_folder, name_);
  std::vector<OverrideEntry> read = ReadPageLayout(path, &problems);
  for (const std::string& problem : problems) {
    Log(kLogChannelTQF, "Page layout %s: %s skipped", path.c_str(), problem.c_str());
  }
  // Ids already resolved stay with their names.
  for (OverrideEntry& entry : read) {
    for (const OverrideEntry& known : overrides_) {
      // A read entry takes the id already resolved for an entry of the same name.
      if (known.name == entry.name && known.id != 0) entry.id = known.id;
    }
  }
  overrides_ = std::move(read);
  overrides_modified_ = false;
}

bool TQFpage::SaveOverrides(const std::string& skin_folder) {
  const std::string path = PageLayoutPath(skin_folder, name_);
  // The Layout directory is made first. A failure there or in writing logs and leaves the edits
  // marked unsaved.
  if (!platform::TheFileSystem().MakeDirectory(skin_folder + "/Layout").ok() ||
      !WritePageLayout(path, overrides_)) {
    Log(kLogChannelTQF, "Page layout %s could not be written", path.c_str());
    return false;
  }
  overrides_modified_ = false;
  return true;
}

void TQFpage::SetOverride(const OverrideEntry& entry) {
  // Matching is by nonzero id only, so an entry with id 0 is always appended.
  auto it = std::find_if(overrides_.begin(), overrides_.end(),
                         [&](const OverrideEntry& e) { return e.id != 0 && e.id == entry.id; });
  if (it != overrides_.end()) {
    *it = entry;
  } else {
    overrides_.push_back(entry);
  }
  overrides_modified_ = true;
}

void TQFpage::RemoveOverride(int id) {
  // Id 0 never removes anything.
  if (id == 0) return;
  if (std::erase_if(overrides_, [id](const OverrideEntry& e) { return e.id == id; }) > 0) {
    overrides_modified_ = true;
  }
}

const OverrideEntry* TQFpage::FindOverride(int id) const {
  for (const OverrideEntry& e : overrides_) {
    if (id != 0 && e.id == id) return &e;
  }
  return nullptr;
}

std::vector<WidgetDescriptor> TQFpage::EffectiveDescriptors() {
  std::vector<WidgetDescriptor> result = descriptors_;
  for (OverrideEntry& entry : overrides_) {
    for (WidgetDescriptor& d : result) {
      // An entry with an id matches the descriptor with that nonzero id. An entry without one
      // matches by name and then takes the descriptor's id, so later lookups find it by id.
      const bool match = entry.id != 0 ? d.id == entry.id && d.id != 0 : d.name == entry.name;
      if (!match) continue;
      entry.id = d.id;
      d.x = entry.x;
      d.y = entry.y;
      d.width = entry.width;
      d.height = entry.height;
      // Only the bits in kOverrideMask come from the entry. The descriptor keeps its other flags.
      d.flags = (d.flags & ~kOverrideMask) | (entry.flags & kOverrideMask);
      // Each entry changes the first descriptor it matches and no other.
      break;
    }
  }
  return result;
}

}  // namespace vellora

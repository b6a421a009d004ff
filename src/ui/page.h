#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gfx/geometry.h"
#include "ui/page_layout_file.h"
#include "ui/widget_descriptor.h"

namespace vellora {

class TQFpanel;

// A named set of widget descriptors that the panel shows (one page at a time, or floating over
// the current page). Its layout is fixed in the program and can be overridden widget by widget
// by the skin's "Layout/<name>.pld" file.
//
// Pages are registered once at start and live for the whole run; the descriptor list is built
// the first time the page is shown and kept. Window thread only, except CommandEntry/Command
// with async = true, which the command worker calls.
class TQFpage {
 public:
  static constexpr size_t kMaxName = 103;

  explicit TQFpage(std::string name);
  virtual ~TQFpage() = default;
  TQFpage(const TQFpage&) = delete;
  TQFpage& operator=(const TQFpage&) = delete;

  const std::string& name() const { return name_; }

  // --- The page's operations, in slot order. ---
  // 0: makes the descriptor list from the page's definition (after DefineWidgets).
  virtual void BuildDescriptors() {}
  // 1: the default sets the page background to the skin's background and presents the panel.
  virtual void DrawBackground(TQFpanel& panel);
  // 2: after the widgets exist.
  virtual void Shown(TQFpanel& /*panel*/) {}
  // 3: on the page being left.
  virtual void Hidden(TQFpanel& /*panel*/) {}
  // 4: with the tick flag every 500 ms.
  virtual void PageRefresh(TQFpanel& /*panel*/, bool /*tick*/) {}
  // 5: offered every command first; the default passes it to Command.
  virtual bool CommandEntry(TQFpanel& panel, int id, int64_t parameter, bool async) {
    return Command(panel, id, parameter, async);
  }
  // 6: the page's own handling; true when it handled the command.
  virtual bool Command(TQFpanel& /*panel*/, int /*id*/, int64_t /*parameter*/, bool /*async*/) {
    return false;
  }
  // 7: appends the page's descriptors (Add, AddArray).
  virtual void DefineWidgets() {}

  // --- Descriptors ---
  void Add(int id, uint32_t flags, double x, double y, double width, double height,
           std::string image, std::string name, std::string text = "");
  // `count` widgets with ids id, id+1, ...: each `dx`, `dy` after the one before; texts one
  // per member (the first again where one is missing); names "%s+%d" after the first.
  void AddArray(int count, double dx, double dy, int id, uint32_t flags, double x, double y,
                double width, double height, std::string image, std::string name,
                const std::vector<std::string>& texts);
  const std::vector<WidgetDescriptor>& descriptors() const { return descriptors_; }
  // Builds the list once (DefineWidgets, then BuildDescriptors).
  void EnsureDescriptors();
  // The largest x + width and y + height of the descriptors (in descriptor units).
  double extent_x() const { return extent_x_; }
  double extent_y() const { return extent_y_; }
  // A page may use its own grid cell size.
  void SetCellSize(gfx::Size cell) { cell_size_ = cell; }
  const std::optional<gfx::Size>& cell_size() const { return cell_size_; }

  // --- Page layout overrides ---
  // Reads "<skin folder>/Layout/<name>.pld"; problems go to the log. While the list holds
  // edits not yet saved (modified), it is kept and the file is not read: showing the page
  // again must not undo them.
  void LoadOverrides(const std::string& skin_folder);
  // Writes the file atomically (the old one stays whole on a failure), making the "Layout"
  // folder when the skin has none; clears the modified mark on success.
  bool SaveOverrides(const std::string& skin_folder);
  // Updates the entry of `entry.id` or appends `entry`; marks the layout modified.
  void SetOverride(const OverrideEntry& entry);
  // Deletes the entry of `id`; marks the layout modified when there was one (the file still
  // holds it until saved).
  void RemoveOverride(int id);
  const OverrideEntry* FindOverride(int id) const;
  const std::vector<OverrideEntry>& overrides() const { return overrides_; }
  bool overrides_modified() const { return overrides_modified_; }
  // The descriptors with the overrides applied (ids of name-matched entries remembered).
  std::vector<WidgetDescriptor> EffectiveDescriptors();

 private:
  const std::string name_;
  std::vector<WidgetDescriptor> descriptors_;
  bool built_ = false;
  double extent_x_ = 0;
  double extent_y_ = 0;
  std::optional<gfx::Size> cell_size_;
  std::vector<OverrideEntry> overrides_;
  bool overrides_modified_ = false;
};

// The layout file of a page in a skin folder.
std::string PageLayoutPath(const std::string& skin_folder, const std::string& page_name);

}  // namespace vellora

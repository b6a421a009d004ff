#pragma once

#include <cstdint>
#include <optional>

#include "panel/field_coupling.h"
#include "ui/page.h"

namespace vellora {

namespace layout {
class LayoutEditor;
}

// "ImageProperties": a floating page that edits one placed image's repeat, tiling and step.
// Prepare fills its fields from the image, the page keeps the fields coupled while the operator
// edits them, and Apply hands the result to the layout editor, which records an undo step only
// when something changed.
//
// Threading: window thread only, like the editor it refers to (which must outlive the page).
class UI_PAGE_ImageProperties : public TQFpage {
 public:
  static constexpr const char* kName = "ImageProperties";

  explicit UI_PAGE_ImageProperties(layout::LayoutEditor& editor)
      : TQFpage(kName), editor_(editor) {}

  // Takes entry `index` of the editor and fills the fields; false when there is no such entry.
  bool Prepare(size_t index);
  // Fills the fields from given values, without an entry (Apply then does nothing).
  void PrepareFields(const ImageFields& fields, const ImageGeometry& geometry);
  // Writes the fields back into the entry taken by Prepare and forgets it.
  void Apply();

  const ImageFields& fields() const { return fields_; }

 protected:
  void DefineWidgets() override;
  bool Command(TQFpanel& panel, int id, int64_t parameter, bool async) override;

 private:
  // The fields as their parameters hold them now.
  ImageFields ReadFields() const;
  // Sets the parameters that differ from `fields_` (all with `all`) and redraws their widgets.
  void WriteFields(TQFpanel* panel, bool all);
  void ShowRepeatFormat(TQFpanel* panel);
  double CurrentUnitFactor() const;

  layout::LayoutEditor& editor_;
  std::optional<uint32_t> entry_id_;  // the entry being edited; none without one
  ImageGeometry geometry_;
  ImageFields fields_;
};

}  // namespace vellora

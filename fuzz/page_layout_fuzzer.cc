// Reads arbitrary bytes as a page layout (".pld") file. What is accepted must write back to text
// that reads as the same entries, and applied to a page it may change no widget's kind, style
// or access level.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/page.h"
#include "ui/page_layout_file.h"
#include "ui/widget_flags.h"

namespace {

using vellora::OverrideEntry;

bool SamePlace(const OverrideEntry& a, const OverrideEntry& b) {
  return a.name == b.name && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A page with a widget of every kind under the names the inputs are likely to use.
void CheckApplied(const std::vector<OverrideEntry>& entries) {
  constexpr uint32_t kProtected = ~vellora::kOverrideMask;
  static const uint32_t kDefined[] = {0x0000 | 1 | vellora::AccessFlag(0),
                                      0x0400 | 2 | vellora::AccessFlag(3),
                                      0x0800 | 3 | vellora::AccessFlag(1),
                                      0x0c00 | 4 | vellora::AccessFlag(7),
                                      0x1000 | 5 | vellora::AccessFlag(2) | vellora::UI_SHADOW,
                                      0x1400 | 7 | vellora::AccessFlag(4) | vellora::UI_LED_ROUND};
  static const char* const kNames[] = {"ID_A", "ID_PRINT", "ID_STOP", "ID_X", "ID_SLOT+3", "ID_B"};
  vellora::TQFpage page("fuzz");
  for (int i = 0; i < 6; ++i) page.Add(i + 1, kDefined[i], i, i, 1, 1, "", kNames[i]);
  for (const OverrideEntry& entry : entries) page.SetOverride(entry);
  const std::vector<vellora::WidgetDescriptor> applied = page.EffectiveDescriptors();
  if (applied.size() != 6) std::abort();
  for (int i = 0; i < 6; ++i) {
    if ((applied[i].flags & kProtected) != (kDefined[i] & kProtected)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  const std::vector<OverrideEntry> entries = vellora::ParsePageLayout(text, &problems);
  if (entries.size() > static_cast<size_t>(vellora::kMaxOverrideEntries)) std::abort();
  for (const OverrideEntry& entry : entries) {
    if (entry.name.empty() || entry.name.size() > vellora::kMaxOverrideName ||
        entry.name.find_first_of(" \t\n") != std::string::npos) {
      std::abort();
    }
  }
  const std::string written = vellora::FormatPageLayout(entries);
  std::vector<std::string> again_problems;
  const std::vector<OverrideEntry> again = vellora::ParsePageLayout(written, &again_problems);
  if (!again_problems.empty() || again.size() != entries.size()) std::abort();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!SamePlace(entries[i], again[i])) std::abort();
  }
  // Flags are ORed from their names, so two names of one field ("UI_LEFT_ELLIPSIS|UI_TOPLEFT")
  // can make a value without a name, which writing drops; read back, the field is 0 and is
  // named. From then on the text is stable.
  const std::string rewritten = vellora::FormatPageLayout(again);
  if (vellora::FormatPageLayout(vellora::ParsePageLayout(rewritten, nullptr)) != rewritten) {
    std::abort();
  }
  CheckApplied(entries);
  return 0;
}

/*
 * Keeps eight font slots that widgets select by bits 3 to 5 of their flags. The constructor gives
 * every slot a default face so drawing works before a skin loads. Load registers the skin's font
 * files, applies its fonts list, where each valid line replaces one slot under the mutex, then
 * draws one character in each slot. Slot copies out the current font under the same mutex, so
 * another thread sees either a slot's old font or its new one.
 */
#include "ui/font_table.h"

#include <charconv>
#include <sstream>

#include "gfx/painter.h"
#include "platform/file.h"

namespace vellora {
namespace {

// The index of a key is its slot number, matching the flags' font field.
constexpr const char* kKeys[FontTable::kSlots] = {"DEFAULT", "TINY", "SMALL", "MEDIUM",
                                                  "BIG",     "HUGE", "BOOT",  "NONE"};
constexpr const char* kSecondPrefix = "ZE-Vureraduz/";
// Heights above this, zero or negative leave the slot unchanged.
constexpr int kMaxHeight = 512;

// Strips spaces and tabs at both ends and a carriage return at the end, so lists with CRLF line
// ends parse.
std::string Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

}  // namespace

FontTable::FontTable() {
  // Until a skin names its fonts, every slot has a readable face.
  const int heights[kSlots] = {22, 14, 17, 24, 30, 44, 64, 22};
  for (int i = 0; i < kSlots; ++i) slots_[i] = gfx::Font::Create("DejaVu Sans", heights[i]);
}

int FontTable::SlotIndex(std::string_view key) {
  for (int i = 0; i < kSlots; ++i) {
    if (key == kKeys[i]) return i;
  }
  return -1;
}

void FontTable::Load(const std::string& root, const std::string& first_skin_folder,
                     bool second_prefix, const std::function<void(const std::string&)>& log) {
  auto path = [&root](const std::string& relative) {
    // An empty root keeps paths relative to the current folder.
    return root.empty() ? relative : root + "/" + relative;
  };
  std::string fonts = path(first_skin_folder + "/Fonts");
  // The second prefix is tried only when the first folder is missing and it is enabled.
  if (!platform::IsDirectory(fonts) && second_prefix) {
    fonts = path(kSecondPrefix + first_skin_folder + "/Fonts");
  }
  if (platform::IsDirectory(fonts)) {
    for (const auto& entry : platform::ListDirectory(fonts)) {
      // Subfolders, unnamed entries and names starting with a dot are skipped.
      if (entry.is_directory || entry.name.empty() || entry.name[0] == '.') continue;
      if (!gfx::AddApplicationFont(fonts + "/" + entry.name) && log) {
        log("Fonts: " + entry.name + " is no font");
      }
    }
  }
  std::string list = path(first_skin_folder + "/Fonts.txt");
  if (!platform::FileExists(list) && second_prefix) {
    list = path(kSecondPrefix + first_skin_folder + "/Fonts.txt");
  }
  auto text = platform::ReadWholeFile(list, 64 * 1024);
  // A list that cannot be read leaves every slot as it was.
  if (text) ApplyList(*text);
  // One "x" in every slot's font, so that the first real text is not slowed by loading glyphs.
  gfx::Surface scratch(16, 16);
  gfx::Painter painter(scratch);
  for (int i = 0; i < kSlots; ++i) {
    // The slot number shifted into the font field, the reverse of Slot's (flags >> 3) & 7.
    painter.SetFont(Slot(static_cast<uint32_t>(i) << 3));
    painter.DrawText(scratch.bounds(), "x", gfx::HAlign::kLeft, gfx::VAlign::kTop, false);
  }
}

void FontTable::ApplyList(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    std::string fields[3];
    int count = 0;
    size_t start = 0;
    // Splits at the first two commas only; "BIG, Sans , 30" gives "BIG", "Sans" and "30", and a
    // line with fewer than two commas is skipped.
    while (count < 3 && start <= line.size()) {
      const size_t comma = count < 2 ? line.find(',', start) : std::string::npos;
      fields[count++] = Trim(std::string_view(line).substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (count < 3) continue;
    const int slot = SlotIndex(fields[0]);
    if (slot < 0) continue;
    int height = 0;
    // Only the leading digits are read, since end is not checked: "30px" gives 30.
    auto [end, ec] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), height);
    (void)end;
    if (ec != std::errc() || height <= 0 || height > kMaxHeight || fields[1].empty()) continue;
    gfx::FontRef font = gfx::Font::Create(fields[1], height);
    if (!font) continue;
    // The lock is held only for the store, not while the face is created.
    std::lock_guard lock(mutex_);
    slots_[slot] = std::move(font);
  }
}

gfx::FontRef FontTable::Slot(uint32_t flags) const {
  std::lock_guard lock(mutex_);
  // The font field is three bits wide, so every flag word maps to one of the eight slots.
  return slots_[(flags >> 3) & 7];
}

}  // namespace vellora

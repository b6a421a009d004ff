#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

// Statuses of Translate with check-localization on: a colour with red in the lowest byte,
// then green, then blue.
constexpr uint32_t kTranslateAllFound = 0x010101;
constexpr uint32_t kTranslateKeyMissing = 0x0000FF;
constexpr uint32_t kTranslateNoKey = 0x0064A0;

// Texts are cut to this many bytes per line of "Languages.csv"; the rest of the line is
// dropped.
constexpr size_t kTranslationLineMax = 1022;
constexpr int kMaxLanguages = 127;

// One translation table as read from a "Languages.csv": line 1 the language keys, line 2 their
// display names, then one line per key with a text per language.
// Invalid UTF-8 is replaced by U+FFFD. Not synchronised: a table is built by one thread and
// then only read; the process-wide functions below guard theirs.
class TranslationTable {
 public:
  // Replaces the table by the one in `contents`.
  void Parse(std::string_view contents);
  // Parses the file; a missing or unreadable file leaves the table empty and returns false.
  bool Load(const std::string& path);

  // See the process-wide Translate below; `check` is the check-localization flag.
  uint32_t Translate(std::string_view text, std::string* out, bool check) const;

  int language_count() const { return static_cast<int>(language_keys_.size()); }
  int language() const { return language_; }
  // Selects the language whose texts Translate gives, clamped to the languages present.
  void SetLanguage(int language);
  // The language keys, each written as "<%s>" so that Translate gives the display name.
  const std::vector<std::string>& language_keys() const { return language_keys_; }
  size_t entry_count() const { return entries_.size(); }

 private:
  struct Entry {
    std::string key;
    std::vector<std::string> texts;  // one per language, line breaks already "\n"
  };
  const Entry* Find(std::string_view key) const;
  void ParseTextLine(std::string_view line);

  std::vector<std::string> language_keys_;
  std::vector<Entry> entries_;  // sorted by key, byte-wise
  int language_ = 0;
};

// Translates every "<key>" of `text` through the table loaded from "Languages.csv" into `out`
// (UTF-8; "|" in a text becomes "\n"). Returns 0, or with check-localization on, a colour with
// red in the lowest byte, then green, then blue: 0x010101 when every key was found, 0x0000FF
// when a key was missing, 0x0064A0 when the text had no key. Thread-safe once loaded.
//
// A key without a text is copied as its own characters (without the brackets, "|" becoming
// "\n"). A "<" without a later ">" leaves the whole text unchanged, brackets included, and
// counts as a text without keys. Invalid UTF-8 in `text` is replaced by U+FFFD.
uint32_t Translate(std::string_view text, std::string* out);

// Convenience: the translated text alone.
std::string Translate(std::string_view text);

// The status Translate gives with check-localization on, whether it is on or not (the layout
// editor marks untranslated texts without changing what the panel shows).
uint32_t CheckTranslation(std::string_view text);

// Loads the process-wide table; a missing or unreadable file leaves it empty and gives false.
// Readers on other threads see either the old or the new table.
bool LoadTranslations(const std::string& path);
// The "-check_localization" option: Translate then returns the statuses above.
void SetCheckLocalization(bool on);
// Selects the process-wide table's language (0 at start), clamped to the languages present.
void SetTranslationLanguage(int language);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view text);

}  // namespace vellora

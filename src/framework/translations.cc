#include "framework/translations.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "framework/log.h"
#include "platform/file.h"

namespace vellora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr size_t kMaxFileBytes = 16u * 1024 * 1024;

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not valid. `*prefix`
// receives how many bytes form a valid beginning, so that one replacement stands for them.
size_t Utf8SequenceLength(std::string_view s, size_t* prefix) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t lead = byte(0);
  *prefix = 1;
  if (lead < 0x80) return 1;
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return 0;
    uint8_t b = byte(i);
    if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
    *prefix = i + 1;
  }
  return length;
}

void AppendUtf8(std::string_view text, std::string* out) {
  size_t i = 0;
  while (i < text.size()) {
    size_t prefix;
    size_t length = Utf8SequenceLength(text.substr(i), &prefix);
    if (length == 0) {
      out->append(kReplacement);
      i += prefix;
    } else {
      out->append(text.substr(i, length));
      i += length;
    }
  }
}

// Cuts `line` to `max` bytes without leaving a partial UTF-8 sequence at its end.
std::string_view CutLine(std::string_view line, size_t max) {
  if (line.size() <= max) return line;
  std::string_view cut = line.substr(0, max);
  size_t continuation = 0;
  while (continuation < 3 && continuation < cut.size() &&
         (static_cast<uint8_t>(cut[cut.size() - 1 - continuation]) & 0xC0) == 0x80) {
    ++continuation;
  }
  if (continuation == cut.size()) return cut;
  size_t lead_pos = cut.size() - 1 - continuation;
  uint8_t lead = static_cast<uint8_t>(cut[lead_pos]);
  size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (needed > continuation + 1) cut = cut.substr(0, lead_pos);
  return cut;
}

std::string LineBreaks(std::string text) {
  std::replace(text.begin(), text.end(), '|', '\n');
  return text;
}

// Fields separated by "," or ";"; empty fields at the end are dropped.
std::vector<std::string> SplitLanguageLine(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find_first_of(",;", start);
    if (end == std::string_view::npos) end = line.size();
    fields.emplace_back(line.substr(start, end - start));
    start = end + 1;
  }
  while (!fields.empty() && fields.back().empty()) fields.pop_back();
  return fields;
}

}  // namespace

std::string SanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendUtf8(text, &out);
  return out;
}

void TranslationTable::Parse(std::string_view contents) {
  language_keys_.clear();
  entries_.clear();
  language_ = 0;
  if (contents.substr(0, 3) == "\xEF\xBB\xBF") contents.remove_prefix(3);  // byte order mark

  std::vector<std::string> keys, names;
  int line_number = 0;
  int cut_lines = 0;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string_view::npos) end = contents.size();
    std::string_view raw = contents.substr(start, end - start);
    start = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (raw.size() > kTranslationLineMax) ++cut_lines;
    std::string line = SanitizeUtf8(CutLine(raw, kTranslationLineMax));
    ++line_number;
    if (line_number == 1) {
      keys = SplitLanguageLine(line);
      if (keys.size() > static_cast<size_t>(kMaxLanguages)) {
        Log(kLogChannelTQF, "Languages: %zu languages, only the first %d used", keys.size(),
            kMaxLanguages);
        keys.resize(kMaxLanguages);
      }
      language_keys_ = keys;
    } else if (line_number == 2) {
      names = SplitLanguageLine(line);
      names.resize(keys.size());
    } else if (!keys.empty()) {
      ParseTextLine(line);
    }
  }
  if (cut_lines > 0) {
    Log(kLogChannelTQF, "Languages: %d lines longer than %zu characters cut", cut_lines,
        kTranslationLineMax);
  }
  if (keys.empty()) {
    entries_.clear();
    language_keys_.clear();
    return;
  }
  names.resize(keys.size());

  // The language entries come first, so that a text line with a language's key cannot
  // replace the language's display name.
  std::vector<Entry> languages;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string name = names[i].empty() ? keys[i] : names[i];
    if (i > 0) name += " - " + keys[i];
    languages.push_back(Entry{keys[i], std::vector<std::string>(keys.size(), LineBreaks(name))});
  }
  entries_.insert(entries_.begin(), std::make_move_iterator(languages.begin()),
                  std::make_move_iterator(languages.end()));
  // Stable, so that among equal keys the first one stays the one found.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
  for (auto& key : language_keys_) key = "<" + key + ">";
}

void TranslationTable::ParseTextLine(std::string_view line) {
  size_t comma = line.find(',');
  std::string_view key = line.substr(0, comma);
  if (key.empty()) return;  // blank line or no key
  // The first language's text is the key up to ";" and without a "#" comment.
  std::string_view first = key.substr(0, key.find(';'));
  first = first.substr(0, first.find('#'));

  Entry entry{std::string(key), {}};
  entry.texts.reserve(language_keys_.size());
  entry.texts.push_back(LineBreaks(std::string(first)));
  size_t start = comma == std::string_view::npos ? line.size() + 1 : comma + 1;
  for (size_t i = 1; i < language_keys_.size(); ++i) {
    std::string_view field;
    if (start <= line.size()) {
      size_t end = line.find(',', start);
      if (end == std::string_view::npos) end = line.size();
      field = line.substr(start, end - start);
      start = end + 1;
    }
    // Lines with fewer texts than languages show the first language's text.
    entry.texts.push_back(field.empty() ? entry.texts[0] : LineBreaks(std::string(field)));
  }
  entries_.push_back(std::move(entry));
}

bool TranslationTable::Load(const std::string& path) {
  auto contents = platform::ReadWholeFile(path, kMaxFileBytes);
  if (!contents) {
    Parse("");
    if (platform::FileExists(path)) Log(kLogChannelTQF, "%s: can't read", path.c_str());
    return false;
  }
  Parse(*contents);
  return true;
}

void TranslationTable::SetLanguage(int language) {
  language_ = std::clamp(language, 0, std::max(0, language_count() - 1));
}

const TranslationTable::Entry* TranslationTable::Find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

uint32_t TranslationTable::Translate(std::string_view text, std::string* out, bool check) const {
  out->clear();
  bool any_key = false;
  bool missing = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('<', pos);
    if (open == std::string_view::npos) {
      AppendUtf8(text.substr(pos), out);
      break;
    }
    size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) {
      // An unclosed bracket is no key: the text is shown exactly as written.
      out->clear();
      AppendUtf8(text, out);
      any_key = false;
      missing = false;
      break;
    }
    AppendUtf8(text.substr(pos, open - pos), out);
    std::string_view key = text.substr(open + 1, close - open - 1);
    any_key = true;
    if (const Entry* entry = Find(key)) {
      out->append(entry->texts[static_cast<size_t>(language_)]);
    } else {
      missing = true;
      AppendUtf8(LineBreaks(std::string(key)), out);
    }
    pos = close + 1;
  }
  if (!check) return 0;
  if (!any_key) return kTranslateNoKey;
  return missing ? kTranslateKeyMissing : kTranslateAllFound;
}

namespace {

struct SharedTable {
  std::shared_mutex mutex;
  TranslationTable table;  // GUARDED_BY(mutex)
  std::atomic<bool> check{false};
};

SharedTable& TheTable() {
  static SharedTable* shared = new SharedTable();
  return *shared;
}

}  // namespace

uint32_t Translate(std::string_view text, std::string* out) {
  SharedTable& shared = TheTable();
  std::shared_lock lock(shared.mutex);
  return shared.table.Translate(text, out, shared.check.load(std::memory_order_relaxed));
}

std::string Translate(std::string_view text) {
  std::string out;
  Translate(text, &out);
  return out;
}

uint32_t CheckTranslation(std::string_view text) {
  SharedTable& shared = TheTable();
  std::shared_lock lock(shared.mutex);
  std::string out;
  return shared.table.Translate(text, &out, true);
}

bool LoadTranslations(const std::string& path) {
  TranslationTable table;
  bool loaded = table.Load(path);
  SharedTable& shared = TheTable();
  std::unique_lock lock(shared.mutex);
  shared.table = std::move(table);
  return loaded;
}

void SetCheckLocalization(bool on) { TheTable().check.store(on, std::memory_order_relaxed); }

void SetTranslationLanguage(int language) {
  SharedTable& shared = TheTable();
  std::unique_lock lock(shared.mutex);
  shared.table.SetLanguage(language);
}

}  // namespace vellora

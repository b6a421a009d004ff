// Reads arbitrary bytes as a "Languages.csv" and translates texts through the table, some of
// them taken from the input itself. Links vellora_framework.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/translations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  vellora::TranslationTable table;
  table.Parse(input);

  std::string out;
  const std::string_view fixed[] = {"<Recent>", "<EN>", "plain", "<unclosed", "<a|b> <>", ""};
  for (int language = 0; language < 3; ++language) {
    table.SetLanguage(language);
    for (auto text : fixed) table.Translate(text, &out, language == 0);
    // The input's first line as a text: its own keys, brackets and broken UTF-8.
    table.Translate(input.substr(0, input.find('\n')), &out, true);
    table.Translate(input.substr(0, 200), &out, false);
  }
  // Every text the table gives is valid UTF-8.
  if (vellora::SanitizeUtf8(out) != out) __builtin_trap();
  return 0;
}

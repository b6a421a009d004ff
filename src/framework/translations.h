#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellora {

// Translates every "<key>" of `text` through the table loaded from "Languages.csv" into `out`
// (UTF-8; "|" in a text becomes "\n"). Returns 0, or with check-localization on, a colour with
// red in the lowest byte, then green, then blue: 0x010101 when every key was found, 0x0000FF
// when a key was missing, 0x0064A0 when the text had no key. Thread-safe once loaded.
uint32_t Translate(std::string_view text, std::string* out);

// Convenience: the translated text alone.
std::string Translate(std::string_view text);

// Loads the process-wide table (a missing file leaves it empty) and sets the check flag.
bool LoadTranslations(const std::string& path);
void SetCheckLocalization(bool on);

}  // namespace vellora

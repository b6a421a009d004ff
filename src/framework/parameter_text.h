#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text helpers of the parameters: parsing typed or stored values and formatting them for the
// panel, the parameter files and the web interface. Pure functions, thread-safe.
namespace vellora::parameter_text {

// Longest stored text (names, text values, default texts).
constexpr size_t kMaxText = 63;

// Result of reading a number the way the keypad and the parameter files give it.
struct NumberRead {
  bool read = false;  // false when no number could be read from the text
  double value = 0;   // 0 when nothing was read
  int8_t sign = 0;    // nothing read: -1 for a text starting with "-", +1 for "+", else 0
};

// Exactly "off" gives 0 and "on" gives 1; otherwise a decimal real number at the start of the
// text (leading blanks and one "+" or "-" allowed, anything after the number ignored). Infinite
// or not-a-number results count as unreadable, so that no bound variable is ever given one.
NumberRead ReadNumber(std::string_view text);

// Four decimal numbers separated by dots, each 0..255 with at most three digits, the first not
// 0, and nothing else.
bool IsIpAddress(std::string_view text);

// The six digits a time or date is typed as. The display form ("12:34:56", "24/12/09") is read
// back as well, so that the values round-trip through the parameter files; any other text is
// cut to six characters and padded with "0".
std::string SixDigits(std::string_view text, char separator);

// "hhmmss" → seconds of the day; nullopt when a pair is not two digits or out of range.
std::optional<int32_t> ParseTimeOfDay(std::string_view six);

// "ddmmyy" → local calendar time (seconds since 1970) of that day at midnight, year 2000 + yy;
// "000000" gives 0. nullopt when a pair is not two digits, yy < 8, or the day does not exist in
// the month (February counts 29 days).
std::optional<int64_t> ParseDate(std::string_view six);

// Display forms of the time and date kinds.
std::string TimeText(double seconds);
std::string DateText(double seconds);

// The text with control characters (below 0x20 and 0x7f) removed and cut to `max` bytes. A
// stored text goes into a line of a parameter file: a line end inside it would start a new line.
std::string CleanText(std::string_view text, size_t max = kMaxText);

// Whether `format` is a printf format with exactly one conversion, of a double ("%.3lf",
// "%.2f", "%g"...) or of a text ("%s"), plus any "%%". Width and precision are limited to two
// digits and "*" is refused, so that a format can never read a missing argument.
bool IsRealFormat(std::string_view format);
bool IsTextFormat(std::string_view format);

// printf of one argument with a format checked by the functions above.
std::string FormatReal(const std::string& format, double value);
std::string FormatText(const std::string& format, const std::string& text);

// A JSON string body: quote, backslash and control characters escaped.
std::string JsonEscape(std::string_view text);

// A real converted towards zero into the 64-bit range: NaN gives 0, and values beyond the range
// give its ends. Integer kinds and their bound variables are written through this.
int64_t SaturatingInteger(double value);

}  // namespace vellora::parameter_text

/*
 * Each function stands alone and keeps no state. The file covers keypad and file numbers, IP
 * addresses, the six-digit time and date forms with their display texts, the text cleanup, printf
 * formats, JSON escaping and the integer clamp. TwoDigits backs the time and date parsers.
 * HasOneConversion backs the format checks that must pass before FormatReal or FormatText gets a
 * format.
 */
#include "framework/parameter_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "platform/clock.h"

namespace vellora::parameter_text {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of two digits at `at`, or -1 when they are not both digits.
int TwoDigits(std::string_view text, size_t at) {
  // The length test comes first so that a pair running past the end is never indexed: "12345" at 4
  // gives -1.
  if (at + 2 > text.size() || !IsDigit(text[at]) || !IsDigit(text[at + 1])) return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Skips "[0-9]{0,2}" at `*at`; false when more than two digits follow.
bool SkipSmallNumber(std::string_view format, size_t* at) {
  size_t digits = 0;
  while (*at < format.size() && IsDigit(format[*at])) {
    ++*at;
    ++digits;
  }
  // Zero digits pass, so a missing width or precision is fine; "%123f" fails.
  return digits <= 2;
}

// Counts the conversions of `format`, checking each one: flags, width, precision and length as
// printf takes them, the conversion character in `conversions`; "l" only when `long_ok`.
bool HasOneConversion(std::string_view format, std::string_view conversions, bool long_ok) {
  int count = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    // A lone "%" at the end refuses the whole format.
    if (++i >= format.size()) return false;
    // "%%" is a literal percent and is not counted.
    if (format[i] == '%') continue;
    while (i < format.size() &&
           std::string_view("-+ #0").find(format[i]) != std::string_view::npos) {
      ++i;
    }
    // A "*" is not a digit, so it stays in place and is refused below as no conversion character.
    if (!SkipSmallNumber(format, &i)) return false;
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (!SkipSmallNumber(format, &i)) return false;
    }
    // Only one "l" is skipped, so "%llf" and "%Lf" are refused.
    if (long_ok && i < format.size() && format[i] == 'l') ++i;
    if (i >= format.size() || conversions.find(format[i]) == std::string_view::npos) return false;
    ++count;
  }
  // A format without any conversion, such as "abc", is refused as well as one with two; "%5.2lf%%"
  // passes.
  return count == 1;
}

}  // namespace

NumberRead ReadNumber(std::string_view text) {
  NumberRead result;
  // Only the exact texts match; "Off" falls through to the number parse.
  if (text == "off") {
    result.read = true;
    return result;
  }
  if (text == "on") {
    result.read = true;
    result.value = 1;
    return result;
  }
  std::string_view rest = text;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // from_chars takes its own "-", which must not follow the sign taken above.
  if (!rest.empty() && rest.front() != '-' && rest.front() != '+') {
    double value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // from_chars also reads "inf" and "nan", and a value too large gives an error. isfinite keeps
    // the result finite.
    if (error == std::errc() && std::isfinite(value)) {
      result.read = true;
      result.value = negative ? -value : value;
      return result;
    }
  }
  // The sign looks at the first character before any blanks are skipped, so "-" gives -1 but " -"
  // gives 0.
  if (!text.empty() && text.front() == '-') result.sign = -1;
  if (!text.empty() && text.front() == '+') result.sign = 1;
  return result;
}

bool IsIpAddress(std::string_view text) {
  int parts = 0;
  size_t at = 0;
  while (true) {
    size_t digits = 0;
    int number = 0;
    // Reading stops at four digits so that "1234" shows up as four digits and is refused below.
    while (at < text.size() && IsDigit(text[at]) && digits < 4) {
      number = number * 10 + (text[at] - '0');
      ++at;
      ++digits;
    }
    // Empty parts fail here, as in "1..2.3" or a trailing dot.
    if (digits == 0 || digits > 3 || number > 255) return false;
    if (parts == 0 && number == 0) return false;
    ++parts;
    if (at == text.size()) return parts == 4;
    // A fifth part or any other separator fails.
    if (text[at] != '.' || parts == 4) return false;
    ++at;
  }
}

std::string SixDigits(std::string_view text, char separator) {
  // The display form "12:34:56" becomes "123456".
  if (text.size() == 8 && text[2] == separator && text[5] == separator) {
    std::string six;
    six.append(text.substr(0, 2)).append(text.substr(3, 2)).append(text.substr(6, 2));
    return six;
  }
  std::string six(text.substr(0, 6));
  // "1234" becomes "123400"; characters that are not digits are kept, and the parsers then refuse
  // them.
  six.resize(6, '0');
  return six;
}

std::optional<int32_t> ParseTimeOfDay(std::string_view six) {
  int hours = TwoDigits(six, 0);
  int minutes = TwoDigits(six, 2);
  int seconds = TwoDigits(six, 4);
  if (hours < 0 || minutes < 0 || seconds < 0) return std::nullopt;
  if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  // "123456" gives 12*3600 + 34*60 + 56 = 45296.
  return hours * 3600 + minutes * 60 + seconds;
}

std::optional<int64_t> ParseDate(std::string_view six) {
  static constexpr int kDaysOfMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int day = TwoDigits(six, 0);
  int month = TwoDigits(six, 2);
  int year = TwoDigits(six, 4);
  if (day < 0 || month < 0 || year < 0) return std::nullopt;
  // The all-zero date is accepted before the range checks, which would refuse a day or month of 0.
  if (day == 0 && month == 0 && year == 0) return 0;
  if (year < 8 || month < 1 || month > 12 || day < 1 || day > kDaysOfMonth[month - 1]) {
    return std::nullopt;
  }
  std::tm fields{};
  fields.tm_mday = day;
  fields.tm_mon = month - 1;
  // tm_year counts years from 1900, so 100 + yy is 2000 + yy. The hour fields stay 0 from the
  // value-initialisation, which gives midnight.
  fields.tm_year = 100 + year;
  return platform::MakeLocalTime(fields);
}

std::string TimeText(double seconds) {
  long long total = SaturatingInteger(seconds);
  char text[64];
  // Hours are not wrapped: 3725 gives "01:02:05" and 90000 gives "25:00:00".
  std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                total % 60);
  return text;
}

std::string DateText(double seconds) {
  int64_t total = SaturatingInteger(seconds);
  // This matches ParseDate, which turns "000000" into 0.
  if (total == 0) return "00/00/00";
  std::tm day = platform::LocalTime(total);
  char text[64];
  std::snprintf(text, sizeof(text), "%02d/%02d/%02d", day.tm_mday, day.tm_mon + 1,
                day.tm_year % 100);
  return text;
}

std::string CleanText(std::string_view text, size_t max) {
  std::string clean;
  for (char c : text) {
    // Only kept bytes count towards `max`; dropped control characters do not.
    if (clean.size() >= max) break;
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    clean.push_back(c);
  }
  return clean;
}

bool IsRealFormat(std::string_view format) {
  return HasOneConversion(format, "fFeEgGaA", /*long_ok=*/true);
}

bool IsTextFormat(std::string_view format) {
  return HasOneConversion(format, "s", /*long_ok=*/false);
}

// The format was checked by IsRealFormat or IsTextFormat, which is why a format that is not a
// literal is safe here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string FormatReal(const std::string& format, double value) {
  // The first call only measures the output, not counting the NUL.
  int size = std::snprintf(nullptr, 0, format.c_str(), value);
  // A negative size is an encoding error. Either that or empty output gives an empty string.
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  // The size + 1 lets the final NUL go into the string's own terminator.
  std::snprintf(text.data(), text.size() + 1, format.c_str(), value);
  return text;
}

std::string FormatText(const std::string& format, const std::string& value) {
  int size = std::snprintf(nullptr, 0, format.c_str(), value.c_str());
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format.c_str(), value.c_str());
  return text;
}
#pragma GCC diagnostic pop

std::string JsonEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      escaped.push_back('\\');
      escaped.push_back(c);
    } else if (byte < 0x20 || byte == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof(code), "\\u%04x", byte);
      escaped.append(code);
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

int64_t SaturatingInteger(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; every double below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  // -2^63 itself fits and converts below; only values below it clamp.
  if (value < -kLimit) return std::numeric_limits<int64_t>::min();
  // The cast truncates towards zero: -2.7 gives -2.
  return static_cast<int64_t>(value);
}

}  // namespace vellora::parameter_text

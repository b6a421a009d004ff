/*
 * Text helpers for the HTTP layer: percent-encoding and decoding of URL parts, Base64 decoding
 * used to split Basic credentials into user and password, case-insensitive comparison and search,
 * trimming and length parsing of header values, the fixed reply texts (refusal, redirect, bad
 * gateway), and escaping for HTML and script strings. The functions keep no state between calls;
 * the Base64 value table is built once, at compile time, from the alphabet.
 */
#include "web/http_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>

#include "web/http_format.h"

namespace vellora::http {
namespace {

// -1 marks a byte that is not a hex digit, which makes UrlDecode keep a '%' as written.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kUnreserved =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, '=' included, maps to -1, so padding or any stray byte left
// inside the text makes Base64Decode fail.
constexpr std::array<int8_t, 256> Base64Values() {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 64; ++i) values[static_cast<uint8_t>(kBase64Alphabet[i])] = int8_t(i);
  return values;
}

}  // namespace

std::string UrlDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Every byte outside the unreserved set becomes '%' and two uppercase hex digits, so '/' gives
// "%2F" and a space gives "%20".
std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kUnreserved.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      auto byte = static_cast<uint8_t>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  static constexpr std::array<int8_t, 256> kValues = Base64Values();
  size_t padding = 0;
  // At most two '=' are stripped; a third one stays in the text, is not in the table and fails the
  // decode.
  while (padding < 2 && !text.empty() && text.back() == '=') {
    text.remove_suffix(1);
    ++padding;
  }
  // A length of 1 modulo 4 leaves only 6 bits in the last group, too few for a byte. Padded text
  // must fill whole groups: "QQ==" (2 + 2) passes, "QQ=" (2 + 1) fails; unpadded "QQ" also passes.
  if (text.size() % 4 == 1) return std::nullopt;
  if (padding > 0 && (text.size() + padding) % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t bits = 0;
  int bit_count = 0;
  for (char c : text) {
    int value = kValues[static_cast<uint8_t>(c)];
    if (value < 0) return std::nullopt;
    // Bits pile up six at a time, and a byte goes out as soon as eight are held. Three characters
    // give 18 bits: two bytes, with the last 2 bits dropped. The 0xFF mask discards older bits
    // shifted out of range.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
    }
  }
  return out;
}

std::optional<Credentials> DecodeBasicCredentials(std::string_view token) {
  std::optional<std::string> decoded = Base64Decode(token);
  if (!decoded) return std::nullopt;
  // The split is at the first colon, so "a:b:c" gives user "a" and password "b:c".
  size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return Credentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && EqualsNoCase(text.substr(0, start.size()), start);
}

size_t FindNoCase(std::string_view text, std::string_view what) {
  for (size_t i = 0; i + what.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, what.size()), what)) return i;
  }
  return std::string_view::npos;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<int64_t> ParseLength(std::string_view text, int64_t limit) {
  text = TrimBlanks(text);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Once the value passes `limit`, later digits are skipped, which keeps the product from
    // growing. With limit 100, "12345" stops at 123 and returns 101: any number above the limit
    // comes back as limit + 1.
    if (value <= limit) value = value * 10 + (c - '0');
  }
  return std::min(value, limit + 1);
}

std::string Printable(std::string_view text, size_t max) {
  std::string out(text.substr(0, max));
  for (char& c : out) {
    // Where char is signed, bytes of 0x80 and up are negative, so they also become '?'. Control
    // bytes are replaced too, which keeps a logged path on one line.
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return out;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      // Any status not listed gets the phrase "Error".
      return "Error";
  }
}

std::string RefusalReply(int status) {
  char reply[128];
  int length =
      std::snprintf(reply, sizeof reply, kReplyRefusalFormat, status, ReasonPhrase(status));
  return std::string(reply, static_cast<size_t>(length));
}

std::string RedirectReply(std::string_view location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + std::string(location) +
         "\r\nContent-Length: 0\r\n\r\n";
}

// `home` is HTML-escaped before it goes into the link, and Content-Length counts the page's bytes.
std::string BadGatewayReply(std::string_view home) {
  const std::string page =
      "<!DOCTYPE HTML>\r\n<html><head><title>Printer not answering</title></head><body>\r\n"
      "<h3>The printer's web server does not answer.</h3>\r\n<p><a href=\"" +
      HtmlEscape(home) + "\">Vellora</a></p>\r\n</body></html>\r\n";
  return "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\n\r\n" + page;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Each special byte becomes "\x" and two hex digits, so '<' gives "\x3C". Text placed between
// quotes in a script can then neither end the string nor close the script element.
std::string ScriptTextEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool special = byte < 0x20 || byte == 0x7F || c == '\'' || c == '"' || c == '\\' ||
                         c == '<' || c == '>' || c == '&';
    if (special) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vellora::http

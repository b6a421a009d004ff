#pragma once

// A RIP's data port stream built command by command, and test images to send through it, for
// the reception tests and the reception benchmark.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vellora::testing {

using Bytes = std::vector<uint8_t>;

class JobStream {
 public:
  // "X", the letter, L = params.size() (at most 255), the parameters (at least one byte).
  JobStream& Command(char letter, Bytes params) {
    bytes_.push_back('X');
    bytes_.push_back(static_cast<uint8_t>(letter));
    bytes_.push_back(static_cast<uint8_t>(params.size()));
    if (params.empty()) params.push_back(0);  // the smallest command is 4 bytes long
    Append(params);
    return *this;
  }
  JobStream& Raw(const Bytes& bytes) {
    Append(bytes);
    return *this;
  }
  JobStream& Text(char letter, const std::string& text) {
    return Command(letter, Bytes(text.begin(), text.end()));
  }

  // The header commands a job needs before its first line: XA, XS, XR, XP, XG.
  JobStream& Header(int32_t width, int32_t height, int dpd, int16_t resolution = 600,
                    uint8_t selector_a = 7, uint8_t selector_b = 9) {
    Command('A', Bytes(16, 0xA5));
    Size(width, height);
    Bytes res;
    Put16(res, resolution);
    Put16(res, resolution);
    Command('R', res);
    Command('P', {selector_a, 1, 0, selector_b});
    Bytes levels{static_cast<uint8_t>(dpd)};
    for (int j = 0; j < dpd && j < 4; ++j) levels.push_back(static_cast<uint8_t>(j % 4 + 1));
    return Command('G', levels);
  }
  // XS: the image's width in pixels and height in lines.
  JobStream& Size(int32_t width, int32_t height) {
    Bytes size;
    Put32(size, width);
    Put32(size, height);
    return Command('S', size);
  }
  // One XD with its pixel bytes.
  JobStream& Pixels(int channel, const Bytes& pixels) {
    const auto n = static_cast<uint32_t>(pixels.size());
    Command('D', {static_cast<uint8_t>(channel), 0, static_cast<uint8_t>(n),
                  static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16)});
    return Raw(pixels);
  }
  JobStream& LineEnd() { return Command('L', {0}); }
  JobStream& End() { return Command('E', {0}); }

  const Bytes& bytes() const { return bytes_; }

  static void Put16(Bytes& out, int32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  static void Put32(Bytes& out, int32_t v) {
    Put16(out, v);
    Put16(out, v >> 16);
  }

 private:
  void Append(const Bytes& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  Bytes bytes_;
};

// The printer print mode (its 52 bytes) that a job begun with Header(width, height, dpd) fits:
// 600 dpi both ways, `dpd` drops per dot, selectors 7 and 9, any drop levels.
inline std::array<uint8_t, 52> MatchingPrintMode(uint8_t dpd) {
  std::array<uint8_t, 52> mode{};
  mode[0] = 'A';
  mode[40] = 0x58;  // 600 dpi
  mode[41] = 0x02;
  mode[42] = 0x58;
  mode[43] = 0x02;
  mode[44] = dpd;
  mode[45] = 7;
  mode[46] = 9;
  mode[48] = 15;
  return mode;
}

// An image as the RIP sends it: for every line, every channel's XD bytes or nothing.
struct TestImage {
  int32_t width = 0;
  int32_t height = 0;
  int dpd = 4;
  std::vector<std::array<std::optional<Bytes>, 8>> lines;

  int32_t line_bytes() const {
    const int ppb = dpd >= 4 ? 2 : 4;
    return (width + ppb - 1) / ppb;
  }

  // What a channel of a line must read back as: N bytes, zero where nothing (or less) was sent.
  Bytes Expected(int32_t line, int channel) const {
    Bytes want(static_cast<size_t>(line_bytes()), 0);
    const auto& sent = lines[static_cast<size_t>(line)][static_cast<size_t>(channel)];
    if (sent) std::memcpy(want.data(), sent->data(), std::min(sent->size(), want.size()));
    return want;
  }

  // The job as a RIP sends it, in the print mode the selectors name (the defaults: the mode of
  // PrinterModeFor; 1 and 4 at 600 dpi: the printer simulator's first mode).
  JobStream Stream(const std::string& title, int16_t resolution = 600, uint8_t selector_a = 7,
                   uint8_t selector_b = 9) const {
    JobStream stream;
    stream.Header(width, height, dpd, resolution, selector_a, selector_b).Text('J', title);
    for (const auto& line : lines) {
      for (int c = 0; c < 8; ++c) {
        if (line[static_cast<size_t>(c)]) stream.Pixels(c, *line[static_cast<size_t>(c)]);
      }
      stream.LineEnd();
    }
    return stream.End();
  }
};

// A mix of what RIPs send: noise and runs, a channel never sent, one sent only on even lines,
// one sent all zero, a short XD (the rest reads as zero) and lines without any XD.
inline TestImage MakeTestImage(int32_t width, int32_t height, int dpd, uint32_t seed) {
  TestImage image;
  image.width = width;
  image.height = height;
  image.dpd = dpd;
  std::mt19937 random(seed);
  const auto n = static_cast<size_t>(image.line_bytes());
  for (int32_t l = 0; l < height; ++l) {
    std::array<std::optional<Bytes>, 8> line;
    if (l % 7 != 6) {
      for (int c = 0; c < 8; ++c) {
        if (c == 5 || (c == 3 && l % 2 == 1)) continue;
        Bytes pixels(c == 6 && l % 3 == 0 ? n / 2 : n, 0);
        if (c != 2) {
          for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = (i / 16) % 2 == 0 ? static_cast<uint8_t>(random())
                                          : static_cast<uint8_t>(l + c);
          }
        }
        line[static_cast<size_t>(c)] = std::move(pixels);
      }
    }
    image.lines.push_back(std::move(line));
  }
  return image;
}

}  // namespace vellora::testing

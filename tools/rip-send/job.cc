/*
 * Encodes a print job as a stream of commands. Each command is 'X', a letter, a length byte and
 * that many parameter bytes, and some are followed by raw data. HeaderCommands sets the job up
 * once. LineCommands then encodes one image row: it separates RGB into ink amounts, screens each
 * to drop levels and packs the levels into bytes. A Diffusion carries each channel's error into
 * the next row, so diffused rows must go top to bottom through the same object.
 */
#include "job.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace rip_send {

void PutLe(std::vector<uint8_t>* out, int64_t value, int bytes) {
  // Low byte first: 0x01020304 with 4 bytes gives 04 03 02 01.
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> Command(char letter, const std::vector<uint8_t>& params) {
  std::vector<uint8_t> out = {'X', static_cast<uint8_t>(letter),
                              static_cast<uint8_t>(std::min<size_t>(params.size(), 255))};
  // Parameters past 255 bytes are dropped, because the length is a single byte.
  out.insert(out.end(), params.begin(), params.begin() + out[2]);
  // A command without parameters still carries one zero byte after its zero length.
  if (params.empty()) out.push_back(0);
  return out;
}

namespace {

std::vector<uint8_t> TextParams(const std::string& text, size_t limit) {
  std::string cut = text.substr(0, limit);
  std::vector<uint8_t> out(cut.begin(), cut.end());
  out.push_back(0);
  return out;
}

void Append(std::vector<uint8_t>* out, const std::vector<uint8_t>& more) {
  out->insert(out->end(), more.begin(), more.end());
}

}  // namespace

uint8_t Separate(const uint8_t* rgb, int c) {
  int cyan = 255 - rgb[0], magenta = 255 - rgb[1], yellow = 255 - rgb[2];
  // The grey shared by all three inks goes to black (3). For example, red (255, 0, 0) gives cyan
  // 0, magenta and yellow 255, black 0, and channel 6 then also gives 255.
  int black = std::min({cyan, magenta, yellow});
  switch (c) {
    case 0:
      return static_cast<uint8_t>(cyan - black);
    case 1:
      return static_cast<uint8_t>(magenta - black);
    case 2:
      return static_cast<uint8_t>(yellow - black);
    case 3:
      return static_cast<uint8_t>(black);
    case 4:
      return static_cast<uint8_t>((cyan - black) / 2);
    case 5:
      return static_cast<uint8_t>((magenta - black) / 2);
    case 6:
      return static_cast<uint8_t>(std::min(magenta, yellow) - black);
    case 7:
      return static_cast<uint8_t>(std::min(cyan, yellow) - black);
  }
  return 0;
}

uint8_t Quantise(uint8_t ink, int drops, int x, int y) {
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // Scale to 0..drops*16, add the threshold, keep the whole levels.
  int scaled = ink * drops * 16 / 255 + kBayer[y & 3][x & 3];
  return static_cast<uint8_t>(std::min(drops, scaled / 16));
}

void Diffusion::Screen(int channel, const std::vector<uint8_t>& ink, int drops,
                       std::vector<uint8_t>* levels) {
  const size_t width = ink.size();
  // The error for the coming line is kept per channel; channel numbers are taken modulo 8.
  std::vector<int>& carried = next_[static_cast<size_t>(channel) & 7];
  carried.resize(width, 0);
  std::vector<int> below(width, 0);
  levels->resize(width);
  int right = 0;  // error for the next pixel of this line, x 16
  for (size_t x = 0; x < width; ++x) {
    // Ink and error in 1/16 of an ink step, so that the 7/16, 3/16, 5/16, 1/16 shares stay whole.
    const int wanted = ink[x] * 16 + carried[x] + right;
    // Rounds wanted * drops / 4080 to the nearest level, clamped to 0..drops. For 1 drop and ink
    // 128 with no carried error, wanted is 2048 and (2048 + 2040) / 4080 gives level 1.
    const int level = std::clamp((wanted * drops + 255 * 8) / (255 * 16), 0, drops);
    (*levels)[x] = static_cast<uint8_t>(level);
    // The error is the wanted value less the value the level stands for: in that example 2048 -
    // 4080 = -2032, of which -889 passes to the right.
    const int error = wanted - level * 255 * 16 / drops;
    right = error * 7 / 16;
    if (x > 0) below[x - 1] += error * 3 / 16;
    below[x] += error * 5 / 16;
    if (x + 1 < width) below[x + 1] += error / 16;
  }
  // The shares for the line below become this channel's carried error on its next call.
  carried = std::move(below);
}

int PixelsPerByte(int drops) { return drops >= 4 ? 2 : 4; }

std::vector<uint8_t> PackLine(const std::vector<uint8_t>& values, int drops) {
  int per_byte = PixelsPerByte(drops);
  int bits = 8 / per_byte;
  uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
  std::vector<uint8_t> out((values.size() + per_byte - 1) / per_byte, 0);
  for (size_t i = 0; i < values.size(); ++i) {
    // The first pixel goes in the highest bits: 2-bit values {1, 2, 3, 0, 1} pack into the bytes
    // 0x6C and 0x40.
    int shift = 8 - bits * (static_cast<int>(i % per_byte) + 1);
    out[i / per_byte] |= static_cast<uint8_t>((values[i] & mask) << shift);
  }
  return out;
}

Image Scaled(const Image& image, int max_side) {
  int longest = std::max(image.width, image.height);
  // Returns the image unchanged when it already fits or is empty.
  if (longest <= max_side || longest == 0) return image;
  Image out;
  out.width = std::max(1, image.width * max_side / longest);
  // The aspect ratio is kept: 1000 x 500 with max_side 200 becomes 200 x 100, each output pixel
  // the average of a 5 x 5 block.
  out.height = std::max(1, image.height * max_side / longest);
  out.rgb.resize(size_t{3} * out.width * out.height);
  for (int y = 0; y < out.height; ++y) {
    int y0 = y * image.height / out.height,
        y1 = std::max(y0 + 1, (y + 1) * image.height / out.height);
    for (int x = 0; x < out.width; ++x) {
      int x0 = x * image.width / out.width,
          x1 = std::max(x0 + 1, (x + 1) * image.width / out.width);
      uint64_t sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* p = &image.rgb[(size_t{1} * sy * image.width + sx) * 3];
          for (int k = 0; k < 3; ++k) sum[k] += p[k];
        }
      }
      uint64_t count = uint64_t{1} * (y1 - y0) * (x1 - x0);
      for (int k = 0; k < 3; ++k) {
        out.rgb[(size_t{1} * y * out.width + x) * 3 + k] = static_cast<uint8_t>(sum[k] / count);
      }
    }
  }
  return out;
}

std::vector<uint8_t> HeaderCommands(const Image& image, const JobOptions& o) {
  std::vector<uint8_t> out, p;
  auto send = [&](char letter) {
    Append(&out, Command(letter, p));
    p.clear();
  };
  if (!o.printer_text.empty()) {
    p = TextParams(o.printer_text, 39);
    send('U');
  }
  PutLe(&p, image.width, 4);
  PutLe(&p, image.height, 4);
  send('S');
  PutLe(&p, o.resolution_x, 2);
  PutLe(&p, o.resolution_y, 2);
  send('R');
  p = {o.mode[0], o.mode[1], 0, o.mode[2]};
  send('P');
  p.push_back(static_cast<uint8_t>(o.drops));
  for (int j = 0; j < o.drops; ++j) {
    // Drops without a given level default by position to 1, 2, 3, 4, 1, and so on.
    p.push_back(j < static_cast<int>(o.levels.size()) ? o.levels[j]
                                                      : static_cast<uint8_t>(j % 4 + 1));
  }
  send('G');
  p = TextParams(o.title, 120);
  send('J');
  if (!o.profile.empty()) {
    p = TextParams(o.profile, 254);
    send('C');
  }
  PutLe(&p, o.copies, 2);
  send('N');
  if (o.placement) {
    PutLe(&p, o.position_x, 4);
    PutLe(&p, o.position_y, 4);
    send('O');
  }
  if (o.repeat) {
    for (int32_t value : o.repeat_values) PutLe(&p, value, 4);
    send('T');
  }
  if (o.preview && image.width > 0 && image.height > 0) {
    Image preview = Scaled(image, o.preview_max);
    PutLe(&p, preview.width, 2);
    PutLe(&p, preview.height, 2);
    send('I');
    // The preview's RGB bytes follow its 'I' command raw, outside the count in the length byte.
    Append(&out, preview.rgb);
  }
  return out;
}

std::vector<uint8_t> LineCommands(const Image& image, const JobOptions& o, int y,
                                  Diffusion* diffusion) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> values(image.width);
  std::vector<uint8_t> amounts(image.width);
  const uint8_t* row = &image.rgb[size_t{3} * y * image.width];
  for (int c = 0; c < o.channels; ++c) {
    if (o.screen == Screen::kDiffused && diffusion != nullptr) {
      for (int x = 0; x < image.width; ++x) amounts[x] = Separate(row + 3 * x, c);
      diffusion->Screen(c, amounts, o.drops, &values);
    } else {
      for (int x = 0; x < image.width; ++x)
        values[x] = Quantise(Separate(row + 3 * x, c), o.drops, x, y);
    }
    bool ink = false;
    for (int x = 0; x < image.width; ++x) ink = ink || values[x] != 0;
    if (!ink) continue;
    std::vector<uint8_t> packed = PackLine(values, o.drops);
    std::vector<uint8_t> p = {static_cast<uint8_t>(c), 0};
    // The 'D' parameters are the channel, a zero byte, then the packed size in 3 little-endian
    // bytes; the packed bytes follow the command.
    PutLe(&p, static_cast<int64_t>(packed.size()), 3);
    Append(&out, Command('D', p));
    Append(&out, packed);
  }
  // Every row ends with 'L', including rows with no ink at all.
  Append(&out, Command('L', {0}));
  return out;
}

std::vector<uint8_t> Authentication(const uint8_t challenge[32], const std::string& key) {
  std::vector<uint8_t> message(challenge, challenge + 32);
  // MD5 is taken over the 32 challenge bytes followed by at most the first 22 key bytes, and the
  // 16-byte digest forms the 'A' command.
  std::string part = key.substr(0, 22);
  message.insert(message.end(), part.begin(), part.end());
  std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  EVP_Digest(message.data(), message.size(), digest.data(), &size, EVP_md5(), nullptr);
  digest.resize(size);
  return Command('A', digest);
}

}  // namespace rip_send

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rip_send {

// An 8-bit RGB image, row by row from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3
};

// How ink amounts become drop levels.
enum class Screen {
  kOrdered,   // a 4 x 4 ordered dither: runs repeat every few pixels, lines compress well
  kDiffused,  // Floyd-Steinberg error diffusion: the noisy lines a RIP's screening makes
};

// What the job announces and how its lines are made.
struct JobOptions {
  std::string title = "rip-send";
  std::string profile;
  std::string printer_text;                 // XU; not sent when empty
  std::array<uint8_t, 3> mode = {0, 0, 0};  // XP selectors: byte 0, direction, byte 3
  int resolution_x = 600;
  int resolution_y = 600;
  int copies = 1;               // XN
  int channels = 4;             // 1 to 8
  int drops = 3;                // drop levels d: 2 bits a pixel up to 3, else 4 bits
  std::vector<uint8_t> levels;  // XG drop sizes; empty: 1, 2, 3, ... (cycling 1 to 4)
  bool placement = false;       // XO sent
  int32_t position_x = -1;
  int32_t position_y = -1;
  bool repeat = false;  // XT sent
  std::array<int32_t, 4> repeat_values = {0, 0, 0, 0};
  bool preview = true;    // XI sent
  int preview_max = 256;  // longest side of the preview in pixels
  Screen screen = Screen::kOrdered;
};

// The error that diffusion carries from one line of a channel to the next. One per job, given
// the lines in order.
class Diffusion {
 public:
  // The drop levels 0..drops of `ink` (one channel's amounts of a line), the carried error
  // added, the new error spread right and onto the next line.
  void Screen(int channel, const std::vector<uint8_t>& ink, int drops,
              std::vector<uint8_t>* levels);

 private:
  std::array<std::vector<int>, 8> next_;  // error for the next line, per channel, x 16
};

// A frame: "X", the letter, the length byte and the parameters (one 0 byte when there are
// none, since the receiver always takes four bytes).
std::vector<uint8_t> Command(char letter, const std::vector<uint8_t>& params);
void PutLe(std::vector<uint8_t>* out, int64_t value, int bytes);

// Ink amounts 0..255 of channel `c` for one RGB pixel: 0 C, 1 M, 2 Y, 3 K (grey removed
// from C, M and Y), 4 light cyan, 5 light magenta, 6 red (M and Y together), 7 green (C and Y).
uint8_t Separate(const uint8_t* rgb, int c);

// Drop level 0..d of an ink amount at pixel (x, y), with a 4 x 4 ordered dither so that
// gradients survive few levels.
uint8_t Quantise(uint8_t ink, int drops, int x, int y);

// Bytes of one channel line: N = ceil(width / pixels per byte); the first pixel of a byte in its
// highest bits.
int PixelsPerByte(int drops);
std::vector<uint8_t> PackLine(const std::vector<uint8_t>& values, int drops);

// The header commands up to and including XI (XA is not among them: it needs the challenge).
std::vector<uint8_t> HeaderCommands(const Image& image, const JobOptions& options);

// One line's XD commands (channels with no ink are left out) and its XL. `diffusion` carries
// the error between lines with the diffused screen (lines in order; may be nullptr otherwise).
std::vector<uint8_t> LineCommands(const Image& image, const JobOptions& options, int y,
                                  Diffusion* diffusion = nullptr);

// XA with the digest of the challenge and the first 22 characters of the printer key.
std::vector<uint8_t> Authentication(const uint8_t challenge[32], const std::string& key);

// A scaled copy (box filter) whose longest side is at most `max_side`.
Image Scaled(const Image& image, int max_side);

}  // namespace rip_send

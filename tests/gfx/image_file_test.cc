// Decoding of skin pictures: the three formats round trip through files written by their own
// libraries, sizes beyond the limit are refused from the header alone, and damaged files fail
// with a reason instead of crashing or returning half a picture.
#include "gfx/image_file.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/jpeg_encoder.h"
#include "support/temp_dir.h"

namespace vellora::gfx {
namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Opaque pixels that differ in every channel, so that a swapped channel or a shifted row shows.
uint32_t Opaque(int x, int y) {
  return PackPixel(255, static_cast<uint8_t>(30 * x + 7), static_cast<uint8_t>(40 * y + 3),
                   static_cast<uint8_t>(200 - 11 * x - 5 * y));
}

Surface OpaquePattern(int width, int height) {
  Surface s(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) s.Row(y)[x] = Opaque(x, y);
  }
  s.MarkDirty();
  return s;
}

// Blocks of flat colour survive JPEG's loss closely enough to compare.
std::vector<uint8_t> JpegOf(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  tjhandle compressor = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;  // NOLINT(runtime/int): TurboJPEG's type
  EXPECT_EQ(tjCompress2(compressor, rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size,
                        TJSAMP_444, 95, 0),
            0);
  std::vector<uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(compressor);
  return bytes;
}

// An 8-bit TIFF, RGB or RGBA with the given kind of alpha (0 for none), one strip.
bool WriteTiff(const std::string& path, int width, int height, const std::vector<uint8_t>& samples,
               int channels, uint16_t extra_sample) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(channels));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
  if (channels == 4) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra_sample);
  const tmsize_t bytes = static_cast<tmsize_t>(samples.size());
  const bool ok =
      TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t*>(samples.data()), bytes) == bytes;
  TIFFClose(tiff);
  return ok;
}

void PutBigEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = value >> 24;
  bytes[at + 1] = (value >> 16) & 0xff;
  bytes[at + 2] = (value >> 8) & 0xff;
  bytes[at + 3] = value & 0xff;
}

// Rewrites the width and height entries of a little-endian TIFF's first directory.
bool SetTiffSize(std::vector<uint8_t>& tif, uint16_t width, uint16_t height) {
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(tif[at] | (tif[at + 1] << 8)); };
  if (tif.size() < 8 || tif[0] != 'I') return false;
  const size_t directory = tif[4] | (tif[5] << 8) | (tif[6] << 16) | (size_t{tif[7]} << 24);
  int patched = 0;
  for (size_t e = 0; e < u16(directory); ++e) {
    const size_t entry = directory + 2 + 12 * e;
    const uint16_t tag = u16(entry);
    if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH) continue;
    const uint16_t value = tag == TIFFTAG_IMAGEWIDTH ? width : height;
    // SHORT or LONG: the low two bytes of the value field hold it either way.
    std::fill(tif.begin() + entry + 8, tif.begin() + entry + 12, 0);
    tif[entry + 8] = value & 0xff;
    tif[entry + 9] = value >> 8;
    ++patched;
  }
  return patched == 2;
}

class ImageFileTest : public ::testing::Test {
 protected:
  vellora::testing::TempDir dir_;
};

TEST_F(ImageFileTest, PngRoundTripsPixelForPixel) {
  const Surface original = OpaquePattern(7, 5);
  const std::string path = dir_.File("pattern.png");
  ASSERT_TRUE(WritePng(original, path));
  std::string error;
  const Surface decoded = DecodeImageFile(path, &error);
  ASSERT_FALSE(decoded.empty()) << error;
  ASSERT_EQ(decoded.size(), (Size{7, 5}));
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) EXPECT_EQ(decoded.Pixel(x, y), Opaque(x, y)) << x << "," << y;
  }
}

TEST_F(ImageFileTest, PngKeepsTransparencyPremultiplied) {
  Surface original(2, 1);
  original.Row(0)[0] = PackPixel(128, 128, 0, 0);  // half-transparent red
  original.Row(0)[1] = PackPixel(0, 0, 0, 0);
  original.MarkDirty();
  const std::string path = dir_.File("alpha.png");
  ASSERT_TRUE(WritePng(original, path));
  const Surface decoded = DecodeImageFile(path, nullptr);
  ASSERT_EQ(decoded.size(), (Size{2, 1}));
  EXPECT_EQ(PixelAlpha(decoded.Pixel(0, 0)), 128);
  EXPECT_NEAR(PixelRed(decoded.Pixel(0, 0)), 128, 1);
  EXPECT_EQ(decoded.Pixel(1, 0), 0u);
}

TEST_F(ImageFileTest, JpegDecodesOpaqueInItsColour) {
  const std::string path = dir_.File("flat.jpg");
  WriteBytes(path, JpegOf(24, 16, 200, 40, 90));
  std::string error;
  const Surface decoded = DecodeImageFile(path, &error);
  ASSERT_FALSE(decoded.empty()) << error;
  ASSERT_EQ(decoded.size(), (Size{24, 16}));
  const uint32_t p = decoded.Pixel(12, 8);
  EXPECT_EQ(PixelAlpha(p), 255);
  EXPECT_NEAR(PixelRed(p), 200, 4);
  EXPECT_NEAR(PixelGreen(p), 40, 4);
  EXPECT_NEAR(PixelBlue(p), 90, 4);
}

// libtiff hands out RGBA rasters with the alpha already applied, whichever way the file stores
// it; the result must be the same valid premultiplied pixel both ways.
TEST_F(ImageFileTest, TiffPixelsArePremultipliedOnce) {
  const struct {
    const char* what;
    int channels;
    uint16_t extra;
    std::vector<uint8_t> samples;
    uint32_t expected;
  } cases[] = {
      {"rgb", 3, 0, {10, 120, 250}, PackPixel(255, 10, 120, 250)},
      {"unassociated alpha",
       4,
       EXTRASAMPLE_UNASSALPHA,
       {255, 0, 200, 128},
       PackPixel(128, 128, 0, 100)},
      {"associated alpha",
       4,
       EXTRASAMPLE_ASSOCALPHA,
       {128, 0, 100, 128},
       PackPixel(128, 128, 0, 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.File(std::string(c.what) + ".tif");
    ASSERT_TRUE(WriteTiff(path, 1, 1, c.samples, c.channels, c.extra));
    std::string error;
    const Surface decoded = DecodeImageFile(path, &error);
    ASSERT_EQ(decoded.size(), (Size{1, 1})) << error;
    const uint32_t p = decoded.Pixel(0, 0);
    EXPECT_EQ(PixelAlpha(p), PixelAlpha(c.expected));
    EXPECT_NEAR(PixelRed(p), PixelRed(c.expected), 1);
    EXPECT_NEAR(PixelGreen(p), PixelGreen(c.expected), 1);
    EXPECT_NEAR(PixelBlue(p), PixelBlue(c.expected), 1);
  }
}

TEST_F(ImageFileTest, TiffRowsComeTopDown) {
  // Two rows of different colours: a decoder that forgets the orientation flips them.
  const std::vector<uint8_t> samples = {255, 0, 0, 0, 0, 255};
  const std::string path = dir_.File("rows.tif");
  ASSERT_TRUE(WriteTiff(path, 1, 2, samples, 3, 0));
  const Surface decoded = DecodeImageFile(path, nullptr);
  ASSERT_EQ(decoded.size(), (Size{1, 2}));
  EXPECT_EQ(decoded.Pixel(0, 0), PackPixel(255, 255, 0, 0));
  EXPECT_EQ(decoded.Pixel(0, 1), PackPixel(255, 0, 0, 255));
}

// Real files one pixel past the limit are refused with the size as the reason; at the limit they
// decode. Width only, so that the files stay small.
TEST_F(ImageFileTest, SidesUpToTheLimitDecodeAndBeyondAreRefused) {
  for (int width : {kMaxImageSide, kMaxImageSide + 1}) {
    const bool too_large = width > kMaxImageSide;
    const std::string png = dir_.File("wide" + std::to_string(width) + ".png");
    ASSERT_TRUE(WritePng(Surface(width, 1), png));
    const std::string jpg = dir_.File("wide" + std::to_string(width) + ".jpg");
    WriteBytes(jpg, JpegOf(width, 1, 0, 0, 0));
    const std::string tif = dir_.File("wide" + std::to_string(width) + ".tif");
    ASSERT_TRUE(WriteTiff(tif, width, 1, std::vector<uint8_t>(width * 3), 3, 0));
    for (const std::string& path : {png, jpg, tif}) {
      SCOPED_TRACE(path);
      std::string error;
      const Surface decoded = DecodeImageFile(path, &error);
      if (too_large) {
        EXPECT_TRUE(decoded.empty());
        EXPECT_NE(error.find("too large"), std::string::npos) << error;
      } else {
        EXPECT_EQ(decoded.size(), (Size{width, 1})) << error;
      }
    }
  }
}

// A few bytes that declare a gigantic picture must be refused from the header, before any
// pixel memory exists: the reason names the size, not a failed decode.
TEST_F(ImageFileTest, HeadersDeclaringHugeSidesAreRefusedBeforeDecoding) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  {
    ASSERT_TRUE(WritePng(OpaquePattern(2, 2), dir_.File("small.png")));
    std::vector<uint8_t> png = ReadBytes(dir_.File("small.png"));
    PutBigEndian32(png, 16, 100000);  // IHDR width; its CRC no longer matches, as in an attack
    PutBigEndian32(png, 20, 100000);
    files.emplace_back("png", png);
  }
  {
    std::vector<uint8_t> jpg = JpegOf(8, 8, 1, 2, 3);
    // The baseline frame header: FF C0, length, precision, height, width.
    for (size_t i = 2; i + 8 < jpg.size(); ++i) {
      if (jpg[i] == 0xff && jpg[i + 1] == 0xc0) {
        jpg[i + 5] = jpg[i + 7] = 0xfd;  // 65000 x 65000
        jpg[i + 6] = jpg[i + 8] = 0xe8;
        break;
      }
    }
    files.emplace_back("jpeg", jpg);
  }
  {
    ASSERT_TRUE(WriteTiff(dir_.File("small.tif"), 2, 2, std::vector<uint8_t>(12), 3, 0));
    std::vector<uint8_t> tif = ReadBytes(dir_.File("small.tif"));
    ASSERT_TRUE(SetTiffSize(tif, 60000, 60000));
    files.emplace_back("tiff", tif);
  }
  for (const auto& [format, bytes] : files) {
    SCOPED_TRACE(format);
    std::string error;
    const Surface decoded = DecodeImage(bytes, &error);
    EXPECT_TRUE(decoded.empty());
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
  }
}

TEST_F(ImageFileTest, GarbageAndTruncatedFilesFailWithAReason) {
  ASSERT_TRUE(WritePng(OpaquePattern(16, 16), dir_.File("good.png")));
  const std::vector<uint8_t> png = ReadBytes(dir_.File("good.png"));
  const std::vector<uint8_t> jpg = JpegOf(32, 32, 9, 99, 199);
  ASSERT_TRUE(
      WriteTiff(dir_.File("good.tif"), 16, 16, std::vector<uint8_t>(16 * 16 * 3, 77), 3, 0));
  const std::vector<uint8_t> tif = ReadBytes(dir_.File("good.tif"));
  auto cut = [](const std::vector<uint8_t>& bytes, size_t size) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
  };
  std::vector<uint8_t> png_bad_data = png;
  for (size_t i = 40; i < png_bad_data.size() - 12; ++i) png_bad_data[i] ^= 0x5a;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"nothing", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"png signature only", cut(png, 8)},
      {"png header only", cut(png, 33)},
      {"png cut in its data", cut(png, png.size() / 2)},
      {"png with scrambled data", png_bad_data},
      {"jpeg markers only", {0xff, 0xd8, 0xff, 0xd9}},
      {"jpeg cut in its data", cut(jpg, jpg.size() / 2)},
      {"tiff header only", cut(tif, 8)},
      {"tiff directory beyond the end", {'I', 'I', 42, 0, 0xff, 0xff, 0, 0}},
      {"tiff cut in its data", cut(tif, tif.size() / 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const Surface decoded = DecodeImage(c.bytes, &error);
    EXPECT_TRUE(decoded.empty());
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(ImageFileTest, MissingFileFailsWithAReason) {
  std::string error;
  EXPECT_TRUE(DecodeImageFile(dir_.File("absent.png"), &error).empty());
  EXPECT_FALSE(error.empty());
}

TEST(JpegEncoder, OutputDecodesToTheSizeAndColours) {
  Surface frame(64, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      frame.Row(y)[x] = x < 32 ? PackPixel(255, 220, 30, 30) : PackPixel(255, 30, 30, 220);
    }
  }
  JpegEncoder encoder;
  // Twice: the kept compressor and buffer must give a whole picture again.
  for (int round = 0; round < 2; ++round) {
    const auto jpeg = encoder.Encode(reinterpret_cast<const uint8_t*>(frame.Row(0)), frame.width(),
                                     frame.height(), frame.stride(), 80);
    ASSERT_FALSE(jpeg.empty());
    std::string error;
    const Surface decoded = DecodeImage({jpeg.begin(), jpeg.end()}, &error);
    ASSERT_EQ(decoded.size(), (Size{64, 32})) << error;
    EXPECT_NEAR(PixelRed(decoded.Pixel(8, 16)), 220, 8);
    EXPECT_NEAR(PixelBlue(decoded.Pixel(8, 16)), 30, 8);
    EXPECT_NEAR(PixelRed(decoded.Pixel(56, 16)), 30, 8);
    EXPECT_NEAR(PixelBlue(decoded.Pixel(56, 16)), 220, 8);
  }
}

TEST(JpegEncoder, RefusesNoPixels) {
  JpegEncoder encoder;
  uint32_t pixel = 0;
  EXPECT_TRUE(encoder.Encode(nullptr, 4, 4, 16, 80).empty());
  EXPECT_TRUE(encoder.Encode(reinterpret_cast<uint8_t*>(&pixel), 0, 1, 4, 80).empty());
}

}  // namespace
}  // namespace vellora::gfx

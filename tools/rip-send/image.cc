/*
 * Turns image files or named test patterns into Image values: three bytes per pixel, red first,
 * rows top to bottom with no padding. LoadImage reads the whole file to pick a decoder by its
 * first bytes. The PNG and TIFF decoders reopen the file by path, while JPEG decodes the bytes
 * already read. Transparency is flattened onto white. Cairo surfaces serve for reading PNG, for
 * drawing patterns and, in WritePng, for writing back out.
 */
#include "image.h"

#include <cairo.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace rip_send {
namespace {

std::optional<Image> LoadPng(const std::string& path, std::string* error) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    *error = std::string("PNG: ") + cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  Image image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  // Cairo keeps each pixel as one native 32-bit word, with alpha in the top byte and red, green
  // and blue below it. RGB24 leaves the top byte unused, so an alpha is read only for ARGB32.
  cairo_format_t format = cairo_image_surface_get_format(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  image.rgb.resize(size_t{3} * image.width * image.height);
  for (int y = 0; y < image.height; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t{1} * y * stride);
    for (int x = 0; x < image.width; ++x) {
      uint32_t pixel = row[x];
      // Premultiplied: laying the pixel on white adds (255 - alpha) to every colour.
      uint32_t alpha = format == CAIRO_FORMAT_ARGB32 ? pixel >> 24 : 255;
      uint8_t* out = &image.rgb[(size_t{1} * y * image.width + x) * 3];
      // Premultiplied channels never exceed alpha, so the sum stays within 255. Half-transparent
      // pure red (alpha 128, red 128) gives red 128 + 127 = 255 and green 0 + 127 = 127.
      out[0] = static_cast<uint8_t>(((pixel >> 16) & 0xFF) + 255 - alpha);
      out[1] = static_cast<uint8_t>(((pixel >> 8) & 0xFF) + 255 - alpha);
      out[2] = static_cast<uint8_t>((pixel & 0xFF) + 255 - alpha);
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

std::optional<Image> LoadJpeg(const std::vector<unsigned char>& bytes, std::string* error) {
  tjhandle handle = tjInitDecompress();
  if (!handle) {
    *error = "JPEG: no decompressor";
    return std::nullopt;
  }
  Image image;
  int subsampling = 0, colourspace = 0;
  // Only the header is read first, to get the size, so the buffer can be allocated before
  // decoding.
  if (tjDecompressHeader3(handle, bytes.data(), bytes.size(), &image.width, &image.height,
                          &subsampling, &colourspace) != 0) {
    *error = std::string("JPEG: ") + tjGetErrorStr2(handle);
    tjDestroy(handle);
    return std::nullopt;
  }
  image.rgb.resize(size_t{3} * image.width * image.height);
  // A pitch of 0 means rows of width times 3 bytes, matching the packed layout.
  int result = tjDecompress2(handle, bytes.data(), bytes.size(), image.rgb.data(), image.width, 0,
                             image.height, TJPF_RGB, TJFLAG_ACCURATEDCT);
  // The message is copied while the handle still exists, before tjDestroy frees it.
  if (result != 0) *error = std::string("JPEG: ") + tjGetErrorStr2(handle);
  tjDestroy(handle);
  if (result != 0) return std::nullopt;
  return image;
}

std::optional<Image> LoadTiff(const std::string& path, std::string* error) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) {
    *error = "TIFF: cannot open";
    return std::nullopt;
  }
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint32_t> raster(size_t{1} * width * height);
  if (width == 0 || height == 0 ||
      !TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    TIFFClose(tiff);
    *error = "TIFF: cannot read the image";
    return std::nullopt;
  }
  TIFFClose(tiff);
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(raster.size() * 3);
  for (size_t i = 0; i < raster.size(); ++i) {
    // Associated alpha as libtiff gives it: on white as for PNG.
    uint32_t alpha = TIFFGetA(raster[i]);
    // The clamp is needed because the sum can pass 255 when a channel exceeds its alpha.
    image.rgb[3 * i] =
        static_cast<uint8_t>(std::min<uint32_t>(255, TIFFGetR(raster[i]) + 255 - alpha));
    image.rgb[3 * i + 1] =
        static_cast<uint8_t>(std::min<uint32_t>(255, TIFFGetG(raster[i]) + 255 - alpha));
    image.rgb[3 * i + 2] =
        static_cast<uint8_t>(std::min<uint32_t>(255, TIFFGetB(raster[i]) + 255 - alpha));
  }
  return image;
}

// Stylised flowers in a half-drop repeat on a tinted ground: a motif as printed on fabric,
// with smooth tones for the dither and every ink in use.
Image DrawFlowers(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.98, 0.95, 0.88);
  cairo_paint(cr);
  static constexpr double kPetals[][3] = {
      {0.85, 0.15, 0.35}, {0.95, 0.55, 0.10}, {0.20, 0.35, 0.80}, {0.55, 0.20, 0.65}};
  // Cells are a third of the shorter side, but at least 40 pixels: a 600 x 400 image gives cells
  // of 133.3 pixels.
  const double cell = std::max(40.0, std::min(width, height) / 3.0);
  int index = 0;
  // Rows are 0.8 cells apart. Both loops start at -1, so flowers cut by the top and left edges are
  // drawn too.
  for (int row = -1; row * cell * 0.8 < height + cell; ++row) {
    for (int column = -1; column * cell < width + cell; ++column, ++index) {
      // Odd rows shift by half a cell; row -1 counts as odd, since -1 % 2 is -1.
      const double cx = column * cell + (row % 2 != 0 ? cell / 2 : 0);
      const double cy = row * cell * 0.8;
      // index keeps counting across rows, and adding row shifts the colour sequence from one row
      // to the next.
      const double* colour = kPetals[(index + row) & 3];
      // Leaves, then petals shaded from the centre outwards, then the heart.
      cairo_set_source_rgb(cr, 0.18, 0.50, 0.25);
      for (int leaf = 0; leaf < 2; ++leaf) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, 0.6 + leaf * M_PI);
        cairo_scale(cr, cell * 0.28, cell * 0.08);
        // A unit circle at (1, 0), scaled unevenly, becomes an ellipse reaching out from the
        // flower's centre.
        cairo_arc(cr, 1, 0, 1, 0, 2 * M_PI);
        // Cairo keeps the path in device space, so it can be filled after the transform is
        // restored.
        cairo_restore(cr);
        cairo_fill(cr);
      }
      for (int petal = 0; petal < 6; ++petal) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, petal * M_PI / 3);
        cairo_pattern_t* shade = cairo_pattern_create_radial(0, 0, 0, 0, 0, cell * 0.3);
        cairo_pattern_add_color_stop_rgb(shade, 0, 1, 0.97, 0.9);
        cairo_pattern_add_color_stop_rgb(shade, 1, colour[0], colour[1], colour[2]);
        // The radial pattern is fixed to the user space in effect at cairo_set_source: after the
        // rotation but before the scale. Its 0.3-cell radius is therefore measured in pixels from
        // the flower's centre.
        cairo_set_source(cr, shade);
        cairo_scale(cr, cell * 0.16, cell * 0.09);
        cairo_arc(cr, 1.1, 0, 1, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(shade);
        cairo_restore(cr);
      }
      cairo_set_source_rgb(cr, 0.95, 0.80, 0.15);
      cairo_arc(cr, cx, cy, cell * 0.07, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  }
  cairo_destroy(cr);
  // Flushed before the pixels are read directly through the data pointer.
  cairo_surface_flush(surface);
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(size_t{3} * width * height);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t{1} * y * stride);
    for (int x = 0; x < width; ++x) {
      uint8_t* out = &image.rgb[(size_t{1} * y * width + x) * 3];
      out[0] = static_cast<uint8_t>(row[x] >> 16);
      out[1] = static_cast<uint8_t>(row[x] >> 8);
      out[2] = static_cast<uint8_t>(row[x]);
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

// Smooth tones that differ per channel: slow waves across and down, the kind of content that
// error diffusion turns into noise-like lines.
Image DrawTone(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(size_t{3} * width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // u and v run from 0 to 1 across and down; the max avoids dividing by zero for sizes of one
      // pixel.
      const double u = static_cast<double>(x) / std::max(1, width - 1);
      const double v = static_cast<double>(y) / std::max(1, height - 1);
      uint8_t* out = &image.rgb[(size_t{1} * y * width + x) * 3];
      // 6.2832 is about 2 pi, so red goes through one full wave along u. At the top-left corner
      // the pixel is (127, 255, 127).
      out[0] = static_cast<uint8_t>(127.5 + 127.5 * std::sin(6.2832 * (u + 0.3 * v)));
      out[1] = static_cast<uint8_t>(127.5 + 127.5 * std::cos(6.2832 * (0.7 * u - v)));
      out[2] = static_cast<uint8_t>(255 * (0.5 + 0.5 * std::sin(3.1416 * (u * u + v))));
    }
  }
  return image;
}

}  // namespace

bool WritePng(const Image& image, const std::string& path, std::string* error) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // If the surface has no data, the copy is skipped.
  for (int y = 0; data != nullptr && y < image.height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t{1} * y * stride);
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* in = &image.rgb[(size_t{1} * y * image.width + x) * 3];
      row[x] = 0xFF000000u | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    }
  }
  // Cairo must be told after pixels are written through the data pointer, or it may use stale
  // cached contents.
  cairo_surface_mark_dirty(surface);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status == CAIRO_STATUS_SUCCESS) return true;
  *error = path + ": " + cairo_status_to_string(status);
  return false;
}


std::optional<Image> LoadImage(const std::string& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot open " + path;
    return std::nullopt;
  }
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  auto starts = [&](std::initializer_list<unsigned char> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  // Only the first four of the eight PNG signature bytes are checked.
  if (starts({0x89, 'P', 'N', 'G'})) return LoadPng(path, error);
  if (starts({0xFF, 0xD8, 0xFF})) return LoadJpeg(bytes, error);
  // A TIFF file starts with "II" and 42 in little-endian order, or with "MM" and 42 in big-endian
  // order.
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return LoadTiff(path, error);
  *error = path + ": not a PNG, JPEG or TIFF file";
  return std::nullopt;
}

std::optional<Image> MakePattern(const std::string& name, int width, int height,
                                 std::string* error) {
  Image image;
  image.width = width;
  image.height = height;
  // Flowers and tone are drawn whole by their own functions.
  if (name == "flowers") return DrawFlowers(width, height);
  if (name == "tone") return DrawTone(width, height);
  // The image starts white, which "blank" keeps unchanged.
  image.rgb.assign(size_t{3} * width * height, 255);
  // Colours whose separation puts ink on one channel each (C, M, Y, K, then mixes).
  static constexpr uint8_t kBars[8][3] = {{0, 255, 255}, {255, 0, 255},   {255, 255, 0},
                                          {0, 0, 0},     {128, 255, 255}, {255, 128, 255},
                                          {255, 0, 0},   {0, 255, 0}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* out = &image.rgb[(size_t{1} * y * width + x) * 3];
      // Eight horizontal bands: with height 80, rows 0 to 9 take the first colour and rows 70 to
      // 79 the last.
      const uint8_t* bar = kBars[(y * 8 / std::max(1, height)) % 8];
      if (name == "gradient") {
        // A ramp of the band's colour from white (left) to full (right).
        int ink = x * 255 / std::max(1, width - 1);
        // For a cyan band {0, 255, 255} at ink 128, red is 255 - 255 * 128 / 255 = 127, while
        // green and blue stay 255.
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(255 - (255 - bar[k]) * ink / 255);
      } else if (name == "bars") {
        const uint8_t* column = kBars[(x * 8 / std::max(1, width)) % 8];
        for (int k = 0; k < 3; ++k) out[k] = column[k];
      } else if (name == "checker") {
        // Squares are 8 pixels wide, white where x / 8 + y / 8 is even, so the top-left square is
        // white.
        uint8_t v = ((x / 8 + y / 8) % 2) ? 0 : 255;
        for (int k = 0; k < 3; ++k) out[k] = v;
      } else if (name != "blank") {
        *error = "unknown pattern " + name + " (gradient, bars, checker, blank, flowers, tone)";
        return std::nullopt;
      }
    }
  }
  return image;
}

}  // namespace rip_send

#include "gfx/image_file.h"

#include <cairo.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "gfx/painter.h"

namespace vellora::gfx {
namespace {

bool SideOk(long long w, long long h) {
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide;
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct PngReader {
  const std::vector<uint8_t>* bytes;
  size_t offset = 0;
};

cairo_status_t ReadPngChunk(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  if (reader->bytes->size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes->data() + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

Surface DecodePng(const std::vector<uint8_t>& bytes, std::string* error) {
  // The header chunk comes first: its size is checked before libpng allocates rows.
  if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
    *error = "PNG without a header chunk";
    return {};
  }
  if (!SideOk(BigEndian32(bytes.data() + 16), BigEndian32(bytes.data() + 20))) {
    *error = "PNG too large";
    return {};
  }
  PngReader reader{&bytes};
  cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(ReadPngChunk, &reader);
  if (cairo_surface_status(decoded) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(decoded);
    *error = "PNG does not decode";
    return {};
  }
  if (cairo_image_surface_get_format(decoded) == CAIRO_FORMAT_ARGB32) {
    return Surface::Adopt(decoded);
  }
  // RGB24 and grey images: drawn into an ARGB32 surface.
  Surface argb(cairo_image_surface_get_width(decoded), cairo_image_surface_get_height(decoded));
  if (!argb.empty()) {
    cairo_t* cr = cairo_create(argb.cairo());
    cairo_set_source_surface(cr, decoded, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    argb.Flush();
  }
  cairo_surface_destroy(decoded);
  return argb;
}

Surface DecodeJpeg(const std::vector<uint8_t>& bytes, std::string* error) {
  tjhandle decoder = tjInitDecompress();
  if (decoder == nullptr) {
    *error = "no JPEG decoder";
    return {};
  }
  std::unique_ptr<void, int (*)(tjhandle)> owner(decoder, tjDestroy);
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsampling,
                          &colourspace) != 0) {
    *error = "JPEG header does not decode";
    return {};
  }
  if (!SideOk(width, height)) {
    *error = "JPEG too large";
    return {};
  }
  Surface surface(width, height);
  if (surface.empty()) {
    *error = "no memory for the JPEG";
    return {};
  }
  // BGRA with alpha 255 is ARGB32 on a little-endian machine, premultiplied as it stands.
  if (tjDecompress2(decoder, bytes.data(), bytes.size(),
                    reinterpret_cast<unsigned char*>(surface.Row(0)), width, surface.stride(),
                    height, TJPF_BGRA, TJFLAG_ACCURATEDCT) != 0) {
    *error = "JPEG does not decode";
    return {};
  }
  surface.MarkDirty();
  return surface;
}

// libtiff reads through its own client procedures from memory.
struct TiffMemory {
  const std::vector<uint8_t>* bytes;
  toff_t offset = 0;
};

tsize_t TiffRead(thandle_t h, tdata_t data, tsize_t size) {
  auto* m = static_cast<TiffMemory*>(h);
  const toff_t left = m->bytes->size() - std::min<toff_t>(m->offset, m->bytes->size());
  const tsize_t n = static_cast<tsize_t>(std::min<toff_t>(left, static_cast<toff_t>(size)));
  std::memcpy(data, m->bytes->data() + m->offset, n);
  m->offset += n;
  return n;
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  if (whence == SEEK_CUR) offset += m->offset;
  if (whence == SEEK_END) offset += m->bytes->size();
  m->offset = offset;
  return offset;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->bytes->size(); }
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

Surface DecodeTiff(const std::vector<uint8_t>& bytes, std::string* error) {
  // The library's warnings and errors would go to standard error; the caller logs ours.
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  TiffMemory memory{&bytes};
  TIFF* tiff = TIFFClientOpen("image", "rm", &memory, TiffRead, TiffWrite, TiffSeek, TiffClose,
                              TiffSize, TiffMap, TiffUnmap);
  if (tiff == nullptr) {
    *error = "TIFF does not open";
    return {};
  }
  std::unique_ptr<TIFF, void (*)(TIFF*)> owner(tiff, TIFFClose);
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  if (!SideOk(width, height)) {
    *error = "TIFF too large or without a size";
    return {};
  }
  std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
  if (TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) != 1) {
    *error = "TIFF does not decode";
    return {};
  }
  Surface surface(width, height);
  if (surface.empty()) {
    *error = "no memory for the TIFF";
    return {};
  }
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t* row = surface.Row(y);
    for (uint32_t x = 0; x < width; ++x) {
      // The raster is premultiplied already: libtiff applies unassociated alpha itself.
      const uint32_t p = raster[static_cast<size_t>(y) * width + x];
      const uint32_t a = TIFFGetA(p);
      row[x] = PackPixel(a, std::min(TIFFGetR(p), a), std::min(TIFFGetG(p), a),
                         std::min(TIFFGetB(p), a));
    }
  }
  surface.MarkDirty();
  return surface;
}

}  // namespace

Surface DecodeImage(const std::vector<uint8_t>& bytes, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return DecodePng(bytes, error);
  if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
    return DecodeJpeg(bytes, error);
  }
  if (bytes.size() >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42) ||
                            (bytes[0] == 'M' && bytes[1] == 'M' && bytes[3] == 42))) {
    return DecodeTiff(bytes, error);
  }
  *error = "not a PNG, JPEG or TIFF image";
  return {};
}

Surface DecodeImageFile(const std::string& path, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot open the file";
    return {};
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxImageFileBytes) {
    *error = "file too large";
    return {};
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    *error = "cannot read the file";
    return {};
  }
  return DecodeImage(bytes, error);
}

bool WritePng(const Surface& surface, const std::string& path) {
  if (surface.empty()) return false;
  surface.Flush();
  return cairo_surface_write_to_png(surface.cairo(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

Surface ScaleToFit(const Surface& image, int width, int height) {
  Surface out(width, height);
  if (out.empty() || image.empty()) return out;
  const double s = std::min(static_cast<double>(width) / image.width(),
                            static_cast<double>(height) / image.height());
  const int w = std::max(1, static_cast<int>(std::lround(image.width() * s)));
  const int h = std::max(1, static_cast<int>(std::lround(image.height() * s)));
  Painter painter(out);
  painter.DrawImageScaled(image, {(width - w) / 2, (height - h) / 2, w, h});
  return out;
}

}  // namespace vellora::gfx

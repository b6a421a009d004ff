/*
 * Renders one printed job's channel planes into a PNG preview whose longest side is at most
 * kPreviewMaxSide. WritePreview picks a whole shrink factor and walks the preview top to bottom.
 * For each preview row, InkSums reads the next block of print lines from every plane file and sums
 * each ink's strength per preview column, and Colour turns those sums into a pixel by filtering
 * white paper through each ink. The plane files are read strictly in sequence, so Read must be
 * called exactly once per preview row, in order. The pixels are written straight into a cairo
 * image surface, which cairo's PNG writer then saves.
 */
#include "preview.h"

#include <cairo.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

namespace printer_sim {
namespace {

struct Ink {
  float rgb[3];
};

// What each ink lets through of red, green and blue.
constexpr Ink kInks[kChannels] = {
    {{0.0f, 0.68f, 0.94f}},  // cyan
    {{0.93f, 0.0f, 0.55f}},  // magenta
    {{1.0f, 0.95f, 0.0f}},   // yellow
    {{0.1f, 0.1f, 0.1f}},    // black
    {{0.6f, 0.85f, 0.97f}},  // light cyan
    {{0.97f, 0.6f, 0.8f}},   // light magenta
    {{0.9f, 0.1f, 0.1f}},    // red
    {{0.0f, 0.65f, 0.3f}},   // green
};

// Lets a unique_ptr own the cairo surface, so each error return after its creation still destroys
// it.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// Reads the planes a block of preview rows at a time and sums each ink's strength over the
// block's pixels, so that memory stays at a few lines whatever the print's size.
class InkSums {
 public:
  // Opens a stream and a sum vector only for channels whose plane has a file name; the other
  // channels stay null, and Read and Colour skip them. The column count is the preview width:
  // width 5000 at scale 3 gives 1667.
  InkSums(const PrintedRaster& raster, uint32_t scale, uint32_t width)
      : raster_(raster), scale_(scale) {
    // Any depth other than 2 bits per pixel is read as 4.
    bits_ = raster.bits_per_pixel == 2 ? 2 : 4;
    const int mask = (1 << bits_) - 1;
    // A top level outside 1 to mask - 1 falls back to the highest value. At 4 bits, 0 becomes 15,
    // while 7 makes every level from 7 up count as full strength.
    top_level_ = raster.top_level >= 1 && raster.top_level < mask ? raster.top_level : mask;
    // Pixels beyond the line's bytes are blank.
    drawn_ = static_cast<uint32_t>(std::min<uint64_t>(width, raster.line_bytes * (8 / bits_)));
    const uint32_t columns = (width + scale - 1) / scale;
    for (int c = 0; c < kChannels; ++c) {
      if (raster.planes[c].empty()) continue;
      files_[c] = std::make_unique<std::ifstream>(raster.planes[c], std::ios::binary);
      sums_[c].resize(columns);
    }
  }

  bool ok() const {
    for (const auto& f : files_) {
      if (f && !*f) return false;
    }
    return true;
  }

  // Takes the next `rows` lines; false when a plane is short.
  bool Read(uint64_t rows) {
    std::vector<uint8_t> line(raster_.line_bytes);
    const int per_byte = 8 / bits_;
    const int mask = (1 << bits_) - 1;
    for (int c = 0; c < kChannels; ++c) {
      if (!files_[c]) continue;
      // Sums restart for each block, so they only ever hold the current preview row.
      std::fill(sums_[c].begin(), sums_[c].end(), 0.0f);
      for (uint64_t r = 0; r < rows; ++r) {
        // A short read of any plane fails this row, and WritePreview then gives up on the whole
        // preview.
        if (!files_[c]->read(reinterpret_cast<char*>(line.data()),
                             static_cast<std::streamsize>(line.size()))) {
          return false;
        }
        // Only the first drawn_ pixels are summed. With line_bytes 100 at 4 bits that is 200, so a
        // width of 250 leaves the last 50 pixels blank.
        for (uint32_t x = 0; x < drawn_; ++x) {
          // Pixels are packed from the high bits: at 2 bits, pixel 0 of a byte sits at shift 6 and
          // pixel 3 at shift 0.
          const int shift = 8 - bits_ * (static_cast<int>(x % per_byte) + 1);
          const int level = (line[x / per_byte] >> shift) & mask;
          sums_[c][x / scale_] += std::min(1.0f, static_cast<float>(level) / top_level_);
        }
      }
    }
    return true;
  }

  // The colour of preview column `column` over `pixels` print pixels, as cairo's 0x00RRGGBB.
  uint32_t Colour(uint32_t column, uint32_t pixels) const {
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    for (int c = 0; c < kChannels; ++c) {
      if (!files_[c]) continue;
      const float strength = sums_[c][column] / static_cast<float>(pixels);
      // Full-strength cyan leaves red at 1 - 1 * (1 - 0) = 0, and half strength leaves 0.5; each
      // further ink multiplies what is left.
      for (int i = 0; i < 3; ++i) rgb[i] *= 1.0f - strength * (1.0f - kInks[c].rgb[i]);
    }
    uint32_t out = 0;
    // Scales each channel to 0..255, truncating, and packs red, green and blue from high to low
    // byte.
    for (float v : rgb) out = (out << 8) | static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255);
    return out;
  }

 private:
  const PrintedRaster& raster_;
  const uint32_t scale_;
  uint32_t drawn_ = 0;  // pixels of a line that its bytes hold
  int bits_ = 4;
  int top_level_ = 1;
  std::array<std::unique_ptr<std::ifstream>, kChannels> files_;
  std::array<std::vector<float>, kChannels> sums_;
};

}  // namespace

std::optional<PreviewSize> WritePreview(const PrintedRaster& raster, const std::string& path,
                                        std::string* error) {
  // Without a stated width, the line's bytes set it: two pixels per byte at 4 bits, four at 2.
  const auto width = static_cast<uint32_t>(
      raster.width > 0 ? raster.width : raster.line_bytes * (raster.bits_per_pixel == 2 ? 4 : 2));
  if (width == 0 || raster.lines == 0) {
    *error = "nothing printed";
    return std::nullopt;
  }
  const uint64_t longest = std::max<uint64_t>(width, raster.lines);
  // The smallest whole factor that brings the longest side within kPreviewMaxSide. A 5000 x 3000
  // print gives scale 3 and a 1667 x 1000 preview; sides up to 2000 keep scale 1.
  const auto scale = static_cast<uint32_t>((longest + kPreviewMaxSide - 1) / kPreviewMaxSide);
  PreviewSize size{(width + scale - 1) / scale,
                   static_cast<uint32_t>((raster.lines + scale - 1) / scale)};

  InkSums sums(raster, scale, width);
  if (!sums.ok()) {
    *error = "cannot read the planes";
    return std::nullopt;
  }
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(size.width), static_cast<int>(size.height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    *error = cairo_status_to_string(cairo_surface_status(surface.get()));
    return std::nullopt;
  }
  // cairo needs a flush before its pixel data is written directly, and mark_dirty after the
  // writes.
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (uint32_t y = 0; y < size.height; ++y) {
    // The last preview row may cover fewer lines: 3001 lines at scale 3 gives 1001 rows, and the
    // last of them gets 1 line.
    const uint64_t rows = std::min<uint64_t>(scale, raster.lines - uint64_t{y} * scale);
    if (!sums.Read(rows)) {
      *error = "a plane is shorter than the print";
      return std::nullopt;
    }
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (uint32_t x = 0; x < size.width; ++x) {
      // The rightmost column may be narrower too: width 5000 at scale 3 leaves 2 pixels for column
      // 1666, so the average divides by what the block really covers.
      const uint32_t columns = std::min(scale, width - x * scale);
      row[x] = sums.Colour(x, static_cast<uint32_t>(rows) * columns);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  cairo_status_t written = cairo_surface_write_to_png(surface.get(), path.c_str());
  if (written != CAIRO_STATUS_SUCCESS) {
    *error = cairo_status_to_string(written);
    return std::nullopt;
  }
  return size;
}

}  // namespace printer_sim

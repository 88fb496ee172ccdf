// The wet/dry map: blur, drying and the per-frame image.

#include "objects/wet_dry.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fluid/sim_thread.h"
#include "fluid/sim_globals.h"
#include "objects/body.h"
#include "host/host.h"
#include "host/job_fault.h"
#include "imaging/magick_image.h"
#include "platform/safe_files.h"

namespace {

// The format number indexes this table, so the order must not change: 10 gives "png" and 13 gives
// "tga". The same text is the file's extension and the format name handed to the encoder.
constexpr const char* kExtensions[27] = {
    "bmp", "dib", "eps", "gif", "jpg", "mat", "pic", "pbm", "pcx", "pdf", "png", "ppm", "ps", "tga",
    "rgb", "rla", "rle", "sgi", "sun", "tiff", "txt", "uil", "wmf", "xbm", "xcf", "xpm", "yuv"};

// The range is tested before the cast, since converting a float that does not fit a byte is
// undefined. Fractions are cut off, not rounded: 187.25 becomes 187.
unsigned char ClampByte(float v) {
  if (v < 0.0f) return 0;
  if (v > 255.0f) return 255;
  return static_cast<unsigned char>(v);
}

}  // namespace

const char* TextureExtension(int format) {
  return format >= 0 && format < 27 ? kExtensions[format] : nullptr;
}

void FreeWetDryMap(Body* b) {
  if (!b) return;
  delete[] b->wet_map;
  b->wet_map = nullptr;
}

// Also serves as the clear: the old map is freed and the new one starts at zero. A resolution
// below 1 leaves the object with no map.
void AllocWetDryMap(Body* b) {
  if (!b) return;
  FreeWetDryMap(b);
  if (b->wet_resolution < 1) return;
  const std::size_t n = static_cast<std::size_t>(b->wet_resolution);
  b->wet_map = new uint8_t[n * n]();
}

void FilterTexture(Body* b) {
  if (!b || !b->wet_dry || !b->wet_map || b->wet_resolution < 1) return;
  const int n = b->wet_resolution;
  const std::size_t cells = static_cast<std::size_t>(n) * n;
  // The work grid is kept between calls and must start at zero, because the blur adds into it.
  if (b->wet_work && b->wet_work_size == n) {
    std::memset(b->wet_work, 0, cells * sizeof(float));
  } else {
    delete[] b->wet_work;
    b->wet_work = new float[cells]();
    b->wet_work_size = n;
  }
  uint8_t* map = b->wet_map;
  float* work = b->wet_work;
  const float f = b->wet_filter_strength;
  // Four sides and four corners take 4 x 0.1465 + 4 x 0.1035 = 1 times the strength, and the
  // centre keeps the rest. At strength 1 a cell of 200 gives 29.3 to each side and 20.7 to each
  // corner.
  const float edge = f * 0.1465f;
  const float diagonal = f * 0.1035f;
  const float centre = 1.0f - f;
  for (int loop = 0; loop < b->wet_filter_loops; ++loop) {
    // Border cells are skipped so that all eight neighbours lie inside the grid; a map under 3 x 3
    // is not blurred.
    for (int r = 1; r < n - 1; ++r) {
      for (int c = 1; c < n - 1; ++c) {
        const float m = map[r * n + c];
        if (m == 0.0f) continue;
        float* w = work + r * n + c;
        w[-1] += edge * m;
        w[1] += edge * m;
        w[-n] += edge * m;
        w[n] += edge * m;
        w[-n - 1] += diagonal * m;
        w[-n + 1] += diagonal * m;
        w[n - 1] += diagonal * m;
        w[n + 1] += diagonal * m;
        w[0] += centre * m;
      }
    }
    // Written back only after the whole spread, so every cell spreads its old value. Zeroing
    // readies the next loop.
    for (int r = 1; r < n - 1; ++r) {
      for (int c = 1; c < n - 1; ++c) {
        map[r * n + c] = ClampByte(work[r * n + c]);
        work[r * n + c] = 0.0f;
      }
    }
  }
  if (b->wet_ageing != 0.0f) {
    const float drop = static_cast<float>(b->wet_pixel_strength) / b->wet_ageing * inct;
    // Drying covers the border too, unlike the blur.
    for (std::size_t i = 0; i < cells; ++i) map[i] = ClampByte(static_cast<float>(map[i]) - drop);
  }
}

// Fails silently without a map or a known format; encoding and writing failures are logged.
bool SaveTexture(Body* b, const char* base) {
  if (!b || !base || !b->wet_map || b->wet_resolution < 1) return false;
  const char* ext = TextureExtension(texture_format);
  if (!ext) return false;
  const std::string path = std::string(base) + "." + ext;
  const int n = b->wet_resolution;
  // The picture's top row is the map's last row.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(n) * n * 3);
  for (int r = 0; r < n; ++r) {
    const uint8_t* row = b->wet_map + static_cast<std::size_t>(n - 1 - r) * n;
    unsigned char* out = rgb.data() + static_cast<std::size_t>(r) * n * 3;
    for (int c = 0; c < n; ++c) out[3 * c] = out[3 * c + 1] = out[3 * c + 2] = row[c];
  }
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!cv::EncodeImage(ext, n, n, rgb.data(), &bytes, &why)) {
    CVMessage("%s: cannot write the texture image %s (%s)", b->name, path.c_str(), why.c_str());
    return false;
  }
  if (!cv::WriteWholeFile(path.c_str(), bytes.data(), bytes.size())) {
    CVMessage("%s: cannot write the texture image %s", b->name, path.c_str());
    return false;
  }
  return true;
}

namespace {
// A run's texture image that cannot be written fails the frame, named, as
// every other file of the frame does.
void SaveTextureForRun(Body* b, const char* base) {
  // An object without a map has nothing to save, so it must return before SaveTexture's false
  // counts as a failure.
  if (!b || !b->wet_map || b->wet_resolution < 1 || SaveTexture(b, base)) return;
  const char* ext = TextureExtension(texture_format);
  const std::string path = std::string(base) + (ext ? std::string(".") + ext : std::string());
  cv::FileWriteErrorBox(path.c_str(), kIconWarning);
  cv::ReportFrameWriteFailure(frame, path.c_str());
}
}  // namespace

namespace cv {
void WireWetDry() {
  // The allocator is the clearing hook, so clearing also picks up a changed resolution.
  SimHooks().clear_wet_map = AllocWetDryMap;
  SimHooks().filter_texture = FilterTexture;
  SimHooks().save_texture = SaveTextureForRun;
}
}  // namespace cv

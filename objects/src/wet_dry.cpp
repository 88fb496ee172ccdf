// The wet/dry map: blur, drying and the per-frame image.

#include "objects/wet_dry.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "fluid/sim_thread.h"
#include "fluid/sim_globals.h"
#include "objects/body.h"
#include "host/host.h"
#include "imaging/rgb_image.h"
#include "imaging/targa.h"

namespace {

constexpr const char* kExtensions[27] = {
    "bmp", "dib", "eps", "gif", "jpg", "mat", "pic", "pbm", "pcx", "pdf", "png", "ppm", "ps", "tga",
    "rgb", "rla", "rle", "sgi", "sun", "tiff", "txt", "uil", "wmf", "xbm", "xcf", "xpm", "yuv"};

constexpr int kJpegQuality = 90;

unsigned char ClampByte(float v) {
  if (v < 0.0f) return 0;
  if (v > 255.0f) return 255;
  return static_cast<unsigned char>(v);
}

bool WriteTga(const char* path, int n, const unsigned char* map) {
  TargaFile* f = CreateTarga(path, n, n, 3);
  if (!f) return false;
  // The map's row 0 is the picture's bottom row, which a Targa stores first.
  for (int r = 0; r < n; ++r) {
    const unsigned char* row = map + static_cast<std::size_t>(r) * n;
    WriteTargaRow(f, row, row, row);
  }
  return CloseTarga(f);
}

bool WriteJpeg(const char* path, int n, const unsigned char* map) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(n) * n * 3);
  for (int r = 0; r < n; ++r) {
    const unsigned char* row = map + static_cast<std::size_t>(n - 1 - r) * n;
    for (int c = 0; c < n; ++c)
      for (int k = 0; k < 3; ++k) rgb[(static_cast<std::size_t>(r) * n + c) * 3 + k] = row[c];
  }
  return SaveJPEG(path, kJpegQuality, n, n, rgb.data());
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
  const float edge = f * 0.1465f;
  const float diagonal = f * 0.1035f;
  const float centre = 1.0f - f;
  for (int loop = 0; loop < b->wet_filter_loops; ++loop) {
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
    for (int r = 1; r < n - 1; ++r) {
      for (int c = 1; c < n - 1; ++c) {
        map[r * n + c] = ClampByte(work[r * n + c]);
        work[r * n + c] = 0.0f;
      }
    }
  }
  if (b->wet_ageing != 0.0f) {
    const float drop = static_cast<float>(b->wet_pixel_strength) / b->wet_ageing * inct;
    for (std::size_t i = 0; i < cells; ++i) map[i] = ClampByte(static_cast<float>(map[i]) - drop);
  }
}

bool SaveTexture(Body* b, const char* base) {
  if (!b || !base || !b->wet_map || b->wet_resolution < 1) return false;
  const char* ext = TextureExtension(texture_format);
  if (!ext) return false;
  const std::string path = std::string(base) + "." + ext;
  const int n = b->wet_resolution;
  if (std::strcmp(ext, "tga") == 0) return WriteTga(path.c_str(), n, b->wet_map);
  if (std::strcmp(ext, "jpg") == 0) return WriteJpeg(path.c_str(), n, b->wet_map);
  CVMessage("%s: no writer for texture images of type %s", b->name, ext);
  return false;
}

namespace {
void SaveTextureForRun(Body* b, const char* base) { SaveTexture(b, base); }
}  // namespace

namespace cv {
void WireWetDry() {
  SimHooks().clear_wet_map = AllocWetDryMap;
  SimHooks().filter_texture = FilterTexture;
  SimHooks().save_texture = SaveTextureForRun;
}
}  // namespace cv

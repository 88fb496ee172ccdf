/*
 * Loads a texture file into one array of interleaved 8-bit pixels that the caller owns. The Targa
 * path keeps the rows in file order and gives three or four channels; the JPEG and BMP path turns
 * the decoder's top-down rows over and gives three. A refused or unreadable file returns null and
 * leaves the output sizes unset.
 */
#include "imaging/texture_image.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "imaging/rgb_image.h"
#include "imaging/targa.h"

namespace {

using Pixels = std::unique_ptr<unsigned char[]>;

Pixels Allocate(std::size_t bytes) { return Pixels(new (std::nothrow) unsigned char[bytes]); }

std::string LowerExtension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  std::string ext = dot ? dot + 1 : "";
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

long FileLength(const char* path) {
  struct stat st {};
  // Folders, pipes and missing files give -1, so LoadTextureTGA refuses them before opening.
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long>(st.st_size) : -1;
}

}  // namespace

Pixels LoadTextureTGA(const char* path, int* width, int* height, int* components) {
  if (!path || !width || !height || !components) return nullptr;
  const long length = FileLength(path);
  if (length < 0) return nullptr;
  int w = 0, h = 0, bpp = 0;
  TargaFile* t = OpenTarga(path, &w, &h, &bpp);
  if (!t) return nullptr;
  const int type = t->image_type;
  const bool run_length = type == 10 || type == 11;
  // A run-length packet of one pixel value covers at most 128 pixels, so a
  // picture larger than that many times the file is damaged.
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const bool known = type == 2 || type == 3 || run_length;
  // 1000 x 1000 pixels need a file of at least 7813 bytes, since 7812 * 128 is 999,936. This comes
  // before Allocate, so a small damaged file cannot ask for a huge array.
  if (!known || w <= 0 || h <= 0 || count > 128u * static_cast<std::size_t>(length)) {
    CloseTarga(t);
    return nullptr;
  }
  const int n = t->bits_per_pixel == 32 ? 4 : 3;
  Pixels out = Allocate(count * n);
  std::vector<unsigned char> r(w), g(w), b(w), a(w, 255);
  if (!out) {
    CloseTarga(t);
    return nullptr;
  }
  for (int row = 0; row < h; ++row) {
    // Uncompressed rows have no packet bytes, so they are read straight as pixels.
    if (run_length)
      ReadTargaRow(t, r.data(), g.data(), b.data(), a.data());
    else
      ReadTargaPixels(t, r.data(), g.data(), b.data(), a.data(), w);
    unsigned char* p = out.get() + static_cast<std::size_t>(row) * w * n;
    for (int x = 0; x < w; ++x, p += n) {
      p[0] = r[x];
      p[1] = g[x];
      p[2] = b[x];
      if (n == 4) p[3] = a[x];
    }
  }
  CloseTarga(t);
  *width = w;
  *height = h;
  *components = n;
  return out;
}

Pixels LoadTextureImage(const char* path, int* width, int* height, int* components) {
  if (!path || !width || !height || !components) return nullptr;
  const std::string ext = LowerExtension(path);
  int w = 0, h = 0;
  unsigned char* top_down = nullptr;
  bool read = false;
  if (ext == "jpg") read = LoadJPEG(path, &w, &h, &top_down);
  else if (ext == "bmp") read = LoadBMP(path, &w, &h, &top_down);
  if (!read || w <= 0 || h <= 0) {
    // free accepts null, so this also covers an extension that no decoder took.
    std::free(top_down);
    return nullptr;
  }
  const std::size_t stride = static_cast<std::size_t>(w) * 3;
  Pixels out = Allocate(stride * static_cast<std::size_t>(h));
  // With 3 rows, output row 0 copies decoder row 2 and output row 2 copies decoder row 0.
  if (out)
    for (int row = 0; row < h; ++row)
      std::memcpy(out.get() + stride * row, top_down + stride * (h - 1 - row), stride);
  // LoadBMP allocates with malloc, so its buffer cannot be handed out as Pixels, which uses
  // delete[].
  std::free(top_down);
  if (!out) return nullptr;
  *width = w;
  *height = h;
  *components = 3;
  return out;
}

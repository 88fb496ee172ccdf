#include "imaging/rgb_image.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "chunkfile/file_reader.h"
#include "chunkfile/le_io.h"
#include "host/host.h"
#include "platform/safe_files.h"

RGBImage::RGBImage(int w, int h) {
  if (w <= 0 || h <= 0) return;
  data = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(w) * h * 3));
  width = w;
  height = h;
  if (!data) CVMessageBox("Error malloc", "Error", kIconError);
}

RGBImage::~RGBImage() { Release(); }

RGBImage::RGBImage(RGBImage&& other) noexcept
    : width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)),
      data(std::exchange(other.data, nullptr)) {}

RGBImage& RGBImage::operator=(RGBImage&& other) noexcept {
  if (this != &other) {
    Release();
    width = std::exchange(other.width, 0);
    height = std::exchange(other.height, 0);
    data = std::exchange(other.data, nullptr);
  }
  return *this;
}

void RGBImage::Release() {
  std::free(data);
  data = nullptr;
  width = height = 0;
}

namespace {

// The text after the last '.' of the whole path, or null without one. A dot
// in a folder name counts too: "shots.v2/frame" has the extension "v2/frame".
const char* Extension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  return dot ? dot + 1 : nullptr;
}

}  // namespace

bool RGBImage::Load(const char* path) {
  Release();
  const char* ext = Extension(path);
  if (!ext) return false;
  int w = 0, h = 0;
  unsigned char* pixels = nullptr;
  bool ok;
  if (std::strcmp(ext, "jpg") == 0)
    ok = LoadJPEG(path, &w, &h, &pixels);
  else if (std::strcmp(ext, "bmp") == 0)
    ok = LoadBMP(path, &w, &h, &pixels);
  else
    return false;
  if (ok) {
    width = w;
    height = h;
    data = pixels;
  }
  return ok;
}

bool RGBImage::Save(const char* path, int quality) const {
  const char* ext = Extension(path);
  if (!ext || std::strcmp(ext, "jpg") != 0) return false;
  return SaveJPEG(path, quality, width, height, data);
}

// ---- BMP ---------------------------------------------------------------------

namespace {

constexpr std::uint16_t kTypeBM = 0x4D42;  // "BM"
constexpr std::uint16_t kTypeCI = 0x4943;  // "CI"
constexpr std::uint16_t kTypeCP = 0x5043;  // "CP"

// Decodes a BMP file from its first byte, reading only what its headers name:
// the headers, the colour table and the rows, one at a time; bytes after the
// rows (a file grown by a sparse hole, any tail) are never read. Returns null
// on success, else the reason of the refusal. Every size is checked against
// the file's length before anything is allocated or read.
const char* DecodeBMP(cv::FileReader& in, int* out_width, int* out_height, unsigned char** out_data) {
  static const char* const kShort = "file too short";
  std::uint16_t type = 0, reserved1, reserved2;
  std::uint32_t file_size, offset = 0, header_size = 0;
  in.GetU16(type);
  in.GetU32(file_size);
  in.GetU16(reserved1);
  in.GetU16(reserved2);
  in.GetU32(offset);
  in.GetU32(header_size);
  if (!in.ok()) return kShort;
  if (type != kTypeBM && type != kTypeCI && type != kTypeCP) return "not a BMP file";
  if (header_size < 12) return "damaged information header";

  std::int64_t width = 0, height = 0;
  std::size_t used = 4;
  if (header_size > 12) {
    std::int32_t w = 0, h = 0;
    in.GetI32(w);
    in.GetI32(h);
    width = w;
    height = h;
    used += 8;
  } else {
    std::uint16_t w = 0, h = 0;
    in.GetU16(w);
    in.GetU16(h);
    width = w;
    height = h;
    used += 4;
  }
  // Fields are present only as far as the header reaches.
  auto field = [&](auto& v) {
    if (used + sizeof v > header_size) return;
    if constexpr (sizeof v == 2) in.GetU16(v);
    else in.GetU32(v);
    used += sizeof v;
  };
  std::uint16_t planes = 0, bits = 0, units = 0, reserved = 0, recording = 0, rendering = 0;
  std::uint32_t compression = 0, image_size = 0, xres = 0, yres = 0, colours_used = 0,
                important = 0, size1 = 0, size2 = 0, encoding = 0, identifier = 0;
  field(planes);
  field(bits);
  field(compression);
  field(image_size);
  field(xres);
  field(yres);
  field(colours_used);
  field(important);
  // Past 40 bytes the OS/2 header carries units, recording, colour encoding
  // and so on; Windows headers of 52, 56, 108 and 124 bytes carry colour
  // masks and colour-space data there instead, which must not be mistaken
  // for a recording or encoding.
  const bool os2_tail = header_size < 108 && header_size != 52 && header_size != 56;
  if (os2_tail) {
    field(units);
    field(reserved);
    field(recording);
    field(rendering);
    field(size1);
    field(size2);
    field(encoding);
    field(identifier);
  }
  if (used < header_size) in.Skip(header_size - used);
  if (!in.ok()) return kShort;

  // Each field is 16 bits: their product is taken wide, never as an int.
  if (static_cast<std::uint32_t>(planes) * bits > 32 || compression > 4 || recording != 0 || encoding != 0 || width <= 0 ||
      height == 0)
    return "damaged information header";
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (planes > 1 || compression != 0 ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24))
    return "unsupported kind of BMP";

  // Colour table of the indexed kinds; files may hold fewer entries than the
  // indices can address, and a missing entry stays black.
  std::uint8_t table[256][3] = {};
  if (bits <= 8) {
    std::uint32_t entries = 1u << bits;
    if (colours_used > 0 && colours_used < entries) entries = colours_used;
    const std::size_t entry_size = header_size == 12 ? 3 : 4;
    for (std::uint32_t i = 0; i < entries; ++i) {
      in.GetBytes(table[i], 3);
      if (entry_size == 4) in.Skip(1);
    }
    if (!in.ok()) return kShort;
  }

  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  if (offset > in.size()) return kShort;
  if (static_cast<std::uint64_t>(height) > (in.size() - offset) / stride) return kShort;
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  std::vector<std::uint8_t> row;
  try {
    row.resize(static_cast<std::size_t>(stride));
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
  if (!in.Seek(offset)) return kShort;
  auto* pixels = static_cast<unsigned char*>(std::malloc(w * h * 3));
  if (!pixels) return "out of memory";

  for (std::size_t fy = 0; fy < h; ++fy) {
    if (!in.GetBytes(row.data(), row.size())) {
      std::free(pixels);
      return kShort;
    }
    const std::uint8_t* src = row.data();
    unsigned char* dst = pixels + (top_down ? fy : h - 1 - fy) * w * 3;
    for (std::size_t x = 0; x < w; ++x, dst += 3) {
      const std::uint8_t* bgr;
      std::uint8_t wide[3];
      switch (bits) {
        case 1: bgr = table[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: bgr = table[(x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4)]; break;
        case 8: bgr = table[src[x]]; break;
        case 16: {
          // 5 bits each of red, green and blue, the top bit unused.
          const unsigned v = src[2 * x] | (src[2 * x + 1] << 8);
          wide[0] = cv::Expand5(v);
          wide[1] = cv::Expand5(v >> 5);
          wide[2] = cv::Expand5(v >> 10);
          bgr = wide;
          break;
        }
        default: bgr = src + 3 * x; break;
      }
      dst[0] = bgr[2];
      dst[1] = bgr[1];
      dst[2] = bgr[0];
    }
  }
  *out_width = static_cast<int>(width);
  *out_height = static_cast<int>(height);
  *out_data = pixels;
  return nullptr;
}

}  // namespace

bool LoadBMP(const char* path, int* width, int* height, unsigned char** data) {
  std::FILE* f = cv::OpenForReading(path);
  if (!f) {
    std::perror("Error opening source file");
    return false;
  }
  cv::FileReader in(f);
  std::uint8_t type[2] = {};
  const bool typed = in.GetBytes(type, 2) && in.Seek(0);
  const int read_errno = errno;
  const bool read_error = std::ferror(f) != 0;
  const char* refusal = nullptr;
  if (!typed) {
    std::fprintf(stderr, "Error getting file type: %s\n",
                 read_error ? std::strerror(read_errno) : "file too short");
  } else if (type[0] != 'B' || type[1] != 'M') {
    refusal = "not a BMP file";
  } else {
    refusal = DecodeBMP(in, width, height, data);
  }
  std::fclose(f);
  if (refusal) std::fprintf(stderr, "can't read %s: %s\n", path, refusal);
  return typed && !refusal;
}

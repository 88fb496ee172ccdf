/*
 * Reads and writes Targa pictures through a TargaFile handle. OpenTarga checks the header against
 * the file's length and leaves the file at the first pixel; the readers continue from where the
 * last call stopped, so rows must be taken in file order. A run-length packet may cross into the
 * next row, and its rest waits in the handle's carry fields. CreateTarga writes the header,
 * WriteTargaRow appends one compressed row, and CloseTarga ends both uses.
 */
#include "imaging/targa.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "chunkfile/le_io.h"
#include "host/host.h"
#include "imaging/rgb_image.h"

namespace {

// A packet's low seven bits hold its pixel count less one, so 0x7F stands for the longest packet,
// 128 pixels.
constexpr int kMaxPacket = 128;

void Warn(const char* text) { CVMessageBox(text, "Corvane", kIconWarning); }

void WarnPath(const char* format, const char* path) {
  std::string text(std::strlen(format) + std::strlen(path), '\0');
  const int n = std::snprintf(text.data(), text.size() + 1, format, path);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  Warn(text.c_str());
}

// Bytes a stored pixel takes, 0 for a depth the reader does not decode.
int StoredBytes(int bits) {
  switch (bits) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
  }
}

void ReportShortRead() { std::fputs("fromtarga: read error on input\n", stderr); }

// Closes and frees a file the opener gives up on; the reason is already out.
TargaFile* Refuse(TargaFile* t) {
  CloseTarga(t);
  return nullptr;
}

TargaFile* RefuseDamaged(TargaFile* t, const char* path, const char* why) {
  std::fprintf(stderr, "Damaged targa file %s: %s\n", path, why);
  return Refuse(t);
}

}  // namespace

TargaFile* OpenTarga(const char* path, int* width, int* height, int* bytes_per_pixel) {
  auto* t = new (std::nothrow) TargaFile;
  if (!t) {
    Warn("Memory Error: creating targa file");
    return nullptr;
  }
  t->file = cv::OpenForReading(path);
  if (!t->file) {
    WarnPath("Error opening targa file: %s", path);
    delete t;
    return nullptr;
  }
  std::fseek(t->file, 0, SEEK_END);
  const long length = std::ftell(t->file);
  std::fseek(t->file, 0, SEEK_SET);

  std::uint8_t bytes[18];
  if (std::fread(bytes, 1, sizeof bytes, t->file) != sizeof bytes)
    return RefuseDamaged(t, path, "short header");
  cv::ByteReader in(bytes, sizeof bytes);
  // The calls follow the header's byte order and add up to its 18 bytes; in another order the
  // fields would be misread.
  in.GetU8(t->id_length);
  in.GetU8(t->colormap_type);
  in.GetU8(t->image_type);
  in.GetU16(t->colormap_first);
  in.GetU16(t->colormap_length);
  in.GetU8(t->colormap_entry_bits);
  in.GetU16(t->x_origin);
  in.GetU16(t->y_origin);
  in.GetI16(t->width);
  in.GetU16(t->height);
  in.GetU8(t->bits_per_pixel);
  in.GetU8(t->descriptor);

  // The colour map is skipped, never used for decoding.
  long map_bytes = 0;
  if (t->colormap_length > 0) {
    const int bits = t->colormap_entry_bits;
    const int entry = bits == 15 || bits == 16 ? 2 : bits == 24 ? 3 : bits == 32 ? 4 : 0;
    if (entry == 0) {
      std::fprintf(stderr, "runlen: bad map entry size %d\n", bits);
      return Refuse(t);
    }
    // 256 entries of 24 bits take 768 bytes; with a 10-byte id the pixels then start at 18 + 10 +
    // 768 = 796.
    map_bytes = static_cast<long>(t->colormap_length) * entry;
  }
  const long data_start = 18 + t->id_length + map_bytes;
  if (data_start > length) return RefuseDamaged(t, path, "image id or colour map beyond the end");
  if (t->width < 0) return RefuseDamaged(t, path, "negative width");
  // Uncompressed pixels have a known size; run-length rows are checked as
  // they are decoded.
  if (t->image_type == 2 || t->image_type == 3) {
    const long need = static_cast<long>(t->width) * t->height * StoredBytes(t->bits_per_pixel);
    if (need > length - data_start) return RefuseDamaged(t, path, "pixels beyond the end");
  }
  std::fseek(t->file, data_start, SEEK_SET);

  *width = t->width;
  *height = t->height;
  *bytes_per_pixel = t->bits_per_pixel / 8;
  return t;
}

// Reads count stored pixels from the current position and splits them into channels. With an
// unknown depth or no count it returns before touching the outputs or the file.
void ReadTargaPixels(TargaFile* t, unsigned char* red, unsigned char* green, unsigned char* blue,
                     unsigned char* alpha, int count) {
  const int stored = StoredBytes(t->bits_per_pixel);
  if (stored == 0 || count <= 0) return;
  const std::size_t need = static_cast<std::size_t>(count) * stored;
  t->buffer.resize(need);
  const std::size_t got = std::fread(t->buffer.data(), 1, need, t->file);
  if (got < need) {
    ReportShortRead();
    // Missing bytes count as zero: with 7 of 12 bytes read at 24 bits, pixels 0 and 1 are whole,
    // pixel 2 keeps its blue and pixel 3 is black.
    std::fill(t->buffer.begin() + got, t->buffer.end(), 0);
  }
  const std::uint8_t* p = t->buffer.data();
  for (int i = 0; i < count; ++i, p += stored) {
    switch (t->bits_per_pixel) {
      case 8: red[i] = green[i] = blue[i] = p[0]; break;
      case 15:
      case 16: {
        // Low byte first, red in bits 10 to 14: 0x7C00 is full red. The shifts bring each colour
        // down to the low five bits.
        const unsigned v = p[0] | (p[1] << 8);
        red[i] = cv::Expand5(v >> 10);
        green[i] = cv::Expand5(v >> 5);
        blue[i] = cv::Expand5(v);
        break;
      }
      default:
        blue[i] = p[0];
        green[i] = p[1];
        red[i] = p[2];
        if (stored == 4 && alpha) alpha[i] = p[3];
        break;
    }
  }
}

// Decodes one row of a run-length file. Calls must go row by row from the first, because the file
// position and the carry fields hold where the last row stopped.
void ReadTargaRow(TargaFile* t, unsigned char* red, unsigned char* green, unsigned char* blue,
                  unsigned char* alpha) {
  const int width = t->width;
  const bool has_alpha = alpha && t->bits_per_pixel == 32;
  auto repeat = [&](int x, int n, const std::uint8_t px[4]) {
    std::fill_n(red + x, n, px[0]);
    std::fill_n(green + x, n, px[1]);
    std::fill_n(blue + x, n, px[2]);
    if (has_alpha) std::fill_n(alpha + x, n, px[3]);
  };
  int x = 0;
  // A packet may run past the end of a row; this row begins with its rest.
  auto take = [&](bool run, int count) {
    // With width 10 and x at 8, a packet of 5 gives this row 2 pixels and carries 3. A packet of
    // 128 fills several such rows, its carry shrinking with each call.
    const int n = std::min(count, width - x);
    if (run)
      repeat(x, n, t->carry_pixel);
    else
      ReadTargaPixels(t, red + x, green + x, blue + x, alpha ? alpha + x : nullptr, n);
    x += n;
    t->carry_count = count - n;
    t->carry_is_run = run;
  };
  if (t->carry_count > 0) take(t->carry_is_run, t->carry_count);
  while (x < width) {
    const int packet = std::fgetc(t->file);
    if (packet == EOF) {
      ReportShortRead();
      // The carry is used up whenever x < width, so only this row's rest needs filling. Later rows
      // meet the end again and turn black too.
      const std::uint8_t black[4] = {};
      repeat(x, width - x, black);
      return;
    }
    const bool run = (packet & 0x80) != 0;
    if (run) {
      std::uint8_t r = 0, g = 0, b = 0, a = 0;
      ReadTargaPixels(t, &r, &g, &b, &a, 1);
      // Stored before take runs, since repeat reads the colour from here and the next row may
      // still need it.
      t->carry_pixel[0] = r;
      t->carry_pixel[1] = g;
      t->carry_pixel[2] = b;
      t->carry_pixel[3] = a;
    }
    take(run, (packet & 0x7F) + 1);
  }
}

TargaFile* CreateTarga(const char* path, int width, int height, int components) {
  (void)components;  // rows are always written as three channels
  auto* t = new (std::nothrow) TargaFile;
  if (!t) {
    Warn("Memory Error: creating targa file");
    return nullptr;
  }
  // The header holds the width as a signed and the height as an unsigned
  // 16-bit number; anything larger would be stored wrapped.
  if (width < 0 || width > 32767 || height < 0 || height > 65535) {
    WarnPath("Targa image too large: %s", path);
    delete t;
    return nullptr;
  }
  t->replacing = std::make_unique<cv::ReplacingFile>(path);
  t->file = t->replacing->Open();
  if (!t->file) {
    Warn("Memory error: opening targa file");
    delete t;
    return nullptr;
  }
  t->image_type = 10;
  t->width = static_cast<std::int16_t>(width);
  t->height = static_cast<std::uint16_t>(height);
  t->bits_per_pixel = 24;
  cv::ByteWriter out;
  out.PutU8(t->id_length);
  out.PutU8(t->colormap_type);
  out.PutU8(t->image_type);
  out.PutU16(t->colormap_first);
  out.PutU16(t->colormap_length);
  out.PutU8(t->colormap_entry_bits);
  out.PutU16(t->x_origin);
  out.PutU16(t->y_origin);
  out.PutI16(t->width);
  out.PutU16(t->height);
  out.PutU8(t->bits_per_pixel);
  out.PutU8(t->descriptor);
  std::fwrite(out.bytes().data(), 1, out.size(), t->file);
  return t;
}

// Packs one row into packets and writes it in one go. No packet crosses a row's end, so files made
// here never need the carry of ReadTargaRow. The three channels must hold t->width pixels each.
void WriteTargaRow(TargaFile* t, const unsigned char* red, const unsigned char* green,
                   const unsigned char* blue) {
  const int width = t->width;
  if (width <= 0) return;
  auto same = [&](int i, int j) {
    return red[i] == red[j] && green[i] == green[j] && blue[i] == blue[j];
  };
  cv::ByteWriter out;
  auto pixel = [&](int i) {
    out.PutU8(blue[i]);
    out.PutU8(green[i]);
    out.PutU8(red[i]);
  };
  // Pixels first..last (inclusive) as raw packets; nothing when empty.
  auto raw = [&](int first, int last) {
    for (int s = first; s <= last; s += kMaxPacket) {
      const int n = std::min(kMaxPacket, last - s + 1);
      out.PutU8(static_cast<std::uint8_t>(n - 1));
      for (int i = s; i < s + n; ++i) pixel(i);
    }
  };
  auto run = [&](int first, int last) {
    for (int left = last - first + 1; left > 0; left -= kMaxPacket) {
      const int n = std::min(kMaxPacket, left);
      out.PutU8(static_cast<std::uint8_t>(0x80 + n - 1));
      pixel(first);
    }
  };
  // start is the first pixel not yet packed, in_run whether the stretch from it is a run. For A B
  // B B C the loop calls raw(0, 0) at i = 2 and run(1, 3) at i = 4, and the end calls raw(4, 4):
  // 0x00 A, 0x82 B, 0x00 C.
  bool in_run = width >= 2 && same(0, 1);
  int start = 0;
  for (int i = 2; i < width; ++i) {
    if (!in_run && same(i, i - 1)) {
      // Pixel i - 1 already belongs to the new run. Straight after another run nothing is left
      // over: A A B B calls raw(2, 1), which writes nothing.
      raw(start, i - 2);
      start = i - 1;
      in_run = true;
    } else if (in_run && !same(i, i - 1)) {
      run(start, i - 1);
      start = i;
      in_run = false;
    }
  }
  if (in_run)
    run(start, width - 1);
  else
    raw(start, width - 1);
  std::fwrite(out.bytes().data(), 1, out.size(), t->file);
}

// Frees the handle in every case, so t must not be used again. False means that the commit failed,
// or that a file being read had a read or close error; null counts as success.
bool CloseTarga(TargaFile* t) {
  if (!t) return true;
  bool ok = true;
  if (t->replacing) {
    ok = t->replacing->Commit();
  } else if (t->file) {
    ok = std::ferror(t->file) == 0;
    if (std::fclose(t->file) != 0) ok = false;
  }
  delete t;
  return ok;
}

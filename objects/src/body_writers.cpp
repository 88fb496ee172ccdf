// Writers of an object's current mesh: binary mesh (version 2), Wavefront
// OBJ and Lightwave LWOB. Each file is assembled in memory and written in one
// go, so that a failed write anywhere is reported.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "chunkfile/le_io.h"
#include "objects/body.h"
#include "objects/byte_swap.h"
#include "objects/platform.h"
#include "platform/safe_files.h"

namespace {

// Serialises the object's world vertices and three-cornered faces into three formats. SaveBin and
// SaveOBJ build the complete file in memory, pass positions through FileAxes and hand the bytes to
// WriteFile. SaveLWO instead writes to an open stream in pieces, because a caller's callback may
// write the surface there itself, and fills in the total size last.
constexpr uint32_t kBinMagic = 0xDADADADA;
constexpr int32_t kBinVersion = 2;
constexpr uint32_t kBinVertexTag = 0xCCCCCCCC;
constexpr uint32_t kBinEndTag = 0xDEDEDEDE;
// LWOB polygons name their corners with 16 bits.
constexpr int32_t kLwobMaxVertices = 65536;

bool WriteFailed() {
  CVMessageBox("Error writing file", "Corvane", kIconWarning);
  return false;
}

// An empty buffer counts as written, so its possibly null data pointer never reaches fwrite.
bool WriteAll(std::FILE* f, const std::vector<uint8_t>& bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// Replaces the file with the bytes; false (with the message, and the previous
// file as it was) when not all of it reaches the disk.
bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  if (!cv::WriteWholeFile(path, bytes.data(), bytes.size())) return WriteFailed();
  return true;
}

// A world position in file units and file axis order.
Vector FileAxes(const Vector& world) {
  // Dividing by scale_scene takes the position out of scene units before its axes are reordered.
  const Vector p = world * (1.0f / scale_scene);
  return Vector(p[AX], p[AY], p[AZ]);
}

// "%f" without the locale: fixed notation, six decimals.
void AppendFixed(std::string& out, float v) {
  // The longest finite float needs 47 characters (sign, 39 digits, point, six decimals), so 64
  // always suffice and the result's error code is not consulted.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 6);
  out.append(buf, r.ptr);
}

void PutTag(cv::ByteWriter& w, const char tag[4]) { w.PutBytes(tag, 4); }

// A surface name, its zero byte and a pad byte that makes the length even.
void PutSurfaceName(cv::ByteWriter& w, const char* name) {
  const size_t len = std::strlen(name);
  w.PutBytes(name, len);
  w.PutU8(0);
  if (len % 2 == 0) w.PutU8(0);
}

// Must agree with what PutSurfaceName writes, since it becomes the SRFS chunk length: "ab" gives 3
// + 1 = 4, "abc" gives 4 + 0 = 4, and an empty name gives 2.
uint32_t SurfaceNameSize(const char* name) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(name)) + 1;
  return n + (n & 1);
}

void PutShader(cv::ByteWriter& w) {
  PutTag(w, "SHDR");
  w.PutU16BE(16);
  // The 14 letters leave two zero bytes in the array, which fill the 16 declared just above.
  char text[16] = "Corvane_shader";
  w.PutBytes(text, sizeof text);
}

}  // namespace

bool Body::SaveBin(const char* path) {
  cv::ByteWriter w;
  w.PutU32(kBinMagic);
  w.PutI32(kBinVersion);
  w.PutU32(kBinVertexTag);
  w.PutI32(nv);
  for (int i = 0; i < nv; ++i) {
    const Vector p = FileAxes(vertices[i].world);
    w.PutF32(p.x);
    w.PutF32(p.y);
    w.PutF32(p.z);
  }
  w.PutI32(nf);
  for (int i = 0; i < nf; ++i)
    for (int32_t k : faces[i].index) w.PutI32(k);
  w.PutU32(kBinEndTag);
  return WriteFile(path, w.bytes());
}

bool Body::SaveOBJ(const char* path) {
  std::string text;
  for (int i = 0; i < nv; ++i) {
    const Vector p = FileAxes(vertices[i].world);
    text += "v ";
    AppendFixed(text, p.x);
    text += ' ';
    AppendFixed(text, p.y);
    text += ' ';
    AppendFixed(text, p.z);
    text += '\n';
  }
  for (int i = 0; i < nf; ++i) {
    text += 'f';
    for (int32_t k : faces[i].index) {
      text += ' ';
      // OBJ counts vertices from 1, while the mesh's indices start at 0.
      text += std::to_string(k + 1);
    }
    text += '\n';
  }
  return WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool Body::SaveLWO(const char* path, const LwoSurfaceSource& surface) {
  // At exactly 65536 vertices the highest index is 65535, which still fits the 16-bit cast below.
  if (nv > kLwobMaxVertices) {
    CVMessage("%s: %d vertices do not fit a LWOB file (at most %d)", path ? path : "", nv,
              kLwobMaxVertices);
    return false;
  }
  const char* name = surface.surface_name ? surface.surface_name : "";
  cv::ByteWriter head;
  PutTag(head, "FORM");
  // Holds the place of the FORM size at byte offset 4, overwritten once the total is known.
  PutTag(head, "KKKK");
  PutTag(head, "LWOB");
  PutTag(head, "PNTS");
  head.PutU32BE(static_cast<uint32_t>(nv) * 12);
  for (int i = 0; i < nv; ++i) {
    // World coordinates go out as they are here, without the FileAxes conversion.
    const Vector& p = vertices[i].world;
    head.PutF32BE(p.x);
    head.PutF32BE(p.y);
    head.PutF32BE(p.z);
  }
  PutTag(head, "SRFS");
  head.PutU32BE(SurfaceNameSize(name));
  PutSurfaceName(head, name);
  PutTag(head, "POLS");
  // Ten bytes a face: the corner count, three indices and the surface number, two bytes each; 12
  // faces give 120.
  head.PutU32BE(static_cast<uint32_t>(nf) * 10);
  for (int i = 0; i < nf; ++i) {
    head.PutU16BE(3);
    for (int32_t k : faces[i].index) head.PutU16BE(static_cast<uint16_t>(k));
    head.PutU16BE(1);
  }

  cv::ReplacingFile file(path ? path : "");
  std::FILE* f = path ? file.Open() : nullptr;
  if (!f) return WriteFailed();
  bool ok = WriteAll(f, head.bytes());
  long count = static_cast<long>(head.size());
  if (surface.write_surface) {
    // The callback's return value is taken as the number of bytes it wrote, so a wrong one would
    // spoil the FORM size.
    count += surface.write_surface(surface.context, f);
    if (surface.shader) {
      if (surface.surface_file_shader) {
        // The shader block starts over the last byte the callback wrote, so that byte leaves the
        // count too.
        ok = ok && std::fseek(f, -1, SEEK_CUR) == 0;
        count -= 1;
      }
      cv::ByteWriter shader;
      PutShader(shader);
      ok = ok && WriteAll(f, shader.bytes());
      count += static_cast<long>(shader.size());
    }
  } else {
    // Built apart from its header because the SURF size precedes the contents and depends on the
    // name and the optional shader.
    cv::ByteWriter body;
    PutSurfaceName(body, name);
    PutTag(body, "COLR");
    body.PutU16BE(4);
    for (uint8_t b : {200, 200, 200, 0}) body.PutU8(b);
    PutTag(body, "FLAG");
    body.PutU16BE(2);
    body.PutU8(0);
    body.PutU8(0);
    PutTag(body, "DIFF");
    body.PutU16BE(2);
    body.PutU8(1);
    body.PutU8(0);
    PutTag(body, "VDIF");
    body.PutU16BE(4);
    body.PutF32BE(1.0f);
    if (surface.shader) PutShader(body);
    cv::ByteWriter chunk;
    PutTag(chunk, "SURF");
    chunk.PutU32BE(static_cast<uint32_t>(body.size()));
    chunk.PutBytes(body.bytes().data(), body.size());
    ok = ok && WriteAll(f, chunk.bytes());
    count += static_cast<long>(chunk.size());
  }
  cv::ByteWriter size;
  // The FORM size leaves out its own tag and size field, four bytes each.
  size.PutU32BE(static_cast<uint32_t>(count - 8));
  ok = ok && std::fseek(f, 4, SEEK_SET) == 0 && WriteAll(f, size.bytes());
  // Any earlier failure has left ok false, and Commit is told so before the file can take the
  // place of the old one.
  if (!file.Commit(ok)) return WriteFailed();
  return true;
}

// Reverses bytes in place whatever the host's order, so a second call restores the words:
// 0x11223344 becomes 0x44332211.
void SwapLongs(uint32_t* words, int count) {
  for (int i = 0; i < count; ++i) words[i] = __builtin_bswap32(words[i]);
}

void SwapShort(uint16_t* value) { *value = __builtin_bswap16(*value); }

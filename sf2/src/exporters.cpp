// Exporters of the surface: a Lightwave object (big-endian IFF), a positions
// file and a geometry file (little-endian).

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chunkfile/le_io.h"
#include "platform/safe_files.h"
#include "internal.h"

namespace {

// Indices below this fit in two bytes whose first byte is at most 0xFE, so a leading 0xFF can
// announce the four-byte form.
constexpr int kShortRefLimit = 65280;  // 0xFF00

// Collects the whole object in memory, which lets the form size be patched in once everything
// after it has been written.
class LwoWriter : public cv::FieldWriter<LwoWriter> {
 public:
  void PutBytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
  }
  // Copies exactly four bytes, without a terminator, so the text must have at least four
  // characters.
  void Id(const char* id) { PutBytes(id, 4); }
  // Writes the text and its zero byte, plus a second zero when needed to make the total even: 8
  // characters take 10 bytes, 15 take 16.
  void Name(const char* s) {
    const std::size_t n = std::strlen(s);
    PutBytes(s, n);
    PutU8(0);
    if (n % 2 == 0) PutU8(0);
  }
  // Index 70000 (0x11170) goes out as FF 01 11 70, which leaves 24 bits for the index itself.
  void VX(int index) {
    if (index < kShortRefLimit)
      PutU16BE(static_cast<std::uint16_t>(index));
    else
      PutU32BE(0xFF000000u | static_cast<std::uint32_t>(index));
  }
  std::vector<std::uint8_t> bytes;
};

// Must agree with Name, because chunk sizes are written before the names they count.
int NameLength(const char* s) {
  const int n = static_cast<int>(std::strlen(s));
  return n + 1 + (n % 2 == 0 ? 1 : 0);
}

// The counterpart of VX for the size sums; change both together.
int VXLength(int index) { return index < kShortRefLimit ? 2 : 4; }

// A failed write leaves the previous file as it was; the caller says so
// (the program's output is its log lines alone).
bool WriteFile(const char* path, const std::vector<std::uint8_t>& bytes) {
  return path && cv::WriteWholeFile(path, bytes.data(), bytes.size());
}

}  // namespace

// Chunk sizes are worked out by hand ahead of the data, so a change to what a chunk holds must
// also change its size. Returns false when the path is null or the write fails.
bool SFMalla::GrabaLWO2(const char* path) {
  const char* kMap = "Seaform Mapping";
  const int nv = vertices ? vertexCount : 0;
  const int nf = faces ? faceCount : 0;
  LwoWriter w;
  w.Id("FORM");
  // Holds the place of the form size at bytes 4 to 7, which is overwritten at the end.
  w.Id("KKKK");
  w.Id("LWO2");
  w.Id("TAGS");
  w.PutU32BE(10);
  w.Name("Meshsurf");
  w.Id("LAYR");
  w.PutU32BE(18);
  for (int i = 0; i < 18; ++i) w.PutU8(0);
  w.Id("PNTS");
  w.PutU32BE(static_cast<std::uint32_t>(12 * nv));
  for (int i = 0; i < nv; ++i) {
    w.PutF32BE(static_cast<float>(vertices[i].position.x));
    w.PutF32BE(static_cast<float>(vertices[i].position.y));
    w.PutF32BE(static_cast<float>(vertices[i].position.z));
  }
  // The fixed part is 16 bytes of name, 4 of type and 2 of dimension, 22 in all.
  std::uint32_t vmap = NameLength(kMap) + 6;
  // Each entry has three floats, 12 bytes, plus an index of 2 or 4 bytes.
  for (int i = 0; i < nv; ++i) vmap += i < kShortRefLimit ? 14 : 16;
  w.Id("VMAP");
  w.PutU32BE(vmap);
  w.Id("TXUV");
  w.PutU16BE(3);
  w.Name(kMap);
  for (int i = 0; i < nv; ++i) {
    w.VX(i);
    w.PutF32BE(vertices[i].texCoord.x);
    w.PutF32BE(vertices[i].texCoord.z);
    w.PutF32BE(vertices[i].texCoord.y);
  }
  static const int kOrder[3] = {0, 2, 1};
  // Starts at 4 for the FACE id. A triangle with three short indices then adds 2 + 6 = 8 bytes.
  std::uint32_t pols = 4;
  for (int f = 0; f < nf; ++f) {
    pols += 2;
    for (int c : kOrder) pols += VXLength(faces[f].corner[c]->index);
  }
  w.Id("POLS");
  w.PutU32BE(pols);
  w.Id("FACE");
  for (int f = 0; f < nf; ++f) {
    w.PutU16BE(3);
    for (int c : kOrder) w.VX(faces[f].corner[c]->index);
  }
  // An entry takes 4 bytes with a short face index and 6 with a long one. Past the limit the sum
  // is 4 + 4 * 65280 + 6 * (nf - 65280), which reduces to 6 * nf - 130556.
  const std::uint32_t ptag = nf < kShortRefLimit ? 4u * nf + 4u : 6u * nf - 130556u;
  w.Id("PTAG");
  w.PutU32BE(ptag);
  w.Id("SURF");
  for (int f = 0; f < nf; ++f) {
    w.VX(f);
    w.PutU16BE(0);
  }
  w.Id("SURF");
  // Name 10, parent field 2, COLR 6 + 14 and SMAN 6 + 4 add up to 42.
  w.PutU32BE(42);
  w.Name("Meshsurf");
  w.PutU16BE(0);
  w.Id("COLR");
  w.PutU16BE(14);
  for (int i = 0; i < 3; ++i) w.PutF32BE(1.0f);
  w.PutU16BE(0);
  w.Id("SMAN");
  w.PutU16BE(4);
  w.PutF32BE(1.5625f);
  // The form size is the writer's own count of everything after it.
  const std::uint32_t form = static_cast<std::uint32_t>(w.bytes.size() - 8);
  // High byte first, as the format wants. The size leaves out the 8 bytes of the FORM id and the
  // size field itself.
  const std::uint8_t be[4] = {static_cast<std::uint8_t>(form >> 24), static_cast<std::uint8_t>(form >> 16),
                              static_cast<std::uint8_t>(form >> 8), static_cast<std::uint8_t>(form)};
  std::memcpy(&w.bytes[4], be, 4);
  return WriteFile(path, w.bytes);
}

namespace {

// Header and positions shared by the positions file and the geometry file.
void PutPositions(cv::ByteWriter& w, const SFMalla& s, double factor) {
  // The same expression as the count the callers write in their headers, so header and data agree
  // even without a vertex array.
  const int nv = s.vertices ? s.vertexCount : 0;
  for (int i = 0; i < nv; ++i) {
    const DVector& p = s.vertices[i].position;
    w.PutF32(static_cast<float>(factor * p.x));
    w.PutF32(static_cast<float>(factor * p.y));
    w.PutF32(static_cast<float>(factor * p.z));
  }
}

}  // namespace

// Positions are divided by scaleFactor, so 2 halves them; it must not be zero.
void SFMalla::SaveBin(const char* path, float scaleFactor) {
  const double factor = 1.0 / scaleFactor;
  cv::ByteWriter w;
  w.PutI32(1000);
  w.PutF32(static_cast<float>(surfaceTime));
  w.PutI32(vertices ? vertexCount : 0);
  PutPositions(w, *this, factor);
  WriteFile(path, w.bytes());
}

// Differs from the positions file by a face count in the header, then corner indices after the
// positions and the scaled gizmo at the end.
void SFMalla::SaveGeo(const char* path, float scaleFactor) {
  const double factor = 1.0 / scaleFactor;
  const int nf = faces ? faceCount : 0;
  cv::ByteWriter w;
  w.PutI32(1000);
  w.PutF32(static_cast<float>(surfaceTime));
  w.PutI32(vertices ? vertexCount : 0);
  w.PutI32(nf);
  PutPositions(w, *this, factor);
  // Corners keep their stored order 0, 1, 2 here, unlike the Lightwave object, which swaps the
  // last two.
  for (int f = 0; f < nf; ++f)
    for (int c = 0; c < 3; ++c) w.PutI32(faces[f].corner[c]->index);
  const float ff = static_cast<float>(factor);
  for (const Vector& v : {gizmo.minimum, gizmo.maximum}) {
    w.PutF32(ff * v.x);
    w.PutF32(ff * v.y);
    w.PutF32(ff * v.z);
  }
  w.PutF32(static_cast<float>(ff * gizmo.centre.x));
  w.PutF32(static_cast<float>(ff * gizmo.centre.y));
  w.PutF32(static_cast<float>(ff * gizmo.centre.z));
  WriteFile(path, w.bytes());
}

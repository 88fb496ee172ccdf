// Reader of Lightwave objects, LWOB and LWO2 layouts (big-endian IFF).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "chunkfile/file_reader.h"
#include "mesh_import.h"
#include "objects/body.h"
#include "objects/platform.h"
#include "platform/safe_files.h"

namespace {

// Why a file's form could not be read.
enum class FormRead { kRead, kNotOpened, kTail, kCut };

// The file's FORM: "FORM", its 32-bit size and that many bytes, read from the
// file as its head gives them. A file is its form (and a pad byte after an
// odd size): bytes past it (a file grown by a sparse hole, any tail) are
// damage, refused before anything is read. A form claiming more than the
// file holds is read as far as the file goes, its chunks then found cut
// short. A file that does not begin with a FORM is no IFF file and is not
// read on.
FormRead ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
  std::FILE* f = cv::OpenForReading(path.c_str(), "rb");
  if (!f) return FormRead::kNotOpened;
  cv::FileReader in(f);
  uint8_t tag[4] = {};
  uint32_t form = 0;
  FormRead result = in.ok() ? FormRead::kRead : FormRead::kCut;
  if (result != FormRead::kRead)
    ;  // nothing to read from
  // Shorter than a form's head or another head: what there is, in which no
  // form is found.
  else if (!(in.GetBytes(tag, 4) && std::memcmp(tag, "FORM", 4) == 0 && in.GetU32BE(form)))
    out.assign(tag, tag + std::min<uint64_t>(4, in.size()));
  else if (in.remaining() > uint64_t{form} + 1)
    result = FormRead::kTail;
  else {
    const uint64_t length = 8 + std::min<uint64_t>(form, in.remaining());
    try {
      out.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
      result = FormRead::kCut;
    }
    if (result == FormRead::kRead) {
      std::memcpy(out.data(), tag, 4);
      for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(form >> (24 - 8 * k));
      if (!in.GetBytes(out.data() + 8, out.size() - 8)) result = FormRead::kCut;
    }
  }
  std::fclose(f);
  return result;
}

// Says why a file's form was not read; false then.
bool FormTaken(FormRead read, const std::string& path) {
  switch (read) {
    case FormRead::kRead: return true;
    case FormRead::kNotOpened:
      CVMessage("File error reading: %s\nMaybe file doesn't exist or Content Directory is not set properly",
                path.c_str());
      return false;
    case FormRead::kTail:
      CVMessage("%s is not a Lightwave object: bytes follow the end of its form (a damaged or grown file)",
                path.c_str());
      return false;
    case FormRead::kCut:
      CVMessage("File error reading: %s", path.c_str());
      return false;
  }
  return false;
}

// "PNTS": three float32 per vertex, in component order.
bool ReadPoints(cv::ByteFile& file, cv::StagedMesh& mesh) {
  file.pos = 0;
  uint32_t size = 0;
  if (!file.FindTag("PNTS") || !file.GetU32BE(size)) return false;
  const uint32_t count = size / 12;
  if (count > (file.bytes.size() - file.pos) / 12) return false;
  mesh.positions.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    float c[3];
    if (!file.GetF32BE(c[0]) || !file.GetF32BE(c[1]) || !file.GetF32BE(c[2])) return false;
    mesh.positions.push_back(Vector(c[0], c[1], c[2]) * scale_scene);
  }
  return true;
}

// One polygon's vertex number: 16 bits, or in LWO2 24 bits after a 0xFF byte.
bool ReadIndex(cv::ByteFile& file, bool lwo2, uint32_t& index, uint32_t& used) {
  if (lwo2 && file.pos < file.bytes.size() && file.bytes[file.pos] == 0xFF) {
    uint8_t b[4];
    for (uint8_t& x : b)
      if (!file.GetU8(x)) return false;
    index = (static_cast<uint32_t>(b[1]) << 16) | (static_cast<uint32_t>(b[2]) << 8) | b[3];
    used += 4;
    return true;
  }
  uint16_t v = 0;
  if (!file.GetU16BE(v)) return false;
  index = v;
  used += 2;
  return true;
}

// "POLS": triangles become faces with their corner order reversed; other
// polygons are counted. False when the chunk is cut short.
bool ReadPolygons(cv::ByteFile& file, bool lwo2, cv::StagedMesh& mesh, int& ignored) {
  file.pos = 0;
  uint32_t size = 0;
  if (!file.FindTag("POLS") || !file.GetU32BE(size)) return false;
  if (size > file.bytes.size() - file.pos) return false;
  uint32_t used = 0;
  if (lwo2) {
    if (size < 4 || file.bytes.size() - file.pos < 4 || std::memcmp(&file.bytes[file.pos], "FACE", 4) != 0)
      return false;
    file.pos += 4;
    used = 4;
  }
  while (used < size) {
    uint16_t count = 0;
    if (!file.GetU16BE(count)) return false;
    used += 2;
    cv::StagedFace face;
    for (uint16_t k = 0; k < count; ++k) {
      uint32_t index = 0;
      if (!ReadIndex(file, lwo2, index, used)) return false;
      if (count == 3) face.corner[2 - k] = static_cast<int32_t>(index);
    }
    if (!lwo2) {
      uint16_t surface = 0;
      if (!file.GetU16BE(surface)) return false;
      used += 2;
    }
    if (count == 3)
      mesh.faces.push_back(face);
    else
      ++ignored;
  }
  return used == size;
}

bool LoadLightwave(Body* b, cv::ByteFile& file, const std::string& path, bool lwo2) {
  cv::StagedMesh mesh;
  if (!ReadPoints(file, mesh)) {
    CVMessage("Error parsing LWO file 'PNTS'");
    return false;
  }
  int ignored = 0;
  if (!ReadPolygons(file, lwo2, mesh, ignored)) {
    CVMessage("Error parsing LWO file 'POLS'");
    return false;
  }
  if (mesh.faces.empty()) {
    CVMessage("%s: No triangular faces found in LW object", path.c_str());
    return false;
  }
  if (!cv::AdoptMesh(b, mesh, path.c_str())) return false;
  if (ignored > 0) CVMessage("%d no-triangular polygons were ignored", ignored);
  cv::FinishRead(b, OF_LWO, path.c_str());
  return true;
}

}  // namespace

bool Body::LoadLWO(const char* requested, const char*) {
  const std::string path = cv::ResolveObjectPath(requested, 2);
  if (path.empty()) return false;
  cv::ByteFile file;
  if (!FormTaken(ReadWhole(path, file.bytes), path)) return false;
  if (!file.FindTag("FORM")) {
    CVMessage("No valid LWO file");
    return false;
  }
  file.pos = 0;
  if (file.FindTag("LWOB")) return LoadLightwave(this, file, path, false);
  file.pos = 0;
  if (file.FindTag("LWO2")) return LoadLightwave(this, file, path, true);
  CVMessage("No valid LWO file");
  return false;
}

bool Body::LoadLWO2(const char* path, const char*) {
  cv::ByteFile file;
  if (!path) return FormTaken(FormRead::kNotOpened, "");
  if (!FormTaken(ReadWhole(path, file.bytes), path)) return false;
  return LoadLightwave(this, file, path, true);
}

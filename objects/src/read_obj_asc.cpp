// Readers of Wavefront OBJ and 3D Studio ASCII objects.

#include <algorithm>
#include <cstring>
#include <memory>

#include "mesh_import.h"
#include "objects/body.h"
#include "objects/platform.h"

namespace {

bool Damaged(const char* format, const std::string& path, int line) {
  CVMessage("%s: damaged file %s (line %d)", format, path.c_str(), line);
  return false;
}

// The leading vertex number of an OBJ corner word ("7", "7/3/2", "7//2").
bool ObjCorner(std::string_view word, int32_t& corner) {
  int32_t n = 0;
  if (!cv::ParseInt(word, n)) return false;
  corner = n - 1;
  return true;
}

}  // namespace

bool Body::LoadOBJ(const char* requested, const char*) {
  std::string path;
  cv::File f = cv::OpenObjectText(requested, 10, path);
  if (!f) return false;
  cv::TextLines lines(f.get());
  cv::StagedMesh mesh;
  std::vector<int32_t> polygon;
  std::vector<uint8_t> sides;
  const bool cinema = preset == 6;
  while (lines.Next()) {
    const auto w = cv::Words(lines.line());
    if (w.empty()) continue;
    if (w[0] == "v") {
      float c[3];
      if (w.size() < 4 || !cv::ParseFloat(w[1], c[0]) || !cv::ParseFloat(w[2], c[1]) ||
          !cv::ParseFloat(w[3], c[2]))
        return Damaged("OBJ", path, lines.number());
      Vector p = cv::AxisMapped(c[0], c[1], c[2]);
      if (cinema) p.z = -p.z;
      mesh.positions.push_back(p * scale_scene);
    } else if (w[0] == "f") {
      std::vector<std::string_view> corners(w.begin() + 1, w.end());
      std::string continued;
      // A face whose corners continue on the next line.
      if (corners.size() >= 1 && corners[0] == "\\") {
        if (!lines.Next()) return Damaged("OBJ", path, lines.number());
        continued = lines.line();
        corners = cv::Words(continued);
      }
      // A trailing comment ends the corner list.
      const auto comment = std::find_if(corners.begin(), corners.end(),
                                        [](std::string_view c) { return c.front() == '#'; });
      corners.erase(comment, corners.end());
      if (corners.size() < 3) return Damaged("OBJ", path, lines.number());
      polygon.resize(corners.size());
      for (size_t k = 0; k < corners.size(); ++k)
        if (!ObjCorner(corners[k], polygon[k])) return Damaged("OBJ", path, lines.number());
      sides.assign(polygon.size(), 1);
      cv::AddPolygon(polygon, sides, cinema, mesh);
    }
  }
  if (lines.damaged()) return Damaged("OBJ", path, lines.number() + 1);
  if (!cv::AdoptMesh(this, mesh, path.c_str())) return false;
  cv::FinishRead(this, OF_OBJ, path.c_str());
  return true;
}

namespace {

// The number after a key such as "X:" or "AB:" in a line of an ASC file;
// the key must start a word.
bool KeyedNumber(std::string_view line, std::string_view key, float& out) {
  size_t at = 0;
  while ((at = line.find(key, at)) != std::string_view::npos) {
    if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
      return cv::ParseFloat(line.substr(at + key.size()), out);
    }
    at += key.size();
  }
  return false;
}

bool KeyedInt(std::string_view line, std::string_view key, int32_t& out) {
  float v = 0.0f;
  if (!KeyedNumber(line, key, v)) return false;
  // Only a number an int can hold is converted.
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return false;
  out = static_cast<int32_t>(v);
  return v == static_cast<float>(out);
}

// Reads lines up to the next one whose first word is `word` and that holds
// `key`: the vertex and face lines, past the list headers and the smoothing
// and material lines between them.
bool NextRecord(cv::TextLines& lines, std::string_view word, std::string_view key) {
  while (lines.Next()) {
    if (cv::FirstWord(lines.line()) == word && lines.line().find(key) != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace

bool Body::LoadASC(const char* requested, const char*) {
  std::string path;
  cv::File f = cv::OpenObjectText(requested, 1, path);
  if (!f) return false;
  cv::TextLines lines(f.get());
  auto fail = [&]() {
    CVMessage("Error reading ASC file");
    return false;
  };
  // The first named object: a line "Named object: ...".
  bool found = false;
  while (!found && lines.Next()) {
    const std::string& l = lines.line();
    const size_t n = l.find('N');
    if (n == std::string::npos) continue;
    found = cv::FirstWord(std::string_view(l).substr(n + 1)) == "amed";
  }
  if (!found || !lines.Next()) return fail();
  const auto counts = cv::Words(lines.line());
  int32_t nverts = 0, nfaces = 0;
  if (counts.size() < 5 || !cv::ParseInt(counts[2], nverts) || !cv::ParseInt(counts[4], nfaces) ||
      !cv::StatedCountsOk(nverts, nfaces))
    return fail();
  cv::StagedMesh mesh;
  mesh.positions.reserve(static_cast<size_t>(nverts));
  for (int32_t i = 0; i < nverts; ++i) {
    if (!NextRecord(lines, "Vertex", "X:")) return fail();
    std::string l = lines.line();
    std::replace(l.begin(), l.end(), ',', '.');
    float x = 0, y = 0, z = 0;
    if (!KeyedNumber(l, "X:", x) || !KeyedNumber(l, "Y:", y) || !KeyedNumber(l, "Z:", z))
      return fail();
    // ASC files are Z-up: their Y and Z change places.
    mesh.positions.push_back(Vector(x, z, y) * scale_scene);
  }
  for (int32_t i = 0; i < nfaces; ++i) {
    if (!NextRecord(lines, "Face", "A:")) return fail();
    const std::string& l = lines.line();
    cv::StagedFace face;
    int32_t e[3] = {};
    if (!KeyedInt(l, "A:", face.corner[0]) || !KeyedInt(l, "B:", face.corner[1]) ||
        !KeyedInt(l, "C:", face.corner[2]) || !KeyedInt(l, "AB:", e[0]) ||
        !KeyedInt(l, "BC:", e[1]) || !KeyedInt(l, "CA:", e[2]))
      return fail();
    for (int k = 0; k < 3; ++k) face.edge[k] = e[k] != 0;
    mesh.faces.push_back(face);
  }
  if (!cv::AdoptMesh(this, mesh, path.c_str())) return false;
  cv::FinishRead(this, OF_ASC, path.c_str());
  return true;
}

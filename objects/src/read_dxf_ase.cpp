// Readers of AutoCAD DXF polyface meshes and 3ds Max ASCII exports.

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "mesh_import.h"
#include "objects/body.h"
#include "objects/platform.h"
#include "platform/safe_files.h"

namespace {

bool LineIsInt(const std::string& line, int32_t value) {
  int32_t v = 0;
  return cv::ParseInt(line, v) && v == value;
}

// A DXF number, which some exporters write with a decimal comma.
bool DxfFloat(std::string line, float& out) {
  std::replace(line.begin(), line.end(), ',', '.');
  return cv::ParseFloat(line, out);
}

bool NextFloat(cv::TextLines& lines, float& out) { return lines.Next() && DxfFloat(lines.line(), out); }
bool NextInt(cv::TextLines& lines, int32_t& out) { return lines.Next() && cv::ParseInt(lines.line(), out); }

// Reads lines until one that reads as the group code `code`.
bool FindGroup(cv::TextLines& lines, int32_t code) {
  while (lines.Next())
    if (LineIsInt(lines.line(), code)) return true;
  return false;
}

bool FindWord(cv::TextLines& lines, std::string_view word) {
  while (lines.Next())
    if (cv::FirstWord(lines.line()) == word) return true;
  return false;
}

bool DxfError(const char* text) {
  CVMessage("%s", text);
  return false;
}

}  // namespace

bool Body::LoadDXF(const char* requested, const char*) {
  std::string path;
  cv::File f = cv::OpenObjectText(requested, 14, path);
  if (!f) return false;
  cv::TextLines lines(f.get());
  if (!FindWord(lines, "ENTITIES")) return DxfError("Error reading DXF File : cannot find ENTITIES");
  if (!FindGroup(lines, 70)) return DxfError("Error reading DXF File : cannot find polyface mesh (2)");
  if (!lines.Next() || !LineIsInt(lines.line(), 64))
    return DxfError("Error reading DXF File : cannot find polyface mesh");
  int32_t code = 0, nverts = 0, nfaces = 0;
  if (!NextInt(lines, code) || !NextInt(lines, nverts) || !NextInt(lines, code) ||
      !NextInt(lines, nfaces) || !cv::StatedCountsOk(nverts, nfaces))
    return DxfError("Error reading DXF File : bad vertex or face count");
  cv::StagedMesh mesh;
  mesh.positions.reserve(static_cast<size_t>(nverts));
  mesh.faces.reserve(static_cast<size_t>(nfaces));
  // Records beyond the stated counts are left unread. A face record with a
  // fourth corner (group 74) is a quad and gives two triangles.
  int32_t face_records = 0;
  while (face_records < nfaces || static_cast<int32_t>(mesh.positions.size()) < nverts) {
    if (!FindWord(lines, "VERTEX")) break;
    if (static_cast<int32_t>(mesh.positions.size()) < nverts) {
      float c[3];
      if (!FindGroup(lines, 10) || !NextFloat(lines, c[0]) || !lines.Next() || !NextFloat(lines, c[1]) ||
          !lines.Next() || !NextFloat(lines, c[2]))
        return DxfError("Error reading DXF File : damaged vertex");
      mesh.positions.push_back(Vector(c[0], c[1], c[2]) * scale_scene);
      continue;
    }
    int32_t k[4] = {};
    if (!FindGroup(lines, 71) || !NextInt(lines, k[0]) || !lines.Next() || !NextInt(lines, k[1]) ||
        !lines.Next() || !NextInt(lines, k[2]))
      return DxfError("Error reading DXF File : damaged face");
    // The next group code is 74 for a fourth corner; any other line read here
    // (the 0 that starts the next entity) is passed over by the search for it.
    if (lines.Next() && LineIsInt(lines.line(), 74) && !NextInt(lines, k[3]))
      return DxfError("Error reading DXF File : damaged face");
    const size_t n = k[3] != 0 ? 4 : 3;
    int32_t corners[4];
    uint8_t sides[4];
    for (size_t i = 0; i < n; ++i) {
      // A negative number hides the edge that starts at that corner.
      sides[i] = k[i] < 0 ? 0 : 1;
      corners[i] = (k[i] < 0 ? -k[i] : k[i]) - 1;
    }
    cv::AddPolygon({corners, n}, {sides, n}, false, mesh);
    ++face_records;
  }
  if (static_cast<int32_t>(mesh.positions.size()) < nverts || face_records < nfaces)
    return DxfError("Error reading DXF File : fewer vertices or faces than the mesh states");
  if (!cv::AdoptMesh(this, mesh, path.c_str())) return false;
  cv::FinishRead(this, OF_DXF, path.c_str());
  return true;
}

// ---- 3ds Max ASCII export ----

namespace {

// The second word of the current line as an integer.
bool SecondInt(const std::string& line, int32_t& out) {
  const auto w = cv::Words(line);
  return w.size() >= 2 && cv::ParseInt(w[1], out);
}

struct AseObject {
  std::string name;
  cv::StagedMesh mesh;
  bool has_color = false;
  Vector color;
};

// Reads one object's mesh after its name; stops after "*WIREFRAME_COLOR" or
// at the next "*GEOMOBJECT" (`next_object` set) or the end of the file.
bool ReadAseMesh(cv::TextLines& lines, AseObject& o, bool& next_object) {
  next_object = false;
  int32_t nverts = 0, nfaces = 0;
  if (!FindWord(lines, "*MESH_NUMVERTEX") || !SecondInt(lines.line(), nverts)) return false;
  if (!FindWord(lines, "*MESH_NUMFACES") || !SecondInt(lines.line(), nfaces)) return false;
  if (!cv::StatedCountsOk(nverts, nfaces)) return false;
  if (!FindWord(lines, "*MESH_VERTEX_LIST")) return false;
  while (lines.Next()) {
    const auto w = cv::Words(lines.line());
    if (!w.empty() && w[0] == "}") break;
    if (w.empty() || w[0] != "*MESH_VERTEX") continue;
    float c[3];
    if (w.size() < 5 || !cv::ParseFloat(w[2], c[0]) || !cv::ParseFloat(w[3], c[1]) ||
        !cv::ParseFloat(w[4], c[2]))
      return false;
    // Lines beyond the stated count are ignored.
    if (static_cast<int32_t>(o.mesh.positions.size()) >= nverts) continue;
    o.mesh.positions.push_back(cv::AxisMapped(c[0], c[1], c[2]) * scale_scene);
  }
  if (static_cast<int32_t>(o.mesh.positions.size()) != nverts) return false;
  if (nfaces > 0) {
    if (!FindWord(lines, "*MESH_FACE_LIST")) return false;
    while (lines.Next()) {
      const auto w = cv::Words(lines.line());
      if (!w.empty() && w[0] == "}") break;
      if (w.empty() || w[0] != "*MESH_FACE") continue;
      // *MESH_FACE n: A: a B: b C: c AB: ab BC: bc CA: ca
      int32_t a = 0, b = 0, c = 0, ab = 0, bc = 0, ca = 0;
      if (w.size() < 14 || !cv::ParseInt(w[3], a) || !cv::ParseInt(w[5], b) ||
          !cv::ParseInt(w[7], c) || !cv::ParseInt(w[9], ab) || !cv::ParseInt(w[11], bc) ||
          !cv::ParseInt(w[13], ca))
        return false;
      if (static_cast<int32_t>(o.mesh.faces.size()) >= nfaces) continue;
      cv::StagedFace face;
      face.corner[0] = b;
      face.corner[1] = a;
      face.corner[2] = c;
      face.edge[0] = ab != 0;
      face.edge[1] = ca != 0;
      face.edge[2] = bc != 0;
      o.mesh.faces.push_back(face);
    }
    if (static_cast<int32_t>(o.mesh.faces.size()) != nfaces) return false;
  }
  while (lines.Next()) {
    const auto w = cv::Words(lines.line());
    if (w.empty()) continue;
    if (w[0] == "*GEOMOBJECT") {
      next_object = true;
      break;
    }
    if (w[0] == "*WIREFRAME_COLOR" && w.size() >= 4) {
      float r = 0, g = 0, bl = 0;
      if (cv::ParseFloat(w[1], r) && cv::ParseFloat(w[2], g) && cv::ParseFloat(w[3], bl)) {
        o.color = Vector(r, g, bl);
        o.has_color = true;
      }
      break;
    }
  }
  return true;
}

// Makes the node of one finished ASE object.
Body* MakeAseBody(const AseObject& o, const char* path) {
  auto* b = new Body;
  if (!cv::AdoptMesh(b, o.mesh, path)) {
    delete b;
    return nullptr;
  }
  // The object keeps the name it has in the file: it is given after listing.
  b->AttachToList();
  selnodo = b;
  std::snprintf(b->name, sizeof b->name, "%s", o.name.c_str());
  std::snprintf(b->source_name, sizeof b->source_name, "%s", o.name.c_str());
  if (o.has_color) b->color = o.color;
  cv::FinishRead(b, OF_ASE, path);
  if (cv::ObjectHooks().panel_add) cv::ObjectHooks().panel_add(b);
  cv::Host().ComboAddNodo(b);
  b->SetFaceOwner();
  b->SetParameterBlock();
  return b;
}

}  // namespace

Body* LoadASE(const char* path, const char* object_name) {
  cv::File f(path ? cv::OpenForReading(path, "r") : nullptr);
  if (!f) {
    CVMessage("Error reading file");
    return nullptr;
  }
  if (GetNumberOfNodes(NT_OBJECT) == 0) {
    preset = 2;
    SetPlatform(2);
  }
  cv::TextLines lines(f.get());
  if (!FindWord(lines, "*3DSMAX_ASCIIEXPORT")) {
    CVMessage("This is not a valid ASE file");
    return nullptr;
  }
  Body* last = nullptr;
  bool at_object = FindWord(lines, "*GEOMOBJECT");
  while (at_object) {
    AseObject o;
    if (!FindWord(lines, "*NODE_NAME")) break;
    const auto w = cv::Words(lines.line());
    if (w.size() >= 2 && w[1].size() >= 2) o.name = std::string(w[1].substr(1, w[1].size() - 2));
    if (object_name && strcasecmp(object_name, o.name.c_str()) != 0) {
      at_object = FindWord(lines, "*GEOMOBJECT");
      continue;
    }
    bool next_object = false;
    if (!ReadAseMesh(lines, o, next_object)) {
      CVMessage("%s: damaged object %s in ASE file", path, o.name.c_str());
      break;
    }
    if (Body* b = MakeAseBody(o, path)) last = b;
    at_object = next_object || FindWord(lines, "*GEOMOBJECT");
  }
  return last;
}

// Shared machinery of the object readers, the geometry set-up after a read,
// and the entry points that choose a reader.

#include "mesh_import.h"

#include <strings.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "chunkfile/le_io.h"
#include "host/scene_lock.h"
#include "host/file_choice_box.h"
#include "objects/body.h"
#include "scene/workspace.h"
#include "platform/safe_files.h"

namespace cv {

// ---- staged meshes ----

void AddPolygon(std::span<const int32_t> corners, std::span<const uint8_t> sides, bool mirrored,
                StagedMesh& mesh) {
  const size_t last = corners.size() - 1;
  for (size_t k = 1; k < last; ++k) {
    StagedFace face;
    face.corner[0] = corners[0];
    face.corner[1] = corners[k];
    face.corner[2] = corners[k + 1];
    face.edge[0] = k == 1 ? sides[0] : 0;        // the first side, else a diagonal
    face.edge[1] = sides[k];                      // always a side of the polygon
    face.edge[2] = k + 1 == last ? sides[last] : 0;  // the closing side, else a diagonal
    if (mirrored) {
      std::swap(face.corner[0], face.corner[2]);
      std::swap(face.edge[0], face.edge[1]);
    }
    mesh.faces.push_back(face);
  }
}

bool AdoptMesh(Body* body, const StagedMesh& mesh, const char* what) {
  const int32_t nv = static_cast<int32_t>(mesh.positions.size());
  const int32_t nf = static_cast<int32_t>(mesh.faces.size());
  for (int32_t i = 0; i < nf; ++i) {
    for (int32_t c : mesh.faces[i].corner) {
      if (c < 0 || c >= nv) {
        CVMessage("%s: face %d refers to vertex %d (counted from 0) of %d", what, i, c, nv);
        return false;
      }
    }
  }
  auto* vertices = new Vertex[nv > 0 ? nv : 1];
  auto* faces = new Face[nf > 0 ? nf : 1];
  for (int32_t i = 0; i < nv; ++i) {
    vertices[i].local = mesh.positions[i];
    vertices[i].world = mesh.positions[i];
    vertices[i].index = i;
  }
  for (int32_t i = 0; i < nf; ++i) {
    Face& f = faces[i];
    for (int k = 0; k < 3; ++k) {
      f.index[k] = mesh.faces[i].corner[k];
      f.v[k] = &vertices[f.index[k]];
      f.edge[k] = mesh.faces[i].edge[k] ? 1 : 0;
    }
    f.number = i;
  }
  body->FreeGeometry();
  body->vertices = vertices;
  body->faces = faces;
  body->nv = nv;
  body->nf = nf;
  return true;
}

void FinishRead(Body* body, uint8_t format, const char* path) {
  body->format = format;
  body->source = OS_FILE;
  std::snprintf(body->source_path, sizeof body->source_path, "%s", path);
  body->SetupGeometry();
  body->ResetMotion();
}

Vector AxisMapped(float first, float second, float third) {
  Vector p;
  p[AX] = first;
  p[AY] = second;
  p[AZ] = third;
  return p;
}

// ---- text ----

TextLines::~TextLines() { std::free(buffer_); }

bool TextLines::Next() {
  // Read a piece at a time, so that a file of zeros or one endless line is
  // refused after a piece, not read whole into memory.
  constexpr size_t kLongestLine = size_t{16} << 20;
  constexpr int kPiece = 1 << 16;
  if (damaged_) return false;
  if (!buffer_) {
    buffer_ = static_cast<char*>(std::malloc(kPiece));
    capacity_ = buffer_ ? kPiece : 0;
  }
  if (!buffer_) return false;
  line_.clear();
  bool any = false;
  while (std::fgets(buffer_, kPiece, file_)) {
    any = true;
    const size_t len = std::strlen(buffer_);
    const bool ended = len > 0 && buffer_[len - 1] == '\n';
    // A NUL byte stops strlen short of what fgets read, which ends only at
    // a line's end, a full piece or the file's end.
    if (!ended && len + 1 < static_cast<size_t>(kPiece) && !std::feof(file_)) damaged_ = true;
    line_.append(buffer_, len);
    if (line_.size() > kLongestLine) damaged_ = true;
    if (damaged_) return false;
    if (ended) break;
  }
  if (!any) return false;
  while (!line_.empty() && (line_.back() == '\n' || line_.back() == '\r')) line_.pop_back();
  ++number_;
  return true;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::string_view FirstWord(std::string_view line) {
  const auto w = Words(line);
  return w.empty() ? std::string_view() : w[0];
}

namespace {

// The leading number of a word: optional blanks and '+', then what
// std::from_chars takes (no locale).
template <class T>
bool ParseNumber(std::string_view word, T& out) {
  size_t i = 0;
  while (i < word.size() && (word[i] == ' ' || word[i] == '\t')) ++i;
  if (i < word.size() && word[i] == '+') ++i;
  const char* first = word.data() + i;
  const char* last = word.data() + word.size();
  T v{};
  const auto r = std::from_chars(first, last, v);
  if (r.ec != std::errc() || r.ptr == first) return false;
  out = v;
  return true;
}

}  // namespace

bool ParseFloat(std::string_view word, float& out) { return ParseNumber(word, out); }
bool ParseInt(std::string_view word, int32_t& out) { return ParseNumber(word, out); }

std::string_view FileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ResolveObjectPath(const char* path, char kind) {
  if (!path) return {};
  if (FileCheck(path)) return path;
  const std::string_view file = FileNameOf(path);
  if (objects_dir[0] && !file.empty()) {
    std::string other = std::string(objects_dir) + "/" + std::string(file);
    if (FileCheck(other.c_str())) return other;
  }
  char text[600];
  std::snprintf(text, sizeof text, "File not found: %s", path);
  if (CVMessageBox(text, "Corvane", kIconWarning | kButtonsSkipChoose) != kAnswerOk) return {};
  const STR_File chosen = Abre(nullptr, kind);
  if (!chosen.path || !chosen.path[0]) return {};
  return chosen.path;
}

File OpenObjectText(const char* requested, char kind, std::string& path) {
  path = ResolveObjectPath(requested, kind);
  if (path.empty()) return nullptr;
  File f(cv::OpenForReading(path.c_str(), "r"));
  if (!f) {
    char text[600];
    std::snprintf(text, sizeof text, "Object file read error: %s", path.c_str());
    CVMessageBox(text, "Corvane", kIconWarning);
  }
  return f;
}

// ---- binary files held in memory ----

bool ByteFile::FindTag(const char tag[4]) {
  for (; pos + 4 <= bytes.size(); ++pos) {
    if (std::memcmp(&bytes[pos], tag, 4) == 0) {
      pos += 4;
      return true;
    }
  }
  pos = bytes.size();
  return false;
}

bool ByteFile::GetU32BE(uint32_t& v) {
  if (bytes.size() - pos < 4) return false;
  v = le_detail::LoadBE<uint32_t>(&bytes[pos]);
  pos += 4;
  return true;
}

bool ByteFile::GetU16BE(uint16_t& v) {
  if (bytes.size() - pos < 2) return false;
  v = le_detail::LoadBE<uint16_t>(&bytes[pos]);
  pos += 2;
  return true;
}

bool ByteFile::GetU8(uint8_t& v) {
  if (pos >= bytes.size()) return false;
  v = bytes[pos++];
  return true;
}

bool ByteFile::GetF32BE(float& v) {
  uint32_t b = 0;
  if (!GetU32BE(b)) return false;
  v = std::bit_cast<float>(b);
  return true;
}

}  // namespace cv

// ---- geometry set-up ----

void Body::CheckDegenerateFaces() {
  int count = 0;
  for (int i = 0; i < nf; ++i) {
    Face& f = faces[i];
    const Vector n = CrossProduct(f.v[2]->world - f.v[0]->world, f.v[1]->world - f.v[0]->world);
    const float len = n.Modulo();
    f.area = static_cast<double>(len) / 2.0;
    Vector unit = n;
    unit.Normaliza();
    f.normal = unit;
    f.base_normal = unit;
    f.degenerate = f.area == 0.0 ? 1 : 0;
    count += f.degenerate;
  }
  if (count > 0)
    CVMessage("object contains %d degenerated faces that will be ignored. Set a higher scale.", count);
}

void Body::SetupGeometry() {
  position = rotation = pivot = extra_vector = Vector();
  scale = Vector(1.0f, 1.0f, 1.0f);
  CalculateBBOX();
  CalculateSweptBBOX();
  SaveInitialState();
  UpdateStaticMatrix();
  UpdateGlobalVertices();
  for (int i = 0; i < nf; ++i) {
    faces[i].spare0 = 0;
    faces[i].spare2 = 0;
    faces[i].hit_state = 0;
  }
  for (int i = 0; i < nv; ++i) {
    vertices[i].velocity = Vector();
    vertices[i].previous = vertices[i].world;
  }
  CalculateFaceBBoxes();
  CheckDegenerateFaces();
  // The face normals as every later placing of the vertices computes them
  // (a move, a rigid body's pose, the scene read back): normalised from the
  // local positions, the same here, they would be rounded otherwise, and an
  // object that has not moved since its import (a still one, or a dynamic
  // one before the first full step) would meet the particles with other
  // normals in the session than on the farm that reads its scene.
  CalculateFaceGlobalNormals();
  CalculateVertexNormals();
  CalculateFaceAreas();
  const Vector e = bbox_max.world - bbox_min.world;
  float smallest = e.x < e.y ? e.x : e.y;
  if (e.z < smallest) smallest = e.z;
  // An object without vertices has an inverted box: no extent either.
  collision_distance = nv > 0 && smallest > 0.0f ? 0.02f * smallest : 0.02f;
}

// ---- entry points ----

namespace {

enum class Kind { None, Asc, Lwo, Obj, Dxf, Sd };

Kind KindOf(const char* path) {
  const size_t n = path ? std::strlen(path) : 0;
  if (n < 3) return Kind::None;
  const char* ext = path + n - 3;
  if (strcasecmp(ext, "asc") == 0) return Kind::Asc;
  if (strcasecmp(ext, "lwo") == 0) return Kind::Lwo;
  if (strcasecmp(ext, "obj") == 0) return Kind::Obj;
  if (strcasecmp(ext, "dxf") == 0) return Kind::Dxf;
  if (strcasecmp(ext, ".sd") == 0) return Kind::Sd;
  return Kind::None;
}

bool RunReader(Body* b, Kind kind, const char* path) {
  const std::string file(cv::FileNameOf(path));
  switch (kind) {
    case Kind::Asc: return b->LoadASC(path, file.c_str());
    case Kind::Lwo: return b->LoadLWO(path, file.c_str());
    case Kind::Obj: return b->LoadOBJ(path, file.c_str());
    case Kind::Dxf: return b->LoadDXF(path, file.c_str());
    default: return false;
  }
}

void ImportSceneData(const char* path) {
  cv::BodyHooks& hooks = cv::ObjectHooks();
  const bool animation = hooks.ask_sd_animation ? hooks.ask_sd_animation() : true;
  if (hooks.sd_import) hooks.sd_import(path, animation);
  // The file's objects follow its animation or not; an object of another
  // file keeps its own lock (a floor held still stays held).
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
    if (auto* b = static_cast<Body*>(it.current); b->source == OS_SD) b->lock_animation = animation;
  ForceGLView();
}

}  // namespace

void ImportObject(const char* path) {
  // The scene file keeps the object's source path: one it cannot hold is refused.
  if (!PathFits(path, sizeof Body::source_path)) return;
  const Kind kind = KindOf(path);
  if (kind == Kind::None) {
    CVMessage("Unknown object format");
    return;
  }
  if (kind == Kind::Sd) {
    ImportSceneData(path);
    return;
  }
  auto* b = new Body;
  if (!RunReader(b, kind, path) || (b->nv > 0 && b->nf == 0)) {
    delete b;
    return;
  }
  const std::string_view file = cv::FileNameOf(path);
  const size_t dot = file.find_last_of('.');
  const std::string base(file.substr(0, dot));
  std::snprintf(b->name, sizeof b->name, "%s", base.c_str());
  cv::SceneChange change;  // a new node, drawn from now on
  b->AttachToList();
  CVMessage("File %s loaded", path);
  b->SetFaceOwner();
  if (cv::ObjectHooks().panel_add) cv::ObjectHooks().panel_add(b);
  cv::Host().ComboAddNodo(b);
  selnodo = b;
  b->AddToSelection(false);
  UpdatePanels();
  b->SetParameterBlock();
  ForceGLView();
}

Body* CreateBodyFromFile(const char* path, int format) {
  Kind kind = Kind::None;
  switch (format) {
    case OF_ASC: kind = Kind::Asc; break;
    case OF_LWO: kind = Kind::Lwo; break;
    case OF_OBJ: kind = Kind::Obj; break;
    case OF_DXF: kind = Kind::Dxf; break;
    case OF_EMPTY: break;
    default:
      CVMessageBox("Unknown object globalfile format", "Corvane", kIconWarning);
      return nullptr;
  }
  auto* b = new Body;
  b->format = static_cast<uint8_t>(format);
  if (kind != Kind::None && !RunReader(b, kind, path)) {
    delete b;
    return nullptr;
  }
  return b;
}

void Body::ReloadGeometry(const char* path) {
  const Kind kind = KindOf(path);
  if (kind == Kind::None || kind == Kind::Sd) {
    CVMessage("Unknown object format");
    return;
  }
  FreeGeometry();
  RunReader(this, kind, path);
  SetFaceOwner();
  BroadCast(NM_GEOMETRY);
}

// Importing a scene-data file and driving its objects frame by frame.

#include <algorithm>
#include <array>
#include <cstdint>
#include <sys/stat.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fluid/fluido.h"
#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "objects/body.h"
#include "scene/view_camera.h"
#include "objects/platform.h"
#include "objects/scene_data.h"
#include "scene/nodo.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "mesh_import.h"
#include "sd_fields.h"
#include "host/host.h"
#include "platform/safe_files.h"
#include "solidsim/rigid_body.h"

using cv::sd::FileFields;

namespace {

// The object placed a fraction `f` of the way from the previous frame read
// to the next, with what depends on its place.
void PlaceBetweenFrames(Body& b, float f);

// The scene's open SD file and what its header said.
struct SdState {
  std::FILE* file = nullptr;
  std::string path;
  std::string date;
  float version = 0.0f;
  // The platform the file's numbers are read for: the header's, or 0 for a
  // file that names none. The program's own files (the dynamics cache, the
  // plug-ins' files) name none and hold the scene's own axes, corner order
  // and matrices: read under the current platform they came back turned
  // (its axes exchanged), inside out (its faces' first two corners
  // exchanged) or, under Lightwave's, moved by matrices made again from
  // their position and rotation fields (rotations written in degrees, and
  // a keyed object's channels as they stood at its last step's start, a
  // step behind its matrix). They are read as written.
  int32_t preset = 0;
  int32_t first = 0;
  int32_t last = 0;
  int32_t frames = 0;
  long header_size = 0;
  long frame_size = 0;
  std::vector<Body*> objects;  // header order
  bool camera = false;
  bool reading = false;  // a frame was read since the file was opened
  bool at_end = false;   // the last read met the end of the file
  bool end_handled = false;
  bool close_requested = false;  // an SD object was deleted
};

SdState& Sd() {
  static SdState s;
  return s;
}

// A vector of the file through the platform's axis order; as written in a
// file that names no platform (`preset` 0).
bool GetMapped(FileFields& r, Vector& v, int32_t preset) {
  Vector f;
  if (!cv::sd::GetVector(r, f)) return false;
  v = preset == 0 ? f : cv::AxisMapped(f.x, f.y, f.z);
  return true;
}

struct ParsedObject {
  uint8_t per_frame = 0;
  Vector color;
  std::string name;
  std::string texture;
  cv::StagedMesh mesh;
  std::vector<std::array<Vector, 3>> uv;  // per face, by corner
};

bool GetCount(FileFields& r, int32_t& n) {
  return r.GetI32(n) && n >= 0 && n <= cv::kMaxStatedCount;
}

bool ParseObject(FileFields& r, float version, int32_t preset, ParsedObject& o) {
  if (!r.GetU8(o.per_frame) || !cv::sd::GetVector(r, o.color)) return false;
  if (!cv::sd::GetName(r, o.name)) return false;
  if (version >= 3.0f && !cv::sd::GetName(r, o.texture)) return false;
  int32_t nv = 0, nf = 0;
  if (!GetCount(r, nv) || !GetCount(r, nf)) return false;
  // Grown as read, so that a count the file cannot back allocates nothing.
  for (int32_t i = 0; i < nv; ++i) {
    Vector v;
    if (!GetMapped(r, v, preset)) return false;
    o.mesh.positions.push_back(v * scale_scene);
  }
  for (int32_t j = 0; j < nf; ++j) {
    cv::StagedFace& f = o.mesh.faces.emplace_back();
    o.uv.emplace_back();
    int32_t abc[3];
    for (int32_t& k : abc) {
      if (!r.GetI32(k) || k < 0 || k >= nv) return false;
    }
    // A package's faces wind the other way: its first two corners exchange.
    const bool exchanged = preset != 0;
    f.corner[0] = abc[exchanged ? 1 : 0];
    f.corner[1] = abc[exchanged ? 0 : 1];
    f.corner[2] = abc[2];
    if (version >= 3.0f) {
      static constexpr int kUvCorner[3] = {1, 0, 2}, kUvAsWritten[3] = {0, 1, 2};
      for (int k : exchanged ? kUvCorner : kUvAsWritten) {
        if (!cv::sd::GetVector(r, o.uv[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)])) return false;
      }
    }
    int32_t flag[4];
    for (int32_t& k : flag) {
      if (!r.GetI32(k)) return false;
    }
    const bool max_order = preset == 2;
    f.edge[max_order ? 1 : 0] = flag[0] != 0;
    f.edge[max_order ? 0 : 1] = flag[1] != 0;
    f.edge[2] = flag[2] != 0;
  }
  return true;
}

// The corners were checked while parsing, so the mesh is always taken.
void BuildGeometry(Body& b, const ParsedObject& o) {
  cv::AdoptMesh(&b, o.mesh, o.name.c_str());
  for (int i = 0; i < b.nv; ++i) b.vertices[i].previous = b.vertices[i].next = b.vertices[i].local;
  for (int j = 0; j < b.nf; ++j)
    for (int k = 0; k < 3; ++k) b.faces[j].uv[k] = o.uv[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
}

Body* FindSDBody(std::vector<Body*>& existing, const std::string& name) {
  for (auto it = existing.begin(); it != existing.end(); ++it) {
    if (name == (*it)->source_name) {
      Body* b = *it;
      existing.erase(it);
      return b;
    }
  }
  return nullptr;
}

std::vector<Body*> CurrentSdObjects() {
  std::vector<Body*> out;
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
    auto* b = static_cast<Body*>(it.current);
    if (b->source == OS_SD) out.push_back(b);
  }
  return out;
}

// The transform of the frame read last becomes the previous frame's.
void KeepPreviousFrame(Body& b) {
  b.extra_vectors[0] = b.sd_position;
  b.extra_vectors[1] = b.sd_rotation;
  b.extra_vectors[2] = b.sd_scale;
  b.extra_vectors[3] = b.sd_pivot;
  b.matrix = b.world = b.sd_prev_matrix = b.sd_matrix;
}

Matrix AxisSwap(int a, int b) {
  Matrix s;
  s(a, a) = s(b, b) = 0.0f;
  s(a, b) = s(b, a) = 1.0f;
  return s;
}

bool ReadObjectFrame(FileFields& r, Body& b) {
  SdState& s = Sd();
  const long vertex_bytes = b.sd_vertices ? 12L * b.nv : 0L;
  if (!b.lock_animation) {
    std::string name;
    if (s.version >= 5.0f && !cv::sd::GetName(r, name)) return false;
    return r.Skip(cv::sd::kTransformBytes + (s.version >= 4.0f ? cv::sd::kRigidBytes : 0) +
                  vertex_bytes);
  }
  KeepPreviousFrame(b);
  std::string name;
  if (s.version >= 5.0f && !cv::sd::GetName(r, name)) return false;
  static constexpr int kElements[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
  Matrix m;
  for (int e : kElements) {
    if (!r.GetF32(m.e[e])) return false;
  }
  for (int e = 12; e < 15; ++e) m.e[e] *= scale_scene;
  m.e[3] = m.e[7] = m.e[11] = 0.0f;
  m.e[15] = 1.0f;
  if (s.preset == 2) {
    const Matrix yz = AxisSwap(1, 2);
    m = yz * m * yz;
  } else if (s.preset == 3) {
    const Matrix xz = AxisSwap(0, 2);
    m = xz * m * xz;
    for (int i = 0; i < 3; ++i)
      for (int j = i + 1; j < 3; ++j) std::swap(m(i, j), m(j, i));
  }
  b.sd_matrix = m;

  Vector pos, rot, scl, piv, f;
  if (!GetMapped(r, pos, s.preset) || !cv::sd::GetVector(r, f)) return false;
  // Preset 1 files give the angle about Y first.
  rot = s.preset == 1 ? cv::AxisMapped(f.y, f.x, f.z) : s.preset == 0 ? f : cv::AxisMapped(f.x, f.y, f.z);
  if (!GetMapped(r, scl, s.preset) || !GetMapped(r, piv, s.preset)) return false;
  if (s.version >= 4.0f && !r.Skip(cv::sd::kRigidBytes)) return false;
  b.sd_position = pos * scale_scene;
  b.sd_rotation = rot * (180.0f / 3.1415927f);
  b.sd_scale = scl;
  b.sd_pivot = piv * scale_scene;
  if (s.preset == 2) b.sd_pivot = b.sd_pivot * -1.0f;

  b.position = b.sd_position;
  b.rotation = b.sd_rotation;
  b.scale = b.sd_scale;
  b.pivot = b.sd_pivot;
  // A Lightwave file's matrix is the one its channels make.
  if (s.preset == 1) {
    b.sd_matrix = b.GimmeMatrix();
  } else {
    b.sd_position = b.sd_matrix.GetTranslation() + b.sd_pivot;
    b.sd_rotation = b.sd_matrix.GetEuler(matrix_method);
    b.sd_scale = b.sd_matrix.GetScale();
    b.position = b.sd_position;
    b.rotation = b.sd_rotation;
    b.scale = b.sd_scale;
  }

  for (int i = 0; i < b.nv; ++i) {
    Vertex& v = b.vertices[i];
    v.previous = v.next;
    if (!b.sd_vertices) {
      v.next = b.sd_matrix * v.local;
    } else {
      if (!GetMapped(r, v.next, s.preset)) return false;
      v.next *= scale_scene;
    }
  }
  return true;
}

// At the end of the file every locked, non-dynamic object rests on its last frame.
// It stands there, as the file's last frame shown places it: left where the
// last step between two frames put it, its matrix would be the last frame's
// and its values and vertices a step short of it.
void HoldLastFrame() {
  for (Body* b : Sd().objects) {
    if (!b->lock_animation || b->dynamics) continue;
    KeepPreviousFrame(*b);
    for (int i = 0; i < b->nv; ++i) b->vertices[i].previous = b->vertices[i].next;
    PlaceBetweenFrames(*b, 0.0f);
  }
}

// A file that cannot be read leaves the scene's SD file and objects as they were.
bool FailImport(std::FILE* file, const char* path) {
  CVMessage("Error reading SD file: %s", path);
  std::fclose(file);
  return false;
}

// Every frame record holds its number and, per object, at least a name-less
// transform: the header's frame count allocates no more path points than
// the file can hold frames.
int PathPointsTheFileHolds(std::FILE* file, long header_size, int32_t frames, std::size_t objects) {
  struct stat st;
  if (frames <= 0 || fstat(fileno(file), &st) != 0 || st.st_size <= header_size) return 0;
  constexpr long long kFrameNumberBytes = 4, kObjectFrameBytes = 48 + 12 + 36;
  const long long per_frame = kFrameNumberBytes + kObjectFrameBytes * static_cast<long long>(objects);
  const long long held = (static_cast<long long>(st.st_size) - header_size) / per_frame;
  return static_cast<int>(std::min<long long>(frames, held));
}

// The progress monitor of one import, cleared on every way out.
class ImportMonitor {
 public:
  ImportMonitor() { InitMonitor("Reading SD file"); }
  ~ImportMonitor() { ClearMonitor(); }
  ImportMonitor(const ImportMonitor&) = delete;
  ImportMonitor& operator=(const ImportMonitor&) = delete;
  // Object `done` of `count` read (first half) or built (second half).
  void Object(bool built, std::size_t done, std::size_t count) {
    if (count) UpdateMonitor(static_cast<int>((built ? 50 : 0) + 50 * done / count));
  }
};

}  // namespace

bool SD_Exists() { return Sd().file != nullptr; }
int SD_GetNumFrames() { return Sd().frames; }

bool SD_Import(const char* path) {
  // The scene file keeps this path: one it cannot hold is refused, never cut.
  if (!path || !PathFits(path, sizeof sd_scene_path)) return false;
  std::FILE* file = cv::OpenForReading(path);
  if (!file) {
    CVMessage("Error reading SD file: %s", path);
    return false;
  }
  SdState& s = Sd();
  FileFields r(file);
  ImportMonitor monitor;

  // Header.
  char signature[30];
  float version = 0.0f;
  int32_t sizes[2] = {}, preset_code = 0, reserved[6], count = 0, first = 0, last = 0;
  uint8_t camera = 0;
  bool ok = r.GetBytes(signature, sizeof signature) && r.GetF32(version);
  if (ok && version >= 5.0f) ok = r.GetI32(sizes[0]) && r.GetI32(sizes[1]);
  if (ok && version >= 2.0f) ok = r.GetU8(camera);
  ok = ok && r.GetI32(preset_code);
  for (int32_t& v : reserved) ok = ok && r.GetI32(v);
  ok = ok && GetCount(r, count) && r.GetI32(first) && r.GetI32(last);
  if (!ok || !(version >= 1.0f && version <= 5.0f)) return FailImport(file, path);
  if (preset_code == 1 && version == 1.0f)
    CVMessage("This SD file was exported with an old SD exporter plug-in\nWe recommend to use the latest version");
  SetPlatform(preset_code);
  const bool platform_named = preset_code >= 1 && preset_code <= 7;
  // Taken wide: a damaged range must not wrap round.
  const int64_t span = static_cast<int64_t>(last) - first + 1;
  const int32_t frames = static_cast<int32_t>(std::clamp<int64_t>(span, -1, INT32_MAX));
  if (first == last || frames < 0) CVMessage("This SD file contains no frame begin/end info");

  // Every object block is read before the scene changes, so a damaged file
  // leaves the scene and the open SD file as they were.
  std::vector<ParsedObject> parsed;
  for (int32_t i = 0; i < count; ++i) {
    if (!ParseObject(r, version, platform_named ? preset : 0, parsed.emplace_back())) return FailImport(file, path);
    monitor.Object(false, static_cast<std::size_t>(i) + 1, static_cast<std::size_t>(count));
  }
  float fov = 0.0f;
  if (camera) {
    float dropped[2];
    if (!r.GetF32(fov) || !r.GetF32(dropped[0]) || !r.GetF32(dropped[1])) return FailImport(file, path);
  }
  if (s.file) std::fclose(s.file);
  s.file = file;
  s.header_size = r.Tell();
  s.version = version;
  s.preset = platform_named ? preset : 0;
  s.first = first;
  s.last = last;
  s.frames = frames;
  s.camera = camera != 0;
  // The viewports in camera view look through the file's camera, its field
  // of view in degrees; where it stands comes with every frame.
  {
    cv::ImportedCamera imported;
    imported.present = s.camera;
    if (s.camera) imported.fov = fov * 57.2957763671875f;
    cv::SetImportedCamera(imported);
  }
  s.path = path;
  const char* date = FileDate(path);
  s.date = date ? date : "";

  std::vector<Body*> existing = CurrentSdObjects();
  s.objects.clear();
  const int path_points = PathPointsTheFileHolds(file, s.header_size, s.frames, parsed.size());
  for (const ParsedObject& o : parsed) {
    Body* b = FindSDBody(existing, o.name);
    const bool reused = b != nullptr;
    if (!b) {
      b = new Body;
      b->sd_path = new Vector[static_cast<std::size_t>(path_points)];
      b->sd_path_count = path_points;
      std::snprintf(b->name, sizeof b->name, "%s", o.name.c_str());
      std::snprintf(b->source_name, sizeof b->source_name, "%s", o.name.c_str());
      b->source = OS_SD;
      b->lock_animation = true;
      b->AttachToList();
    } else if (b->sd_path_count != path_points) {
      delete[] b->sd_path;
      b->sd_path = new Vector[static_cast<std::size_t>(path_points)];
      b->sd_path_count = path_points;
    }
    // A texture name too long for the object's field is left out, not cut
    // into the name of another file.
    if (version >= 3.0f && o.texture.size() < sizeof b->texture_path)
      std::snprintf(b->texture_path, sizeof b->texture_path, "%s", o.texture.c_str());
    else if (version >= 3.0f)
      CVMessage("Texture path too long, left out: %.80s...", o.texture.c_str());
    b->sd_vertices = o.per_frame;
    b->color = o.color * 0.8f;
    const float kept_distance = b->collision_distance;
    BuildGeometry(*b, o);
    b->SetupGeometry();
    b->ResetMotion();
    if (reused) b->collision_distance = kept_distance;
    else b->dynamics = false;
    std::snprintf(b->source_path, sizeof b->source_path, "%s", path);
    b->SetFaceOwner();
    selnodo = b;
    if (reused) {
      b->BroadCast(NM_GEOMETRY);
    } else {
      if (cv::ObjectHooks().panel_add) cv::ObjectHooks().panel_add(b);
      cv::Host().ComboAddNodo(b);
    }
    s.objects.push_back(b);
    monitor.Object(true, s.objects.size(), parsed.size());
  }
  for (Body* gone : existing) DeleteNodo(gone, false);

  s.reading = false;
  s.at_end = false;
  s.end_handled = false;
  r.Seek(s.header_size);
  SD_ReadFrame();
  s.frame_size = r.Tell() - s.header_size;
  SD_ReadFrame();
  if (s.frames >= 1) {
    const long here = r.Tell();
    ReadSDPath();
    r.Seek(here);
  }
  for (Body* b : s.objects) {
    // An unlocked object skipped the frame records: it stays where it is.
    if (b->lock_animation) InterpolateSD(b, 0.0f);
    b->SaveInitialState();
    b->CalculateFaceBBoxes();
    if (b->dynamics) b->SyncRigidBodyPose();
  }
  // From the copy: a scene being read names its file in this very buffer.
  std::snprintf(sd_scene_path, sizeof sd_scene_path, "%s", s.path.c_str());
  sd_scene_open = true;
  // Imported at a later frame, or part-way into one, the objects stand where
  // the file puts them there (their initial state stays the file's first
  // frame), and a run from there reads the file on from that frame.
  SD_PlaceAtSceneClock();
  if (selnodo) selnodo->SetParameterBlock();
  UpdatePanels();
  if (maxframes < s.frames) maxframes = s.frames;
  ForceGLView();
  return true;
}

bool SD_ReadFrame() {
  SdState& s = Sd();
  if (!s.file) {
    CVMessageBox("Error: scene file is not open", "Corvane", 0);
    return false;
  }
  FileFields r(s.file);
  int32_t number = 0;
  bool ok = r.GetI32(number);
  for (std::size_t i = 0; ok && i < s.objects.size(); ++i) ok = ReadObjectFrame(r, *s.objects[i]);
  if (ok && s.camera) {
    // A matrix the camera views do not use, then eye, target and up.
    Vector eye, target, up;
    ok = r.Skip(16 * 4) && GetMapped(r, eye, s.preset) && GetMapped(r, target, s.preset) && GetMapped(r, up, s.preset);
    if (ok) {
      cv::ImportedCamera imported = cv::GetImportedCamera();
      imported.eye = eye * scale_scene;
      imported.target = target * scale_scene;
      imported.up = up;
      cv::SetImportedCamera(imported);
    }
  }
  if (!ok) {
    s.at_end = true;
    if (s.reading) {
      s.reading = false;
      HoldLastFrame();
    }
    return false;
  }
  s.reading = true;
  s.at_end = false;
  return true;
}

void ReadSDPath() {
  SdState& s = Sd();
  if (!s.file || s.frame_size <= 0) return;
  FileFields r(s.file);
  r.Seek(s.header_size);
  int i = 0;
  for (;; ++i) {
    int32_t number = 0;
    if (!r.GetI32(number)) break;
    if (i >= s.frames) {
      CVMessage("warning: SD file frame %d overrun", i);
      break;
    }
    bool ok = true;
    for (Body* b : s.objects) {
      std::string name;
      if (s.version >= 5.0f) ok = ok && cv::sd::GetName(r, name);
      Vector p;
      ok = ok && r.Skip(48) && GetMapped(r, p, s.preset);
      if (ok && i < b->sd_path_count) b->sd_path[i] = p * scale_scene;
      ok = ok && r.Skip(36 + (s.version >= 4.0f ? cv::sd::kRigidBytes : 0) +
                        (b->sd_vertices ? 12L * b->nv : 0L));
    }
    if (!ok) break;
    r.Seek(s.header_size + (i + 1) * s.frame_size);
  }
  if (i < s.frames - 1) CVMessage("warning: SD file final frame %d less than expected", i);
}

void SD_Close() {
  SdState& s = Sd();
  for (Body* b : CurrentSdObjects()) DeleteNodo(b, false);
  if (s.file) std::fclose(s.file);
  s = SdState{};
  sd_scene_path[0] = '\0';
  sd_scene_open = false;
  cv::SetImportedCamera({});
}

void SD_GotoFrame(int frame_number) {
  SdState& s = Sd();
  if (!s.file || s.frame_size <= 0) return;
  // Past the file's last frame the object rests on that frame.
  const int index = std::clamp(frame_number, 0, std::max(s.frames - 1, 0));
  std::fseek(s.file, s.header_size + static_cast<long>(index) * s.frame_size, SEEK_SET);
  s.reading = false;
  s.at_end = false;
  s.end_handled = false;
  SD_ReadFrame();
  SD_ReadFrame();
  for (Body* b : s.objects)
    if (b->lock_animation) InterpolateSD(b, 0.0f);
}

void SD_PlaceAtSceneClock() {
  SdState& s = Sd();
  if (!s.file) return;
  SD_GotoFrame(frame);
  // Part-way into a frame, as the run's steps placed them there (a settle
  // with Particles only moves no object).
  if (tframe != 0.0f && fullsim_latched)
    for (Body* b : s.objects)
      if (b->lock_animation) InterpolateSD(b, tframe);
}

void InterpolateSD(Body* body, float t) {
  if (!body) return;
  SdState& s = Sd();
  Body& b = *body;
  if (s.at_end) {
    // Every SD object stops at once, whichever is interpolated first.
    if (!s.end_handled) {
      for (Body* o : s.objects) {
        for (int i = 0; i < o->nv; ++i) o->vertices[i].velocity = Vector();
        // Its rigid body stops with it: still moving, the world would carry
        // it on past the file's last place.
        if (o->rigid && o->dynamics && o->lock_animation) {
          o->rigid->status[1].velocity = DVector();
          o->rigid->SetAngularVelocity(DVector());
          o->rigid->SetAllStatusTo(1);
        }
      }
      s.end_handled = true;
    }
    return;
  }
  s.end_handled = false;
  const float f = t / frame_length;
  b.extra_vector_unsaved = tuniversal == 0.0f ? b.position : b.sd_last_position;
  PlaceBetweenFrames(b, f);
}

namespace {

void PlaceBetweenFrames(Body& b, float f) {
  b.position = b.sd_last_position = b.sd_position * f + b.extra_vectors[0] * (1.0f - f);
  b.rotation = b.sd_rotation * f + b.extra_vectors[1] * (1.0f - f);
  b.scale = b.sd_scale * f + b.extra_vectors[2] * (1.0f - f);
  b.pivot = b.sd_pivot * f + b.extra_vectors[3] * (1.0f - f);
  InterpolateMatrix(&b.sd_prev_matrix, &b.sd_matrix, &b.matrix, f);
  b.world = b.matrix;
  for (int i = 0; i < b.nv; ++i) {
    Vertex& v = b.vertices[i];
    const bool driven = !v.link || (v.link->flags & 8) != 0;
    if (f <= 0.0f || driven) {
      v.world = v.previous * (1.0f - f) + v.next * f;
      v.velocity = (v.next - v.previous) / frame_length;
    }
  }
  b.CalculateFaceGlobalNormals();
  b.CalculateVertexNormals();
  b.CalculateFaceAreas();
  b.CalculateCG();
  for (Vertex& c : b.bbox_corners) c.world = b.matrix * c.local;
  b.bbox_min.world = b.matrix * b.bbox_min.local;
  b.bbox_max.world = b.matrix * b.bbox_max.local;
  b.CalculateSweptBBOX();
  if (b.dynamics && b.lock_animation) {
    EstimateRigidMotion(&b);
    if (b.rigid) {
      b.rigid->status[1].velocity = DVector(b.velocity);
      b.rigid->SetAngularVelocity(DVector(b.angular_velocity));
    }
    b.SyncRigidBodyPose();
  }
}

}  // namespace

bool SD_MatrixAt(const Body& body, float f, Matrix* out) {
  if (Sd().at_end) return false;
  InterpolateMatrix(&body.sd_prev_matrix, &body.sd_matrix, out, f);
  return true;
}

void EstimateRigidMotion(Body* body) {
  if (!body || body->nv == 0) return;
  Body& b = *body;
  auto r_of = [&](int i) { return b.vertices[i].world - b.cg; };
  auto vel = [&](int i) { return b.vertices[i].velocity; };
  int P = 0;
  for (int i = 0; i < b.nv; ++i) {
    if (vel(i).x != 0.0f || vel(i).y != 0.0f || vel(i).z != 0.0f) {
      P = i;
      break;
    }
  }
  const Vector nP = Normaliza(r_of(P));
  int Q = 0;
  float best = 100.0f;
  for (int i = 0; i < b.nv; ++i) {
    const float d = std::fabs(nP * r_of(i));
    if (d < best) {
      best = d;
      Q = i;
    }
  }
  const Vector nQ = Normaliza(r_of(Q));
  const Vector axisPQ = CrossProduct(nP, nQ);
  int R = 0;
  best = -1.0f;
  for (int i = 0; i < b.nv; ++i) {
    const float d = std::fabs(axisPQ * r_of(i));
    if (d >= best) {
      best = d;
      R = i;
    }
  }
  const Vector nR = Normaliza(r_of(R));
  Matrix rows(nP.x, nP.y, nP.z, 0, nQ.x, nQ.y, nQ.z, 0, nR.x, nR.y, nR.z, 0, 0, 0, 0, 1);
  const Vector rhs(nP * vel(P), nQ * vel(Q), nR * vel(R));
  Matrix inverse = rows.Inverse();
  inverse.SetNoTranslation();
  const Vector w = inverse * rhs;
  b.velocity = w;
  Vector a = Normaliza(CrossProduct(vel(Q) - w, vel(P) - w));
  // P and Q can move alike although the object spins (both on a line along
  // the spin axis): the third vertex then gives the axis.
  if (a * a == 0.0f) a = Normaliza(CrossProduct(vel(R) - w, vel(P) - w));
  int S = 0;
  float best_s = 99.9f;
  for (int i = 0; i < b.nv; ++i) {
    const Vector ri = r_of(i);
    const float len = std::sqrt(ri * ri);
    if (len == 0.0f) continue;
    const float d = std::fabs(ri * a) / len;
    if (d < best_s) {
      best_s = d;
      S = i;
    }
  }
  const Vector rS = r_of(S);
  const float ra = rS * a;
  const float lever = std::sqrt(rS * rS - ra * ra);
  const Vector dv = vel(S) - w;
  // The cross product fixes the axis but not the sense of the spin: S must
  // move the way the spin carries it.
  const float sense = CrossProduct(a, rS) * dv < 0.0f ? -1.0f : 1.0f;
  b.angular_velocity = lever > 0.0f ? a * (sense * std::sqrt(dv * dv) / lever) : Vector();
}

namespace {

void ImportFromObjectsPanel(const char* path, bool) { SD_Import(path); }
void ReadNextFrame() { SD_ReadFrame(); }

// A deleted SD object leaves the frame reader's list at once; the scene-data
// file is then to be closed.
void ForgetSdObject(Body* b) {
  SdState& s = Sd();
  std::erase(s.objects, b);
  s.close_requested = true;
}

}  // namespace

bool SD_CloseRequested() { return Sd().close_requested; }

bool SD_ChangedSinceImport() {
  const SdState& s = Sd();
  if (!s.file || s.path.empty()) return false;
  const char* date = FileDate(s.path.c_str());
  return date && s.date != date;
}

namespace cv {
void WireSceneData() {
  ObjectHooks().sd_import = ImportFromObjectsPanel;
  ObjectHooks().sd_object_deleted = ForgetSdObject;
  Workspace().import_sd_scene = SD_Import;
  Workspace().clear_sd_scene = SD_Close;
  Workspace().place_sd_objects = SD_PlaceAtSceneClock;
  SimHooks().interpolate_sd = InterpolateSD;
  SimHooks().sd_read_frame = ReadNextFrame;
  SimHooks().save_dynamics = SD_SaveDynamics;
  RunHooks().sd_goto_frame = SD_GotoFrame;
  RunHooks().sd_close = SD_Close;
  RunHooks().load_dynamics = SD_LoadDynamics;
  RunHooks().hold_dynamics = SD_HoldDynamics;
  RunHooks().forget_held_dynamics = SD_ForgetHeldDynamics;
}
}  // namespace cv

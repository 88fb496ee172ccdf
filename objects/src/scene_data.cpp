// The scene-data writer of the plug-ins, the record pieces every SD file
// shares, and the dynamics cache of a run.

#include "objects/scene_data.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fluid/particle_files.h"
#include "host/job_fault.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "objects/platform.h"
#include "objects/rigid_world.h"
#include "scene/nodo.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "sd_fields.h"
#include "host/host.h"
#include "solidsim/rigid_body.h"
#include "solidsim/simulation_world.h"
#include "platform/safe_files.h"
#include "platform/carried_output.h"

namespace cv::sd {

namespace {
// "handerklanderpeichgrominag", the byte 0xFC and "err": 30 bytes, no terminator.
constexpr char kSignature[31] = "handerklanderpeichgrominag\xFC" "err";
}  // namespace

void PutHeader(FileFields& w, int32_t object_count) {
  w.PutBytes(kSignature, 30);
  w.PutF32(5.0f);
  w.PutI32(0);  // header size, patched
  w.PutI32(0);  // frame size, patched
  w.PutU8(0);   // no camera
  w.PutI32(0);  // no platform preset
  w.PutI32(666);
  for (int i = 0; i < 5; ++i) w.PutI32(0);
  w.PutI32(object_count);
  w.PutI32(0);  // first frame
  w.PutI32(0);  // last frame, patched
}

void PutName(FileFields& w, const char* name) {
  const auto n = static_cast<int32_t>(std::strlen(name));
  w.PutI32(n);
  w.PutBytes(name, static_cast<std::size_t>(n));
}

bool GetName(FileFields& r, std::string& name) {
  int32_t n = 0;
  if (!r.GetI32(n) || n < 0 || n > 1 << 20) return false;
  const int32_t kept = n < kNameKept ? n : kNameKept;
  name.assign(static_cast<std::size_t>(kept), '\0');
  if (!r.GetBytes(name.data(), name.size())) return false;
  return r.Skip(n - kept);
}

void PutObjectBlock(FileFields& w, const Body& b, bool sd_writer) {
  w.PutU8(sd_writer ? 1 : 0);
  for (int i = 0; i < 3; ++i) w.PutF32(1.0f);
  PutName(w, b.name);
  w.PutI32(0);  // no texture name
  w.PutI32(b.nv);
  w.PutI32(b.nf);
  // In the file's units, as its transforms and frames are: the dynamics
  // cache's object shapes went out in the scene's, and a cache imported into
  // a scene of scale 2 came back twice the size.
  const float inverse = 1.0f / scale_scene;
  for (int i = 0; i < b.nv; ++i) {
    PutVector(w, (sd_writer ? b.vertices[i].world : b.vertices[i].local) * inverse);
  }
  for (int j = 0; j < b.nf; ++j) {
    for (int k = 0; k < 3; ++k) w.PutI32(b.faces[j].index[k]);
    for (int k = 0; k < 9; ++k) w.PutI32(0);
    for (int k = 0; k < 4; ++k) w.PutI32(1);
  }
}

void PutTransform(FileFields& w, const Body& b) {
  static constexpr int kRotation[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (int e : kRotation) w.PutF32(b.world.e[e]);
  for (int e = 12; e < 15; ++e) w.PutF32(b.world.e[e] / scale_scene);
  const Vector vectors[4] = {b.position / scale_scene, b.rotation, b.scale, b.pivot};
  for (const Vector& v : vectors) PutVector(w, v);
}

void PutRigidState(FileFields& w, const Body* b) {
  DVector parts[3];
  if (b && b->rigid) {
    const statusInfo& s = b->rigid->status[1];
    parts[0] = s.position / static_cast<double>(scale_scene);
    parts[1] = s.velocity / static_cast<double>(scale_scene);
    parts[2] = s.angular_velocity;
  }
  for (const DVector& v : parts) {
    w.PutF64(v.x);
    w.PutF64(v.y);
    w.PutF64(v.z);
  }
}

}  // namespace cv::sd

using cv::sd::FileFields;

// ---- SDOBJ ----

SDOBJ::SDOBJ() { Init(); }

void SDOBJ::Init() {
  file = nullptr;
  path.clear();
  text0[0] = '\0';
  text1[0] = '\0';
  flags[0] = flags[1] = 0;
  values[0] = values[1] = values[2] = 0;
}

bool SDOBJ::Open(const char* file_path, const char* mode) {
  if (!file_path || !mode) return false;
  path = file_path;
  const std::string how = mode;
  if (how == "rb" || how == "r") {
    file = cv::OpenForReading(file_path, "rb");
  } else if (how == "r+b" || how == "rb+") {
    file = cv::OpenOutputForUpdate(file_path);
  } else if (how == "wb" || how == "w") {
    // Written beside the file and put in its place on Close.
    replacing = std::make_shared<cv::ReplacingFile>(path);
    file = replacing->Open();
    if (!file) replacing.reset();
  } else {
    file = nullptr;
  }
  return file != nullptr;
}

bool SDOBJ::Close() {
  bool ok = true;
  if (replacing) {
    ok = replacing->Commit();
    replacing.reset();
  } else if (file) {
    ok = std::fclose(file) == 0;
  }
  file = nullptr;
  return ok;
}

void SDOBJ::SaveHeader(Body** objects, int count) {
  if (!file) return;
  FileFields w(file);
  cv::sd::PutHeader(w, count);
  for (int i = 0; i < count; ++i) cv::sd::PutObjectBlock(w, *objects[i], true);
  header_size = static_cast<int32_t>(w.Tell());
  frame_size = 0;
}

void SDOBJ::SaveFrameData(int frame_number, Body** objects, int count) {
  if (!file) return;
  FileFields w(file);
  w.PutI32(frame_number);
  for (int i = 0; i < count; ++i) {
    const Body& b = *objects[i];
    cv::sd::PutName(w, b.name);
    cv::sd::PutTransform(w, b);
    cv::sd::PutRigidState(w, nullptr);
    for (int v = 0; v < b.nv; ++v) cv::sd::PutVector(w, b.vertices[v].world / scale_scene);
  }
  if (frame_size == 0) {
    const long end = w.Tell();
    frame_size = static_cast<int32_t>(end - header_size);
    w.Seek(cv::sd::kSizesOffset);
    w.PutI32(header_size);
    w.PutI32(frame_size);
    w.Seek(end);
  }
}

void SDOBJ::WriteMaxFrame(int frame_number) {
  if (!file) return;
  FileFields w(file);
  const long here = w.Tell();
  w.Seek(cv::sd::kLastFrameOffset);
  w.PutI32(frame_number);
  w.Seek(here);
}

void SDOBJ::ReadChunks() {
  if (!file) return;
  FileFields r(file);
  r.Seek(cv::sd::kSizesOffset);
  r.GetI32(header_size);
  r.GetI32(frame_size);
}

int SDOBJ::ReadNumNodes() {
  if (!file) return 0;
  FileFields r(file);
  int32_t n = 0;
  r.Seek(cv::sd::kCountOffset);
  r.GetI32(n);
  return n;
}

void SDOBJ::GotoFrame(int frame_number) {
  if (!file) return;
  std::fseek(file, static_cast<long>(header_size) + static_cast<long>(frame_number) * frame_size,
             SEEK_SET);
}

bool SDOBJ::ReadFrameData(int frame_number, Body** objects, int count) {
  if (!file) return false;
  ReadChunks();
  ReadNumNodes();
  if (header_size <= 0 || frame_size <= 0 || frame_number < 0) return false;
  GotoFrame(frame_number);
  FileFields r(file);
  // A slot holds its frame's record only when it starts with that frame's
  // number (the writers put it first): the empty slots of a cache begun
  // after frame 0, and the hole past its last record, read as zeros and
  // are no frame of it. The objects then keep their shapes, as a dynamic
  // object keeps its place at a frame the dynamics cache does not hold.
  int32_t stored = 0;
  if (!r.GetI32(stored) || stored != frame_number) return false;
  // The record is read whole before any vertex moves: one cut short, or
  // of other objects (other vertex counts than its slot's size), is none.
  std::vector<Vector> positions;
  long size = 4;
  for (int i = 0; i < count; ++i) {
    const Body& b = *objects[i];
    std::string name;
    if (!cv::sd::GetName(r, name) || name.empty()) return false;  // an empty slot holds no names
    if (!r.Skip(cv::sd::kTransformBytes + cv::sd::kRigidBytes)) return false;
    size += 4L + static_cast<long>(name.size()) + cv::sd::kTransformBytes + cv::sd::kRigidBytes + 12L * b.nv;
    for (int v = 0; v < b.nv; ++v) {
      Vector p;
      if (!cv::sd::GetVector(r, p)) return false;
      positions.push_back(p * scale_scene);
    }
  }
  if (size != frame_size) return false;
  std::size_t k = 0;
  for (int i = 0; i < count; ++i)
    for (int v = 0; v < objects[i]->nv; ++v) objects[i]->vertices[v].world = positions[k++];
  return true;
}

// ---- file facts ----

const char* FileDate(const char* path) {
  std::FILE* f = path ? cv::OpenForReading(path, "rb") : nullptr;
  if (!f) return nullptr;
  struct stat st {};
  const int rc = fstat(fileno(f), &st);
  std::fclose(f);
  if (rc != 0) return nullptr;
  const std::time_t t = st.st_mtime;
  return std::ctime(&t);
}

long FileSize(const char* path) {
  std::FILE* f = path ? cv::OpenForReading(path, "rb") : nullptr;
  if (!f) return -1;
  struct stat st {};
  const int rc = fstat(fileno(f), &st);
  std::fclose(f);
  return rc == 0 ? static_cast<long>(st.st_size) : 0;
}

// ---- dynamics cache ----

namespace {

std::string DynamicsCachePath() {
  std::string p = scene_dir;
  if (!p.empty() && p.back() != '/') p += '/';
  return p + "objects/" + cv::SafeFileComponent(dynamics_cache_name) + ".sd";
}

template <class F>
void ForEachDynamic(F&& f) {
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
    auto* b = static_cast<Body*>(it.current);
    if (b->dynamics) f(b);
  }
}

int CountDynamic() {
  int n = 0;
  ForEachDynamic([&](Body*) { ++n; });
  return n;
}

Vector GetVector(FileFields& r) {
  Vector v;
  cv::sd::GetVector(r, v);
  return v;
}

DVector GetDVector(FileFields& r) {
  DVector v;
  r.GetF64(v.x);
  r.GetF64(v.y);
  r.GetF64(v.z);
  return v;
}

// One dynamic object's cached transform and rigid-body state.
void LoadCachedObject(FileFields& r, Body& b) {
  static constexpr int kRotation[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (int e : kRotation) r.GetF32(b.matrix.e[e]);
  for (int e = 12; e < 15; ++e) {
    r.GetF32(b.matrix.e[e]);
    b.matrix.e[e] *= scale_scene;
  }
  b.matrix.e[3] = b.matrix.e[7] = b.matrix.e[11] = 0.0f;
  b.matrix.e[15] = 1.0f;
  b.world = b.matrix;
  b.UpdateGlobalVertices();
  b.position = GetVector(r) * scale_scene;
  b.rotation = GetVector(r);
  b.scale = GetVector(r);
  b.pivot = GetVector(r);
  b.FitTransformToWorld();
  if (!b.rigid) {
    r.Skip(cv::sd::kRigidBytes);
    return;
  }
  statusInfo& s = b.rigid->status[1];
  s.position = GetDVector(r) * static_cast<double>(scale_scene);
  b.cg = Vector(s.position);
  s.orientation = RigidTurnOf(b.matrix);
  s.velocity = GetDVector(r) * static_cast<double>(scale_scene);
  b.rigid->SetAngularVelocity(GetDVector(r));
  b.rigid->rest_time = 0.0;
  b.rigid->ResetExternalForces();
  b.rigid->Activate();
}

}  // namespace

void WriteDynamicsHeader(std::FILE* file) {
  if (!file) return;
  FileFields w(file);
  cv::sd::PutHeader(w, CountDynamic());
  ForEachDynamic([&](Body* b) { cv::sd::PutObjectBlock(w, *b, false); });
}

void SD_SaveDynamics() {
  const int count = CountDynamic();
  if (count == 0) return;
  const std::string path = DynamicsCachePath();
  int32_t record_size = 4;
  ForEachDynamic([&](Body* b) {
    record_size += static_cast<int32_t>(4 + std::strlen(b->name)) + cv::sd::kTransformBytes + cv::sd::kRigidBytes;
  });
  int32_t header_size = 0;
  int32_t frame_size = 0;
  // A cache that cannot be written fails the frame, named, as the particle
  // and mesh files do.
  auto failed = [&path](int refusal = 0) {
    cv::FileWriteErrorBox(path.c_str(), kIconWarning);
    cv::ReportFrameWriteFailure(frame, path.c_str(), refusal);
  };
  // A cache begun for other objects (one added, removed or renamed since)
  // has records of another size: this one would straddle two of its slots,
  // and the reader would take its fields for the wrong objects. A header
  // reaching past the file's end (a file cut short, or planted) would put
  // the frame gigabytes out.
  auto fits = [&](std::FILE* cache) {
    FileFields io(cache);
    int32_t cached = 0;
    struct stat st {};
    return io.Seek(cv::sd::kSizesOffset) && io.GetI32(header_size) && io.GetI32(frame_size) &&
           io.Seek(cv::sd::kCountOffset) && io.GetI32(cached) && header_size > 0 && frame_size == record_size &&
           cached == count && ::fstat(::fileno(cache), &st) == 0 && header_size <= st.st_size;
  };
  // The cache grows in place frame by frame, opened only as the regular file
  // it is; anything else (a link, a pipe, a file with a second name) is
  // written afresh beside it and put in its place, or refused, as every
  // output of a run is.
  std::FILE* f = nullptr;
  cv::ReplacingFile fresh(path);
  if (frame != 0 && (f = cv::OpenOutputForUpdate(path.c_str())) != nullptr && !fits(f)) {
    std::fclose(f);
    f = nullptr;
  }
  if (!f) {
    if (const int refusal = cv::GrowingOutputRefusal(path, frame)) return failed(refusal);
    f = fresh.Open();
    if (!f) return failed();
  }
  // Written afresh, the cache still keeps the frames before this one: a
  // cache with a second name goes on in a copy of its own.
  const bool carried = fresh.file() && frame != 0 &&
                       cv::CarryOverOutput(path.c_str(), f, [&](std::FILE* old) {
                         return fits(old) ? static_cast<long>(header_size) + static_cast<long>(frame) * frame_size : 0L;
                       });
  if (fresh.file() && !carried) {
    WriteDynamicsHeader(f);
    header_size = static_cast<int32_t>(std::ftell(f));
    frame_size = record_size;
    FileFields w(f);
    w.Seek(cv::sd::kSizesOffset);
    w.PutI32(header_size);
    w.PutI32(frame_size);
  }
  // Every record lies in its frame's slot, also in a cache begun after
  // frame 0 (the slots before it stay empty and are never read back).
  FileFields w(f);
  w.Seek(cv::sd::kLastFrameOffset);
  w.PutI32(frame);
  w.Seek(static_cast<long>(header_size) + static_cast<long>(frame) * frame_size);
  w.PutI32(frame);
  ForEachDynamic([&](Body* b) {
    cv::sd::PutName(w, b->name);
    cv::sd::PutTransform(w, *b);
    cv::sd::PutRigidState(w, b);
  });
  const bool written = !std::ferror(f);
  if (fresh.file() ? !fresh.Commit(written) : (std::fclose(f) != 0 || !written)) failed();
}

int SD_DynamicsCacheLastFrame() {
  if (CountDynamic() == 0) return 0;
  std::FILE* f = cv::OpenOutputForReading(DynamicsCachePath().c_str());
  if (!f) return 0;
  FileFields r(f);
  int32_t last = 0;
  if (!r.Seek(cv::sd::kLastFrameOffset) || !r.GetI32(last)) last = 0;
  std::fclose(f);
  return std::max(last, 0);
}

namespace {

// The dynamic objects as the run (or the scene read) left them at the frame
// it stands at, held when a cached frame is first shown over them. The
// cache keeps a body's pose and motion in single precision and nothing of
// what it rests on: shown again, that frame gives them back whole, so a run
// goes on from there as it would have gone on. By name: the objects may go
// meanwhile.
struct HeldBody {
  std::string name;
  Matrix matrix, world;
  Vector position, rotation, scale, pivot, cg;
  statusInfo status[4];
  DVector external_force, external_torque;
  double rest_time = 0.0;
  bool active = true;
  // The sleep test's state, which a put-back of the run's start clears
  // (the scene saved at frame 0 is put back for its file).
  double rest_energy = 0.0, window_peak = 0.0, settle_peak = 0.0, fall_time = 0.0;
  bool waits_for_hold = false, settling = false, falling_free = false, has_moved = false;
  DVector rest_force, rest_torque, sink_push;
  bool sunk = false, push_listed = false;
  std::vector<std::string> rest_partners;  // the rigid bodies' names
  std::vector<DVector> rest_normals;
};
int held_frame = -1;
std::vector<HeldBody> held;
// A frame other than the held one was laid over the objects last: what the
// world learnt of its contacts (the impulses and patches of resting pairs)
// belongs to the frame the run stood at, not to the records shown.
bool contacts_of_another_frame = false;

}  // namespace

bool SD_ContactsOfAnotherFrame() { return contacts_of_another_frame; }

void SD_HoldDynamics(int frame_number) {
  held.clear();
  held_frame = frame_number;
  ForEachDynamic([](Body* b) {
    if (!b->rigid) return;
    const rigid_body& r = *b->rigid;
    HeldBody h;
    h.name = b->name;
    h.matrix = b->matrix;
    h.world = b->world;
    h.position = b->position;
    h.rotation = b->rotation;
    h.scale = b->scale;
    h.pivot = b->pivot;
    h.cg = b->cg;
    for (int k = 0; k < 4; ++k) h.status[k] = r.status[k];
    h.external_force = r.external_force;
    h.external_torque = r.external_torque;
    h.rest_time = r.rest_time;
    h.active = r.active;
    h.rest_energy = r.rest_energy;
    h.window_peak = r.window_peak;
    h.settle_peak = r.settle_peak;
    h.fall_time = r.fall_time;
    h.waits_for_hold = r.waits_for_hold;
    h.settling = r.settling;
    h.falling_free = r.falling_free;
    h.has_moved = r.has_moved;
    h.rest_force = r.rest_force;
    h.rest_torque = r.rest_torque;
    h.sink_push = r.sink_push;
    h.sunk = r.sunk;
    h.push_listed = r.push_listed;
    for (int k = 0; k < r.rest_partner_count && k < rigid_body::kRestPartners; ++k) {
      if (!r.rest_partners[k]) continue;
      h.rest_partners.emplace_back(r.rest_partners[k]->name);
      h.rest_normals.push_back(r.rest_normals[k]);
    }
    held.push_back(std::move(h));
  });
}

void SD_ForgetHeldDynamics() {
  held.clear();
  held_frame = -1;
  // A run going on from a frame laid from its records goes on as the scene
  // saved there goes on when read: in a world that knows nothing of the
  // contacts of the frame the run stood at.
  if (contacts_of_another_frame) RigidWorld().ForgetRun();
  contacts_of_another_frame = false;
}

namespace {

// The held objects back, when `frame_number` is their frame.
void GiveBackHeld(int frame_number) {
  if (frame_number != held_frame) return;
  for (const HeldBody& h : held) {
    Nodo* node = GetNode(h.name.c_str());
    auto* b = node && node->type == NT_OBJECT ? static_cast<Body*>(node) : nullptr;
    if (!b || !b->dynamics || !b->rigid) continue;
    rigid_body& r = *b->rigid;
    b->matrix = h.matrix;
    b->world = h.world;
    b->UpdateGlobalVertices();
    b->position = h.position;
    b->rotation = h.rotation;
    b->scale = h.scale;
    b->pivot = h.pivot;
    b->cg = h.cg;
    for (int k = 0; k < 4; ++k) r.status[k] = h.status[k];
    r.external_force = h.external_force;
    r.external_torque = h.external_torque;
    r.rest_time = h.rest_time;
    r.active = h.active;
    r.rest_energy = h.rest_energy;
    r.window_peak = h.window_peak;
    r.settle_peak = h.settle_peak;
    r.fall_time = h.fall_time;
    r.waits_for_hold = h.waits_for_hold;
    r.settling = h.settling;
    r.falling_free = h.falling_free;
    r.has_moved = h.has_moved;
    r.rest_force = h.rest_force;
    r.rest_torque = h.rest_torque;
    r.sink_push = h.sink_push;
    r.sunk = h.sunk;
    r.push_listed = h.push_listed;
    // What it rested on, where those bodies are all still in the world.
    r.rest_partner_count = 0;
    const rigid_body* partners[rigid_body::kRestPartners] = {};
    bool all = true;
    for (size_t k = 0; all && k < h.rest_partners.size(); ++k)
      all = (partners[k] = RigidWorld().GetBody(h.rest_partners[k].c_str())) != nullptr;
    if (all) {
      for (size_t k = 0; k < h.rest_partners.size(); ++k) {
        r.rest_partners[k] = partners[k];
        r.rest_normals[k] = h.rest_normals[k];
      }
      r.rest_partner_count = static_cast<int>(h.rest_partners.size());
    }
    r.UpdateWorldMesh();
    r.Compute_WCenter();
    if (r.GetType() == PLANE_BODY) r.Compute_WNormal();
  }
}

// The records of `frame_number` the dynamics cache holds laid over the
// objects; nothing when it holds none (the cache is not written, or was
// begun after that frame).
void LayCachedFrame(int frame_number) {
  std::FILE* f = cv::OpenOutputForReading(DynamicsCachePath().c_str());
  if (!f) return;
  FileFields r(f);
  float version = 0.0f;
  int32_t header_size = 0, frame_size = 0, count = 0, stored = 0;
  r.Seek(cv::sd::kVersionOffset);
  if (!r.GetF32(version) || !(version >= 5.0f)) {
    CVMessageBox("SD file: invalid version", "Corvane", 0);
    std::fclose(f);
    return;
  }
  r.GetI32(header_size);
  r.GetI32(frame_size);
  r.Seek(cv::sd::kCountOffset);
  r.GetI32(count);
  if (header_size <= 0 || frame_size <= 0 || frame_number < 0 || count < 0 ||
      !r.Seek(static_cast<long>(header_size) + static_cast<long>(frame_number) * frame_size) ||
      !r.GetI32(stored) || stored != frame_number) {
    std::fclose(f);
    return;
  }
  for (int i = 0; i < count; ++i) {
    std::string name;
    if (!cv::sd::GetName(r, name)) break;
    Nodo* node = name.empty() ? nullptr : GetNode(name.c_str());  // an empty slot holds no names
    auto* b = node && node->type == NT_OBJECT ? static_cast<Body*>(node) : nullptr;
    if (b && b->dynamics) {
      LoadCachedObject(r, *b);
    } else {
      r.Skip(cv::sd::kTransformBytes + cv::sd::kRigidBytes);
    }
  }
  std::fclose(f);
}

}  // namespace

void SD_LoadDynamics(int frame_number) {
  LayCachedFrame(frame_number);
  // Another frame than the run's is shown whether or not the cache holds
  // its records: a save put back to frame 0 moves the objects there while
  // the world still knows the contacts of the frame the run stood at, and
  // going back to that frame gives the objects back as the run left them.
  // With no run held (one stopped inside a frame is not) the contacts the
  // world knows belong to no frame's records.
  contacts_of_another_frame = frame_number != held_frame;
  GiveBackHeld(frame_number);
}

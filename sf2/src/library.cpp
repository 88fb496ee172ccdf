// Global state of the library and the free functions that hold it together.

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>
#include <algorithm>
#include <cstddef>

#include "internal.h"

// Plain values first: they are constant-initialised before the surface is built.
double stepLength = 0.0;
double surfaceTime = 0.0;
int rotationOrder = 1;
bool textureEnabled = false;
int surfaceVersion = 0;
int npath = 0;
Path superpath[kPathCapacity];
SfBody* bodyList = nullptr;
// Head node that is not a wave of the surface: loops start at waveList.next, and AppendWave has a
// node to start from even when there are no waves.
Wave waveList;

namespace {

void DefaultMessage(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

// Not null at any time: SF_SetMessageHook turns a null hook into DefaultMessage, so SF_Message
// calls it without a check.
SfMessageHook g_message = DefaultMessage;

SFMalla& Surface() {
  // Built on first use, so it never depends on the order of static construction.
  static SFMalla surface;
  return surface;
}

// Builds the surface while static objects are set up instead of at the first call. A caller that
// comes earlier still gets the same object, because Surface() constructs it once.
[[maybe_unused]] SFMalla& g_surfaceAtLoad = Surface();

}  // namespace

// Hands back the hook that was in force so that the caller can restore it later.
SfMessageHook SF_SetMessageHook(SfMessageHook hook) {
  SfMessageHook old = g_message;
  g_message = hook ? hook : DefaultMessage;
  return old;
}

void SF_Message(const char* text) { g_message("Seaform message", text); }

SFMalla* SF_GetSurface() { return &Surface(); }

// The mutex is made on the first call, so it exists even for a caller that runs during static
// construction.
std::recursive_mutex& SF_SurfaceLock() {
  static std::recursive_mutex mutex;
  return mutex;
}

Wave* SF_FirstWave() { return waveList.next; }

// Marks all slots of superpath, not just the first npath, so a slot taken later starts from mode
// 2.
void ResetPaths() {
  npath = 0;
  for (Path& p : superpath) p.mode = 2;
}

// The mesh comes last because it is generated from the sizes and cell size in force at that
// moment.
void SF_Init() {
  const SurfaceGuard guard(SurfaceMutex());
  SFMalla* s = SF_GetSurface();
  s->meshType = 2;
  s->SetDefaults();
  s->GenHexaMesh();
}

// Reads waveList.next afresh on each pass, so the loop ends only because a deleted wave takes
// itself off the list. Body wake pointers are cleared before the delete, or a later step would
// raise a wake on freed memory.
void FreeWaveList() {
  while (Wave* w = waveList.next) {
    for (SfBody* b = bodyList; b; b = b->next)
      if (b->wake == w) b->wake = nullptr;
    delete w;  // unlinks itself
  }
}

// The library goes back to what it is before any surface was made: a scene
// whose surface was deleted runs as one that never had one (points left
// behind would still be found under the particles of a surface coupling).
void SF_Destroy() {
  // The kept start identifies waves by address, so it has to go before those waves are freed.
  SF_DropStart();
  const SurfaceGuard guard(SurfaceMutex());
  FreeWaveList();
  SFMalla* s = SF_GetSurface();
  s->FreeHyperMesh();
  s->FreeArrays();
  // The counts fall with the arrays, since stepping passes the range 0 to vertexCount to the waves
  // and to SumWaves. Bodies stay in their list, without the wakes just freed.
  s->vertexCount = s->storedVertexCount = s->faceCount = 0;
  s->SetDefaults();
  stepLength = 0.0;
  surfaceTime = 0.0;
  rotationOrder = 1;
}

namespace {

// What a run changes in one wave. The wave pointer serves only for comparison in SameAsKept and is
// not followed, so it may outlive the wave.
struct WaveStart {
  const Wave* wave = nullptr;
  std::vector<WaveVertex> records;
  std::vector<RegionEntry> region;
  std::vector<std::uint8_t> marks;
  DVector driftOffset;
};
// What a run changes in one body. Of each vertex only the motion is kept; faces and centre are
// worked out again from it.
struct BodyStart {
  const SfBody* body = nullptr;
  std::vector<WakeSample> samples;
  std::vector<DVector> motion;
  DVector velocity, angularVelocity, force, torque;
};
// A start with held false is empty and cannot be put back. The vertex vectors run in parallel by
// vertex index, and mask is one flat block in which row r begins at r * maskSize.
struct SurfaceStart {
  bool held = false;
  double stepLength = 0.0, surfaceTime = 0.0;
  int vertexCount = 0;
  std::vector<DVector> position, normal;
  std::vector<double> surfaceSpeed;
  bool textureEnabled = false;
  int maskSize = 0;
  std::vector<float> mask;
  std::vector<WaveStart> waves;
  std::vector<BodyStart> bodies;
};
SurfaceStart g_start;

// The surface, its waves and bodies are the ones kept, of the same sizes.
bool SameAsKept(const SurfaceStart& k) {
  const SFMalla* s = SF_GetSurface();
  // A missing array counts as size zero, the same convention SF_KeepStart uses when it copies.
  if ((s->vertices ? s->vertexCount : 0) != k.vertexCount) return false;
  if (k.textureEnabled != textureEnabled || (k.textureEnabled && (!s->mask || s->maskSize != k.maskSize)))
    return false;
  // The list and the kept vector are walked in step, so the order must match too. With two kept
  // waves and three in the list, i reaches 2 and the loop refuses; with three kept and two in the
  // list, the loop ends at i = 2 and the test after it refuses.
  std::size_t i = 0;
  for (const Wave* w = waveList.next; w; w = w->next, ++i)
    if (i >= k.waves.size() || k.waves[i].wave != w ||
        static_cast<int>(k.waves[i].records.size()) != (w->records ? w->recordCount : 0) ||
        static_cast<int>(k.waves[i].marks.size()) != (w->marks ? w->markCount : 0))
      return false;
  if (i != k.waves.size()) return false;
  i = 0;
  for (const SfBody* b = bodyList; b; b = b->next, ++i)
    if (i >= k.bodies.size() || k.bodies[i].body != b ||
        static_cast<int>(k.bodies[i].samples.size()) != (b->samples.data ? b->samples.count : 0) ||
        static_cast<int>(k.bodies[i].motion.size()) != (b->vertices ? b->vertexCount : 0))
      return false;
  return i == k.bodies.size();
}

}  // namespace

// Gathers everything in a local object and moves it into g_start at the end, so if an allocation
// throws halfway, the start kept earlier is still whole.
void SF_KeepStart() {
  const SurfaceGuard guard(SurfaceMutex());
  const SFMalla* s = SF_GetSurface();
  SurfaceStart k;
  k.held = true;
  k.stepLength = stepLength;
  k.surfaceTime = surfaceTime;
  k.vertexCount = s->vertices ? s->vertexCount : 0;
  for (int i = 0; i < k.vertexCount; ++i) {
    k.position.push_back(s->vertices[i].position);
    k.normal.push_back(s->vertices[i].normal);
    k.surfaceSpeed.push_back(s->vertices[i].surfaceSpeed);
  }
  k.textureEnabled = textureEnabled;
  if (textureEnabled && s->mask) {
    k.maskSize = s->maskSize;
    // Rows are allocated separately in the surface, so they are appended one by one to form the
    // flat block.
    for (int r = 0; r < s->maskSize; ++r) k.mask.insert(k.mask.end(), s->mask[r], s->mask[r] + s->maskSize);
  }
  for (const Wave* w = waveList.next; w; w = w->next) {
    WaveStart& ws = k.waves.emplace_back();
    ws.wave = w;
    if (w->records) ws.records.assign(w->records, w->records + w->recordCount);
    ws.region = w->region;
    if (w->marks) ws.marks.assign(w->marks, w->marks + w->markCount);
    ws.driftOffset = w->driftOffset;
  }
  for (const SfBody* b = bodyList; b; b = b->next) {
    BodyStart& bs = k.bodies.emplace_back();
    bs.body = b;
    if (b->samples.data) bs.samples.assign(b->samples.data, b->samples.data + b->samples.count);
    for (int i = 0; b->vertices && i < b->vertexCount; ++i) bs.motion.push_back(b->vertices[i].motion);
    bs.velocity = b->velocity;
    bs.angularVelocity = b->angularVelocity;
    bs.force = b->force;
    bs.torque = b->torque;
  }
  g_start = std::move(k);
}

// Returns false, having changed nothing, when no start is held or the surface, waves or bodies
// differ. All sizes are compared before the first write, because the copies below have no bounds
// checks of their own.
bool SF_PutBackStart() {
  const SurfaceGuard guard(SurfaceMutex());
  if (!g_start.held || !SameAsKept(g_start)) return false;
  SFMalla* s = SF_GetSurface();
  const SurfaceStart& k = g_start;
  stepLength = k.stepLength;
  surfaceTime = k.surfaceTime;
  s->UpdateStaticMatrix();
  for (int i = 0; i < k.vertexCount; ++i) {
    s->vertices[i].position = k.position[i];
    s->vertices[i].normal = k.normal[i];
    s->vertices[i].surfaceSpeed = k.surfaceSpeed[i];
  }
  s->CalculaNormales(0, s->faces ? s->faceCount : 0);
  for (int r = 0; k.textureEnabled && r < k.maskSize; ++r)
    std::copy(k.mask.begin() + static_cast<std::ptrdiff_t>(r) * k.maskSize,
              k.mask.begin() + static_cast<std::ptrdiff_t>(r + 1) * k.maskSize, s->mask[r]);
  std::size_t i = 0;
  for (Wave* w = waveList.next; w; w = w->next, ++i) {
    const WaveStart& ws = k.waves[i];
    // An array that was missing was kept as an empty vector, so the copy then moves nothing and
    // the null destination is not touched.
    std::copy(ws.records.begin(), ws.records.end(), w->records);
    w->region = ws.region;
    std::copy(ws.marks.begin(), ws.marks.end(), w->marks);
    w->driftOffset = ws.driftOffset;
  }
  i = 0;
  for (SfBody* b = bodyList; b; b = b->next, ++i) {
    const BodyStart& bs = k.bodies[i];
    std::copy(bs.samples.begin(), bs.samples.end(), b->samples.data);
    for (int v = 0; v < b->vertexCount; ++v) b->vertices[v].motion = bs.motion[v];
    b->velocity = bs.velocity;
    b->angularVelocity = bs.angularVelocity;
    b->force = bs.force;
    b->torque = bs.torque;
    // Faces and centre are not among the kept values, so they are derived again, and only after
    // the vertices have their motion back.
    b->UpdateFaces();
    b->ComputeCentre();
  }
  return true;
}

// SameAsKept compares addresses, and a new wave or body may be allocated where a freed one was.
// The functions here that add or remove either one therefore drop the start.
void SF_DropStart() {
  const SurfaceGuard guard(SurfaceMutex());
  g_start = SurfaceStart();
}

// Works from the bodies to the surface and back: bodies to rest, vertices flat, wave records
// cleared, water summed and normals taken, and only then the wake samples, which need that water.
// It also discards the kept start.
void SF_Reset() {
  const SurfaceGuard guard(SurfaceMutex());
  SFMalla* s = SF_GetSurface();
  g_start = SurfaceStart();
  surfaceTime = 0.0;
  stepLength = 0.0;
  for (SfBody* b = bodyList; b; b = b->next) {
    if (!b->usable()) continue;
    // At rest, as set up: the motion a run left would lay the wake samples
    // with its speeds.
    for (int i = 0; i < b->vertexCount; ++i) b->vertices[i].motion = DVector();
    b->velocity = b->angularVelocity = b->force = b->torque = DVector();
    // The marks of a wake are cleared here alone; the loop over all waves further down clears
    // records but not marks.
    if (b->wake) {
      b->wake->ZeroRecords();
      if (b->wake->marks) std::memset(b->wake->marks, 0, b->wake->markCount);
    }
    b->UpdateFaces();
    b->ComputeCentre();
  }
  // The matrix must be current first, as each vertex below is placed by multiplying its rest
  // position by it.
  s->UpdateStaticMatrix();
  if (s->vertices) {
    for (int i = 0; i < s->vertexCount; ++i) {
      s->vertices[i].position = s->staticMatrix * s->vertices[i].rest;
      s->vertices[i].surfaceSpeed = 0.0;
    }
  }
  for (Wave* w = waveList.next; w; w = w->next) {
    w->ZeroRecords();
    // Clearing the records would leave a model 3 wave empty, so FractalWave runs again straight
    // after.
    if (w->model == 3) w->FractalWave();
  }
  if (textureEnabled && s->mask) {
    for (int r = 0; r < s->maskSize; ++r) std::memset(s->mask[r], 0, sizeof(float) * s->maskSize);
  }
  s->SumWaves(0, s->vertexCount);
  s->AllNormals();
  // The wake samples measure their depth in the water at time 0, not in the
  // water a run (or a cached frame read) left.
  for (SfBody* b = bodyList; b; b = b->next)
    if (b->usable()) b->UpdateSamples(true);
}

// Advances everything by one step. The time is given by the caller and not added up here. Step and
// time are stored first because later stages read the globals: foam and fading both scale with
// stepLength. Driven points and body wakes come before the waves move, so this step already
// carries them.
void SF_SurfaceGo(double step, double time) {
  const SurfaceGuard guard(SurfaceMutex());
  SFMalla* s = SF_GetSurface();
  stepLength = step;
  surfaceTime = time;
  for (Wave* w = waveList.next; w; w = w->next)
    if (w->kind == 1) w->DrivePoints();
  for (SfBody* b = bodyList; b; b = b->next) {
    if (!b->usable()) continue;
    b->UpdateSamples(false);
    b->RaiseWake();
  }
  for (Wave* w = waveList.next; w; w = w->next) {
    // Model 3 waves do not propagate from accelerations, so they skip both calls and go straight
    // to Step.
    if (w->model != 3) {
      w->Accelerations(0, s->vertexCount);
      w->HalfKick(0, s->vertexCount);
    }
    w->Step();
  }
  // The order matters: the vertices take the sum of the stepped waves, the optional filter alters
  // that sum, and the normals must describe the final shape.
  s->SumWaves(0, s->vertexCount);
  if (s->filterEnabled) s->Filter();
  s->AllNormals();
  if (textureEnabled) {
    // Foam goes last because it reads the vertices' surfaceSpeed. Marks made in this step are
    // spread and faded in the same step.
    s->MarkBodyFoam();
    s->SpreadAndFade();
  }
}

namespace {

void NewCellSize(SFMalla* s, double c) {
  // Taken before cellSize is overwritten. Going from cell size 2 to 4 gives ratio 2, so an
  // amplitude of 3 becomes 6, and a wave speed of 1 gives k = 0.25 and a coefficient of 0.0625.
  const double ratio = c / s->cellSize;
  s->cellSize = c;
  s->GenHexaMesh();
  for (SfBody* b = bodyList; b; b = b->next) {
    // The spacing follows the cell size and must be set before BuildSamples lays the samples
    // again. A cell size of 4 at resolution 2 gives a spacing of 2.
    b->sampleSpacing = static_cast<float>(s->cellSize / b->resolution);
    if (b->usable()) b->BuildSamples();
  }
  for (Wave* w = waveList.next; w; w = w->next) {
    w->amplitude *= ratio;
    const double k = w->waveSpeed / s->cellSize;
    w->coefficient = k * k;
  }
}

}  // namespace

// The id decides what value must point to: a double for 1 to 3, a DVector for 4, 5 and 7, sixteen
// doubles for 6, a float for 8 and 9, an int for 10. The result is not a success flag: ids 1 to 3
// return true even when a zero was ignored, and the others return false even when the value was
// applied.
bool SF_SetSurfaceValue(unsigned id, void* value) {
  const SurfaceGuard guard(SurfaceMutex());
  SFMalla* s = SF_GetSurface();
  if (!value) return false;
  switch (id) {
    case 1:
    case 2: {
      const double v = *static_cast<double*>(value);
      if (v != 0.0) {
        (id == 1 ? s->sizeX : s->sizeZ) = v;
        s->GenHexaMesh();
      }
      return true;
    }
    case 3: {
      const double v = *static_cast<double*>(value);
      if (v != 0.0) NewCellSize(s, v);
      return true;
    }
    case 4:
    case 5:
    case 7: {
      const DVector v = *static_cast<DVector*>(value);
      (id == 4 ? s->position : id == 5 ? s->rotation : s->scale) = v;
      s->UpdateStaticMatrix();
      s->PlaceVertices();
      return false;
    }
    case 6:
      // Writes the matrix directly and leaves position, rotation and scale as they were, so those
      // three may no longer describe it.
      std::memcpy(s->staticMatrix.e, value, sizeof(double) * 16);
      s->PlaceVertices();
      return false;
    case 8:
      // Held as a float but cut to a whole number when used: 2.7 gives two passes.
      s->spreadPasses = *static_cast<float*>(value);
      return false;
    case 9:
      s->fadeRate = *static_cast<float*>(value);
      return false;
    case 10: {
      // A size the scene block could not hold again is refused.
      const int size = *static_cast<int*>(value);
      if (size < 0 || size > cv::sf::kMaxMaskSize) {
        SF_Message("Invalid texture resolution");
        return false;
      }
      // Zero is accepted and leaves the surface without a mask, since AllocMask frees the old one
      // and then stops.
      s->maskSize = size;
      s->AllocMask();
      return false;
    }
    default:
      return false;
  }
}

void SF_SetAxis(int code) { rotationOrder = code; }

// Names are not kept unique, so with duplicates the wave created first is found.
Wave* SF_GetWave(const char* name) {
  if (!name) return nullptr;
  for (Wave* w = waveList.next; w; w = w->next)
    if (std::strcmp(w->name, name) == 0) return w;
  return nullptr;
}

// Adds at the tail, so the list stays in order of creation. A name too long for the field is cut,
// and a null name becomes empty. The walk relies on the caller holding the surface lock.
void AppendWave(Wave* wave, const char* name) {
  SF_DropStart();
  Wave* last = &waveList;
  while (last->next) last = last->next;
  last->next = wave;
  wave->next = nullptr;
  std::snprintf(wave->name, sizeof wave->name, "%s", name ? name : "");
}

Wave* SF_NewWave(const char* name) {
  const SurfaceGuard guard(SurfaceMutex());
  Wave* w = new Wave(1);
  AppendWave(w, name);
  return w;
}

// A wave that propagates from the start: kind 3 of the particle coupling and
// the wakes of floating bodies share this set-up.
Wave* cv::sf::NewPropagatingWave(std::uint8_t kind, const char* name) {
  Wave* w = new Wave(kind);
  w->flags |= 1;
  w->showPoints = 0;
  w->waveSpeed = 1.0;
  // The same formula as in NewCellSize, with a wave speed of 1: a cell size of 0.5 gives k = 2 and
  // a coefficient of 4.
  const double k = 1.0 / SF_GetSurface()->cellSize;
  w->coefficient = k * k;
  AppendWave(w, name);
  return w;
}

Wave* SF_NewWaveDae(const char* name) {
  const SurfaceGuard guard(SurfaceMutex());
  return cv::sf::NewPropagatingWave(3, name);
}

// A null wave counts as already deleted. Bodies that use the wave as their wake lose the pointer
// before it is freed.
bool SF_DelWave(Wave* wave) {
  SF_DropStart();
  const SurfaceGuard guard(SurfaceMutex());
  if (!wave) return true;
  for (SfBody* b = bodyList; b; b = b->next)
    if (b->wake == wave) b->wake = nullptr;
  delete wave;
  return true;
}

void SF_RenameWave(Wave* wave, const char* name) {
  const SurfaceGuard guard(SurfaceMutex());
  if (wave) std::snprintf(wave->name, sizeof wave->name, "%s", name ? name : "");
}

void SF_EnableTexture(bool on) {
  const SurfaceGuard guard(SurfaceMutex());
  textureEnabled = on;
  // Runs for both on and off, so either switch replaces the mask with a zeroed one and earlier
  // foam is lost.
  SF_GetSurface()->AllocMask();
}

// Depth is positive below the surface: a vertex at height 2 over a point at 0.5 gives 1.5. Without
// vertices neither output is written; when no nearest vertex is found, index becomes -1 and depth
// keeps its old value, so callers should set both beforehand.
void SF_CalculateDepthAndIndex(DVector point, double& depth, int& index) {
  SFMalla* s = SF_GetSurface();
  if (!s->vertices || s->vertexCount <= 0) return;
  index = s->NearestVertex(point);
  if (index < 0 || index >= s->vertexCount) {
    index = -1;
    return;
  }
  const SurfaceVertex& v = s->vertices[index];
  // For mesh type 3 the depth is measured along the vertex normal instead of straight up.
  if (s->meshType == 3)
    depth = (v.position - point) * v.normal;
  else
    depth = v.position.y - point.y;
}

SfBody* SF_BodyFirst() { return bodyList; }
SfBody* SF_BodyNext(SfBody* body) { return body ? body->next : nullptr; }

SfBody* SF_BodyFind(unsigned owner) {
  for (SfBody* b = bodyList; b; b = b->next)
    if (b->owner == owner) return b;
  return nullptr;
}

// Not a pure lookup: the body found by name is also given the new owner, so the overload above
// finds it by that number afterwards.
SfBody* SF_BodyFind(const char* name, unsigned owner) {
  if (!name) return nullptr;
  for (SfBody* b = bodyList; b; b = b->next)
    if (std::strcmp(b->name, name) == 0) {
      b->owner = owner;
      return b;
    }
  return nullptr;
}

namespace {

// link points at the pointer that leads to the current body, so removing the first one needs no
// special case. A body that is not in the list leaves the list unchanged, but its next is still
// cleared.
void UnlinkBody(SfBody* body) {
  SfBody** link = &bodyList;
  while (*link && *link != body) link = &(*link)->next;
  if (*link) *link = body->next;
  body->next = nullptr;
}

}  // namespace

SfBody* SF_BodyNew(int vertexCount, int faceCount, unsigned owner, const char* name) {
  SF_DropStart();
  const SurfaceGuard guard(SurfaceMutex());
  if (vertexCount < 0 || faceCount < 0) return nullptr;
  SfBody* b = new SfBody;
  SfBody** link = &bodyList;
  while (*link) link = &(*link)->next;
  *link = b;
  b->vertexCount = vertexCount;
  b->faceCount = faceCount;
  b->owner = owner;
  b->from = 1;
  // Failure gives null here instead of an exception, which lets the check below take the body out
  // of the list again. A count of zero still gets one element.
  b->vertices = new (std::nothrow) BodyVertex[vertexCount > 0 ? vertexCount : 1];
  b->faces = new (std::nothrow) BodyFace[faceCount > 0 ? faceCount : 1];
  if (!b->vertices || !b->faces) {
    // A body without its arrays is never stepped: take it out again.
    UnlinkBody(b);
    delete b;
    return nullptr;
  }
  std::snprintf(b->name, sizeof b->name, "%s", name ? name : "");
  return b;
}

bool SF_BodyRemove(SfBody* body) {
  SF_DropStart();
  const SurfaceGuard guard(SurfaceMutex());
  if (!body) return false;
  // Only a pointer found in the list is deleted, so removing a body twice returns false the second
  // time. The search compares addresses and does not follow the given pointer.
  SfBody* b = bodyList;
  while (b && b != body) b = b->next;
  if (!b) return false;
  UnlinkBody(body);
  delete body;
  return true;
}

// Each usable body is clipped first, then gets its waterline and faces, and the sums are cleared
// so that nothing from the previous call remains when ComputeForces runs.
void SF_BodyCalcForces() {
  for (SfBody* b = bodyList; b; b = b->next) {
    if (!b->usable()) continue;
    b->ClipAtSurface();
    b->BuildWaterline();
    b->UpdateFaces();
    b->force = DVector();
    b->torque = DVector();
    b->ComputeForces();
  }
}


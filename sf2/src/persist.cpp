// The surface block of the scene file: surface record, mask, gizmo, waves and
// floating bodies, field by field through the current chunk file.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "chunkfile/le_io.h"
#include "internal.h"

namespace {

constexpr std::int32_t kSurfaceVersion = 53;
constexpr std::uint32_t kWaveMagic = 0xaaaabbb2u;

void PutDV(const DVector& v) {
  cv::PutF64(v.x);
  cv::PutF64(v.y);
  cv::PutF64(v.z);
}
void PutV(const Vector& v) {
  cv::PutF32(v.x);
  cv::PutF32(v.y);
  cv::PutF32(v.z);
}

// Taken for a digest of the scene (SF_Save's `digest`): the runs of numbers
// kept for every vertex (the vertices, the waves' records, the faces of a
// user mesh, the mask) are put as a digest of them rather than whole. A
// comparison of two digests then costs no copy of the mesh: at a 100 m sea
// the vertices alone are a hundred megabytes, written at the start and the
// end of every change that finds the scene unmarked.
thread_local bool g_digest = false;

// Four lanes of 64 bits, each word folded into its lane by a step that is
// one-to-one in the word and in the lane: a change of any one number always
// changes the digest, and the lanes run side by side.
class RunDigest {
 public:
  void Add4(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    lanes_[0] = Fold(lanes_[0], a);
    lanes_[1] = Fold(lanes_[1], b);
    lanes_[2] = Fold(lanes_[2], c);
    lanes_[3] = Fold(lanes_[3], d);
    ++groups_;
  }
  // Puts the digest where the run's numbers would go.
  void Put() const {
    cv::PutU32(static_cast<std::uint32_t>(groups_));
    cv::PutU32(static_cast<std::uint32_t>(groups_ >> 32));
    for (std::uint64_t lane : lanes_) {
      cv::PutU32(static_cast<std::uint32_t>(lane));
      cv::PutU32(static_cast<std::uint32_t>(lane >> 32));
    }
  }

 private:
  static std::uint64_t Fold(std::uint64_t lane, std::uint64_t word) {
    return (((lane << 23) | (lane >> 41)) ^ word) * 0x9E3779B97F4A7C15ull;
  }
  std::uint64_t lanes_[4] = {1, 2, 3, 4};
  std::uint64_t groups_ = 0;
};

std::uint64_t Bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
std::uint64_t Bits(float low, float high) {
  std::uint32_t l, h;
  std::memcpy(&l, &low, sizeof l);
  std::memcpy(&h, &high, sizeof h);
  return l | static_cast<std::uint64_t>(h) << 32;
}
std::uint64_t Bits(float low, std::uint32_t high) {
  std::uint32_t l;
  std::memcpy(&l, &low, sizeof l);
  return l | static_cast<std::uint64_t>(high) << 32;
}

// The numbers PutVertex writes, each in its bits.
void AddVertex(RunDigest& d, const SurfaceVertex& v) {
  d.Add4(Bits(v.position.x), Bits(v.position.y), Bits(v.position.z), Bits(v.rest.x));
  d.Add4(Bits(v.rest.y), Bits(v.rest.z), Bits(v.normal.x), Bits(v.normal.y));
  d.Add4(Bits(v.normal.z), Bits(v.texCoord.x, v.texCoord.y),
         Bits(v.texCoord.z, v.isStatic | static_cast<std::uint32_t>(v.level) << 8), Bits(v.spare));
  d.Add4(Bits(v.surfaceSpeed), Bits(v.speedFactor), 0, 0);
}

// Reads fields of the current chunk file; after the first short read every
// later read fails too, so a cut block is noticed once and read no further.
struct In {
  bool ok = true;
  template <class T>
  T& Keep(bool read, T& v) {
    if (!read) ok = false;
    return v;
  }
  void U8(std::uint8_t& v) { if (ok) Keep(cv::GetU8(v), v); }
  void U16(std::uint16_t& v) { if (ok) Keep(cv::GetU16(v), v); }
  void I32(std::int32_t& v) { if (ok) Keep(cv::GetI32(v), v); }
  void U32(std::uint32_t& v) { if (ok) Keep(cv::GetU32(v), v); }
  void F32(float& v) { if (ok) Keep(cv::GetF32(v), v); }
  void F64(double& v) { if (ok) Keep(cv::GetF64(v), v); }
  void Text(char* t, std::size_t w) { if (ok) Keep(cv::GetText(t, w), t); }
  void DV(DVector& v) { F64(v.x); F64(v.y); F64(v.z); }
  void V(Vector& v) { F32(v.x); F32(v.y); F32(v.z); }
  void Skip(std::size_t n) {
    std::uint8_t b;
    for (std::size_t i = 0; i < n; ++i) U8(b);
  }
  // A count from the file that no surface of this library reaches is damage.
  void Count(std::int32_t& n, std::int32_t limit) {
    I32(n);
    if (n < 0 || n > limit) ok = false;
  }
};

// Largest counts a block may state: beyond them the block is taken as damaged.
constexpr std::int32_t kMaxRecords = 1 << 24;
constexpr std::int32_t kMaxOctaves = 64;

bool g_loadFailed = false;
// Set when the surface record gave every vertex of the surface its record:
// the vertex normals read are the surface's own. They are not always the
// normals of the positions read: a placement change after the last step
// moves the vertices and leaves the normals that step found (and a grid
// built turned keeps the normals of the flat grid), and the next step's
// coupling reads them before it finds new ones.
bool g_normalsRead = false;

void PutVertex(const SurfaceVertex& v) {
  PutDV(v.position);
  PutDV(v.rest);
  PutDV(v.normal);
  PutV(v.texCoord);
  cv::PutU8(v.isStatic);
  cv::PutF64(v.spare);
  cv::PutF64(v.surfaceSpeed);
  cv::PutU16(v.level);
  cv::PutU16(0);
  cv::PutF64(v.speedFactor);
}

void GetVertex(In& in, SurfaceVertex& v) {
  in.DV(v.position);
  in.DV(v.rest);
  in.DV(v.normal);
  in.V(v.texCoord);
  in.U8(v.isStatic);
  in.F64(v.spare);
  in.F64(v.surfaceSpeed);
  in.Skip(4);
  in.F64(v.speedFactor);
}

void Damaged() { SF_Message("The surface block of the scene is cut short or damaged"); }

}  // namespace

void SFMalla::Save() {
  cv::PutI32(kSurfaceVersion);
  cv::PutU8(meshType);
  const int nv = vertices ? vertexCount : 0;
  const int nf = faces ? faceCount : 0;
  cv::PutI32(nv);
  cv::PutF64(sizeX);
  cv::PutF64(sizeZ);
  cv::PutI32(nf);
  cv::PutF64(cellSize);
  cv::PutF64(pickRadius);
  PutDV(position);
  cv::PutI32(stored.setting1);
  cv::PutF64(dampingFactor);
  cv::PutU8(filterEnabled);
  cv::PutU8(stored.setting2);
  cv::PutU8(stored.setting3);
  cv::PutText(stored.text1, 50);
  cv::PutText(stored.text2, 256);
  cv::PutText(stored.text3, 50);
  cv::PutText(stored.text4, 256);
  cv::PutI32(stored.setting4);
  cv::PutI32(maskSize);
  cv::PutF32(fadeRate);
  cv::PutF32(spreadPasses);
  cv::PutU8(stored.gizmoSetting);
  cv::PutI32(hyperLevels);
  cv::PutF64(hyperGap);
  cv::PutF64(hyperRadius);
  cv::PutF64(hyperFalloff);
  cv::PutU8(stored.setting5);
  cv::PutU8(stored.setting6);
  cv::PutU32(0);
  cv::PutU8(stored.setting7);
  cv::PutI32(npath);
  for (int i = 0; i < npath; ++i) {
    cv::PutI32(superpath[i].link);
    PutDV(superpath[i].position);
    cv::PutI32(superpath[i].mode);
  }
  if (g_digest) {
    RunDigest d;
    if (meshType == 3)
      for (int f = 0; f < nf; ++f)
        d.Add4(static_cast<std::uint32_t>(faces[f].corner[0]->index), static_cast<std::uint32_t>(faces[f].corner[1]->index),
               static_cast<std::uint32_t>(faces[f].corner[2]->index), 0);
    for (int i = 0; i < nv; ++i) AddVertex(d, vertices[i]);
    d.Put();
    return;
  }
  if (meshType == 3)
    for (int f = 0; f < nf; ++f)
      for (int c = 0; c < 3; ++c) cv::PutI32(faces[f].corner[c]->index);
  for (int i = 0; i < nv; ++i) PutVertex(vertices[i]);
}

void SFMalla::Load() {
  In in;
  loading = 1;
  std::int32_t version = 0, nv = 0, nf = 0, ms = 0, np = 0;
  in.I32(version);
  surfaceVersion = version;
  in.U8(meshType);
  in.Count(nv, kMaxRecords);
  storedVertexCount = in.ok ? nv : 0;
  in.F64(sizeX);
  in.F64(sizeZ);
  in.Count(nf, kMaxRecords);
  in.F64(cellSize);
  in.F64(pickRadius);
  in.DV(position);
  in.I32(stored.setting1);
  in.F64(dampingFactor);
  in.U8(filterEnabled);
  in.U8(stored.setting2);
  in.U8(stored.setting3);
  in.Text(stored.text1, 50);
  in.Text(stored.text2, 256);
  in.Text(stored.text3, 50);
  in.Text(stored.text4, 256);
  in.I32(stored.setting4);
  in.Count(ms, cv::sf::kMaxMaskSize);
  // The mask in memory keeps its own row count until a new one is allocated.
  if (in.ok) maskSize = ms;
  if (maskSize == 0) textureEnabled = false;
  in.F32(fadeRate);
  in.F32(spreadPasses);
  in.U8(stored.gizmoSetting);
  in.I32(hyperLevels);
  // Levels multiply the base spacing by 2^(levels - 1): a few are all a grid can use.
  if (hyperLevels < 1 || hyperLevels > 16) {
    hyperLevels = 1;
    in.ok = false;
  }
  in.F64(hyperGap);
  in.F64(hyperRadius);
  in.F64(hyperFalloff);
  in.U8(stored.setting5);
  in.U8(stored.setting6);
  in.Skip(4);
  in.U8(stored.setting7);
  in.Count(np, kMaxRecords);
  npath = 0;
  for (int i = 0; i < np && in.ok; ++i) {
    Path p;
    in.I32(p.link);
    in.DV(p.position);
    in.I32(p.mode);
    if (in.ok && npath < kPathCapacity - 1) superpath[npath++] = p;
  }
  // Only the grid (2) and a user mesh (3) are surfaces this library builds.
  const bool sane = in.ok && (meshType == 2 || meshType == 3) && cellSize > 0 && sizeX > 0 && sizeZ > 0 &&
                    sizeX / cellSize < 1e5 && sizeZ / cellSize < 1e5;
  if (!sane) {
    // Nothing that follows can be trusted: keep a usable default grid.
    loading = 0;
    storedVertexCount = 0;
    Damaged();
    SetDefaults();
    GenHexaMesh();
    g_loadFailed = true;
    return;
  }
  if (meshType == 2) {
    GenHexaMesh();
  } else {
    FreeArrays();
    vertexCount = nv;
    faceCount = nf;
    vertices = new (std::nothrow) SurfaceVertex[nv > 0 ? nv : 1];
    if (!vertices) {
      SF_Message("Error pgeo");
      vertexCount = 0;
    }
    faces = new (std::nothrow) SurfaceFace[nf > 0 ? nf : 1];
    if (!faces) {
      SF_Message("Error en faces");
      faceCount = 0;
    }
    for (int i = 0; i < vertexCount; ++i) vertices[i].index = i;
    pickRadius = 0.01;
    for (int f = 0; f < nf && in.ok; ++f)
      for (int c = 0; c < 3; ++c) {
        std::int32_t k = 0;
        in.I32(k);
        // An index outside the stored vertices would leave the face pointing nowhere.
        if (k < 0 || k >= vertexCount) k = 0;
        if (f < faceCount && vertexCount > 0) faces[f].corner[c] = &vertices[k];
      }
    if (vertexCount == 0 || !in.ok) faceCount = 0;
    BuildNeighbours();
    cv::sf::RefitWavesToSurface();
  }
  const int current = vertices ? vertexCount : 0;
  for (int i = 0; i < nv && in.ok; ++i) {
    SurfaceVertex scratch;
    GetVertex(in, i < current ? vertices[i] : scratch);
  }
  g_normalsRead = in.ok && nv == current;
  loading = 0;
  if (!in.ok) {
    Damaged();
    g_loadFailed = true;
  }
}

void Wave::Save() {
  cv::PutU32(kWaveMagic);
  cv::PutU16(1);
  cv::PutText(name, 256);
  cv::PutI32(pointCount);
  cv::PutF64(frequency);
  cv::PutF64(amplitude);
  cv::PutF64(startTime);
  cv::PutI32(cycles);
  cv::PutU8(kind);
  cv::PutU8(0);
  cv::PutI32(model);
  cv::PutF64(waveSpeed);
  cv::PutF64(coefficient);
  cv::PutF64(damping);
  cv::PutF64(depthEffect);
  cv::PutF64(height);
  cv::PutF32(angle);
  cv::PutF32(cosine);
  cv::PutF32(sine);
  cv::PutF64(roughness);
  cv::PutF64(lacunarity);
  cv::PutI32(octaves);
  PutDV(driftOffset);
  cv::PutF64(slope);
  cv::PutF64(driftSpeed);
  cv::PutF64(scaleX);
  cv::PutF64(scaleY);
  cv::PutU8(octaveWeights ? 1 : 0);
  if (octaveWeights)
    for (int i = 0; i < octaves; ++i) cv::PutF64(octaveWeights[i]);
  const SFMalla* s = SF_GetSurface();
  const int n = s->vertices ? s->vertexCount : 0;
  RunDigest d;
  for (int i = 0; g_digest && i < n; ++i) {
    const WaveVertex r = i < recordCount ? records[i] : WaveVertex();
    if (r.height != 0.0 || r.speed != 0.0)
      d.Add4(1, Bits(r.height), Bits(r.speed), 0);
    else
      d.Add4(0, 0, 0, 0);
  }
  if (g_digest) d.Put();
  for (int i = 0; !g_digest && i < n; ++i) {
    const WaveVertex r = i < recordCount ? records[i] : WaveVertex();
    const std::uint8_t present = (r.height != 0.0 || r.speed != 0.0) ? 1 : 0;
    cv::PutU8(present);
    if (present) {
      cv::PutF64(r.height);
      cv::PutF64(r.speed);
    }
    cv::PutU8(present);
  }
  cv::PutU8(components ? 1 : 0);
  for (const WavePoint* p = pointHead.next; p; p = p->next) {
    cv::PutI32(p->vertex);
    cv::PutF64(p->startValue);
  }
}

void Wave::Load() {
  In in;
  std::uint32_t magic = 0;
  std::uint16_t version = 0;
  std::int32_t points = 0;
  in.U32(magic);
  in.U16(version);
  in.Text(name, 256);
  in.Count(points, kMaxRecords);
  in.F64(frequency);
  in.F64(amplitude);
  in.F64(startTime);
  in.I32(cycles);
  in.U8(kind);
  in.Skip(1);
  in.I32(model);
  in.F64(waveSpeed);
  in.F64(coefficient);
  in.F64(damping);
  in.F64(depthEffect);
  in.F64(height);
  in.F32(angle);
  in.F32(cosine);
  in.F32(sine);
  in.F64(roughness);
  in.F64(lacunarity);
  std::int32_t o = 0;
  in.Count(o, kMaxOctaves);
  if (in.ok) octaves = o;
  in.DV(driftOffset);
  in.F64(slope);
  in.F64(driftSpeed);
  in.F64(scaleX);
  in.F64(scaleY);
  std::uint8_t hasWeights = 0;
  in.U8(hasWeights);
  if (hasWeights && in.ok) {
    delete[] octaveWeights;
    octaveWeights = new double[octaves + 1]();
    for (int i = 0; i < octaves; ++i) in.F64(octaveWeights[i]);
  }
  const int stored = SF_GetSurface()->storedVertexCount;
  for (int i = 0; i < stored && in.ok; ++i) {
    std::uint8_t present = 0;
    WaveVertex r;
    in.U8(present);
    if (present) {
      in.F64(r.height);
      in.F64(r.speed);
    }
    in.U8(present);
    if (i < recordCount) {
      records[i].height = r.height;
      records[i].speed = r.speed;
    }
  }
  in.Skip(1);
  WavePoint* last = &pointHead;
  while (last->next) last = last->next;
  for (int i = 0; i < points && in.ok; ++i) {
    std::int32_t v = 0;
    double start = 0.0;
    in.I32(v);
    in.F64(start);
    if (!in.ok) break;
    WavePoint* p = new WavePoint;
    p->startValue = start;
    p->vertex = v;
    // The block keeps no position: take the vertex's, so that a later rebuild
    // maps the point back to where it was instead of to the origin.
    const SFMalla* s = SF_GetSurface();
    if (s->vertices && v >= 0 && v < s->vertexCount) p->position = s->vertices[v].position;
    last->next = p;
    last = p;
    ++pointCount;
  }
  if (!in.ok) {
    Damaged();
    g_loadFailed = true;
  }
}

void SF_Save(bool digest) {
  g_digest = digest;
  SFMalla* s = SF_GetSurface();
  s->Save();
  cv::PutU8(textureEnabled ? 1 : 0);
  if (textureEnabled && digest) {
    RunDigest d;
    // Eight cells a group, the last one filled with zeros (the size is in
    // the block already).
    float group[8] = {};
    int held = 0;
    for (int r = 0; r < s->maskSize; ++r)
      for (int c = 0; c < s->maskSize; ++c) {
        group[held++] = s->mask ? s->mask[r][c] : 0.0f;
        if (held < 8) continue;
        d.Add4(Bits(group[0], group[1]), Bits(group[2], group[3]), Bits(group[4], group[5]), Bits(group[6], group[7]));
        held = 0;
      }
    if (held > 0) {
      for (int k = held; k < 8; ++k) group[k] = 0.0f;
      d.Add4(Bits(group[0], group[1]), Bits(group[2], group[3]), Bits(group[4], group[5]), Bits(group[6], group[7]));
    }
    d.Put();
  } else if (textureEnabled) {
    for (int r = 0; r < s->maskSize; ++r)
      for (int c = 0; c < s->maskSize; ++c) cv::PutF32(s->mask ? s->mask[r][c] : 0.0f);
  }
  const TextureGizmo& g = s->gizmo;
  cv::PutF32(g.sizeX);
  cv::PutF32(g.sizeZ);
  PutV(g.minimum);
  PutV(g.maximum);
  PutDV(g.centre);
  int count = 0;
  for (Wave* w = waveList.next; w; w = w->next) ++count;
  cv::PutI32(count);
  for (Wave* w = waveList.next; w; w = w->next) {
    cv::PutU8(w->kind);
    w->Save();
  }
  count = 0;
  for (SfBody* b = bodyList; b; b = b->next) ++count;
  cv::PutI32(count);
  for (SfBody* b = bodyList; b; b = b->next) {
    cv::PutText(b->name, 256);
    cv::PutI32(b->vertexCount);
    cv::PutI32(b->faceCount);
    cv::PutU32(b->owner);
    cv::PutF32(b->wetDecay);
    cv::PutF32(b->resolution);
    cv::PutF32(b->wakeVertical);
    cv::PutF32(b->wakeHorizontal);
    cv::PutF32(b->dampRadius);
    cv::PutU8(static_cast<std::uint8_t>(b->staticMode & 0xFF));
    cv::PutF32(b->staticGap);
    cv::PutF64(b->mass);
  }
  g_digest = false;
}

void SF_Load() {
  SF_DropStart();
  const SurfaceGuard guard(SurfaceMutex());
  SFMalla* s = SF_GetSurface();
  g_loadFailed = false;
  g_normalsRead = false;
  s->Load();
  if (g_loadFailed) return;
  In in;
  if (surfaceVersion >= 52) {
    std::uint8_t on = 0;
    in.U8(on);
    textureEnabled = on != 0 && s->maskSize > 0;
    if (textureEnabled) {
      s->AllocMask();
      for (int r = 0; r < s->maskSize && in.ok; ++r)
        for (int c = 0; c < s->maskSize; ++c) in.F32(s->mask[r][c]);
    }
  }
  if (surfaceVersion >= 53) {
    TextureGizmo& g = s->gizmo;
    in.F32(g.sizeX);
    in.F32(g.sizeZ);
    in.V(g.minimum);
    in.V(g.maximum);
    in.DV(g.centre);
    s->MapTextureCoords();
  }
  std::int32_t count = 0;
  in.Count(count, kMaxRecords);
  for (int i = 0; i < count && in.ok && !g_loadFailed; ++i) {
    std::uint8_t kind = 1;
    in.U8(kind);
    if (!in.ok) break;
    Wave* w = new Wave(kind);
    AppendWave(w, "Wave");
    w->Load();
  }
  // The face normals (drawn only) follow the positions; the vertex normals
  // stay as read when the record held them all.
  if (g_normalsRead && in.ok && !g_loadFailed)
    s->CalculaNormales(0, s->faceCount);
  else
    s->AllNormals();
  if (surfaceVersion >= 50 && in.ok && !g_loadFailed) {
    // Every record is read before any body is made: the sizes a body states
    // are not backed by bytes of the block, so a damaged count allocates
    // nothing, and all bodies together take no more room than one surface may.
    struct BodyRecord {
      char name[256];
      std::int32_t nv = 0, nf = 0;
      std::uint32_t owner = 0;
      float wetDecay = 0, resolution = 0, wakeVertical = 0, wakeHorizontal = 0, dampRadius = 0, staticGap = 0;
      std::uint8_t mode = 0;
      double mass = 0;
    };
    std::vector<BodyRecord> records;
    std::int64_t room = 0;
    count = 0;
    in.Count(count, kMaxRecords);
    for (int i = 0; i < count && in.ok; ++i) {
      BodyRecord& r = records.emplace_back();
      in.Text(r.name, sizeof r.name);
      in.Count(r.nv, kMaxRecords);
      in.Count(r.nf, kMaxRecords);
      in.U32(r.owner);
      in.F32(r.wetDecay);
      in.F32(r.resolution);
      in.F32(r.wakeVertical);
      in.F32(r.wakeHorizontal);
      in.F32(r.dampRadius);
      in.U8(r.mode);
      in.F32(r.staticGap);
      if (surfaceVersion >= 51) in.F64(r.mass);
      room += static_cast<std::int64_t>(r.nv) + r.nf;
      if (room > kMaxRecords) in.ok = false;
    }
    for (const BodyRecord& r : records) {
      if (!in.ok) break;
      SfBody* b = SF_BodyNew(r.nv, r.nf, r.owner, r.name);
      if (!b) continue;
      b->wetDecay = r.wetDecay;
      b->resolution = r.resolution;
      b->wakeVertical = r.wakeVertical;
      b->wakeHorizontal = r.wakeHorizontal;
      b->dampRadius = r.dampRadius;
      b->staticMode = (b->staticMode & ~0xFF) | r.mode;
      b->staticGap = r.staticGap;
      if (surfaceVersion >= 51) b->mass = r.mass;
    }
  }
  if (!in.ok && !g_loadFailed) Damaged();
}

namespace {

// Whether every number of the body's set-up is finite. A body that went
// astray in a run (its object flung off, its pose not finite) keeps samples
// that are no set-up at all; they are made again where the body stands.
bool SetUpFinite(const SfBody& b) {
  auto finite = [](const DVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  if (!finite(b.boxMin) || !finite(b.boxMax) || !std::isfinite(b.wakeOffset)) return false;
  const int n = b.samples.data ? b.samples.count : 0;
  for (int k = 0; k < n; ++k) {
    const WakeSample& S = b.samples.data[k];
    if (!finite(S.position) || !finite(S.velocity)) return false;
    for (float f : {S.depth, S.speed, S.wetness, S.weight0, S.weight1})
      if (!std::isfinite(f)) return false;
  }
  return true;
}

}  // namespace

void SF_SaveBodySetUps() {
  int count = 0;
  for (SfBody* b = SF_BodyFirst(); b; b = SF_BodyNext(b)) count += SetUpFinite(*b);
  cv::PutI32(count);
  for (SfBody* b = SF_BodyFirst(); b; b = SF_BodyNext(b)) {
    if (!SetUpFinite(*b)) continue;
    cv::PutText(b->name, 256);
    cv::PutU32(b->owner);
    PutDV(b->boxMin);
    PutDV(b->boxMax);
    cv::PutF64(b->wakeOffset);
    const int n = b->samples.data ? b->samples.count : 0;
    cv::PutI32(n);
    for (int k = 0; k < n; ++k) {
      const WakeSample& S = b->samples.data[k];
      PutDV(S.position);
      cv::PutI32(S.surfaceVertex);
      cv::PutI32(S.face);
      PutDV(S.velocity);
      for (float f : {S.depth, S.speed, S.wetness, S.weight0, S.weight1}) cv::PutF32(f);
    }
  }
}

namespace {

// Records of the bodies, each the body's name and owner, then what `rest`
// reads; `rest` is handed a lookup of the body the record names and keeps
// what it read only from a whole record.
template <class Rest>
bool ReadBodyRecords(Rest rest) {
  const SurfaceGuard guard(SurfaceMutex());
  In in;
  std::int32_t count = 0;
  in.Count(count, kMaxRecords);
  for (int i = 0; i < count && in.ok; ++i) {
    char name[256];
    std::uint32_t owner = 0;
    in.Text(name, sizeof name);
    in.U32(owner);
    if (!in.ok) break;
    rest(in, [&] { return SF_BodyFind(name, owner); });
  }
  return in.ok;
}

}  // namespace

bool SF_LoadBodySetUps() {
  return ReadBodyRecords([](In& in, auto named) {
    std::int32_t n = 0;
    SfBody::SetUp setUp;
    in.DV(setUp.boxMin);
    in.DV(setUp.boxMax);
    in.F64(setUp.wakeOffset);
    in.Count(n, kMaxRecords);
    if (in.ok && !std::isfinite(setUp.wakeOffset)) in.ok = false;
    std::vector<WakeSample>& read = setUp.samples;
    for (int k = 0; k < n && in.ok; ++k) {
      WakeSample S;
      in.DV(S.position);
      in.I32(S.surfaceVertex);
      in.I32(S.face);
      in.DV(S.velocity);
      for (float* f : {&S.depth, &S.speed, &S.wetness, &S.weight0, &S.weight1}) {
        in.F32(*f);
        if (in.ok && !std::isfinite(*f)) in.ok = false;
      }
      if (!in.ok) break;
      read.push_back(S);
    }
    if (!in.ok) return;
    if (SfBody* b = named()) {
      b->savedSetUp = std::move(setUp);
      b->savedSetUpRead = true;
    }
  });
}

void SF_SaveBodySettings() {
  int count = 0;
  for (SfBody* b = SF_BodyFirst(); b; b = SF_BodyNext(b)) ++count;
  cv::PutI32(count);
  for (SfBody* b = SF_BodyFirst(); b; b = SF_BodyNext(b)) {
    cv::PutText(b->name, 256);
    cv::PutU32(b->owner);
    cv::PutF32(b->foamStrength);
  }
}

bool SF_LoadBodySettings() {
  return ReadBodyRecords([](In& in, auto named) {
    float foam = 1.0f;
    in.F32(foam);
    if (in.ok && !std::isfinite(foam)) in.ok = false;
    if (!in.ok) return;
    if (SfBody* b = named()) b->foamStrength = foam;
  });
}

void SF_BodyTakeSavedSetUp(SfBody* body) {
  if (!body || !body->savedSetUpRead) return;
  const SurfaceGuard guard(SurfaceMutex());
  body->savedSetUpRead = false;
  const SfBody::SetUp setUp = std::move(body->savedSetUp);
  const std::vector<WakeSample>& saved = setUp.samples;
  // Samples of another shape or surface are not this body's: it keeps its own.
  const int vertices = SF_GetSurface()->vertexCount;
  for (const WakeSample& S : saved)
    if (S.face < 0 || S.face >= body->faceCount || S.surfaceVertex >= vertices) return;
  body->boxMin = setUp.boxMin;
  body->boxMax = setUp.boxMax;
  body->wakeOffset = setUp.wakeOffset;
  body->samples.count = 0;
  for (const WakeSample& S : saved) {
    cv::sf::Reserve(body->samples, 1);
    body->samples.data[body->samples.count++] = S;
  }
}

namespace {

// Moves `item` of a singly linked list (head pointer `head`) to place
// `place`, counted without it; a place past the end puts it last.
template <class T>
void MoveInList(T*& head, T* item, int place) {
  T** link = &head;
  while (*link && *link != item) link = &(*link)->next;
  if (!*link) return;
  *link = item->next;
  link = &head;
  for (int i = 0; i < place && *link; ++i) link = &(*link)->next;
  item->next = *link;
  *link = item;
}

}  // namespace

SfBodyKept SF_BodyKeep(const SfBody* body) {
  SfBodyKept k;
  if (!body) return k;
  const SurfaceGuard guard(SurfaceMutex());
  k.wetDecay = body->wetDecay;
  k.resolution = body->resolution;
  k.wakeVertical = body->wakeVertical;
  k.wakeHorizontal = body->wakeHorizontal;
  k.dampRadius = body->dampRadius;
  k.staticGap = body->staticGap;
  k.foamStrength = body->foamStrength;
  k.sampleSpacing = body->sampleSpacing;
  k.staticMode = body->staticMode;
  k.setUp.boxMin = body->boxMin;
  k.setUp.boxMax = body->boxMax;
  k.setUp.wakeOffset = body->wakeOffset;
  const int n = body->samples.data ? body->samples.count : 0;
  k.setUp.samples.assign(body->samples.data, body->samples.data + n);
  k.bodyPlace = 0;
  for (SfBody* b = bodyList; b && b != body; b = b->next) ++k.bodyPlace;
  if (const Wave* w = body->wake) {
    k.wake = true;
    k.amplitude = w->amplitude;
    k.waveSpeed = w->waveSpeed;
    k.coefficient = w->coefficient;
    k.damping = w->damping;
    k.depthEffect = w->depthEffect;
    if (w->records) k.heights.assign(w->records, w->records + w->recordCount);
    k.wakePlace = 0;
    for (Wave* v = waveList.next; v && v != w; v = v->next) ++k.wakePlace;
  }
  return k;
}

void SF_BodyPutBack(SfBody* body, const SfBodyKept& k) {
  if (!body) return;
  const SurfaceGuard guard(SurfaceMutex());
  body->wetDecay = k.wetDecay;
  body->resolution = k.resolution;
  body->wakeVertical = k.wakeVertical;
  body->wakeHorizontal = k.wakeHorizontal;
  body->dampRadius = k.dampRadius;
  body->staticGap = k.staticGap;
  body->foamStrength = k.foamStrength;
  body->sampleSpacing = k.sampleSpacing;
  body->staticMode = k.staticMode;
  body->savedSetUp = k.setUp;
  body->savedSetUpRead = true;
  SF_BodyTakeSavedSetUp(body);
  if (k.bodyPlace >= 0) MoveInList(bodyList, body, k.bodyPlace);
  if (Wave* w = body->wake; w && k.wake) {
    w->amplitude = k.amplitude;
    w->waveSpeed = k.waveSpeed;
    w->coefficient = k.coefficient;
    w->damping = k.damping;
    w->depthEffect = k.depthEffect;
    // Heights of another surface (rebuilt since) are not this one's.
    if (w->records && static_cast<int>(k.heights.size()) == w->recordCount)
      std::copy(k.heights.begin(), k.heights.end(), w->records);
    Wave* head = waveList.next;
    MoveInList(head, w, k.wakePlace);
    waveList.next = head;
  }
}

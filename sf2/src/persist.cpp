// The surface block of the scene file: surface record, mask, gizmo, waves and
// floating bodies, field by field through the current chunk file.

#include <cstring>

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
void GetDV(DVector& v) {
  cv::GetF64(v.x);
  cv::GetF64(v.y);
  cv::GetF64(v.z);
}
void PutV(const Vector& v) {
  cv::PutF32(v.x);
  cv::PutF32(v.y);
  cv::PutF32(v.z);
}
void GetV(Vector& v) {
  cv::GetF32(v.x);
  cv::GetF32(v.y);
  cv::GetF32(v.z);
}
void Skip(std::size_t n) {
  std::uint8_t b;
  for (std::size_t i = 0; i < n; ++i) cv::GetU8(b);
}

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
void GetVertex(SurfaceVertex& v) {
  GetDV(v.position);
  GetDV(v.rest);
  GetDV(v.normal);
  GetV(v.texCoord);
  cv::GetU8(v.isStatic);
  cv::GetF64(v.spare);
  cv::GetF64(v.surfaceSpeed);
  Skip(4);
  cv::GetF64(v.speedFactor);
}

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
  if (meshType == 3)
    for (int f = 0; f < nf; ++f)
      for (int c = 0; c < 3; ++c) cv::PutI32(faces[f].corner[c]->index);
  for (int i = 0; i < nv; ++i) PutVertex(vertices[i]);
}

void SFMalla::Load() {
  loading = 1;
  std::int32_t version = 0, nv = 0, nf = 0, ms = 0, np = 0;
  cv::GetI32(version);
  surfaceVersion = version;
  cv::GetU8(meshType);
  cv::GetI32(nv);
  storedVertexCount = nv;
  cv::GetF64(sizeX);
  cv::GetF64(sizeZ);
  cv::GetI32(nf);
  cv::GetF64(cellSize);
  cv::GetF64(pickRadius);
  GetDV(position);
  cv::GetI32(stored.setting1);
  cv::GetF64(dampingFactor);
  cv::GetU8(filterEnabled);
  cv::GetU8(stored.setting2);
  cv::GetU8(stored.setting3);
  cv::GetText(stored.text1, 50);
  cv::GetText(stored.text2, 256);
  cv::GetText(stored.text3, 50);
  cv::GetText(stored.text4, 256);
  cv::GetI32(stored.setting4);
  cv::GetI32(ms);
  // The mask in memory keeps its own row count until a new one is allocated.
  maskSize = ms;
  if (maskSize == 0) textureEnabled = false;
  cv::GetF32(fadeRate);
  cv::GetF32(spreadPasses);
  cv::GetU8(stored.gizmoSetting);
  cv::GetI32(hyperLevels);
  if (hyperLevels < 1) hyperLevels = 1;
  cv::GetF64(hyperGap);
  cv::GetF64(hyperRadius);
  cv::GetF64(hyperFalloff);
  cv::GetU8(stored.setting5);
  cv::GetU8(stored.setting6);
  Skip(4);
  cv::GetU8(stored.setting7);
  cv::GetI32(np);
  npath = 0;
  for (int i = 0; i < np; ++i) {
    Path p;
    cv::GetI32(p.link);
    GetDV(p.position);
    cv::GetI32(p.mode);
    if (npath < kPathCapacity - 1) superpath[npath++] = p;
  }
  if (nv < 0) nv = 0;
  if (nf < 0) nf = 0;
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
    for (int f = 0; f < nf; ++f)
      for (int c = 0; c < 3; ++c) {
        std::int32_t k = 0;
        cv::GetI32(k);
        // An index outside the stored vertices would leave the face pointing nowhere.
        if (k < 0 || k >= vertexCount) k = 0;
        if (f < faceCount && vertexCount > 0) faces[f].corner[c] = &vertices[k];
      }
    if (vertexCount == 0) faceCount = 0;
    BuildNeighbours();
    cv::sf::RefitWavesToSurface();
  }
  const int current = vertices ? vertexCount : 0;
  for (int i = 0; i < nv; ++i) {
    SurfaceVertex scratch;
    GetVertex(i < current ? vertices[i] : scratch);
  }
  loading = 0;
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
  for (int i = 0; i < n; ++i) {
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
  std::uint32_t magic;
  std::uint16_t version;
  std::int32_t points = 0;
  cv::GetU32(magic);
  cv::GetU16(version);
  cv::GetText(name, 256);
  cv::GetI32(points);
  cv::GetF64(frequency);
  cv::GetF64(amplitude);
  cv::GetF64(startTime);
  cv::GetI32(cycles);
  cv::GetU8(kind);
  Skip(1);
  cv::GetI32(model);
  cv::GetF64(waveSpeed);
  cv::GetF64(coefficient);
  cv::GetF64(damping);
  cv::GetF64(depthEffect);
  cv::GetF64(height);
  cv::GetF32(angle);
  cv::GetF32(cosine);
  cv::GetF32(sine);
  cv::GetF64(roughness);
  cv::GetF64(lacunarity);
  cv::GetI32(octaves);
  if (octaves < 0) octaves = 0;
  GetDV(driftOffset);
  cv::GetF64(slope);
  cv::GetF64(driftSpeed);
  cv::GetF64(scaleX);
  cv::GetF64(scaleY);
  std::uint8_t hasWeights = 0;
  cv::GetU8(hasWeights);
  if (hasWeights) {
    delete[] octaveWeights;
    octaveWeights = new double[octaves + 1]();
    for (int i = 0; i < octaves; ++i) cv::GetF64(octaveWeights[i]);
  }
  const int stored = SF_GetSurface()->storedVertexCount;
  for (int i = 0; i < stored; ++i) {
    std::uint8_t present = 0;
    WaveVertex r;
    cv::GetU8(present);
    if (present) {
      cv::GetF64(r.height);
      cv::GetF64(r.speed);
    }
    cv::GetU8(present);
    if (i < recordCount) {
      records[i].height = r.height;
      records[i].speed = r.speed;
    }
  }
  Skip(1);
  for (int i = 0; i < points; ++i) {
    WavePoint* p = new WavePoint;
    std::int32_t v = 0;
    cv::GetI32(v);
    cv::GetF64(p->startValue);
    p->vertex = v;
    WavePoint* last = &pointHead;
    while (last->next) last = last->next;
    last->next = p;
    ++pointCount;
  }
}

void SF_Save() {
  SFMalla* s = SF_GetSurface();
  s->Save();
  cv::PutU8(textureEnabled ? 1 : 0);
  if (textureEnabled)
    for (int r = 0; r < s->maskSize; ++r)
      for (int c = 0; c < s->maskSize; ++c) cv::PutF32(s->mask ? s->mask[r][c] : 0.0f);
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
}

void SF_Load() {
  SFMalla* s = SF_GetSurface();
  s->Load();
  if (surfaceVersion >= 52) {
    std::uint8_t on = 0;
    cv::GetU8(on);
    textureEnabled = on != 0;
    if (textureEnabled) {
      s->AllocMask();
      for (int r = 0; r < s->maskSize; ++r)
        for (int c = 0; c < s->maskSize; ++c) cv::GetF32(s->mask[r][c]);
    }
  }
  if (surfaceVersion >= 53) {
    TextureGizmo& g = s->gizmo;
    cv::GetF32(g.sizeX);
    cv::GetF32(g.sizeZ);
    GetV(g.minimum);
    GetV(g.maximum);
    GetDV(g.centre);
    s->MapTextureCoords();
  }
  std::int32_t count = 0;
  cv::GetI32(count);
  for (int i = 0; i < count; ++i) {
    std::uint8_t kind = 1;
    if (!cv::GetU8(kind)) break;
    Wave* w = new Wave(kind);
    AppendWave(w, "Wave");
    w->Load();
  }
  s->AllNormals();
  if (surfaceVersion >= 50) {
    count = 0;
    cv::GetI32(count);
    for (int i = 0; i < count; ++i) {
      char name[256];
      std::int32_t nv = 0, nf = 0;
      std::uint32_t owner = 0;
      if (!cv::GetText(name, 256)) break;
      cv::GetI32(nv);
      cv::GetI32(nf);
      cv::GetU32(owner);
      SfBody* b = SF_BodyNew(nv, nf, owner, name);
      SfBody scratch;  // a body that cannot be made still has its fields read
      SfBody* t = b ? b : &scratch;
      cv::GetF32(t->wetDecay);
      cv::GetF32(t->resolution);
      cv::GetF32(t->wakeVertical);
      cv::GetF32(t->wakeHorizontal);
      cv::GetF32(t->dampRadius);
      std::uint8_t mode = 0;
      cv::GetU8(mode);
      t->staticMode = (t->staticMode & ~0xFF) | mode;
      cv::GetF32(t->staticGap);
      if (surfaceVersion >= 51) cv::GetF64(t->mass);
    }
  }
}

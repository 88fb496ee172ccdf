// Floating bodies: set-up from the owner's mesh, and the buoyancy and drag
// that leave a force and a torque in every body each step.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace {

constexpr double kGravity = 9.8;
constexpr double kWaterDensity = 1000.0;

// Overwrites data without freeing it, so it is meant for a fresh array. The trailing parentheses
// value-initialise the records, so unused slots hold their defaults.
template <class T>
void InitArray(GrowArray<T>& a, int first, int growth) {
  a.firstCapacity = first;
  a.growth = growth;
  a.capacity = first;
  a.data = new T[first]();
  a.count = 0;
}

// Makes room for n more records: grows by the array's step when the count
// after appending would reach the capacity.

DVector Unit(const DVector& v) { return Normaliza(v); }

}  // namespace

// Reads the cell size through SF_GetSurface, so the surface has to exist before any body is made.
SfBody::SfBody() {
  sampleSpacing = static_cast<float>(SF_GetSurface()->cellSize);
  InitArray(clipVertices, 1000, 100);
  InitArray(clipFaces, 1000, 100);
  InitArray(samples, 5000, 1000);
  InitArray(waterline, 1000, 100);
}

SfBody::~SfBody() {
  if (wake) {
    // A second body of the same name shares the wave: it loses the link, not the memory.
    for (SfBody* b = bodyList; b; b = b->next)
      if (b != this && b->wake == wake) b->wake = nullptr;
    delete wake;
  }
  delete[] vertices;
  delete[] faces;
  delete[] clipVertices.data;
  delete[] clipFaces.data;
  delete[] samples.data;
  delete[] waterline.data;
}

// Writes the current position only; the rest position is copied from it in Init. An index out of
// range is ignored.
void SfBody::SetVertex(int i, Vector* p) {
  if (i >= 0 && i < vertexCount) vertices[i].position = DVector(*p);
}

void SfBody::SetVertex(int i, Vector* p, Vector* motion) {
  if (i < 0 || i >= vertexCount) return;
  vertices[i].position = DVector(*p);
  vertices[i].motion = DVector(*motion);
}

void SfBody::SetFace(int i, int corners[3]) {
  if (i < 0 || i >= faceCount) return;
  for (int c = 0; c < 3; ++c) faces[i].index[c] = corners[c];
}

// Stored negated, the same sense as the negated cross product in PrepareFaces. Init recomputes the
// normals from the corners, so one set before Init is overwritten.
void SfBody::SetFaceNormal(int i, Vector* n) {
  if (i >= 0 && i < faceCount) faces[i].normal = -DVector(*n);
}

void SfBody::SetCG(Vector* c) { cg = DVector(*c); }
void SfBody::SetFriction(double f) { friction = f; }
void SfBody::SetVCGW(Vector* v, Vector* w) {
  velocity = DVector(*v);
  angularVelocity = DVector(*w);
}
void SfBody::SetFrom(unsigned f) { from = static_cast<std::uint8_t>(f & 0xFF); }

void SfBody::SetValue(unsigned id, void* value) {
  if (id < 201 || id > 204 || !value) return;
  const float v = *static_cast<float*>(value);
  switch (id) {
    case 201:
      resolution = v;
      // A higher resolution gives closer samples: a cell size of 0.1 and a value of 2 give a
      // spacing of 0.05. Before Init only the spacing is stored, and Init builds the samples with
      // it.
      sampleSpacing = static_cast<float>(SF_GetSurface()->cellSize / v);
      if (usable()) BuildSamples();
      break;
    case 202: wakeVertical = v; break;
    case 203: wakeHorizontal = v; break;
    case 204: foamStrength = v; break;
    default: break;
  }
}

// The order matters: rest positions must be copied before PrepareFaces measures the box from them,
// UpdateFaces must supply areas and centres before ResetMotion averages them, and AttachWake needs
// the wakeOffset set by PrepareFaces.
bool SfBody::Init() {
  for (int i = 0; i < vertexCount; ++i) vertices[i].rest = vertices[i].position;
  for (int f = 0; f < faceCount; ++f)
    for (int c = 0; c < 3; ++c) {
      int k = faces[f].index[c];
      // A corner index outside the vertex array would point anywhere: use vertex 0.
      if (k < 0 || k >= vertexCount) k = 0;
      faces[f].corner[c] = vertexCount > 0 ? &vertices[k] : nullptr;
    }
  // Without vertices the corners are null, so the face count is dropped to zero to keep the later
  // face loops from dereferencing them.
  if (vertexCount == 0) faceCount = 0;
  initialised = true;
  PrepareFaces();
  UpdateFaces();
  ResetMotion();
  AttachWake();
  BuildSamples();
  return true;
}

// Measured on rest positions, so later movement does not change it. With no vertices the box stays
// inverted, minimum above maximum.
void SfBody::ComputeBox() {
  boxMin = DVector(1e9, 1e9, 1e9);
  boxMax = DVector(-1e9, -1e9, -1e9);
  for (int i = 0; i < vertexCount; ++i)
    for (int a = 0; a < 3; ++a) {
      const double v = vertices[i].rest[a];
      if (v < boxMin[a]) boxMin[a] = v;
      if (v > boxMax[a]) boxMax[a] = v;
    }
}

void SfBody::PrepareFaces() {
  ComputeBox();
  // One ninth of the box diagonal: a box of 2 by 1 by 2 has a diagonal of 3 and gives about 0.333.
  wakeOffset = (boxMax - boxMin).Modulo() * 0.1111111111111111;
  int degenerate = 0;
  for (int f = 0; f < faceCount; ++f) {
    BodyFace& F = faces[f];
    const DVector k = (F.corner[1]->rest - F.corner[0]->rest) ^ (F.corner[2]->rest - F.corner[0]->rest);
    F.area = k.Modulo() / 2;
    F.normal = Unit(-k);
    if (F.normal.x == 0.0 && F.normal.y == 0.0 && F.normal.z == 0.0) ++degenerate;
  }
  if (degenerate > 0) {
    char text[128];
    std::snprintf(text, sizeof text, "This object contains %d degenerated faces that will be ignored", degenerate);
    SF_Message(text);
  }
}

// Works on current positions and replaces the rest areas from PrepareFaces. Normals are left
// alone, so a body that has turned also needs ComputeFaceNormals.
void SfBody::UpdateFaces() {
  totalArea = 0.0;
  for (int f = 0; f < faceCount; ++f) {
    BodyFace& F = faces[f];
    const DVector &c0 = F.corner[0]->position, &c1 = F.corner[1]->position, &c2 = F.corner[2]->position;
    F.centre = (c0 + c1 + c2) * 0.333333333333333;
    F.area = ((c1 - c0) ^ (c2 - c0)).Modulo() / 2;
    totalArea += F.area;
  }
}

void SfBody::ResetMotion() {
  for (int i = 0; i < vertexCount; ++i) vertices[i].motion = DVector();
  velocity = angularVelocity = force = torque = DVector();
  ComputeCentre();
  if (mass < 0.0) {
    FlipFaces();
    ComputeCentre();
  }
}

// Averages the face centres weighted by area, so UpdateFaces must have run: areas 1 and 3 centred
// at x = 0 and x = 4 give x = 3. It also overwrites cg, so a value from SetCG has to be set after
// Init.
void SfBody::ComputeCentre() {
  DVector sum;
  for (int f = 0; f < faceCount; ++f) sum += faces[f].centre * faces[f].area;
  // A body without area keeps its centre where it was.
  if (totalArea > 0.0) centre = sum / totalArea;
  cg = centre;
}

void SfBody::ComputeFaceNormals() {
  for (int f = 0; f < faceCount; ++f) {
    BodyFace& F = faces[f];
    F.normal = Unit(-((F.corner[1]->position - F.corner[0]->position) ^ (F.corner[2]->position - F.corner[0]->position)));
  }
}

// Swapping two corners reverses the cross product, so the normals must be recomputed. The index
// array keeps its order, and another Init would restore the original winding.
void SfBody::FlipFaces() {
  for (int f = 0; f < faceCount; ++f) std::swap(faces[f].corner[0], faces[f].corner[1]);
  ComputeFaceNormals();
  UpdateFaces();
}

void SfBody::AttachWake() {
  // Only a wake wave of this name that no other body holds is this body's
  // own: a wave of another kind (a coupling daemon's, the fractal "Wave")
  // may carry the same name, and would be freed with the body.
  wake = nullptr;
  for (Wave* w = SF_FirstWave(); w && !wake; w = w->next) {
    if (w->kind != 2 || std::strcmp(w->name, name) != 0) continue;
    bool held = false;
    for (SfBody* b = bodyList; b && !held; b = b->next) held = b != this && b->wake == w;
    if (!held) wake = w;
  }
  if (wake) return;
  wake = cv::sf::NewPropagatingWave(2, name);
  // Only a newly made wave gets this amplitude; a reused one keeps its own. With a cell size of
  // 0.1 the limit is 1.0, so an offset of 0.333 is used as it is.
  const double limit = 10.0 * SF_GetSurface()->cellSize;
  wake->amplitude = wakeOffset < limit ? wakeOffset : limit;
}

// With both velocities zeroed the drag terms vanish and force holds buoyancy alone; an upward
// force of 98 gives a mass of 10. A body clear of the water yields zero and keeps its previous
// mass. The velocities stay zero afterwards.
void SfBody::CalculateFloatingMass() {
  force = velocity = angularVelocity = DVector();
  ClipAtSurface();
  BuildWaterline();
  UpdateFaces();
  ComputeForces();
  const double m = force.y / kGravity;
  if (m > 0.001) mass = m;
}

// ---- buoyancy and drag ----------------------------------------------------

double SfBody::PointDepth(const DVector& p) const {
  // Depth is positive under water and is taken from the nearest surface vertex, without
  // interpolation: a vertex at height 0.2 and a point at -0.3 give 0.5. Mesh type 3 measures along
  // the vertex normal instead of vertically. If no vertex is found, the water level is y = 0, or
  // the depth is 0 for type 3, which ClipAtSurface counts as dry.
  SFMalla* s = SF_GetSurface();
  const int i = s->NearestVertex(p);
  const bool user = s->meshType == 3;
  if (i < 0 || i >= s->vertexCount) return user ? 0.0 : -p.y;
  const SurfaceVertex& v = s->vertices[i];
  return user ? -((p - v.position) * v.normal) : v.position.y - p.y;
}

// Expects depths of opposite sign and interpolates linearly: 3 and -1 put the crossing three
// quarters of the way from a to b. Two zero depths give the midpoint. Motion is blended too, but
// depth is left for the caller to fill in.
BodyVertex SfCrossing(const BodyVertex& a, const BodyVertex& b, double da, double db) {
  const double sum = std::fabs(da) + std::fabs(db);
  const double t = sum == 0.0 ? 0.5 : std::fabs(da) / sum;
  BodyVertex r;
  r.position = a.position + (b.position - a.position) * t;
  r.motion = a.motion + (b.motion - a.motion) * t;
  return r;
}

// Replaces each face that straddles the water with triangles covering its wet part: one when a
// single corner is wet, up to two when two are. Faces wholly wet or wholly dry keep whole at 1 and
// are used directly. Vertex positions must be current.
void SfBody::ClipAtSurface() {
  const bool user = SF_GetSurface()->meshType == 3;
  const double third = user ? 0.3333333333 : 0.3333333333333;
  clipVertices.count = 0;
  clipFaces.count = 0;
  for (int i = 0; i < vertexCount; ++i) vertices[i].depth = PointDepth(vertices[i].position);
  // Clip faces hold their corners as indices into the clip vertices until
  // that array stops moving; the pointers are set once at the end.
  auto addFace = [&](const DVector& k, const DVector& faceNormal, int i0, int i1, int i2) {
    cv::sf::Reserve(clipFaces, 1);
    BodyFace& C = clipFaces.data[clipFaces.count++];
    // Slots are reused from step to step, so the record is reset to keep nothing of the face it
    // held before.
    C = BodyFace();
    C.area = k.Modulo() / 2;
    DVector n = k;
    // The corners passed in need not follow the winding of the face, so the normal is turned to
    // the side of the parent's normal; otherwise pressure would push the wrong way.
    if (n * faceNormal < 0.0) n = -n;
    C.normal = Unit(n);
    C.index[0] = i0;
    C.index[1] = i1;
    C.index[2] = i2;
  };
  for (int f = 0; f < faceCount; ++f) {
    BodyFace& F = faces[f];
    F.whole = 1;
    const double d[3] = {F.corner[0]->depth, F.corner[1]->depth, F.corner[2]->depth};
    F.depth = (d[0] + d[1] + d[2]) * third;
    int n = 0;
    for (double x : d) n += x > 0.0;
    if (n == 1) {
      int k = 0;
      while (!(d[k] > 0.0)) ++k;
      const int i = (k + 1) % 3, j = (k + 2) % 3;
      // Ordering by corner number can reverse the winding: for k = 1 the pair 2, 0 becomes 0, 2.
      // The sign test in addFace makes up for it.
      const int lo = i < j ? i : j, hi = i < j ? j : i;
      const BodyVertex& ck = *F.corner[k];
      const BodyVertex X1 = SfCrossing(ck, *F.corner[lo], d[k], d[lo]);
      const BodyVertex X2 = SfCrossing(ck, *F.corner[hi], d[k], d[hi]);
      const DVector K = (X2.position - X1.position) ^ (ck.position - X1.position);
      // A sliver is not clipped: whole stays 1 and the full face is used with its mean depth.
      if (K.Modulo() / 2 < 0.0001) continue;
      F.whole = 0;
      cv::sf::Reserve(clipVertices, 3);
      const int base = clipVertices.count;
      clipVertices.data[base] = X1;
      clipVertices.data[base + 1] = X2;
      clipVertices.data[base + 2] = ck;
      clipVertices.count += 3;
      addFace(K, F.normal, base, base + 1, base + 2);
    } else if (n == 2) {
      int k = 0;
      while (d[k] > 0.0) ++k;
      const int i = (k + 1) % 3, j = (k + 2) % 3;
      const int lo = i < j ? i : j, hi = i < j ? j : i;
      const BodyVertex &ci = *F.corner[lo], &cj = *F.corner[hi], &ck = *F.corner[k];
      const BodyVertex X1 = SfCrossing(ci, ck, d[lo], d[k]);
      const BodyVertex X2 = SfCrossing(cj, ck, d[hi], d[k]);
      // The wet part is the quad ci, cj, X2, X1, cut along the diagonal from cj to X1. Each half
      // is kept only if its area reaches 0.0001, and if neither does the face stays whole.
      const DVector K1 = (cj.position - ci.position) ^ (X1.position - ci.position);
      const DVector K2 = (X2.position - cj.position) ^ (X1.position - cj.position);
      const bool t1 = !(K1.Modulo() / 2 < 0.0001), t2 = !(K2.Modulo() / 2 < 0.0001);
      if (!t1 && !t2) continue;
      F.whole = 0;
      cv::sf::Reserve(clipVertices, 4);
      const int base = clipVertices.count;  // X1, X2, ci, cj
      clipVertices.data[base] = X1;
      clipVertices.data[base + 1] = X2;
      clipVertices.data[base + 2] = ci;
      clipVertices.data[base + 3] = cj;
      clipVertices.count += 4;
      if (t1) addFace(K1, F.normal, base + 2, base + 3, base);
      if (t2) addFace(K2, F.normal, base + 3, base + 1, base);
    }
  }
  const double cthird = user ? 0.3333333333 : 0.333333;
  for (int i = 0; i < clipVertices.count; ++i) {
    BodyVertex& v = clipVertices.data[i];
    v.rest = DVector();
    // Depth is looked up again for every clip vertex, so a crossing point need not come out at
    // exactly zero: its nearest surface vertex may differ from those of the edge's ends.
    v.depth = PointDepth(v.position);
  }
  for (int f = 0; f < clipFaces.count; ++f) {
    BodyFace& C = clipFaces.data[f];
    for (int c = 0; c < 3; ++c) C.corner[c] = &clipVertices.data[C.index[c]];
    C.centre = (C.corner[0]->position + C.corner[1]->position + C.corner[2]->position) * cthird;
    C.depth = (C.corner[0]->depth + C.corner[1]->depth + C.corner[2]->depth) * cthird;
  }
}

namespace {

void PressureCentre(BodyFace& F) {
  const DVector &c0 = F.corner[0]->position, &c1 = F.corner[1]->position, &c2 = F.corner[2]->position;
  const DVector G = (c0 + c1 + c2) * 0.3333333333333333;
  // A face above the water carries no pressure, so its centroid serves as the point where drag
  // acts.
  if (F.depth < 0.0) {
    F.pressureCentre = G;
    return;
  }
  // The divisor is at least the height of the highest corner above the centroid, which limits the
  // shift when the face is shallow but steep.
  double w = F.depth;
  for (const DVector* c : {&c0, &c1, &c2})
    if (c->y - G.y > w) w = c->y - G.y;
  // Builds axes in the face: h along the side from c0 to c1, l at right angles to it towards c2. B
  // is the length of that side, H the height of c2 over it, and P the length of the other side's
  // projection on it.
  const DVector h = Normaliza(c1 - c0);
  const DVector e = c2 - c0;
  const DVector f = h * (e * h);
  const DVector g = e - f;
  const DVector l = Normaliza(g);
  const double P = f.Modulo(), B = (c1 - c0).Modulo(), H = g.Modulo();
  // Il, Ih and Ihl are second moments of area about the centroid, with 1/36 and 1/72 written as
  // decimals. For B = 3 and H = 2, Il is 24/36, about 0.667; with P = 1, Ih is 42/36, about 1.167.
  const double Il = B * H * H * H * 0.027777777;
  double Ih, Ihl;
  if (!(P > B)) {
    const double R = B - P;
    Ih = H * (R * R * R + 2 * P * R * R + 2 * P * P * R + P * P * P) * 0.027777777;
    Ihl = (P * P - R * R) * H * H * 0.013888888888888888;
  } else {
    const double Q = P - B;
    Ih = B * H * (Q * (Q + B) + B * B) * 0.027777777;
    Ihl = (2 * Q + B) * B * H * H * 0.01388888888;
  }
  const double k = w * F.area;
  double a = 0.0, b = 0.0;
  if (k != 0.0) {
    // The minus signs move the point downwards, where pressure is higher. A level face has h.y and
    // l.y at zero, so its centre stays at the centroid.
    a = -(h.y * Ih + l.y * Ihl) / k;
    b = -(l.y * Il + h.y * Ihl) / k;
  }
  F.pressureCentre = G + h * a + l * b;
}

}  // namespace

void SfBody::ComputePressureCentres() {
  for (int f = 0; f < faceCount; ++f)
    if (faces[f].whole) PressureCentre(faces[f]);
  for (int f = 0; f < clipFaces.count; ++f) PressureCentre(clipFaces.data[f]);
}

// Adds to force and torque without clearing them, so the caller zeroes them first. ClipAtSurface
// and UpdateFaces must have run, since it relies on their depths, clip faces, centres and areas.
void SfBody::ComputeForces() {
  ComputePressureCentres();
  auto apply = [&](const BodyFace& F) {
    const DVector& n = F.normal;
    // Rigid motion of the face centre, split into parts along the normal and along the face,
    // because drag treats the two differently.
    const DVector v = (angularVelocity ^ (F.centre - cg)) + velocity;
    const DVector vN = n * (v * n);
    const DVector vT = v - vN;
    const double A = F.area;
    DVector Fo;
    // A wet face gets pressure along its normal plus drag along the face that grows with the
    // square of the speed: depth 0.5 and area 2 give 9800 of pressure. A dry face gets only weak
    // drag, at factors of 0.01 and 0.02.
    if (F.depth > 0.0)
      Fo = n * (kGravity * F.depth * kWaterDensity * A) - vT * (vT.Modulo() * friction * A);
    else
      Fo = -vT * (0.01 * vT.Modulo() * friction * A) - vN * (0.02 * vN.Modulo() * friction * A);
    force += Fo;
    torque += Fo ^ (cg - F.pressureCentre);
  };
  // Clipped faces are skipped here because their clip faces stand in for them; applying both would
  // count the wet part twice.
  for (int f = 0; f < faceCount; ++f)
    if (faces[f].whole == 1) apply(faces[f]);
  for (int f = 0; f < clipFaces.count; ++f) apply(clipFaces.data[f]);
  if (torque.Modulo() < 0.00001) torque = DVector();
  if (force.Modulo() < 0.00001) force = DVector();
  const double len = force.Modulo();
  // Caps the force at 200 per unit of mass while keeping its direction: a mass of 2 allows at most
  // 400. maxForce then records the largest capped value so far.
  if (len / mass > 200.0) force = Normaliza(force) * (200.0 * mass);
  if (force.Modulo() > maxForce) maxForce = force.Modulo();
}

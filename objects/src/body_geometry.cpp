// Geometry derived from an object's vertex and face arrays: boxes, normals,
// areas, centre of gravity, second moment, closest point and texture values.
// Nothing here keeps state between calls, so any thread may query any object
// that is not being changed.

#include <cmath>
#include <vector>

#include "objects/body.h"
#include "fluid/sim_globals.h"

namespace {

constexpr float kBig = 1e9f;

void GrowBox(Vector& lo, Vector& hi, const Vector& p) {
  for (int c = 0; c < 3; ++c) {
    if (p[c] < lo[c]) lo[c] = p[c];
    if (p[c] > hi[c]) hi[c] = p[c];
  }
}

// The eight corners of a box in the object's corner order.
void BoxCorners(const Vector& lo, const Vector& hi, Vector out[8]) {
  out[0] = Vector(lo.x, lo.y, lo.z);
  out[1] = Vector(hi.x, lo.y, lo.z);
  out[2] = Vector(hi.x, lo.y, hi.z);
  out[3] = Vector(lo.x, lo.y, hi.z);
  out[4] = Vector(hi.x, hi.y, hi.z);
  out[5] = Vector(hi.x, hi.y, lo.z);
  out[6] = Vector(lo.x, hi.y, lo.z);
  out[7] = Vector(lo.x, hi.y, hi.z);
}

// The unnormalised front normal: (c2 - c0) x (c1 - c0).
Vector FaceCross(const Vector& a, const Vector& b, const Vector& c) {
  return CrossProduct(c - a, b - a);
}

// Mean of the vertices' world positions: where the centre of gravity goes
// when the mesh encloses no volume and has no area to weight it.
Vector VertexMean(const Body& b) {
  Vector s;
  for (int i = 0; i < b.nv; ++i) s = s + b.vertices[i].world;
  return b.nv > 0 ? s / static_cast<float>(b.nv) : s;
}

}  // namespace

// ---- boxes ----

void Body::CalculateBBOX() {
  Vector lo(kBig, kBig, kBig), hi(-kBig, -kBig, -kBig);
  for (int i = 0; i < nv; ++i) GrowBox(lo, hi, vertices[i].local);
  bbox_min.local = lo;
  bbox_max.local = hi;
  Vector c[8];
  BoxCorners(lo, hi, c);
  for (int i = 0; i < 8; ++i) bbox_corners[i].local = c[i];
}

void Body::CalculateBBOXglobal(Vector& min, Vector& max) {
  min = Vector(kBig, kBig, kBig);
  max = Vector(-kBig, -kBig, -kBig);
  for (int i = 0; i < nv; ++i) GrowBox(min, max, vertices[i].world);
}

void Body::CalculateBBOXglobal() {
  Vector lo, hi;
  CalculateBBOXglobal(lo, hi);
  bbox_min.world = lo;
  bbox_max.world = hi;
  Vector c[8];
  BoxCorners(lo, hi, c);
  for (int i = 0; i < 8; ++i) bbox_corners[i].world = c[i];
}

void Body::CalculateFaceBBoxes() {
  for (int i = 0; i < nf; ++i) {
    Face& f = faces[i];
    f.box_min = Vector(kBig, kBig, kBig);
    f.box_max = Vector(-kBig, -kBig, -kBig);
    for (Vertex* v : f.v) GrowBox(f.box_min, f.box_max, v->world);
  }
}

void Body::CalculateSweptBBOX() {
  Vector lo(kBig, kBig, kBig), hi(-kBig, -kBig, -kBig);
  Vector rlo(kBig, kBig, kBig), rhi(-kBig, -kBig, -kBig);
  for (const Vertex& c : bbox_corners) {
    const Vector p = c.world;
    const Vector e = p + (step_velocity - CrossProduct(step_angular_velocity, p - cg)) * inct;
    GrowBox(lo, hi, e);
    GrowBox(rlo, rhi, p);
  }
  swept_min.world = lo;
  swept_max.world = hi;
  Vector c[8];
  BoxCorners(lo, hi, c);
  for (int i = 0; i < 8; ++i) swept_corners[i].world = c[i];
  reach_min = rlo;
  reach_max = rhi;
}

// ---- normals and areas ----

void Body::CalculateFaceGlobalNormals() {
  for (int i = 0; i < nf; ++i) {
    Face& f = faces[i];
    const Vector n = FaceCross(f.v[0]->world, f.v[1]->world, f.v[2]->world);
    const float len = n.Modulo();
    f.area = static_cast<double>(len) * 0.5;
    // A face of zero area has no direction: its normal is zero.
    f.normal = len > 0.0f ? n / len : Vector();
    f.degenerate = f.area == 0.0 ? 1 : 0;
  }
}

void Body::WorldGeometryUnder(const Matrix& m, Vector* positions, Vector* face_normals,
                              Vector* vertex_normals) const {
  for (int i = 0; i < nv; ++i) {
    positions[i] = m * vertices[i].local;
    vertex_normals[i] = Vector();
  }
  auto at = [&](const Vertex* v) -> const Vector& { return positions[v - vertices]; };
  for (int i = 0; i < nf; ++i) {
    const Face& f = faces[i];
    const Vector n = FaceCross(at(f.v[0]), at(f.v[1]), at(f.v[2]));
    const float len = n.Modulo();
    face_normals[i] = len > 0.0f ? n / len : Vector();
    for (const Vertex* v : f.v) vertex_normals[v - vertices] = vertex_normals[v - vertices] + face_normals[i];
  }
  for (int i = 0; i < nv; ++i) vertex_normals[i].Normaliza();
}

void Body::CalculateFaceLocalNormals() {
  for (int i = 0; i < nf; ++i) {
    Face& f = faces[i];
    Vector n = FaceCross(f.v[0]->local, f.v[1]->local, f.v[2]->local);
    n.Normaliza();
    f.normal = n;
  }
}

void Body::CalculateVertexNormals() {
  for (int i = 0; i < nv; ++i) vertices[i].normal = Vector();
  for (int i = 0; i < nf; ++i)
    for (Vertex* v : faces[i].v) v->normal = v->normal + faces[i].normal;
  for (int i = 0; i < nv; ++i) vertices[i].normal.Normaliza();
}

void Body::ReverseNormals() {
  for (int i = 0; i < nf; ++i) {
    Face& f = faces[i];
    Vertex* t = f.v[0];
    f.v[0] = f.v[1];
    f.v[1] = t;
    const Vector uv = f.uv[0];
    f.uv[0] = f.uv[1];
    f.uv[1] = uv;
    f.base_normal = -f.base_normal;
  }
}

// Over a closed mesh, the sum of (centroid - centre) . normal x area over
// the faces is three times the volume when the normals point out of it and
// minus that when they point in, wherever the centre lies. A modelling
// package may wind a file's faces either way; a sheet, which encloses
// nothing, sums to about zero and keeps its normals as they are.
bool Body::NormalsPointInwards() const {
  if (nf == 0) return false;
  const Vector centre = (bbox_min.world + bbox_max.world) * 0.5f;
  double sum = 0.0, area_sum = 0.0;
  for (int i = 0; i < nf; ++i) {
    const Face& f = faces[i];
    const Vector& a = f.v[0]->world;
    const Vector& b = f.v[1]->world;
    const Vector& c = f.v[2]->world;
    const double area = 0.5 * static_cast<double>(FaceCross(a, b, c).Modulo());
    const Vector arm = (a + b + c) / 3.0f - centre;
    sum += static_cast<double>(arm * f.normal) * area;
    area_sum += area;
  }
  return sum < -1e-4 * area_sum * std::sqrt(area_sum);
}

void Body::CalculateFaceAreas() {
  volume = 0.0f;
  spare_vector1 = Vector();
  for (int i = 0; i < nf; ++i) {
    Face& f = faces[i];
    const Vector& a = f.v[0]->world;
    const Vector& b = f.v[1]->world;
    const Vector& c = f.v[2]->world;
    f.centroid = (a + b + c) / 3.0f;
    f.area = static_cast<double>(FaceCross(a, b, c).Modulo()) * 0.5;
  }
}

// ---- centre of gravity and second moment ----

void Body::CalculateCG() {
  Vector s;
  if (cg_method == CG_VOLUME) {
    // The tetrahedra from the origin of a small object far from it are
    // large and nearly cancel: summed in single precision, a 30 cm cube 35 m
    // out had its centre found 27 cm away, outside it (its rigid body then
    // stood in what it rested on). The same sums, carried in double.
    double total = 0.0, sx = 0.0, sy = 0.0, sz = 0.0;
    for (int i = 0; i < nf; ++i) {
      const Face& f = faces[i];
      const Vector& a = f.v[0]->world;
      const Vector& b = f.v[1]->world;
      const Vector& c = f.v[2]->world;
      const double sign = (f.normal * f.centroid) < 0.0f ? -1.0 : 1.0;
      const double det = static_cast<double>(a.x) * (static_cast<double>(b.y) * c.z - static_cast<double>(b.z) * c.y) +
                         static_cast<double>(a.y) * (static_cast<double>(b.z) * c.x - static_cast<double>(b.x) * c.z) +
                         static_cast<double>(a.z) * (static_cast<double>(b.x) * c.y - static_cast<double>(b.y) * c.x);
      const double w = std::fabs(det) / 6.0 * sign;
      total += w;
      // The face's centre from its corners in double: its single-precision
      // copy, rounded far out, weighs in with the large tetrahedra and put
      // a 2 cm cube 120 m out a centimetre off its centre.
      const double cx = (static_cast<double>(a.x) + b.x + c.x) / 3.0;
      const double cy = (static_cast<double>(a.y) + b.y + c.y) / 3.0;
      const double cz = (static_cast<double>(a.z) + b.z + c.z) / 3.0;
      sx += 0.75 * cx * w;
      sy += 0.75 * cy * w;
      sz += 0.75 * cz * w;
    }
    volume = static_cast<float>(total);
    cg = volume != 0.0f ? Vector(static_cast<float>(sx / total), static_cast<float>(sy / total),
                                 static_cast<float>(sz / total))
                        : VertexMean(*this);
    cg_work = cg;
    return;
  }
  area = 0.0f;
  for (int i = 0; i < nf; ++i) {
    s = s + faces[i].centroid * static_cast<float>(faces[i].area);
    area += static_cast<float>(faces[i].area);
  }
  cg = area != 0.0f ? s / area : VertexMean(*this);
}

void Body::SetupMassProperties() {
  const Vector extent = bbox_max.world - bbox_min.world;
  // The volume method sums tetrahedra from the origin; far from the origin
  // a mesh that is not closed shows itself by a centre outside its box.
  const Vector d = nv > 0 ? extent * 100.0f : Vector();
  // The test moves the geometry and back: the positions are put back as
  // they were, not recomputed (a float sum and difference rounds), so that
  // the centre found below is the one a scene read later finds again.
  std::vector<Vector> world_before(static_cast<size_t>(nv)), centroid_before(static_cast<size_t>(nf));
  for (int i = 0; i < nv; ++i) world_before[i] = vertices[i].world;
  for (int i = 0; i < nf; ++i) centroid_before[i] = faces[i].centroid;
  for (int i = 0; i < nv; ++i) vertices[i].world = vertices[i].world + d;
  for (int i = 0; i < nf; ++i) faces[i].centroid = faces[i].centroid + d;
  CalculateCG();
  const Vector lo = bbox_min.world + d;
  const Vector hi = bbox_max.world + d;
  bool outside = false;
  for (int c = 0; c < 3; ++c) outside = outside || cg[c] < lo[c] || cg[c] > hi[c];
  if (volume == 0.0f || outside) cg_method = CG_AREA;
  for (int i = 0; i < nv; ++i) vertices[i].world = world_before[i];
  for (int i = 0; i < nf; ++i) faces[i].centroid = centroid_before[i];
  CalculateCG();
  mass = ShapeMass();
}

float Body::ShapeMass() const {
  // Fronts facing inward sum the volume with the opposite sign; the mass is
  // that of the enclosed volume either way.
  if (cg_method == CG_VOLUME) return std::fabs(volume) * 500.0f;
  const Vector extent = bbox_max.world - bbox_min.world;
  return (extent.x + extent.y + extent.z) * 0.33333334f * area * 83.333336f;
}

void Body::CalculateInertia() {
  Matrix m;
  m.SetZero();
  m.e[15] = 1.0f;
  for (int i = 0; i < nv; ++i) {
    const Vector d = vertices[i].world - cg;
    const Vector r(d.x * inertia_weights.x, d.y * inertia_weights.y, d.z * inertia_weights.z);
    m.e[0] += r.y * r.y + r.z * r.z;
    m.e[5] += r.x * r.x + r.z * r.z;
    m.e[10] += r.x * r.x + r.y * r.y;
    m.e[4] -= r.x * r.y;
    m.e[8] -= r.x * r.z;
    m.e[9] -= r.y * r.z;
  }
  m.e[1] = m.e[4];
  m.e[2] = m.e[8];
  m.e[6] = m.e[9];
  // Without vertices there is no moment to scale; the identity stands.
  if (nv == 0) return;
  const float k = mass / static_cast<float>(nv);
  for (float& e : m.e) e *= k;
  inertia = m;
  inv_inertia = m.Inverse();
}

// ---- point queries ----

void Body::GetNormalSmooth(float& u, float& v, Face* face, Vector* out) {
  Vector n = face->v[0]->normal * (1.0f - u - v) + face->v[1]->normal * u + face->v[2]->normal * v;
  n.Normaliza();
  *out = n;
}

namespace {

float Clamp01(float k) { return k < 0.0f ? 0.0f : (k > 1.0f ? 1.0f : k); }

// Parameter of the point nearest to p on the segment from a along e.
float SegmentParameter(const Vector& p, const Vector& a, const Vector& e) {
  const float len2 = e * e;
  return len2 > 0.0f ? Clamp01(((p - a) * e) / len2) : 0.0f;
}

struct Candidate {
  Vector point;
  float u = 0.0f, v = 0.0f;
  float dist2 = 0.0f;
  bool valid = false;
};

Candidate Corner(const Vector& p, const Vector& c, float u, float v) {
  return {c, u, v, (p - c).CuadModulo(), true};
}

// The nearest point of one triangle to p, with the weights of corners 0 and 1.
Candidate ClosestOnFace(const Face& f, const Vector& p) {
  const Vector& a = f.v[0]->world;
  const Vector& b = f.v[1]->world;
  const Vector& c = f.v[2]->world;
  const Vector ab = b - a, ac = c - a, bc = c - b;
  const float s = (p - a) * ab, t = (p - a) * ac, w = (p - b) * bc;
  const bool s_start = s < 0.0f, s_end = s > ab * ab;
  const bool t_start = t < 0.0f, t_end = t > ac * ac;
  const bool w_start = w < 0.0f, w_end = w > bc * bc;
  if (s_start && t_start) return Corner(p, a, 1.0f, 0.0f);
  if (t_end && w_end) return Corner(p, c, 0.0f, 0.0f);
  if (s_end && w_start) return Corner(p, b, 0.0f, 1.0f);

  const Vector& n = f.normal;
  const float h = (p - a) * n;
  const Vector q = p - n * h;
  int i0 = 1, i1 = 2;  // the two axes kept
  const float nx = std::fabs(n.x), ny = std::fabs(n.y), nz = std::fabs(n.z);
  if (nx >= ny && nx >= nz) {
    i0 = 1; i1 = 2;
  } else if (ny >= nz) {
    i0 = 0; i1 = 2;
  } else {
    i0 = 0; i1 = 1;
  }
  const float det = ab[i0] * ac[i1] - ab[i1] * ac[i0];
  // A face of zero area has no interior: its corners were the candidates.
  if (det == 0.0f) return {};
  const float inv_det = 1.0f / det;
  const float qa0 = q[i0] - a[i0], qa1 = q[i1] - a[i1];
  const float beta = (qa0 * ac[i1] - qa1 * ac[i0]) * inv_det;   // weight of b
  const float gamma = (ab[i0] * qa1 - ab[i1] * qa0) * inv_det;  // weight of c
  const float u = 1.0f - beta - gamma;
  const float v = beta;
  if (u >= 0.0f && v >= 0.0f && 1.0f - u - v >= 0.0f) {
    Candidate r;
    r.valid = true;
    r.point = q;
    r.u = u;
    r.v = v;
    r.dist2 = h * h;
    return r;
  }
  // Outside the triangle the point lies on an edge across which the foot
  // fell. Beyond a corner the foot is across two edges at once and either
  // may hold the nearest point, so both are measured (edge b-c first, then
  // a-c, then a-b; the first of equals stands).
  Candidate best;
  auto edge = [&](const Vector& from, const Vector& along, float u_at_0, float du, float v_at_0, float dv) {
    const float k = SegmentParameter(p, from, along);
    Candidate on;
    on.valid = true;
    on.point = from + along * k;
    on.u = u_at_0 + du * k;
    on.v = v_at_0 + dv * k;
    on.dist2 = (p - on.point).CuadModulo();
    if (!best.valid || on.dist2 < best.dist2) best = on;
  };
  if (u < 0.0f) edge(b, bc, 0.0f, 0.0f, 1.0f, -1.0f);         // u = 0, v = 1 - k
  if (v < 0.0f) edge(a, ac, 1.0f, -1.0f, 0.0f, 0.0f);         // u = 1 - k, v = 0
  if (1.0f - u - v < 0.0f) edge(a, ab, 1.0f, -1.0f, 0.0f, 1.0f);  // u = 1 - k, v = k
  return best;
}

float BoxDistance2(const Face& f, const Vector& p) {
  float d = 0.0f;
  for (int c = 0; c < 3; ++c) {
    const float lo = p[c] - f.box_min[c];
    const float hi = p[c] - f.box_max[c];
    if (lo < 0.0f)
      d += lo * lo;
    else if (hi > 0.0f)
      d += hi * hi;
  }
  return d;
}

}  // namespace

bool Body::CalculateClosest(Vector& point, int& face, float& u, float& v, Vector& closest,
                            float& distance) {
  // The hint is visited first and face 0 takes its place in the order.
  const int hint = face > 0 && face < nf ? face : 0;
  float best = 1e9f;
  for (int k = 0; k < nf; ++k) {
    const int i = k == 0 ? hint : (k == hint ? 0 : k);
    const Face& f = faces[i];
    if (BoxDistance2(f, point) >= best) continue;
    const Candidate c = ClosestOnFace(f, point);
    if (!c.valid || !(c.dist2 < best)) continue;
    best = c.dist2;
    face = i;
    u = c.u;
    v = c.v;
    closest = c.point;
  }
  distance = std::sqrt(best);
  return true;
}

float Body::GetTextureValue(Vector uv) {
  if (!texture_pixels || texture_width <= 0 || texture_height <= 0) return -1.0f;
  // Coordinates outside the image are clamped to its border (no number
  // at all counts as 0).
  auto texel = [](float t, int size) {
    const float x = static_cast<float>(size) * t;
    if (!(x >= 0.0f)) return 0;
    return x >= static_cast<float>(size - 1) ? size - 1 : static_cast<int>(x);
  };
  const int col = texel(uv.x, texture_width);
  const int row = texel(uv.y, texture_height);
  const long at = (static_cast<long>(row) * texture_width + col) * 3;
  return static_cast<float>(texture_pixels[at]) / 255.0f;
}

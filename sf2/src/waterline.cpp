// Waterline, wake samples and held water of the floating bodies.

#include <cmath>

#include "internal.h"

namespace {


// Height of the surface vertex nearest to p, or false when p is off the surface.
bool LayOnSurface(DVector& p, int& vertex) {
  // On success only p.y changes, so p keeps its place in plan and takes the height of one vertex,
  // with no blending between vertices. vertex is written even when the result is false and may
  // then be out of range.
  SFMalla* s = SF_GetSurface();
  vertex = s->NearestVertex(p);
  if (vertex < 0 || vertex >= s->vertexCount) return false;
  p.y = s->vertices[vertex].position.y;
  return true;
}

}  // namespace

// s and t are the weights of corners 1 and 2, and corner 0 gets the rest. A body with from == 1
// ignores the weights, so they stay at zero and the barycentric work is skipped.
DVector SfBody::VelocityAt(const BodyFace& f, const DVector& x) const {
  double s = 0.0, t = 0.0;
  if (from != 1) FaceBarycentric(&f, x, s, t);
  return VelocityAt(f, x, 1 - s - t, s, t);
}

// With from == 1 the body moves rigidly: the spin about cg adds a cross product with the arm from
// cg to x. Otherwise the corners move on their own and their motions are blended by weights that
// should sum to 1.
DVector SfBody::VelocityAt(const BodyFace& f, const DVector& x, double w0, double w1, double w2) const {
  if (from == 1) return (angularVelocity ^ (x - cg)) + velocity;
  return f.corner[0]->motion * w0 + f.corner[1]->motion * w1 + f.corner[2]->motion * w2;
}

// Turns every face that straddles the surface into one segment. It reads the corners' depth as it
// stands, so those values must be current before the call.
void SfBody::BuildWaterline() {
  SFMalla* surf = SF_GetSurface();
  waterline.count = 0;
  for (int f = 0; f < faceCount; ++f) {
    const BodyFace& F = faces[f];
    const double d[3] = {F.corner[0]->depth, F.corner[1]->depth, F.corner[2]->depth};
    int n = 0;
    // Corners with depth of at least zero are counted, so a corner exactly at the surface goes
    // with the submerged ones. Depths 0.2, -0.1, -0.3 give n = 1; counts 0 and 3 mean that the
    // face does not cross.
    for (double x : d) n += x >= 0.0;
    if (n == 0 || n == 3) continue;
    int k = 0;
    BodyVertex a, b;
    if (n == 1) {
      while (!(d[k] >= 0.0)) ++k;
      const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
      // Corner k is alone on the submerged side, so both crossings lie on its two edges. Going
      // from the edge to k + 1 to the edge to k + 2 fixes the direction of the segment.
      a = SfCrossing(*F.corner[k], *F.corner[k1], d[k], d[k1]);
      b = SfCrossing(*F.corner[k], *F.corner[k2], d[k], d[k2]);
    } else {
      while (d[k] >= 0.0) ++k;
      // Here k is the lone corner above the surface, and the ends are taken in the opposite order.
      // The submerged part of the face thus stays on the same side of a to b as in the other case,
      // which the sign given by NearestWaterline depends on.
      const int km = (k + 2) % 3, kp = (k + 1) % 3;
      a = SfCrossing(*F.corner[km], *F.corner[k], d[km], d[k]);
      b = SfCrossing(*F.corner[kp], *F.corner[k], d[kp], d[k]);
    }
    const int va = surf->NearestVertex(a.position);
    const int vb = surf->NearestVertex(b.position);
    if (va < 0 || vb < 0) continue;
    cv::sf::Reserve(waterline, 1);
    WaterlineSegment& s = waterline.data[waterline.count++];
    s.a = a.position;
    s.b = b.position;
    s.surfaceVertex = va;
    s.face = f;
    s.velocity = VelocityAt(F, (a.position + b.position) * 0.5);
  }
  if (surf->meshType != 3) {
    // SplitWaterline appends to the same array, so the count is fixed first; the new pieces are
    // already short enough and are not visited again.
    const int made = waterline.count;
    for (int i = 0; i < made; ++i) SplitWaterline(i);
  }
}

// Cuts a segment longer than one cell into n equal pieces, each shorter than a cell, and lays
// their ends on the surface. With L = 2.5 and c = 1, n is 3: the first piece replaces the entry,
// the loop adds one and the last call adds the third.
void SfBody::SplitWaterline(int index) {
  const double c = SF_GetSurface()->cellSize;
  // This is a copy because the entry is overwritten below and the array can grow, while the face
  // is still needed for the later pieces.
  const WaterlineSegment seg = waterline.data[index];
  const DVector A = seg.a, B = seg.b;
  const double L = (B - A).Modulo();
  if (!(L > c)) return;
  const int n = static_cast<int>(L / c) + 1;
  const DVector step = (B - A) / static_cast<double>(n);
  const BodyFace& F = faces[seg.face];
  {
    DVector a = A, b = A + step;
    int va, vb;
    LayOnSurface(a, va);
    LayOnSurface(b, vb);
    WaterlineSegment& s = waterline.data[index];
    s.a = a;
    s.b = b;
    s.surfaceVertex = vb;
    s.velocity = VelocityAt(F, (a + b) * 0.5);
  }
  // The ends come in by value, since LayOnSurface changes their height. A piece with either end
  // off the surface is left out.
  auto piece = [&](DVector a, DVector b) {
    int va, vb;
    if (!LayOnSurface(a, va) || !LayOnSurface(b, vb)) return;
    cv::sf::Reserve(waterline, 1);
    WaterlineSegment& s = waterline.data[waterline.count++];
    s.a = a;
    s.b = b;
    s.surfaceVertex = vb;
    s.face = seg.face;
    s.velocity = VelocityAt(faces[seg.face], (a + b) * 0.5);
  };
  for (int k = 1; k <= n - 2; ++k) piece(A + step * k, A + step * (k + 1));
  // The last piece ends on B itself rather than on a multiple of step, so rounding cannot leave a
  // gap there.
  piece(A + step * (n - 1), B);
}

void SfBody::BuildSamples() {
  SFMalla* surf = SF_GetSurface();
  samples.count = 0;
  double s = sampleSpacing;
  if (!(s > 0.0)) return;
  // Caps the count at roughly 10000 by widening the local spacing: an area of 400 at spacing 0.1
  // would ask for 40000, so s becomes 0.2. The sampleSpacing field keeps its value.
  if (static_cast<long long>(totalArea / (s * s)) > 10000) s = std::sqrt(totalArea * 0.0001);
  for (int f = 0; f < faceCount; ++f) {
    const BodyFace& F = faces[f];
    const DVector &c0 = F.corner[0]->position, &c1 = F.corner[1]->position, &c2 = F.corner[2]->position;
    const double e0 = (c1 - c0).Modulo(), e1 = (c2 - c1).Modulo(), e2 = (c0 - c2).Modulo();
    const double longest = std::fmax(e0, std::fmax(e1, e2)), shortest = std::fmin(e0, std::fmin(e1, e2));
    // The grid takes its two counts from the longest and shortest edges. With edges of 1.0 and 0.5
    // and s = 0.3, N is 4 and M is 2.
    const int N = static_cast<int>(longest / s) + 1, M = static_cast<int>(shortest / s) + 1;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < M; ++j) {
        double w1 = N == 1 ? 0.0 : static_cast<double>(i) / (N - 1);
        double w2 = M == 1 ? 0.0 : static_cast<double>(j) / (M - 1);
        // A face smaller than the spacing gets a single sample near its centre instead of one on
        // corner 0.
        if (N == 1 && M == 1) w1 = w2 = 0.33333333;
        // Drops the half of the grid outside the triangle, and also corners 1 and 2 and the edge
        // between them, where the weights sum to 1.
        if (!(w1 + w2 < 1)) continue;
        // Laid where its stored weights put it, as every later update (a
        // reset's among them) lays it: a body set up and reset where it
        // stands holds the same samples.
        const double w0 = static_cast<float>(1 - w1 - w2);
        w1 = static_cast<float>(w1);
        w2 = 1.0 - w0 - w1;
        const DVector P = c0 * w0 + c1 * w1 + c2 * w2;
        if (samples.count >= samples.capacity) cv::sf::Reserve(samples, 1);
        WakeSample& S = samples.data[samples.count++];
        S = WakeSample();
        S.position = P;
        S.surfaceVertex = surf->NearestVertex(P);
        const bool on = S.surfaceVertex >= 0 && S.surfaceVertex < surf->vertexCount;
        // Depth is positive below the surface. A sample off the surface gets 0, which counts as
        // wet in the test below.
        S.depth = on ? static_cast<float>(surf->vertices[S.surfaceVertex].position.y - P.y) : 0.0f;
        S.face = f;
        S.velocity = VelocityAt(F, P, w0, w1, w2);
        S.speed = static_cast<float>(S.velocity.Modulo());
        S.wetness = S.depth < 0.0f ? 0.0f : 1.0f;
        S.weight0 = static_cast<float>(w0);
        S.weight1 = static_cast<float>(w1);
      }
  }
}

void SfBody::UpdateSamples(bool reset) {
  SFMalla* surf = SF_GetSurface();
  for (int k = 0; k < samples.count; ++k) {
    WakeSample& S = samples.data[k];
    if (S.face < 0 || S.face >= faceCount) continue;
    const BodyFace& F = faces[S.face];
    const double w0 = S.weight0, w1 = S.weight1, w2 = 1.0 - w0 - w1;
    const DVector P = F.corner[0]->position * w0 + F.corner[1]->position * w1 + F.corner[2]->position * w2;
    S.position = P;
    S.surfaceVertex = surf->NearestVertex(P);
    if (S.surfaceVertex < 0 || S.surfaceVertex >= surf->vertexCount) {
      // The sample has moved but keeps its former depth, velocity and wetness; the index of -1
      // makes RaiseWake pass over it.
      S.surfaceVertex = -1;
      continue;
    }
    S.depth = static_cast<float>(surf->vertices[S.surfaceVertex].position.y - P.y);
    S.velocity = VelocityAt(F, P, w0, w1, w2);
    S.speed = static_cast<float>(S.velocity.Modulo());
    if (reset) S.wetness = 0.0f;
    // Wetness jumps to 1 under the surface and fades with each update above it: if stepLength *
    // wetDecay is 0.25, a value of 1 is 0.5 after two updates.
    if (S.depth >= 0.0f)
      S.wetness = 1.0f;
    else
      S.wetness -= static_cast<float>(stepLength * wetDecay);
  }
}

void SfBody::RaiseWake() {
  Wave* W = wake;
  SFMalla* surf = SF_GetSurface();
  if (!W || !W->records || !surf->vertices) return;
  // Each sample's push is divided by the square of the resolution, so doubling the resolution
  // quarters it.
  const double r2 = static_cast<double>(resolution) * resolution;
  const double k01 = static_cast<double>(0.01f);
  const double kv = wakeVertical * k01 / r2, kh = wakeHorizontal * k01 / r2;
  // The effect fades linearly with depth: with depthEffect 2, a sample at depth 0.5 acts at 0.75
  // strength, and from depth 2 down it has none.
  const double q = 1.0 / W->depthEffect;
  // Keeps a changed vertex within the amplitude, stops its motion and queues it for smoothing. The
  // mark lets a vertex into the region once, however many samples hit it.
  auto touch = [&](int i) {
    WaveVertex& r = W->records[i];
    if (r.height > W->amplitude) r.height = W->amplitude;
    if (r.height < -W->amplitude) r.height = -W->amplitude;
    r.speed = 0.0;
    if (i < W->markCount && !W->marks[i]) {
      W->marks[i] = 1;
      RegionEntry e;
      e.vertex = i;
      W->PushRegion(e);
    }
  };
  for (int k = 0; k < samples.count; ++k) {
    const WakeSample& S = samples.data[k];
    const int i = S.surfaceVertex;
    if (!(S.depth >= 0.0f) || i < 0 || i >= W->recordCount) continue;
    const DVector& n = faces[S.face].normal;
    const double dv = S.velocity.y - surf->vertices[i].surfaceSpeed;
    const double f = std::fabs(dv);
    const double l = 1 - q * S.depth;
    // The lower bound on f also keeps the division by f below away from zero.
    if (f > 0.001 && l > 0) {
      // h * f equals dv * n.y, so a face pointing down (n.y = -1) and sinking at 2 relative to the
      // surface lowers the height by 2 * l * kv.
      const double h = (dv / f) * n.y;
      W->records[i].height -= h * l * f * kv;
      touch(i);
    }
    const DVector u(S.velocity.x, 0.0, S.velocity.z);
    const double m = u.Modulo();
    if (m > 0.001) {
      const double h = (u / m) * n;
      // h is positive where the face leads the horizontal motion and negative where it trails. The
      // point shifts out along the normal in the first case and against it in the second, so the
      // two effects land on different sides.
      const DVector X = S.position + n * (wakeOffset * h);
      const int j = surf->NearestVertex(X);
      const double o = (1 - q * S.depth) * kh;
      if (j >= 0 && j < W->recordCount && o > 0) {
        W->records[j].height -= h * m * o;
        touch(j);
      }
    }
  }
  W->SmoothRegion();
}

bool SfBody::NearestWaterline(int vi, double& distance, double& side) const {
  const SFMalla* surf = SF_GetSurface();
  const DVector& v = surf->vertices[vi].position;
  // Distances are squared and measured in the xz plane, so a waterline 1000 units away or more is
  // not found and the outputs stay unwritten.
  double best = 1000000.0;
  int win = -1;
  double sideOf = 0.0;
  for (int k = 0; k < waterline.count; ++k) {
    const WaterlineSegment& s = waterline.data[k];
    const double ex = s.b.x - s.a.x, ez = s.b.z - s.a.z;
    const double e2 = ex * ex + ez * ez;
    // Clamping t keeps the nearest point within the segment; one with no length in plan falls back
    // to its end a.
    double t = e2 > 0.0 ? ((v.x - s.a.x) * ex + (v.z - s.a.z) * ez) / e2 : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const double qx = s.a.x + ex * t, qz = s.a.z + ez * t;
    const double d2 = (v.x - qx) * (v.x - qx) + (v.z - qz) * (v.z - qz);
    if (d2 < best) {
      best = d2;
      win = k;
      // Only the sign is meant for use, as the size grows with the segment's length. It is zero
      // for a vertex in line with the segment.
      sideOf = ex * (v.z - qz) - ez * (v.x - qx);
    }
  }
  if (win < 0) return false;
  distance = std::sqrt(best);
  side = sideOf;
  return true;
}

namespace {

// Rebuilds the body's waterline and hands every surface vertex that has a
// nearest waterline point to f, with its distance and side.
template <class F>
void ForEachNearWaterline(SfBody& body, F f) {
  SFMalla* surf = SF_GetSurface();
  body.ClipAtSurface();
  body.BuildWaterline();
  for (int i = 0; i < surf->vertexCount; ++i) {
    double d, side;
    if (body.NearestWaterline(i, d, side)) f(surf->vertices[i], d, side);
  }
}

}  // namespace

void SfBody::MarkStatic() {
  ForEachNearWaterline(*this, [&](SurfaceVertex& v, double d, double side) {
    // A vertex exactly on the line has side 0 and is left alone by both modes. On the chosen side,
    // those at staticGap or farther are fixed, while nearer ones are released.
    if ((staticMode == 1 && side > 0) || (staticMode == 2 && side < 0)) {
      if (!(staticGap > d)) {
        v.isStatic = 2;
        v.surfaceSpeed = 0.0;
      } else {
        v.isStatic = 0;
      }
    }
  });
}

void SF_GenBodyStaticPoints() {
  const SurfaceGuard guard(SurfaceMutex());
  SFMalla* surf = SF_GetSurface();
  if (!surf->vertices) return;
  // Only marks of value 2, the ones MarkStatic sets, are cleared; other nonzero marks survive this
  // loop.
  for (int i = 0; i < surf->vertexCount; ++i)
    if (surf->vertices[i].isStatic == 2) surf->vertices[i].isStatic = 0;
  // Bodies act in list order, so a later one can overwrite the mark an earlier one left on the
  // same vertex.
  for (SfBody* b = bodyList; b; b = b->next)
    if (b->staticMode != 0 && b->usable()) b->MarkStatic();
}

void SfBody::DampNear() {
  ForEachNearWaterline(*this, [&](SurfaceVertex& v, double d, double side) {
    if (side > 0) {
      v.speedFactor = 0.1;
    } else if (!(dampRadius < d)) {
      // Rises with the square root of the distance: radius 1 and d = 0.25 give 0.55. The test
      // below keeps the smaller value, so the strongest damping among several bodies wins.
      const double f = std::sqrt(d) * 0.9 / dampRadius + 0.1;
      if (!(f > v.speedFactor)) v.speedFactor = f;
    }
  });
}

void SfDampNearBodies() {
  SFMalla* surf = SF_GetSurface();
  if (!surf->vertices) return;
  // DampNear can only lower the factor, so it must start from 1 on each call or old damping would
  // remain.
  for (int i = 0; i < surf->vertexCount; ++i) surf->vertices[i].speedFactor = 1.0;
  for (SfBody* b = bodyList; b; b = b->next)
    if (b->dampRadius > 0 && b->usable()) b->DampNear();
}


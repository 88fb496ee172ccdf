#include "solidsim/box_overlap.h"

#include <cmath>

#include "min_max.h"
#include "solidsim/limits.h"
#include "solidsim/shape_util.h"

namespace {

constexpr double kEps = cv::kTolerance;

// Corner indices of the six faces, in the order +a, -a, +b, -b, +c, -c.
constexpr int kBoxFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {6, 5, 1, 0},
                                 {7, 3, 2, 4}, {3, 7, 6, 0}, {4, 2, 1, 5}};

bool Straddles(const DVector* points, int count, const DVector& point, const DVector& normal) {
  if (!points) return false;
  bool below = false, not_below = false;
  for (int i = 0; i < count; ++i) {
    if (DotProduct(points[i] - point, normal) < -kEps) {
      below = true;
    } else {
      not_below = true;
    }
    if (below && not_below) return true;
  }
  return false;
}

bool Penetrates(const DVector* points, int count, const DVector& point, const DVector& normal) {
  if (!points) return false;
  for (int i = 0; i < count; ++i) {
    if (DotProduct(points[i] - point, normal) < -kEps) return true;
  }
  return false;
}

// Sum of the box's half sizes projected on axis l; axes are the columns of
// the box's orientation.
[[gnu::always_inline]] inline double ProjectedRadius(const DVector axes[3], const DVector& size, const DVector& l) {
  return std::fabs(DotProduct(l, axes[0])) * size.x + std::fabs(DotProduct(l, axes[1])) * size.y +
         std::fabs(DotProduct(l, axes[2])) * size.z;
}

}  // namespace

void BoxCorners(const poseInfo* box, DVector corners[8]) {
  const DVector a = GetMatrixColumn(box->orientation, 0) * box->size.x;
  const DVector b = GetMatrixColumn(box->orientation, 1) * box->size.y;
  const DVector c = GetMatrixColumn(box->orientation, 2) * box->size.z;
  corners[0] = a + b + c;
  corners[1] = a + b - c;
  corners[2] = a - b - c;
  corners[3] = a - b + c;
  corners[4] = -corners[0];
  corners[5] = -corners[3];
  corners[6] = -corners[2];
  corners[7] = -corners[1];
  for (int i = 0; i < 8; ++i) corners[i] += box->position;
}

void cv::BoxToWorldPolyhedron(const poseInfo* box, work_poly3D* target) {
  if (!box || !target) return;
  target->convex = true;
  target->nvertices = 8;
  BoxCorners(box, target->wvertices);
  target->wcenter = box->position;
  target->radius = target->wradius = box->size.Modulo();
  target->nfaces = 6;
  for (int f = 0; f < 6; ++f) {
    poly_face& face = target->faces[f];
    face.nvertices = 4;
    for (int k = 0; k < 4; ++k) face.vertex[k] = kBoxFaces[f][k];
    const DVector& q0 = target->wvertices[face.vertex[0]];
    const DVector& q1 = target->wvertices[face.vertex[1]];
    const DVector& q2 = target->wvertices[face.vertex[2]];
    DVector n = Normaliza(CrossProduct(q2 - q1, q1 - q0));
    n.Adjust(kEps);
    if (DotProduct(box->position - q0, n) > kEps) n = -n;
    face.wnormal = n;
  }
}

void BoxToPolyhedron(const poseInfo* box, work_poly3D* target) {
  if (!box || !target) return;
  cv::BoxToWorldPolyhedron(box, target);
  const DMatrix3 to_local = box->orientation.Transpose();
  for (int i = 0; i < 8; ++i) target->vertices[i] = to_local * (target->wvertices[i] - box->position);
  target->center = DVector();
  for (int f = 0; f < 6; ++f) target->faces[f].normal = to_local * target->faces[f].wnormal;
}

void BoxPoseToPoly3D(const poseInfo* box, poly3D* target) {
  if (!box || !target || !target->faces || !target->vertices || !target->wvertices) return;
  static work_poly3D scratch;
  BoxToPolyhedron(box, &scratch);
  target->nfaces = scratch.nfaces;
  for (int f = 0; f < scratch.nfaces; ++f) target->faces[f] = scratch.faces[f];
  target->nvertices = scratch.nvertices;
  for (int i = 0; i < scratch.nvertices; ++i) {
    target->vertices[i] = scratch.vertices[i];
    target->wvertices[i] = scratch.wvertices[i];
  }
  target->center = DVector();
  target->radius = box->size.Modulo();
  target->convex = true;
}

bool BoxTouchesPlane(const poseInfo* box, DVector point, DVector normal) {
  DVector corners[8];
  BoxCorners(box, corners);
  for (const DVector& c : corners) {
    if (DotProduct(c - point, normal) < kEps) return true;
  }
  return false;
}

bool BoxStraddlesPlane(const poseInfo* box, DVector point, DVector normal) {
  DVector corners[8];
  BoxCorners(box, corners);
  return Straddles(corners, 8, point, normal);
}

bool PolyReachesPlane(const poly3D* poly, DVector point, DVector normal) {
  if (!poly || poly->nvertices <= 0) return false;
  double lo = cv::kLargestFloat, hi = -cv::kLargestFloat;
  for (int i = 0; i < poly->nvertices; ++i) {
    const double h = DotProduct(poly->wvertices[i] - point, normal);
    lo = std::min(lo, h);
    hi = std::max(hi, h);
  }
  return lo <= kEps && hi >= -kEps;
}

bool PolyStraddlesPlane(const poly3D* poly, DVector point, DVector normal) {
  return poly && Straddles(poly->wvertices, poly->nvertices, point, normal);
}

bool PolyStraddlesPlane(const work_poly3D* poly, DVector point, DVector normal) {
  return poly && Straddles(poly->wvertices, poly->nvertices, point, normal);
}

bool PolyPenetratesPlane(const poly3D* poly, DVector point, DVector normal) {
  return poly && Penetrates(poly->wvertices, poly->nvertices, point, normal);
}

bool PolyPenetratesPlane(const work_poly3D* poly, DVector point, DVector normal) {
  return poly && Penetrates(poly->wvertices, poly->nvertices, point, normal);
}

bool SphereTouchesBox(DVector centre, double radius, const poseInfo* box) {
  const DVector t = box->orientation.Transpose() * (centre - box->position);
  double excess = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    const double h = box->size[axis];
    if (t[axis] < -h) {
      excess += (t[axis] + h) * (t[axis] + h);
    } else if (t[axis] > h) {
      excess += (t[axis] - h) * (t[axis] - h);
    }
  }
  return excess <= radius * radius;
}

bool BoxesOverlap(const poseInfo* a, const poseInfo* b) { return BoxesOverlapSized(a, a->size, b); }

bool BoxesOverlapSized(const poseInfo* a, const DVector& size_a, const poseInfo* b) {
  const DVector t = a->position - b->position;
  DVector ca[3], cb[3];
  for (int i = 0; i < 3; ++i) {
    ca[i] = GetMatrixColumn(a->orientation, i);
    cb[i] = GetMatrixColumn(b->orientation, i);
  }
  const DVector sa = size_a;
  const DVector& sb = b->size;
  // The axes in turn, each made only when the ones before it did not
  // separate the boxes: most pairs that miss are told by the first few.
  // The faces' axes share their cosines: |ca[i] . cb[j]| serves a face of
  // each box, and a box's own are symmetric; each is found once (a product
  // and its mirror are the same number).
  auto c = [](const DVector& p, const DVector& q) __attribute__((always_inline)) {
    return std::fabs(DotProduct(p, q));
  };
  auto apart = [&](double ra, double rb, const DVector& l) __attribute__((always_inline)) {
    return ra + rb < std::fabs(DotProduct(t, l));
  };
  // |ca[i].ca[k]| as aik, |cb[j].cb[k]| as bjk, |ca[i].cb[j]| as xij.
  const double a00 = c(ca[0], ca[0]), a01 = c(ca[0], ca[1]), a02 = c(ca[0], ca[2]);
  const double x00 = c(ca[0], cb[0]), x01 = c(ca[0], cb[1]), x02 = c(ca[0], cb[2]);
  if (apart(a00 * sa.x + a01 * sa.y + a02 * sa.z, x00 * sb.x + x01 * sb.y + x02 * sb.z, ca[0])) return false;
  const double a11 = c(ca[1], ca[1]), a12 = c(ca[1], ca[2]);
  const double x10 = c(ca[1], cb[0]), x11 = c(ca[1], cb[1]), x12 = c(ca[1], cb[2]);
  if (apart(a01 * sa.x + a11 * sa.y + a12 * sa.z, x10 * sb.x + x11 * sb.y + x12 * sb.z, ca[1])) return false;
  const double a22 = c(ca[2], ca[2]);
  const double x20 = c(ca[2], cb[0]), x21 = c(ca[2], cb[1]), x22 = c(ca[2], cb[2]);
  if (apart(a02 * sa.x + a12 * sa.y + a22 * sa.z, x20 * sb.x + x21 * sb.y + x22 * sb.z, ca[2])) return false;
  const double b00 = c(cb[0], cb[0]), b01 = c(cb[0], cb[1]), b02 = c(cb[0], cb[2]);
  if (apart(x00 * sa.x + x10 * sa.y + x20 * sa.z, b00 * sb.x + b01 * sb.y + b02 * sb.z, cb[0])) return false;
  const double b11 = c(cb[1], cb[1]), b12 = c(cb[1], cb[2]);
  if (apart(x01 * sa.x + x11 * sa.y + x21 * sa.z, b01 * sb.x + b11 * sb.y + b12 * sb.z, cb[1])) return false;
  const double b22 = c(cb[2], cb[2]);
  if (apart(x02 * sa.x + x12 * sa.y + x22 * sa.z, b02 * sb.x + b12 * sb.y + b22 * sb.z, cb[2])) return false;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const DVector l = CrossProduct(ca[i], cb[j]);
      if (ProjectedRadius(ca, sa, l) + ProjectedRadius(cb, sb, l) < std::fabs(DotProduct(t, l))) return false;
    }
  }
  return true;
}

namespace cv {

bool BoxEdgeContact(const poseInfo* a, const poseInfo* b, double face_depth, DVector* point, DVector* normal,
                    double* depth) {
  if (!a || !b) return false;
  const DVector t = b->position - a->position;
  DVector ca[3], cb[3];
  for (int i = 0; i < 3; ++i) {
    ca[i] = GetMatrixColumn(a->orientation, i);
    cb[i] = GetMatrixColumn(b->orientation, i);
  }
  // A face keeps the contact unless an edge pair overlaps by clearly less:
  // near a tie the face's patch is the steadier support.
  constexpr double kEdgePreference = 0.95;
  const double face_overlap = -face_depth;
  double best = face_overlap * kEdgePreference - kEps;
  int bi = -1, bj = -1;
  DVector axis;
  // The nine axes' lengths and their reciprocals first, each as the axis's
  // own Modulo and division would find it: the roots and divisions then
  // follow one another instead of each waiting for the test before it.
  DVector across[9];
  double length[9], inverse[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      across[3 * i + j] = CrossProduct(ca[i], cb[j]);
      length[3 * i + j] = across[3 * i + j].Modulo();
    }
  }
  for (int k = 0; k < 9; ++k) inverse[k] = 1.0 / length[k];
  for (int k = 0; k < 9; ++k) {
    // Nearly parallel edges: a face of each is then nearly parallel as well.
    if (length[k] < 1e-6) continue;
    const DVector& c = across[k];
    const DVector l(c.x * inverse[k], c.y * inverse[k], c.z * inverse[k]);  // c / length[k]
    const double overlap = ProjectedRadius(ca, a->size, l) + ProjectedRadius(cb, b->size, l) - std::fabs(DotProduct(t, l));
    if (overlap < best) {
      best = overlap;
      bi = k / 3;
      bj = k % 3;
      axis = DotProduct(t, l) < 0.0 ? -l : l;  // from a towards b
    }
  }
  if (bi < 0) return false;
  // The edge of a furthest along the axis and the edge of b furthest against it.
  DVector pa = a->position, pb = b->position;
  for (int k = 0; k < 3; ++k) {
    if (k != bi) pa += ca[k] * (DotProduct(ca[k], axis) > 0.0 ? a->size[k] : -a->size[k]);
    if (k != bj) pb += cb[k] * (DotProduct(cb[k], axis) > 0.0 ? -b->size[k] : b->size[k]);
  }
  // Nearest points of the two edge lines, each kept on its edge.
  const DVector ua = ca[bi], ub = cb[bj];
  const DVector r = pb - pa;
  const double uaub = DotProduct(ua, ub);
  const double den = 1.0 - uaub * uaub;
  double sa = 0.0, sb = 0.0;
  if (den > 1e-12) {
    sa = (DotProduct(ua, r) - uaub * DotProduct(ub, r)) / den;
    sb = (uaub * DotProduct(ua, r) - DotProduct(ub, r)) / den;
  }
  sa = Fmax(-a->size[bi], Fmin(a->size[bi], sa));
  sb = Fmax(-b->size[bj], Fmin(b->size[bj], sb));
  if (point) *point = (pa + ua * sa + pb + ub * sb) * 0.5;
  if (normal) *normal = -axis;
  if (depth) *depth = -best;
  return true;
}

}  // namespace cv

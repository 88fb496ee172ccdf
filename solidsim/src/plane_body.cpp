#include "solidsim/plane_body.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "solidsim/body_fitting.h"
#include "solidsim/box_overlap.h"
#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/mass_properties.h"
#include "solidsim/mesh_body.h"
#include "solidsim/narrow_phase.h"
#include "solidsim/outline_shape.h"
#include "solidsim/pending_contacts.h"
#include "solidsim/shape_util.h"
#include "solidsim/sphere_body.h"
#include "solidsim/sphere_contacts.h"

namespace {

constexpr int kOutlineVertices = 8;
constexpr int kOutlineFaces = 6;
// Half the thickness of the slab that stands for a plane in box tests.
constexpr double kSlabHalfThickness = 2e-5;
// How far behind a fixed plane, in the world, a movable plane may lie and
// still be taken as sunk into it: far beyond what a plane resting on it
// sinks (some millimetres), within what a falling one crosses in a sub-step.
constexpr double kBeneathDepth = 0.01;

void SwapColumns(DMatrix3& m, int a, int b) {
  for (unsigned r = 0; r < 3; ++r) std::swap(m(r, a), m(r, b));
}

// The thinnest axis becomes the third, with half size 0.
void ThinnestAxisLast(poseInfo& pose) {
  DVector& h = pose.size;
  if (h.x < h.y) {
    if (h.x < h.z) {
      SwapColumns(pose.orientation, 0, 2);
      h.x = h.z;
    }
  } else if (h.y < h.z) {
    SwapColumns(pose.orientation, 1, 2);
    h.y = h.z;
  }
  h.z = 0.0;
}

// Of the faces of `poly` (world vertices) turned within 60 degrees of the
// plane (those it could lie against), the one nearest p: how its outward
// normal turns against n, when it is nearer than `best` (squared), which
// it then becomes. A face of an open surface has no outside of its own:
// the side p lies on is taken for it.
void NearestFaceTurn(const poly3D& poly, const DVector& p, const DVector& n, bool open, double& best, double& turn) {
  DVector polygon[kMaxFaceVertices];
  for (int f = 0; f < poly.nfaces; ++f) {
    const poly_face& face = poly.faces[f];
    const double t = DotProduct(face.wnormal, n);
    if (std::fabs(t) < 0.5) continue;
    const int k = cv::FacePolygon16(face, poly.wvertices, polygon);
    if (k < 3) continue;
    DVector offset;
    bool inside = false;
    const double d = PointToPolygonDistance(p, polygon, k, face.wnormal, &offset, &inside);
    if (d < best) {
      best = d;
      turn = open && DotProduct(offset, face.wnormal) > 0.0 ? -t : t;
    }
  }
}

// Which way the nearest face of a mesh or deformable body's faces (in the
// world, times the collision scale) looks along n from p: > 0 along n,
// < 0 against it, 0 for a body of no such faces (or one met from inside).
// The faces of a mesh that is not closed (a single face, a tray, a sheet
// wound either way) look towards p, whichever way they are wound.
double NearestFaceSide(rigid_body& body, const DVector& p, const DVector& n) {
  double best = cv::kLargestFloat, turn = 0.0;
  if (body.GetType() == MESH_BODY) {
    const mesh_body& mesh = static_cast<mesh_body&>(body);
    const poly3D_set* pieces = mesh.pieces;
    if (!pieces || (pieces->reversed && mesh.closed)) return 0.0;
    for (int i = 0; i < pieces->npolys; ++i) NearestFaceTurn(pieces->polys[i], p, n, !mesh.closed, best, turn);
  } else if (body.GetType() == DEFORMABLE_BODY) {
    const deformable_body& soft = static_cast<deformable_body&>(body);
    const poly3D* poly = soft.polyhedron;
    if (!poly || (body.normals_reversed && soft.closed)) return 0.0;
    NearestFaceTurn(*poly, p, n, !soft.closed, best, turn);
  }
  return turn;
}

}  // namespace

namespace cv {

void FitPlaneAxes(poseInfo& pose, bool negate, const DVector* face_normal) {
  if (negate) pose.orientation = pose.orientation * -1.0;
  ThinnestAxisLast(pose);
  if (face_normal && DotProduct(GetMatrixColumn(pose.orientation, 2), *face_normal) < kTolerance)
    pose.orientation = pose.orientation * -1.0;
}

double ModelFacing(const poly3D* poly, const DVector& axis) {
  if (!poly || !poly->faces || !poly->vertices) return 0.0;
  double along = 0.0, across = 0.0;
  for (int f = 0; f < poly->nfaces; ++f) {
    const poly_face& face = poly->faces[f];
    if (face.nvertices < 3) continue;
    // The face's area, as a fan from its first corner.
    const DVector& v0 = poly->vertices[face.vertex[0]];
    DVector twice;
    for (int k = 1; k + 1 < face.nvertices; ++k)
      twice += CrossProduct(poly->vertices[face.vertex[k]] - v0, poly->vertices[face.vertex[k + 1]] - v0);
    const double area = 0.5 * twice.Modulo();
    const double part = DotProduct(face.normal, axis);
    if (!std::isfinite(area) || !std::isfinite(part)) continue;
    along += area * part;
    across += area * std::fabs(part);
  }
  return across > 0.0 ? along / across : 0.0;
}

void PlaneRectangle(rigid_body& plane, double c, DVector out[4]) {
  const double sx = plane.GetSize().x, sy = plane.GetSize().y;
  const DVector local[4] = {DVector(-sx / 2, sy / 2, 0), DVector(sx / 2, sy / 2, 0), DVector(sx / 2, -sy / 2, 0),
                            DVector(-sx / 2, -sy / 2, 0)};
  const DMatrix3& r = plane.GetStatus(1)->orientation;
  const DMatrix3 o = plane.GetOrientation();
  for (int i = 0; i < 4; ++i) out[i] = (r * ScaledBy(o * local[i], plane.GetScale()) + plane.GetWCenter()) * c;
}

DVector FacingPlaneNormal(rigid_body& plane, rigid_body& body) {
  const DVector n = plane.Compute_WNormal();
  if (plane.IsInmovable()) return n;
  body.Compute_WCenter();
  plane.Compute_WCenter();
  // A body of faces that may be concave (stairs, a ledge on a base) lies
  // where its face nearest the plane's centre puts it, not where its box
  // does: a tile on the lowest step of stairs lies nearer the bottom of the
  // stairs' box than its top, and taken to lie under the stairs it was
  // pushed down through the step.
  if (const double side = NearestFaceSide(body, plane.GetWCenter() * body.collision_scale, n); side != 0.0)
    return side > 0.0 ? -n : n;
  // The side the body lies on is that of the face of its box the plane's
  // centre lies nearest beyond (or least within), among the faces the plane
  // could lie against (within 60 degrees of it; one axis always is). The
  // body's centre alone misleads far from it: a tile tilted 10 degrees 12 m
  // out over a floor has the floor's centre above its plane, and pushed
  // down it fell through.
  const poseInfo box = BodyWorldBox(body, 1.0);
  const DVector from = plane.GetWCenter() - box.position;
  int face = -1;
  double beyond = 0.0, along = 0.0;
  for (int k = 0; k < 3; ++k) {
    const DVector axis = GetMatrixColumn(box.orientation, k);
    const double turn = DotProduct(axis, n);
    if (std::fabs(turn) < 0.5) continue;
    const double x = DotProduct(from, axis);
    const double out = std::fabs(x) - box.size[k];
    if (face < 0 || out > beyond) {
      face = k;
      beyond = out;
      along = x < 0.0 ? -turn : turn;  // the face's outward normal against n
    }
  }
  return along > 0.0 ? -n : n;
}

bool PlaneContactTurnsOver(const DVector& normal, const DVector& point, const DVector& facing, const DVector& centre) {
  // Standing on its edge, a plane's normal lies square to the face it
  // stands on, and which way the two turned against each other was the
  // rounding's: a tile standing on a tread of concave stairs was pushed
  // down through it.
  constexpr double kAcross = 0.5;  // within some 60 degrees of square
  const double along = DotProduct(facing, normal);
  if (std::fabs(along) >= kAcross) return along < kTolerance;
  return DotProduct(point - centre, normal) < 0.0;
}

void WindRectangleAbout(DVector corners[4], const DVector& n) {
  if (DotProduct(CrossProduct(corners[1] - corners[0], corners[2] - corners[1]), n) < 0.0)
    std::swap(corners[1], corners[3]);
}

}  // namespace cv

plane_body::plane_body() : plane_box(DMatrix3(), DVector(), DVector()), partner_box(plane_box) {
  type = PLANE_BODY;
  // The outline mesh; a plane without one still collides.
  mesh = dlCreate_poly3D(kOutlineVertices, kOutlineFaces);
}

DVector plane_body::Compute_WNormal() {
  wnormal = status[1].orientation * normal;
  return wnormal;
}

poseInfo plane_body::SlabBox(rigid_body& plane, double c) {
  poseInfo box = cv::BodyWorldBox(plane, c);
  box.size.z = kSlabHalfThickness;
  return box;
}

rigid_body* plane_body::FixedOfPair(rigid_body& a, rigid_body& b) {
  if (a.IsInmovable() == b.IsInmovable()) return nullptr;
  return a.IsInmovable() ? &a : &b;
}

poseInfo plane_body::SolidBehind(rigid_body& plane, double c) {
  poseInfo box = cv::BodyWorldBox(plane, c);
  const double depth = std::min(box.size.x, box.size.y);
  box.size.z = 0.5 * depth;
  box.position -= plane.Compute_WNormal() * (0.5 * depth);
  return box;
}

bool plane_body::WhollyBeneath(rigid_body& fixed, rigid_body& moving, double c) {
  DVector rectangle[4];
  cv::PlaneRectangle(moving, c, rectangle);
  const DVector n = fixed.Compute_WNormal();
  const DVector at = fixed.GetWCenter() * c;
  // Where the rectangle stood at the sub-step's start, along the normal.
  const double back = DotProduct(cv::StepDisplacement(moving, c), n);
  const double depth = kBeneathDepth * c;
  for (const DVector& corner : rectangle) {
    const double height = DotProduct(corner - at, n);
    if (!(height < -depth) || !(height + back < -depth)) return false;
  }
  return true;
}

void plane_body::SetConfiguration(configurationInfo* config) {
  if (!config) return;
  plane_box = cv::PlaceFittedOutline(*this, *config);
  normal = GetMatrixColumn(orientation, 2);
  ApplyConfigurationRecord(*config);
  radius = cv::HalfDiagonal(size);
  wradius = cv::HalfScaledDiagonal(size, scale);
  ApplyConfigurationState(*config);
  SetAllStatusTo(1);
  Compute_WNormal();
}

void plane_body::ComputeInertia() {
  const double m = 1.0 / inverse_mass;
  const double ex = size.x * scale.x, ey = size.y * scale.y;
  cv::SetDiagonalInertia(*this, DVector(m / 12 * ey * ey, m / 12 * ex * ex, m / 12 * (ex * ex + ey * ey)));
}

bool plane_body::CheckOverlap(rigid_body* other) {
  if (!other) return false;
  Compute_WCenter();
  other->Compute_WCenter();
  Compute_WNormal();
  const double c = collision_scale;
  switch (other->GetType()) {
    case NONE_BODY:
      return false;
    case SPHERE_BODY:
      cv::PlaneRectangle(*this, c, corners);
      return SphereTouchesPolygon(other->GetWCenter() * c, other->GetWRadio() * c, corners, 4, wnormal);
    case BOX_BODY:
      partner_box = cv::BodyWorldBox(*other, c);
      if (!BoxTouchesPlane(&partner_box, wcenter * c, wnormal)) return false;
      plane_box = SlabBox(*this, c);
      return BoxesOverlap(&plane_box, &partner_box);
    case PLANE_BODY: {
      const DVector other_normal = other->Compute_WNormal();
      if (rigid_body* fixed = FixedOfPair(*this, *other)) {
        rigid_body& moving = fixed == this ? *other : *this;
        if (WhollyBeneath(*fixed, moving, c)) return false;
        poseInfo solid = SolidBehind(*fixed, c);
        poseInfo slab = SlabBox(moving, c);
        return BoxesOverlap(&solid, &slab);
      }
      partner_box = SlabBox(*other, c);
      if (!BoxTouchesPlane(&partner_box, wcenter * c, wnormal)) return false;
      plane_box = SlabBox(*this, c);
      if (!BoxTouchesPlane(&plane_box, other->GetWCenter() * c, other_normal)) return false;
      return BoxesOverlap(&plane_box, &partner_box);
    }
    default:
      return other->CheckOverlap(this);
  }
}

cv::PlaneFront plane_body::PlaceFront() {
  auto sum = [](const DVector& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); };
  Compute_WCenter();
  Compute_WNormal();
  cv::PlaneFront f;
  f.c = collision_scale;
  f.point = wcenter * f.c;
  f.normal = wnormal;
  f.point_size = sum(f.point);
  f.margin_factor = 1.0 + sum(wnormal);
  f.diagonal_factor = sum(wnormal) * (1.0 + 1e-9);
  return f;
}

bool plane_body::BoxClearInFront(rigid_body& box, const cv::PlaneFront& front) {
  box.Compute_WCenter();
  const double c = front.c;
  const DVector centre = box.GetWCenter() * c;
  auto sum = [](const DVector& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); };
  // The size of everything the corners' test adds up: its rounding stays
  // many orders of magnitude below the margin taken.
  const DVector half = cv::WorldHalfSize(box, c);
  const double axes = 2.0 * (half.x + half.y + half.z);
  const double magnitude = sum(centre) + front.point_size + axes;
  const double margin = 1e-9 * magnitude * front.margin_factor;
  const double height = DotProduct(centre - front.point, front.normal);
  // No box reaches further along the normal than its half diagonal times
  // the normal's length (at most the sum of its components' sizes; the
  // factor leaves room for rounding): most boxes clear the plane by that.
  const double diagonal = std::sqrt(DotProduct(half, half));
  if (height - diagonal * front.diagonal_factor - margin > cv::kTolerance) return true;
  // How far the box reaches towards the plane from its centre. A NaN or an
  // infinity anywhere leaves the box unclear.
  return height - cv::WorldBoxReach(box, c, front.normal, nullptr) - margin > cv::kTolerance;
}

bool plane_body::ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                                 unsigned* count, double* gaps) {
  if (!other || !count) return false;
  const double c = collision_scale;
  const DVector da = cv::StepDisplacement(*this, c);
  const DVector db = cv::StepDisplacement(*other, c);
  switch (other->GetType()) {
    case NONE_BODY:
      return false;
    case SPHERE_BODY: {
      cv::PlaneRectangle(*this, c, corners);
      DVector centre = other->GetWCenter() * c;
      // The contact is measured from the side of the rectangle the ball is
      // on, and its normal, from the rectangle towards the ball, is always
      // turned: a movable plane meets a ball behind it as one in front.
      const DVector facing = DotProduct(centre - corners[0], wnormal) < 0.0 ? -wnormal : wnormal;
      if (!SpherePolygonContact(&centre, other->GetWRadio() * c, corners, 4, facing, &points[0], &normals[0],
                                &depths[0]))
        return false;
      *count = 1;
      cv::FinishSingleContact(normals, points, depths, c, true);
      return true;
    }
    case BOX_BODY: {
      cv::PlaneRectangle(*this, c, corners);
      partner_box = cv::BodyWorldBox(*other, c);
      int n = 0;
      double depth = 0.0;
      // A box in front of a fixed plane, touching it only over the
      // rectangle, takes its corners there; the rest (a box hanging past an
      // edge, behind the plane, or a moving plane) the general search.
      const bool over = IsInmovable() &&
                        cv::BoxOverPolygonContacts(partner_box, corners, 4, wnormal, db.Modulo(), da.Modulo(), points, &n,
                                                    &normals[0], &depth, gaps);
      if (!over && !BoxPolygonContacts(&partner_box, nullptr, corners, 4, wnormal, db, da, points, &n, &normals[0],
                                       &depth))
        return false;
      // The general search's points all touch.
      if (!over && gaps) std::fill_n(gaps, std::clamp(n, 0, cv::kMaxPairContacts), 0.0);
      // The normal found points from the rectangle towards the box, on
      // whichever side of the rectangle the box lies: it is always turned.
      // (Turned only when it runs along the plane's normal, a box behind a
      // movable plane would be pushed through it.)
      *count = cv::FinishSharedContacts(normals, points, depths, n, depth, c, true, gaps);
      return true;
    }
    case PLANE_BODY: {
      // This plane as a thin slab against the other's rectangle: a plane
      // lying on a plane touches over the patch the two share, not at one
      // point, and a movable one meets the other on either side. The normal
      // found points from the rectangle towards the slab, that is, from the
      // partner towards this plane.
      const DVector other_normal = other->Compute_WNormal();
      if (rigid_body* fixed = FixedOfPair(*this, *other)) {
        // A movable plane against a fixed one: the fixed plane as a solid
        // behind its face (it keeps its one side), the movable one's
        // rectangle sunk into it. The normal found points from the
        // rectangle towards the solid.
        rigid_body& moving = fixed == this ? *other : *this;
        if (WhollyBeneath(*fixed, moving, c)) return false;
        const DVector moving_normal = moving.Compute_WNormal();
        DVector* rectangle = fixed == this ? partner_corners : corners;
        cv::PlaneRectangle(moving, c, rectangle);
        poseInfo solid = SolidBehind(*fixed, c);
        int n = 0;
        double depth = 0.0;
        if (!BoxPolygonContacts(&solid, nullptr, rectangle, 4, moving_normal, fixed == this ? da : db,
                                fixed == this ? db : da, points, &n, &normals[0], &depth))
          return false;
        *count = cv::FinishSharedContacts(normals, points, depths, n, depth, c, fixed != this);
        return true;
      }
      cv::PlaneRectangle(*other, c, partner_corners);
      plane_box = SlabBox(*this, c);
      int n = 0;
      double depth = 0.0;
      if (!BoxPolygonContacts(&plane_box, nullptr, partner_corners, 4, other_normal, da, db, points, &n, &normals[0],
                              &depth))
        return false;
      *count = cv::FinishSharedContacts(normals, points, depths, n, depth, c, false);
      return true;
    }
    case CONVEX_HULL_BODY:
    case DEFORMABLE_BODY:
      return cv::ContactsFromPartner(this, other, normals, points, depths, count, gaps);
    default:
      return cv::ContactsFromPartner(this, other, normals, points, depths, count);
  }
}

void plane_body::FitToPoly3D(poly3D* poly) {
  if (!poly) return;
  poseInfo fit;
  FitPrincipalBox(poly, fit);
  cv::FitPlaneAxes(fit, false, nullptr);
  // Keep the axes right-handed.
  if (fit.orientation.Det() < 0.0) {
    SwapColumns(fit.orientation, 0, 1);
    std::swap(fit.size.x, fit.size.y);
  }
  size = DVector(2 * fit.size.x, 2 * fit.size.y, 0.0);
  scale = DVector(1, 1, 1);
  center = fit.orientation.Transpose() * (fit.position - ScaledVertexCentroid(poly, 1.0, 1.0, 1.0));
  orientation = DMatrix3();
  normal = DVector(0, 0, 1);
  radius = cv::HalfDiagonal(size);
  wradius = cv::HalfScaledDiagonal(size, scale);
  ComputeInertia();
  Compute_WNormal();
}

double plane_body::ComputeCollisionScale() {
  collision_scale = 1.0;
  const double m = std::min(scale.x * size.x, scale.y * size.y);
  if (m > cv::kTolerance && m < 1.0) collision_scale = 1.0 / m;
  return collision_scale;
}

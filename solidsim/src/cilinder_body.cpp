#include "solidsim/cilinder_body.h"

#include <algorithm>

#include "solidsim/body_fitting.h"
#include "solidsim/box_overlap.h"
#include "solidsim/contact_wrappers.h"
#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/mass_properties.h"
#include "solidsim/narrow_phase_seam.h"
#include "solidsim/outline_shape.h"
#include "solidsim/pending_contacts.h"
#include "solidsim/plane_body.h"
#include "solidsim/polyhedron_overlap.h"
#include "solidsim/shape_util.h"
#include "solidsim/sphere_body.h"

namespace {

constexpr int kOutlineVertices = 8;
constexpr int kOutlineFaces = 6;

// The points of a patch that the cylinder's box found against a flat
// partner, made the cylinder's own (in the box's scaled space, r its
// scaled radius). A cap resting on a face keeps a patch that spans it in
// both directions, its points pulled in from the box's corners onto the
// rim; the side lying on a face touches along a line, kept by its two ends;
// anything else (a rim on an edge or a face) meets at one point, the mean.
int CylinderPatch(const poseInfo& box, double r, const DVector& normal, DVector* points, int n) {
  if (n < 2) return n;
  const DVector axis = GetMatrixColumn(box.orientation, 2);
  const double along = std::fabs(DotProduct(normal, axis));
  if (along > 1.0 - cv::kNearlyParallel) {
    for (int i = 0; i < n; ++i) {
      const DVector d = points[i] - box.position;
      const DVector radial = d - axis * DotProduct(d, axis);
      const double len = radial.Modulo();
      if (len > r) points[i] -= radial * (1.0 - r / len);
    }
    return n;
  }
  if (along * along < 2.0 * cv::kNearlyParallel) {
    const DVector across = Normaliza(CrossProduct(normal, axis));
    int lo = 0, hi = 0;
    for (int i = 1; i < n; ++i) {
      if (DotProduct(points[i] - points[lo], axis) < 0.0) lo = i;
      if (DotProduct(points[i] - points[hi], axis) > 0.0) hi = i;
    }
    const DVector ends[2] = {points[lo], points[hi]};
    for (int k = 0; k < 2; ++k) points[k] = ends[k] - across * DotProduct(ends[k] - box.position, across);
    if ((points[1] - points[0]).CuadModulo() > cv::kTolerance * cv::kTolerance) return 2;
    points[0] = (points[0] + points[1]) * 0.5;
    return 1;
  }
  unsigned count = static_cast<unsigned>(n);
  cv::MergeContactPoints(points, &count);
  return static_cast<int>(count);
}

// n contacts from a driver that gives one normal and one depth: back from
// the scaled world; a cylinder partner's contacts are merged into one point.
unsigned FinishDriverContacts(DVector* normals, DVector* points, double* depths, int n, double depth, double c,
                              bool merge) {
  unsigned count = cv::FinishSharedContacts(normals, points, depths, n, depth, c, false);
  if (merge) cv::MergeContactPoints(points, &count);
  return count;
}

}  // namespace

namespace cv {

void MergeContactPoints(DVector* points, unsigned* count) {
  if (*count < 2) return;
  DVector sum;
  for (unsigned i = 0; i < *count; ++i) sum += points[i];
  points[0] = sum / static_cast<double>(*count);
  *count = 1;
}

unsigned CylinderPatchContacts(const cilinder_body& cylinder, DVector* normals, DVector* points, double* depths,
                               unsigned count, bool shared_normal) {
  if (count < 2) return count;
  bool one_normal = shared_normal;
  if (!one_normal) {
    one_normal = true;
    for (unsigned i = 1; i < count && one_normal; ++i)
      one_normal = DotProduct(normals[i], normals[0]) > 1.0 - cv::kNearlyParallel;
  }
  unsigned n = count;
  if (one_normal) {
    n = static_cast<unsigned>(
        CylinderPatch(cylinder.aligned_box, cylinder.ScaledRadius(), normals[0], points, static_cast<int>(count)));
    for (unsigned i = 1; i < n; ++i) {
      normals[i] = normals[0];
      depths[i] = depths[0];
    }
    return n;
  }
  // Contacts of differing normals (a tile's rim on a tread and against the
  // riser of the step it leans on) make a patch for each normal, with the
  // first depth of its own: merged into one point with the first normal
  // alone, a tile sinking into a tread beside a riser kept only the riser's
  // push along the tread and fell through the step.
  static DVector group[kMaxPairContacts], kept_points[kMaxPairContacts], kept_normals[kMaxPairContacts];
  static double kept_depths[kMaxPairContacts];
  bool taken[kMaxPairContacts] = {};
  n = std::min(count, static_cast<unsigned>(kMaxPairContacts));
  unsigned out = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (taken[i]) continue;
    int k = 0;
    for (unsigned j = i; j < n; ++j)
      if (!taken[j] && DotProduct(normals[j], normals[i]) > 1.0 - cv::kNearlyParallel) {
        taken[j] = true;
        group[k++] = points[j];
      }
    k = CylinderPatch(cylinder.aligned_box, cylinder.ScaledRadius(), normals[i], group, k);
    for (int q = 0; q < k; ++q, ++out) {
      kept_points[out] = group[q];
      kept_normals[out] = normals[i];
      kept_depths[out] = depths[i];
    }
  }
  std::copy_n(kept_points, out, points);
  std::copy_n(kept_normals, out, normals);
  std::copy_n(kept_depths, out, depths);
  return out;
}

}  // namespace cv

cilinder_body::cilinder_body()
    : world_box(DMatrix3(), DVector(), DVector()), partner_box(world_box), aligned_box(world_box) {
  type = CILINDER_BODY;
  mesh = dlCreate_poly3D(kOutlineVertices, kOutlineFaces);
}

double cilinder_body::ScaledRadius() const {
  return std::max(scale.x, scale.y) * cilinder_radius * collision_scale;
}

void cilinder_body::SetConfiguration(configurationInfo* config) {
  if (!config) return;
  world_box = cv::PlaceFittedOutline(*this, *config);
  ApplyConfigurationRecord(*config);
  radius = cv::HalfDiagonal(size);
  wradius = cv::HalfScaledDiagonal(size, scale);
  cilinder_radius = 0.5 * size.x;
  ApplyConfigurationState(*config);
  SetAllStatusTo(1);
  Compute_WCenter();
}

void cilinder_body::ComputeInertia() {
  const double r = cilinder_radius, h = size.z, sz = scale.z;
  const double s = scale.x > scale.y ? scale.x : scale.y;
  const double side = h * h * sz * sz / 12 + r * r * s * s / 4;
  const double m = 1.0 / inverse_mass;
  // Per unit mass about the cylinder's own axes, then times the mass, so
  // the inverse is the per-unit-mass inverse times the inverse mass.
  cv::SetDiagonalInertia(*this, DVector(side, side, r * r * s * s / 2) * m);
}

bool cilinder_body::CheckOverlap(rigid_body* other) {
  if (!other) return false;
  other->Compute_WCenter();
  Compute_WCenter();
  const double c = collision_scale;
  switch (other->GetType()) {
    case NONE_BODY:
      return false;
    case SPHERE_BODY:
      world_box = cv::BodyWorldBox(*this, c);
      cv::TurnBoxTowards(world_box, wcenter - other->GetWCenter());
      return SphereTouchesBox(other->GetWCenter() * c, other->GetWRadio() * c, &world_box);
    case BOX_BODY: {
      world_box = cv::BodyWorldBox(*this, c);
      partner_box = cv::BodyWorldBox(*other, c);
      CylinderBoxOverlap(&world_box, &partner_box);
      if (!BoxesOverlap(&world_box, &partner_box)) return false;
      aligned_box = world_box;
      return true;
    }
    case PLANE_BODY: {
      const DVector n = cv::FacingPlaneNormal(*other, *this);
      world_box = cv::BodyWorldBox(*this, c);
      if (!BoxTouchesPlane(&world_box, other->GetWCenter() * c, n)) return false;
      cv::PlaneRectangle(*other, c, corners);
      cv::WindRectangleAbout(corners, n);
      if (!CylinderPolygonOverlap(&world_box, ScaledRadius(), corners, 4, n)) return false;
      aligned_box = world_box;
      return true;
    }
    case CILINDER_BODY: {
      auto* partner = static_cast<cilinder_body*>(other);
      aligned_box = cv::BodyWorldBox(*this, c);
      partner->aligned_box = cv::BodyWorldBox(*other, c);
      const double partner_radius =
          std::max(partner->scale.x, partner->scale.y) * partner->cilinder_radius * c;
      return CylindersOverlap(&aligned_box, ScaledRadius(), &partner->aligned_box, partner_radius);
    }
    default:
      return other->CheckOverlap(this);
  }
}

bool cilinder_body::ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                                    unsigned* count, double* /*gaps*/) {
  if (!other || !count) return false;
  const double c = collision_scale;
  const DVector da = cv::StepDisplacement(*this, c);
  const DVector db = cv::StepDisplacement(*other, c);
  other->Compute_WCenter();
  Compute_WCenter();
  switch (other->GetType()) {
    case NONE_BODY:
      return false;
    case SPHERE_BODY: {
      world_box = cv::BodyWorldBox(*this, c);
      cv::TurnBoxTowards(world_box, wcenter - other->GetWCenter());
      DVector centre = other->GetWCenter() * c;
      if (!SphereBoxContact(&centre, other->GetWRadio() * c, &world_box, db, da, &points[0], &normals[0],
                            &depths[0]))
        return false;
      *count = 1;
      cv::FinishSingleContact(normals, points, depths, c, true);
      return true;
    }
    case BOX_BODY: {
      world_box = aligned_box;
      partner_box = cv::BodyWorldBox(*other, c);
      int n = 0;
      double depth = 0.0;
      if (!BoxBoxContacts(&world_box, &partner_box, da, db, points, &n, &normals[0], &depth)) return false;
      n = CylinderPatch(world_box, ScaledRadius(), normals[0], points, n);
      *count = FinishDriverContacts(normals, points, depths, n, depth, c, false);
      return true;
    }
    case PLANE_BODY: {
      const DVector n = cv::FacingPlaneNormal(*other, *this);
      cv::PlaneRectangle(*other, c, corners);
      cv::WindRectangleAbout(corners, n);
      world_box = aligned_box;
      partner_box = cv::BodyWorldBox(*other, c);
      int k = 0;
      double depth = 0.0;
      if (!BoxPolygonContacts(&world_box, &partner_box, corners, 4, n, da, db, points, &k, &normals[0], &depth))
        return false;
      k = CylinderPatch(world_box, ScaledRadius(), normals[0], points, k);
      *count = FinishDriverContacts(normals, points, depths, k, depth, c, false);
      return true;
    }
    case CILINDER_BODY:
      return AlignedBoxContacts(*static_cast<cilinder_body*>(other), da, db, normals, points, depths, count);
    default:
      return cv::ContactsFromPartner(this, other, normals, points, depths, count);
  }
}

bool cilinder_body::AlignedBoxContacts(const cilinder_body& partner, DVector da, DVector db, DVector* normals,
                                       DVector* points, double* depths, unsigned* count) {
  world_box = aligned_box;
  partner_box = partner.aligned_box;
  int n = 0;
  double depth = 0.0;
  if (!BoxBoxContacts(&world_box, &partner_box, da, db, points, &n, &normals[0], &depth)) return false;
  // Each box reaches past its own disc: the points are pulled onto both rims.
  n = CylinderPatch(world_box, ScaledRadius(), normals[0], points, n);
  n = CylinderPatch(partner_box, partner.ScaledRadius(), normals[0], points, n);
  *count = FinishDriverContacts(normals, points, depths, n, depth, collision_scale, false);
  return true;
}

void cilinder_body::FitToPoly3D(poly3D* poly) {
  if (!poly) return;
  poseInfo fit;
  FitCylinder(poly, fit);
  // The cylinder's radius stays as configured.
  cv::TakeOutlineFit(*this, fit, poly);
}

double cilinder_body::ComputeCollisionScale() { return cv::SmallestExtentCollisionScale(*this); }

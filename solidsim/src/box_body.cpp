/*
 * Gives a box-shaped rigid body its inertia, overlap test and contact points. Spheres and other
 * boxes are handled here, while a partner of another type is asked to do the work from its side.
 * Both tests run at collision_scale on world_box and partner_box, which are members overwritten
 * from pair to pair, so they must be placed afresh before the axes between them are built and
 * contacts extracted.
 */
#include "solidsim/box_body.h"

#include <algorithm>

#include "solidsim/body_fitting.h"
#include "solidsim/box_overlap.h"
#include "solidsim/limits.h"
#include "solidsim/mass_properties.h"
#include "solidsim/outline_shape.h"
#include "solidsim/pending_contacts.h"
#include "solidsim/shape_util.h"
#include "solidsim/sphere_body.h"

namespace {

constexpr int kOutlineVertices = 8;
constexpr int kOutlineFaces = 6;

}  // namespace

// partner_box copies world_box, so world_box has to stay declared before it in the class.
box_body::box_body() : world_box(DMatrix3(), DVector(), DVector()), partner_box(world_box) {
  type = BOX_BODY;
  // The outline mesh; a box without one still collides.
  mesh = dlCreate_poly3D(kOutlineVertices, kOutlineFaces);
}

void box_body::SetConfiguration(configurationInfo* config) {
  if (!config) return;
  world_box = cv::PlaceFittedOutline(*this, *config);
  ApplyConfigurationRecord(*config);
  radius = cv::HalfDiagonal(size);
  // wradius takes the scale into account and radius does not, so a change of scale leaves wradius
  // out of date until it is computed again.
  wradius = cv::HalfScaledDiagonal(size, scale);
  ApplyConfigurationState(*config);
  SetAllStatusTo(1);
  Compute_WCenter();
}

// Solid box formula on the full scaled sides, not the half sizes: mass 12 with sides 1, 2, 3 gives
// 13, 10, 5 about x, y, z.
void box_body::ComputeInertia() {
  const double m = 1.0 / inverse_mass;
  const DVector e = ScaledBy(size, scale);
  cv::SetDiagonalInertia(*this, DVector(m / 12 * (e.y * e.y + e.z * e.z), m / 12 * (e.x * e.x + e.z * e.z),
                                        m / 12 * (e.x * e.x + e.y * e.y)));
}

bool box_body::CheckOverlap(rigid_body* other) {
  if (!other) return false;
  Compute_WCenter();
  other->Compute_WCenter();
  const double c = collision_scale;
  switch (other->GetType()) {
    case NONE_BODY:
      return false;
    case SPHERE_BODY:
      if (!cv::BoundingSpheresOverlap(*this, *other)) return false;
      world_box = cv::BodyWorldBox(*this, c);
      // The sphere's centre and radius are multiplied by c because world_box was placed at that
      // scale.
      return SphereTouchesBox(other->GetWCenter() * c, other->GetWRadio() * c, &world_box);
    case BOX_BODY:
      // The null count asks for the overlap answer alone, so contact extraction is skipped and
      // touching is not written.
      return OverlapAndContacts(*static_cast<box_body*>(other), nullptr, nullptr, nullptr, nullptr, nullptr);
    default:
      // The partner's type must handle a box itself, since handing the pair back would recurse
      // without end.
      return other->CheckOverlap(this);
  }
}

bool box_body::ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                               unsigned* count, double* gaps) {
  if (!other || !count) return false;
  const double c = collision_scale;
  switch (other->GetType()) {
    case NONE_BODY:
      return false;
    case SPHERE_BODY: {
      const DVector da = cv::StepDisplacement(*this, c);
      const DVector db = cv::StepDisplacement(*other, c);
      world_box = cv::BodyWorldBox(*this, c);
      DVector centre = other->GetWCenter() * c;
      // The sphere goes first here, so its displacement db comes before the box's da.
      if (!SphereBoxContact(&centre, other->GetWRadio() * c, &world_box, db, da, &points[0], &normals[0],
                            &depths[0]))
        return false;
      *count = 1;
      // The sphere's contact points from the box towards the sphere.
      cv::FinishSingleContact(normals, points, depths, c, true);
      return true;
    }
    case BOX_BODY:
      cv::PlaceWorldBox(*this, c, world_box);
      cv::PlaceWorldBox(*other, c, partner_box);
      return BoxContacts(*other, cv::BoxPairAxes(world_box, partner_box), normals, points, depths, count, gaps);
    default:
      // A gap is the same seen from either side (a partner that tells none
      // leaves them as they were).
      return cv::ContactsFromPartner(this, other, normals, points, depths, count, gaps);
  }
}

// Reads world_box and partner_box as they stand: the caller must have placed both and built axes
// from them. On failure count is left unwritten.
bool box_body::BoxContacts(rigid_body& other, const cv::BoxPairAxes& axes, DVector* normals, DVector* points,
                           double* depths, unsigned* count, double* gaps) {
  const double c = collision_scale;
  const DVector da = cv::StepDisplacement(*this, c);
  const DVector db = cv::StepDisplacement(other, c);
  int n = 0;
  double depth = 0.0;
  if (!cv::BoxPairContacts(&world_box, &partner_box, axes, da, db, points, &n, &normals[0], &depth, gaps,
                           other.IsInmovable() && !IsInmovable()))
    return false;
  *count = cv::FinishSharedContacts(normals, points, depths, n, depth, c, false, gaps);
  return true;
}

// The return value tells of overlap and *touching of contacts, so a pair can overlap with no
// contacts. Whoever passes count must pass touching too. The overlap test and the extraction share
// one set of axes.
bool box_body::OverlapAndContacts(box_body& other, DVector* normals, DVector* points, double* depths,
                                  unsigned* count, bool* touching, double* gaps) {
  const double c = collision_scale;
  if (!cv::CentreAndPlaceOutlineBoxes(*this, other, c, world_box, partner_box)) return false;
  const cv::BoxPairAxes axes(world_box, partner_box);
  // A pair the extraction left touching may lie a rounding apart: it still
  // touches, or it would lose its contacts every other step and with them
  // its friction.
  if (!cv::PlacedOutlinesOverlap(*this, c, axes, world_box, partner_box, true)) return false;
  if (count) *touching = BoxContacts(other, axes, normals, points, depths, count, gaps);
  return true;
}

// FitPrincipalBox yields half sizes about the centre of the vertex bounds. A null mesh leaves the
// body as it was.
void box_body::FitToPoly3D(poly3D* poly) {
  if (!poly) return;
  poseInfo fit;
  FitPrincipalBox(poly, fit);
  cv::TakeOutlineFit(*this, fit, poly);
}

double box_body::ComputeCollisionScale() { return cv::SmallestExtentCollisionScale(*this); }

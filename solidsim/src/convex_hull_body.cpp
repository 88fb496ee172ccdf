/*
 * Gives a rigid body the shape of a convex polyhedron. Fitting builds a hull from a source mesh
 * and moves it into the body's own frame; placing then writes its world vertices from status[1],
 * enlarged by collision_scale. Overlap and contact queries work in that enlarged world, so partner
 * sizes and positions are multiplied by the same factor. CheckOverlap places the mesh itself,
 * while ComputeContacts reads it as last placed, so UpdateWorldMesh must have run for the current
 * pose first.
 */
#include "solidsim/convex_hull_body.h"

#include <new>

#include "solidsim/body_fitting.h"
#include "solidsim/cilinder_body.h"
#include "solidsim/box_overlap.h"
#include "solidsim/contact_wrappers.h"
#include "solidsim/convex_hull.h"
#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/mass_properties.h"
#include "solidsim/narrow_phase_seam.h"
#include "solidsim/outline_shape.h"
#include "solidsim/plane_body.h"
#include "solidsim/polyhedron_overlap.h"
#include "solidsim/polyhedron_shape.h"
#include "solidsim/shape_util.h"
#include "solidsim/sphere_body.h"

namespace {

// The thickness given to a plane's box when a hull gathers its contacts.
constexpr double kPlaneSlabHalfThickness = 4e-5 / 2;

}  // namespace

// partner_box is copied from world_box, which must therefore be declared before it: members are
// initialised in declaration order.
convex_hull_body::convex_hull_body() : world_box(DMatrix3(), DVector(), DVector()), partner_box(world_box) {
  type = CONVEX_HULL_BODY;
}

// The body owns its hull through mesh, and polyhedron is a second pointer to the same object.
// Adopting the hull already held destroys nothing, and adopting null leaves both pointers null.
void convex_hull_body::AdoptHull(poly3D* hull) {
  if (mesh != hull) dlDestroy(mesh);
  mesh = hull;
  polyhedron = hull;
}

void convex_hull_body::SetConfiguration(configurationInfo* config) {
  if (!config) return;
  // The inverse of the configured pose: a point p becomes rt * (p - position). With no rotation
  // and position (2, 0, 0), a centre at (2, 0, 0) moves to the origin.
  const DMatrix3 rt = config->orientation.Transpose();
  const DVector t = rt * -config->position;
  if (polyhedron) {
    TransformaPoly3D(polyhedron, t, rt, DVector(1, 1, 1));
    cv::KeepWorldAsLocal(polyhedron);
  }
  // The box centre and axes take the same transform as the vertices, or the box would no longer
  // lie on the mesh.
  center = rt * center + t;
  orientation = rt * orientation;
  ApplyConfigurationRecord(*config);
  radius = cv::HalfDiagonal(size);
  wradius = cv::HalfScaledDiagonal(size, scale);
  ApplyConfigurationState(*config);
  SetAllStatusTo(1);
  UpdateWorldMesh();
  Compute_WCenter();
}

void convex_hull_body::ComputeInertia() {
  if (polyhedron) cv::SetPolyhedronInertia(*this, polyhedron);
}

// The flag flips only when faces were really turned, so a second call brings it back.
void convex_hull_body::ReverseNormals() {
  if (!polyhedron) return;
  cv::ReversePolyNormals(polyhedron);
  normals_reversed = !normals_reversed;
}

void convex_hull_body::UpdateWorldMesh() {
  if (polyhedron) cv::PlaceScaledPoly(polyhedron, status[1].position, status[1].orientation, scale, collision_scale);
}

double convex_hull_body::ComputeCollisionScale() {
  collision_scale = 1.0;
  if (!polyhedron) return collision_scale;
  UpdateWorldMesh();
  // From the hull's own frame: placed in the world, its vertices would
  // round otherwise at every pose, and the world's scale would depend on
  // where the body stood when it came in.
  const double d = cv::ClosestDistinctScaledDistance(polyhedron->vertices, polyhedron->nvertices, scale,
                                                     cv::kLargestFloat);
  if (d < 1.0) collision_scale = 1.0 / d;
  return collision_scale;
}

// A null poly changes nothing. Otherwise the old hull goes first, so a failed build or allocation
// leaves the body without a polyhedron, and its overlap and contact queries answer false.
void convex_hull_body::FitToPoly3D(poly3D* poly) {
  if (!poly) return;
  AdoptHull(nullptr);
  poly3D* h = BuildConvexHull(poly);
  if (!h) return;
  if (h->nvertices <= 0) {
    dlDestroy(h);
    return;
  }
  // The nothrow form returns null on failure, so the new hull, not yet owned by the body, can
  // still be destroyed here.
  h->wvertices = new (std::nothrow) DVector[h->nvertices];
  if (!h->wvertices) {
    dlDestroy(h);
    return;
  }
  AdoptHull(h);
  poseInfo fit;
  FitPrincipalBox(h, fit);
  h->center = fit.position;
  // fit.size holds half extents: for (1, 2, 2) the modulus is 3, this radius is 6 and the body's
  // size below becomes (2, 4, 4).
  h->radius = 2.0 * fit.size.Modulo();
  center = fit.position;
  size = fit.size * 2.0;
  orientation = fit.orientation;
  const DMatrix3 at = fit.orientation.Transpose();
  // The origin goes to the vertex centroid of the source mesh, not to the middle of the fitted
  // box, so center is generally not zero afterwards.
  const DVector t = at * -ScaledVertexCentroid(poly, 1.0, 1.0, 1.0);
  TransformaPoly3D(h, t, at, DVector(1, 1, 1));
  cv::KeepWorldAsLocal(h);
  center = at * center + t;
  // The transpose times the fitted axes is the identity, up to rounding: the box now lies along
  // the body's axes.
  orientation = at * orientation;
  scale = DVector(1, 1, 1);
  radius = cv::HalfDiagonal(size);
  wradius = cv::HalfScaledDiagonal(size, scale);
  ComputeInertia();
  UpdateWorldMesh();
  Compute_WCenter();
}

void convex_hull_body::BuildPartnerMesh(rigid_body& partner, DVector position, const DMatrix3& axes) {
  // Half extents in the enlarged world: a side of 2 at scale 4 gives 2 * 0.5 * 4 = 4.
  const poseInfo box(local_axes, DVector(), partner.GetSize() * (0.5 * collision_scale));
  cv::PlaceBoxOutline(partner, box, position, axes);
}

bool convex_hull_body::CheckOverlap(rigid_body* other) {
  if (!other || !polyhedron) return false;
  UpdateWorldMesh();
  local_axes = DMatrix3();
  const double c = collision_scale;
  // Each callback tests one kind of partner against this hull. The last returns -1, meaning no
  // answer of its own, where 0 or 1 would settle the pair.
  return cv::PolyhedronShapeOverlap(
      *this, other, local_axes, world_box, partner_box,
      [this](const DVector& centre, double r) { return SpherePolyhedronOverlap(centre, r, polyhedron); },
      [this](poly3D* partner) { return PolyhedronPairOverlap(partner, polyhedron); },
      [this, other, c](const DVector& n) {
        static DVector rectangle[4];
        cv::PlaneRectangle(*other, c, rectangle);
        cv::WindRectangleAbout(rectangle, n);
        return PolygonPolyhedronOverlap(polyhedron, rectangle, 4, n);
      },
      [this](poseInfo* box) { AlignCylinderToPolyhedron(box, polyhedron); }, [](rigid_body*) { return -1; });
}

bool convex_hull_body::ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                                       unsigned* count, double* gaps) {
  if (!other || !count) return false;
  const double c = collision_scale;
  const DVector da = cv::StepDisplacement(*this, c);
  const DVector db = cv::StepDisplacement(*other, c);
  other->Compute_WCenter();
  // Without its own polyhedron nothing is answered, nor handed to a partner
  // that would hand the pair straight back.
  if (!polyhedron) return false;
  switch (other->GetType()) {
    case NONE_BODY:
      return false;
    case SPHERE_BODY: {
      DVector centre = other->GetWCenter() * c;
      DVector offset;
      // The sphere goes in as the first body, so its displacement db comes before da, and the
      // normal found is negated below for this body's view. Lengths return to true size by
      // dividing by c: a depth of 0.08 at scale 4 is 0.02.
      if (!SpherePolyhedronContact(&centre, other->GetWRadio() * c, polyhedron, db, da, &offset, &points[0],
                                   &normals[0], &depths[0]))
        return false;
      *count = 1;
      // The point stays the sphere's deepest point.
      points[0] = points[0] / c;
      normals[0] = -normals[0];
      depths[0] /= c;
      return true;
    }
    case BOX_BODY: {
      world_box = cv::BodyWorldBox(*this, c);
      partner_box = cv::BodyWorldBox(*other, c);
      // Goes in as the room in the contact arrays and comes back as the number found.
      unsigned n = cv::kMaxPairContacts;
      if (!PolyPolyContacts(&world_box, polyhedron, &partner_box, other->world_mesh, da, db, points, normals, &n,
                            depths, gaps, other->IsInmovable() && !IsInmovable()))
        return false;
      *count = cv::FinishSharedContacts(normals, points, depths, static_cast<int>(n), depths[0], c, false, gaps);
      return true;
    }
    case PLANE_BODY: {
      const DVector n = cv::FacingPlaneNormal(*other, *this);
      static DVector rectangle[4];
      cv::PlaneRectangle(*other, c, rectangle);
      cv::WindRectangleAbout(rectangle, n);
      world_box = cv::BodyWorldBox(*this, c);
      partner_box = cv::BodyWorldBox(*other, c);
      // Must follow BodyWorldBox, which sets the whole box. The value is not multiplied by c, so
      // it is a thickness in the enlarged world.
      partner_box.size.z = kPlaneSlabHalfThickness;
      unsigned k = cv::kMaxPairContacts;
      if (!PolyPolygonContacts(&world_box, polyhedron, &partner_box, rectangle, 4, n, da, db, points, depths, &k,
                               normals, gaps, other->IsInmovable() && !IsInmovable()))
        return false;
      *count = cv::FinishSharedContacts(normals, points, depths, static_cast<int>(k), depths[0], c, false, gaps);
      return true;
    }
    case CILINDER_BODY: {
      auto* cylinder = static_cast<cilinder_body*>(other);
      world_box = cv::BodyWorldBox(*this, c);
      unsigned k = cv::kMaxPairContacts;
      if (!PolyPolyContacts(&cylinder->aligned_box, other->world_mesh, &world_box, polyhedron, db, da, points,
                            normals, &k, depths))
        return false;
      // The driver answered from the cylinder's side: its points make the
      // cylinder's patch, then they are turned to this body's view.
      k = cv::CylinderPatchContacts(*cylinder, normals, points, depths, k, true);
      *count = cv::FinishSharedContacts(normals, points, depths, static_cast<int>(k), depths[0], c, true);
      return true;
    }
    case CONVEX_HULL_BODY: {
      auto* hull = static_cast<convex_hull_body*>(other);
      // A partner without a polyhedron returns false from its own check above, so the pair is not
      // passed back and forth.
      if (!hull->polyhedron) return cv::ContactsFromPartner(this, other, normals, points, depths, count);
      world_box = cv::BodyWorldBox(*this, c);
      partner_box = cv::BodyWorldBox(*other, c);
      unsigned k = cv::kMaxPairContacts;
      if (!PolyPolyContacts(&world_box, polyhedron, &partner_box, hull->polyhedron, da, db, points, normals, &k,
                            depths, gaps, other->IsInmovable() && !IsInmovable()))
        return false;
      *count = cv::FinishSharedContacts(normals, points, depths, static_cast<int>(k), depths[0], c, false, gaps);
      return true;
    }
    default:
      // A deformable partner comes this way, and its own ComputeContacts has a case for convex
      // hulls.
      return cv::ContactsFromPartner(this, other, normals, points, depths, count, gaps);
  }
}

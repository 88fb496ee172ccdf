// What the shapes that collide with a polyhedron of their own share (convex
// hull, deformable and mesh bodies): placing it in the collision-scaled
// world, reversing it, its inertia and the distance that sets the
// collision scale.
#pragma once

#include "solidsim/box_overlap.h"
#include "solidsim/cilinder_body.h"
#include "solidsim/convex_hull_body.h"
#include "solidsim/outline_shape.h"
#include "solidsim/plane_body.h"
#include "solidsim/poly3d.h"
#include "solidsim/rigid_body.h"

namespace cv {

// Places poly by the pose and scale and multiplies its world vertices,
// world centre and world radius by the collision scale c.
void PlaceScaledPoly(poly3D* poly, const DVector& position, const DMatrix3& orientation, const DVector& scale,
                     double c);

// Negates both normals of every face and toggles the record's reversed flag.
void ReversePolyNormals(poly3D* poly);

// Body inertia of poly for the body's mass about the body origin, scaled by
// the body's scale; its inverse; and the current world inverse inertia.
void SetPolyhedronInertia(rigid_body& body, poly3D* poly);

// Writes box (a pose around the origin) into the partner's world mesh as
// a box outline, placed by position and axes with the partner's own scale:
// how box-like partners meet a polyhedron.
void PlaceBoxOutline(rigid_body& partner, const poseInfo& box, DVector position, const DMatrix3& axes);

// The smallest distance between two of the n points that are not the same
// point within the tolerance, or best when no pair is closer than best.
double ClosestDistinctDistance(const DVector* points, int n, double best);
// The same for the points of a shape's own frame stretched by its scale: a
// size of the shape alone, the same wherever and however turned it stands.
double ClosestDistinctScaledDistance(const DVector* points, int n, const DVector& scale, double best);

// The overlap test of a shape that collides as its own polyhedron, after
// the shape has placed it in the world. Every partner first meets the cheap
// tests (world boxes, bounding spheres); box-like partners are written into
// their world mesh as a box outline in the collision-scaled world. The
// shape's own geometry then decides through its tests:
//   sphere(centre, r)       a ball in the collision-scaled world;
//   polyhedron(poly3D*)     a box or cylinder outline, or a hull;
//   plane(normal)           a plane that the shape's box reaches;
//   align(poseInfo*)        turns a cylinder's box towards the shape;
//   others(partner)         -1 for a partner type the shape leaves to the
//                           partner, else its answer (0 or 1).
// world_box and partner_box are left as the contact queries that follow
// expect them; a cylinder keeps its turned box.
template <class Sphere, class Polyhedron, class Plane, class Align, class Others>
bool PolyhedronShapeOverlap(rigid_body& self, rigid_body* other, const DMatrix3& local_axes, poseInfo& world_box,
                            poseInfo& partner_box, Sphere sphere, Polyhedron polyhedron, Plane plane, Align align,
                            Others others) {
  self.Compute_WCenter();
  other->Compute_WCenter();
  const double c = self.collision_scale;
  const auto place_outline = [&](const DVector& position, const DMatrix3& axes) {
    PlaceBoxOutline(*other, poseInfo(local_axes, DVector(), other->GetSize() * (0.5 * c)), position, axes);
  };
  switch (other->GetType()) {
    case NONE_BODY:
      return false;
    case SPHERE_BODY: {
      world_box = BodyWorldBox(self, c);
      const DVector centre = other->GetWCenter() * c;
      const double r = other->GetWRadio() * c;
      return SphereTouchesBox(centre, r, &world_box) && sphere(centre, r);
    }
    case BOX_BODY:
      if (!OutlineBoxesOverlap(self, *other, c, world_box, partner_box)) return false;
      place_outline(other->GetWCenter() * c, other->GetStatus(1)->orientation * other->GetOrientation());
      return polyhedron(other->world_mesh);
    case PLANE_BODY: {
      const DVector n = FacingPlaneNormal(*other, self);
      world_box = BodyWorldBox(self, c);
      return BoxTouchesPlane(&world_box, other->GetWCenter() * c, n) && plane(n);
    }
    case CILINDER_BODY: {
      if (!BoundingSpheresOverlap(self, *other)) return false;
      partner_box = BodyWorldBox(*other, c);
      align(&partner_box);
      place_outline(partner_box.position, partner_box.orientation);
      if (!polyhedron(other->world_mesh)) return false;
      // The cylinder's own contact query reads the box as turned here.
      static_cast<cilinder_body*>(other)->aligned_box = partner_box;
      return true;
    }
    case CONVEX_HULL_BODY: {
      auto* hull = static_cast<convex_hull_body*>(other);
      if (!hull->polyhedron) return other->CheckOverlap(&self);
      if (!OutlineBoxesOverlap(self, *other, c, world_box, partner_box)) return false;
      hull->UpdateWorldMesh();
      return polyhedron(hull->polyhedron);
    }
    default: {
      const int own = others(other);
      return own < 0 ? other->CheckOverlap(&self) : own != 0;
    }
  }
}

}  // namespace cv

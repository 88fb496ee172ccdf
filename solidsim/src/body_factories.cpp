#include "solidsim/body_factories.h"

#include <cmath>
#include <new>

#include "solidsim/body_fitting.h"
#include "solidsim/box_body.h"
#include "solidsim/cilinder_body.h"
#include "solidsim/convex_hull.h"
#include "solidsim/convex_hull_body.h"
#include "solidsim/deformable_body.h"
#include "solidsim/mesh_body.h"
#include "solidsim/mesh_preparation.h"
#include "solidsim/narrow_phase.h"
#include "solidsim/plane_body.h"
#include "solidsim/shape_util.h"
#include "solidsim/sphere_body.h"

namespace {

// The fit as the body's pose in the mesh's frame: full sizes from half sizes.
void TakePose(rigid_body& body, const poseInfo& fit) {
  body.center = fit.position;
  body.size = fit.size * 2.0;
  body.orientation = fit.orientation;
}

// A body of the shape with the pose the fit gives.
template <class Body, class Fit>
rigid_body* NewFitted(poly3D* poly, Fit fit_mesh) {
  Body* body = new (std::nothrow) Body;
  if (!body || !poly) return body;
  poseInfo fit;
  fit_mesh(poly, fit);
  TakePose(*body, fit);
  return body;
}

// A body of the shape fitted by the principal box, adjusted by the shape.
template <class Body, class Adjust>
rigid_body* NewBoxFitted(poly3D* poly, Adjust adjust) {
  return NewFitted<Body>(poly, [adjust](poly3D* p, poseInfo& fit) {
    FitPrincipalBox(p, fit);
    adjust(fit);
  });
}

}  // namespace

rigid_body* dlCreate_SphereBody(poly3D* poly) {
  sphere_body* body = new (std::nothrow) sphere_body;
  if (!body || !poly) return body;
  DVector centre;
  double r = 0.0;
  FitBoundingSphere(poly, centre, r);
  body->center = centre;
  body->size = DVector(2 * r, 2 * r, 2 * r);
  body->orientation = DMatrix3();
  return body;
}

rigid_body* dlCreate_BoxBody(poly3D* poly) {
  return NewBoxFitted<box_body>(poly, [](poseInfo&) {});
}

rigid_body* dlCreate_PlaneBody(poly3D* poly) {
  return NewBoxFitted<plane_body>(poly, [poly](poseInfo& fit) {
    // A fixed plane holds bodies on the side its normal looks to: that is
    // the side the model's faces look to, whatever order a file lists them
    // in (a tile facing down looks down). A model that looks both ways alike
    // (a closed slab) tells no side: its normal goes to the side its first
    // face looks to, and the caller, which knows which way is up in its
    // world, may turn it.
    cv::FitPlaneAxes(fit, true, nullptr);
    const DVector n = GetMatrixColumn(fit.orientation, 2);
    const double facing = cv::ModelFacing(poly, n);
    const DVector* first = poly->nfaces > 0 && poly->faces ? &poly->faces[0].normal : nullptr;
    const bool turn = std::fabs(facing) > cv::kPlaneFacingBalance
                          ? facing < 0.0
                          : first && DotProduct(n, *first) < cv::kTolerance;
    if (turn) fit.orientation = fit.orientation * -1.0;
  });
}

rigid_body* dlCreate_CilinderBody(poly3D* poly) {
  // Fewer than three vertices leave the fit's identity pose of size zero.
  return NewFitted<cilinder_body>(poly, [](poly3D* p, poseInfo& fit) { FitCylinder(p, fit); });
}

rigid_body* dlCreate_ConvexHullBody(poly3D* poly) {
  if (!poly) return new (std::nothrow) convex_hull_body;
  poly3D* hull = BuildConvexHull(poly);
  if (!hull || hull->nvertices <= 0) {
    dlDestroy(hull);
    return nullptr;
  }
  hull->wvertices = new (std::nothrow) DVector[hull->nvertices];
  convex_hull_body* body = hull->wvertices ? new (std::nothrow) convex_hull_body : nullptr;
  if (!body) {
    dlDestroy(hull);
    return nullptr;
  }
  body->AdoptHull(hull);
  poseInfo fit;
  FitPrincipalBox(hull, fit);
  hull->center = fit.position;
  hull->radius = 2.0 * fit.size.Modulo();
  TakePose(*body, fit);
  return body;
}

namespace {

// A copy of poly with its degenerate faces left out and every vertex kept
// in place, so face indices stay valid; null when memory runs out.
poly3D* CopyWithoutDegenerateFaces(poly3D* poly) {
  poly3D* copy = dlCreate_poly3D(poly->nvertices, poly->nfaces);
  if (!copy) return nullptr;
  // The convexity test records its answer in the mesh it is given; the
  // caller's mesh is only read.
  const bool caller_flag = poly->convex;
  copy->convex = PolyhedronConvex(poly);
  poly->convex = caller_flag;
  int kept = 0;
  for (int f = 0; f < poly->nfaces; ++f)
    if (!FaceIsDegenerate(&poly->faces[f], poly->vertices)) copy->faces[kept++] = poly->faces[f];
  copy->nfaces = kept;
  for (int i = 0; i < poly->nvertices; ++i) copy->vertices[i] = poly->vertices[i];
  return copy;
}

// Gives a concave shape its private mesh and the pose of its principal box.
template <class Body>
rigid_body* AdoptConcaveMesh(poly3D* copy) {
  if (!copy) return nullptr;
  Body* body = new (std::nothrow) Body;
  if (!body) {
    dlDestroy(copy);
    return nullptr;
  }
  body->mesh = copy;
  body->polyhedron = copy;
  poseInfo fit;
  FitPrincipalBox(copy, fit);
  TakePose(*body, fit);
  return body;
}

}  // namespace

rigid_body* dlCreate_MeshBody(poly3D* poly) {
  if (!poly) return new (std::nothrow) mesh_body;
  return AdoptConcaveMesh<mesh_body>(MergeMeshFaces(poly));
}

rigid_body* dlCreate_DeformableBody(poly3D* poly) {
  if (!poly) return new (std::nothrow) deformable_body;
  return AdoptConcaveMesh<deformable_body>(CopyWithoutDegenerateFaces(poly));
}

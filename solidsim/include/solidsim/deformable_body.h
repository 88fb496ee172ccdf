// A body of arbitrary, possibly concave shape that collides face by face
// with a private copy of its object's mesh. The owner may rewrite that mesh
// (in world coordinates) and refit the body at any time; the body keeps its
// pose and velocities through a refit.
#pragma once

#include "solidsim/rigid_body.h"

class deformable_body : public rigid_body {
 public:
  deformable_body();

  // The polyhedron, given in world coordinates, is moved into the frame of
  // the configured pose and kept there.
  void SetConfiguration(configurationInfo* config) override;
  void ComputeInertia() override;
  bool CheckOverlap(rigid_body* other) override;
  // Relies on what CheckOverlap of the same pair left behind: this body's
  // world mesh, a box or cylinder partner's outline, a hull's world hull.
  bool ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                       unsigned* count, double* gaps = nullptr) override;
  void ReverseNormals() override;
  // Refits to p (world coordinates); p may be the body's own polyhedron.
  void FitToPoly3D(poly3D* poly) override;
  double ComputeCollisionScale() override;
  void UpdateWorldMesh() override;

  // Whether the mesh as it stands is convex (every vertex on or behind every
  // face's plane): such a body meets others as a convex hull does.
  bool IsConvex() const { return polyhedron && convex; }

  DMatrix3 local_axes;            // identity; orientation of partner outlines built around the origin
  poseInfo world_box;             // scratch: this body's box in the collision-scaled world
  poseInfo partner_box;           // scratch: the partner's box (a thin box for a plane)
  poly3D* polyhedron = nullptr;   // the same record as mesh; owned through mesh

 protected:
  // Re-expresses the polyhedron (given in world coordinates) and the fitted
  // centre and axes in the frame of the pose (orientation r, position x).
  void MoveIntoFrame(poly3D* poly, const DMatrix3& r, const DVector& x);
  // radius and wradius from size and scale.
  void SetRadii();
  // Record, motion and world placement of a configuration, once the mesh
  // steps are done.
  void FinishConfiguration(const configurationInfo& config);
  // Tests the mesh for convexity anew (after a refit or a turn of its normals).
  void UpdateConvexity();
  // Contacts with a convex partner's polyhedron (in the collision-scaled
  // world, placed) when this body is convex: one shared normal, the touching
  // faces' whole patch and each point's gap, as between two convex hulls.
  bool ConvexContacts(rigid_body* other, poly3D* partner, DVector* normals, DVector* points, double* depths,
                      unsigned* count, double* gaps);

  bool convex = false;

 public:
  // Whether the faces are wound one way round a closed surface, as last
  // measured on a mesh: only then does a face's winding tell its outside
  // from its inside.
  bool closed = false;

  // A body whose faces do not close a surface (a sheet, a tray, faces
  // wound either way) has no inside: its faces turn their world normals
  // towards p, the partner's centre (times the collision scale), for the
  // query at hand, as placed by UpdateWorldMesh. Nothing for a closed one.
  virtual void FaceOpenSurfaceTowards(const DVector& p);
};

namespace cv {

// The face's world normal turned towards p, when p lies behind it.
void FaceTowards(poly_face& face, const DVector* wvertices, const DVector& p);
// The body's open surface (see FaceOpenSurfaceTowards) faced towards the
// partner about to be met, unless that is a plane; c: the body's collision
// scale.
void FaceOpenSurfaceFor(deformable_body& body, rigid_body& partner, double c);

// The contact conversions of a pair answered from the partner's side, in
// the collision-scaled world: turn (point - depth x normal, normal reversed)
// and unscale (point and depth divided by c).
void TurnContact(DVector& normal, DVector& point, double depth);
void UnscaleContacts(DVector* points, double* depths, unsigned count, double c);
void TurnAndUnscale(DVector* normals, DVector* points, double* depths, unsigned count, double c);

// A plane partner's thin box: the plane's world rectangle with a minimal
// thickness, in the collision-scaled world.
poseInfo PlaneSlabBox(rigid_body& plane, double c);

// Whether the faces are wound one way round a closed surface: no edge runs
// the same way in two faces, and their areas, as vectors, sum to nothing.
// An edge met by several faces along it (a step's side against its tread
// and the next riser) counts as closed; a sheet, a tray or two faces wound
// either way does not.
bool WoundClosed(const poly3D& poly);

// Keeps the contacts a face driver found whose points lie within both
// bodies' boxes (in the collision-scaled world) grown by `margin`; returns
// the count kept. A face lying on the other body along one edge is measured
// across the whole of it, and gives a point at its far corner.
unsigned KeepContactsNear(const poseInfo& one, const poseInfo& other, DVector* points, DVector* normals,
                          double* depths, unsigned count, double margin);

}  // namespace cv

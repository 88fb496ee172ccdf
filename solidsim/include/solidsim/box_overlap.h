// Oriented boxes: their corners, the box as a polyhedron, and the overlap
// tests against planes, spheres and other boxes that the broad phase and
// the shapes' overlap operations are built on. A box is a poseInfo
// (orientation columns = axes, position = centre, size = half sizes); a
// plane is a point and a normal, "above" being the side the normal points to.
#pragma once

#include <cmath>

#include "cvmath/cvmath.h"
#include "solidsim/poly3d.h"
#include "solidsim/rigid_body.h"

// The narrow phase's polyhedron of fixed capacity: the fields of a poly3D
// held inline, so filling it never allocates.
struct work_poly3D {
  static constexpr int kMaxFaces = 128;
  static constexpr int kMaxVertices = 2048;

  int nfaces = 0;
  poly_face faces[kMaxFaces];
  int nvertices = 0;
  DVector vertices[kMaxVertices];   // local frame
  DVector wvertices[kMaxVertices];  // world frame
  bool convex = true;
  bool reversed = false;
  DVector center;
  DVector wcenter;
  double radius = 0.0;
  double wradius = 0.0;
  int16_t enabled = 0;
};

// Corner order: with a, b, c the axes scaled by the half sizes,
// 0 (+a+b+c), 1 (+a+b-c), 2 (+a-b-c), 3 (+a-b+c), then 4..7 the negations
// of 0, 3, 2, 1; every corner offset by the position.
void BoxCorners(const poseInfo* box, DVector corners[8]);

// The box as 8 corners and 6 quads with outward normals (faces +a, -a, +b,
// -b, +c, -c); a null target is ignored.
void BoxToPolyhedron(const poseInfo* box, work_poly3D* target);

namespace cv {
// The world half of BoxToPolyhedron, all that the contact drivers read:
// corners, faces and their world normals, world centre and radius.
void BoxToWorldPolyhedron(const poseInfo* box, work_poly3D* target);
}  // namespace cv

// The box as a poly3D whose arrays hold at least 6 faces and 8 vertices:
// faces, local and world vertices, centre (0), radius (length of the half
// sizes) and the convex flag. wcenter and wradius are left to the caller.
void BoxPoseToPoly3D(const poseInfo* box, poly3D* target);

// Some corner lies below, on, or less than the tolerance above the plane.
bool BoxTouchesPlane(const poseInfo* box, DVector point, DVector normal);
// Corners both below the plane and not below it.
bool BoxStraddlesPlane(const poseInfo* box, DVector point, DVector normal);
// World vertices both below the plane and not below it.
// Some vertex at or below the plane and some at or above it, within the
// tolerance: a polyhedron resting exactly on the plane reaches it.
bool PolyReachesPlane(const poly3D* poly, DVector point, DVector normal);
bool PolyStraddlesPlane(const poly3D* poly, DVector point, DVector normal);
bool PolyStraddlesPlane(const work_poly3D* poly, DVector point, DVector normal);
// Some world vertex lies below the plane.
bool PolyPenetratesPlane(const poly3D* poly, DVector point, DVector normal);
bool PolyPenetratesPlane(const work_poly3D* poly, DVector point, DVector normal);
// Touching counts as overlap.
bool SphereTouchesBox(DVector centre, double radius, const poseInfo* box);
// Separating-axis test over both boxes' axes and their nine cross products.
bool BoxesOverlap(const poseInfo* a, const poseInfo* b);
// The same test for box a with half sizes size_a in place of its own.
bool BoxesOverlapSized(const poseInfo* a, const DVector& size_a, const poseInfo* b);

namespace cv {
// How two boxes lie to each other, found once for all the tests of the
// pair: their axes (the orientations' columns), the cosines between them
// and the offset from a's centre to b's along each.
struct BoxPairAxes {
  DVector a[3], b[3];
  DVector t;              // from a's centre to b's
  double cosine[3][3];    // a[i] . b[j]
  double abs_cosine[3][3];  // |a[i] . b[j]|
  double along_a[3];      // t . a[i]
  double along_b[3];      // t . b[j]
  BoxPairAxes(const poseInfo& pa, const poseInfo& pb);

  // Along the cross product a[i] x b[j], unscaled, in a's frame: its
  // components are cosine[i1][j] along a[i2] and -cosine[i2][j] along
  // a[i1] (i1, i2 the axes after i), and the boxes, of half sizes ha and
  // hb, reach along it by the cofactors of the cosines. Both are the
  // axis's length (at most 1) times those along the unit axis.
  [[gnu::always_inline]] double EdgeReach(int i, int j, const DVector& ha, const DVector& hb) const {
    const int i1 = i == 2 ? 0 : i + 1, i2 = i1 == 2 ? 0 : i1 + 1;
    const int j1 = j == 2 ? 0 : j + 1, j2 = j1 == 2 ? 0 : j1 + 1;
    return ha[i1] * abs_cosine[i2][j] + ha[i2] * abs_cosine[i1][j] + hb[j1] * abs_cosine[i][j2] +
           hb[j2] * abs_cosine[i][j1];
  }
  // How far b's centre lies from a's along the same axis, unsigned.
  [[gnu::always_inline]] double EdgeOffset(int i, int j) const {
    const int i1 = i == 2 ? 0 : i + 1, i2 = i1 == 2 ? 0 : i1 + 1;
    return std::fabs(along_a[i2] * cosine[i1][j] - along_a[i1] * cosine[i2][j]);
  }
  // EdgeReach(i, j, ha, hb) - EdgeOffset(i, j) for all nine edge pairs, the
  // same bits worked out two at a time: how far the boxes overlap across
  // each pair's axis, unscaled.
  void EdgeOverlaps(const DVector& ha, const DVector& hb, double overlap[3][3]) const;
};
// BoxesOverlapSized on the pair's axes found already, b of half sizes size_b.
bool BoxesOverlapSized(const BoxPairAxes& x, const DVector& size_a, const DVector& size_b);
// Two boxes whose faces all cut into each other may still overlap least
// across an edge of each: a box tipped over the rim of another, its lowest
// corner beside that box and below its top face. Every face then reports
// that corner's depth (centimetres where the edges barely touch). When a
// cross product of an edge of each separates the boxes by clearly less than
// any face does (`face_depth`, the face search's depth, negative inside),
// this gives the one contact of the two edges: the point midway between
// their nearest points, the unit normal along the cross product from b
// towards a, and the depth along it (negative inside). False when a face
// separates least.
bool BoxEdgeContact(const poseInfo* a, const poseInfo* b, double face_depth, DVector* point, DVector* normal,
                    double* depth);
bool BoxEdgeContact(const poseInfo* a, const poseInfo* b, const BoxPairAxes& axes, double face_depth,
                    DVector* point, DVector* normal, double* depth);
// The face contacts of two boxes as BoxBoxContacts finds them (the same
// arguments and results: up to four points spanning the patch, one normal
// from b towards a, one depth, negative inside), worked out from the boxes'
// axes directly: the face either box's partner reaches least beyond, the
// partner's face turned most against it clipped to its rectangle. Box
// bodies take their pairs' contacts from it.
bool BoxFaceContacts(const poseInfo* a, const poseInfo* b, DVector dA, DVector dB, DVector* points, int* count,
                     DVector* normal, double* depth);
// With `gaps`, each point's gap: how far the incident face stands above
// the reference face there beyond its lowest point (0 where it touches).
// `b_stays` (b cannot move): faces lying flat on each other take b's as
// the reference, the face a slides along.
bool BoxFaceContacts(const poseInfo* a, const poseInfo* b, const BoxPairAxes& axes, DVector dA, DVector dB,
                     DVector* points, int* count, DVector* normal, double* depth, double* gaps = nullptr,
                     bool b_stays = false);
// The contacts of two boxes: the face contacts, or the edges' one contact
// where an edge pair separates the boxes clearly least (as above).
bool BoxPairContacts(const poseInfo* a, const poseInfo* b, DVector dA, DVector dB, DVector* points, int* count,
                     DVector* normal, double* depth);
bool BoxPairContacts(const poseInfo* a, const poseInfo* b, const BoxPairAxes& axes, DVector dA, DVector dB,
                     DVector* points, int* count, DVector* normal, double* depth, double* gaps = nullptr,
                     bool b_stays = false);
}  // namespace cv

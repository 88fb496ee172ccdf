// What the shapes that keep a box outline as their mesh share: the world
// box of a body, placing the fitted outline in the configured frame, and
// inertia given in the fitted axes.
#pragma once

#include "solidsim/rigid_body.h"
#include "solidsim/shape_util.h"

namespace cv {

struct BoxPairAxes;

// Body b's box in world coordinates times the collision scale c:
// orientation = current orientation x b's orientation field, position =
// wcenter x c, half sizes = c/2 x (scale x size, component by component).
poseInfo BodyWorldBox(rigid_body& b, double c);
// That box's half sizes.
inline DVector WorldHalfSize(const rigid_body& b, double c) {
  return ScaledBy(b.GetScale(), b.GetSize()) * (0.5 * c);
}
// The same box written into out, field by field, with no copy on the way.
void PlaceWorldBox(rigid_body& b, double c, poseInfo& out);
// How far that box reaches along the unit direction n from its centre
// (its half sizes times the sizes of its axes' cosines with n), and the sum
// of the sizes of its half axes' components or more; the box itself is
// never built.
double WorldBoxReach(rigid_body& b, double c, const DVector& n, double* extent);

// Builds the body's outline mesh from the fitted box (its local data taken
// from the world data just written), then re-expresses the fitted pose
// (center, orientation) and the outline in the configured frame. Returns
// the fitted box as it was before the move.
poseInfo PlaceFittedOutline(rigid_body& body, const configurationInfo& config);

// Half the box diagonal, unscaled and scaled: a box-like shape's radius
// and world radius.
double HalfDiagonal(const DVector& size);
double HalfScaledDiagonal(const DVector& size, const DVector& scale);

// How far body b moved in the step, in the collision-scaled world:
// (previous position - current position) x c.
DVector StepDisplacement(rigid_body& b, double c);

// Brings the first contact back from the collision-scaled world (point and
// depth divided by c) and turns it when asked.
void FinishSingleContact(DVector* normals, DVector* points, double* depths, double c, bool turn);

// n contacts that share normals[0] and one depth: back from the scaled
// world, turned when asked, every contact given the normal and the depth
// (and their gaps, when given, brought back too). Returns the count, cut to
// the contact buffer.
unsigned FinishSharedContacts(DVector* normals, DVector* points, double* depths, int n, double depth,
                              double c, bool turn, double* gaps = nullptr);

// A poly3D's world data (vertices, face normals, centre, radius) become its
// local data: the mesh is kept in the frame it was just placed in.
void KeepWorldAsLocal(poly3D* mesh);

// Whether the bounding spheres of a and b overlap in a's collision-scaled world.
bool BoundingSpheresOverlap(const rigid_body& a, const rigid_body& b);

// The first tests of a pair of outlined shapes: bounding spheres, then the two
// world boxes, which are left in `self_box` and `partner_box` for the tests
// that follow. With reach, boxes a rounding apart still overlap (a pair the
// extraction left touching); without, the exact test.
bool OutlineBoxesOverlap(rigid_body& self, rigid_body& partner, double c, poseInfo& self_box,
                         poseInfo& partner_box, bool reach = true);
// OutlineBoxesOverlap in its two halves, for a caller that goes on to use
// the pair's axes: the bounding spheres' test, placing the two boxes when
// it passes; then the boxes' test on their axes (self's box first).
bool PlaceOutlineBoxes(rigid_body& self, rigid_body& partner, double c, poseInfo& self_box, poseInfo& partner_box);
// Both bodies' world centres brought up to date (Compute_WCenter), then
// PlaceOutlineBoxes: the pair check's first step, the centres and boxes
// placed from one reading of each pose.
bool CentreAndPlaceOutlineBoxes(rigid_body& self, rigid_body& partner, double c, poseInfo& self_box,
                                poseInfo& partner_box);
bool PlacedOutlinesOverlap(rigid_body& self, double c, const BoxPairAxes& axes, const poseInfo& self_box,
                           const poseInfo& partner_box, bool reach = true);

// Refits a box-outlined shape to a fitted pose: full size, unit scale, the
// centre's offset from the mesh's vertex centroid along the fitted axes,
// identity orientation; then radii, inertia and world centre.
void TakeOutlineFit(rigid_body& body, const poseInfo& fit, poly3D* mesh);

// Collision scale of a box-like shape: 1, or 1 / the smallest scaled extent
// when that lies strictly between the tolerance and 1, so thin shapes are
// tested in a world where the absolute tolerance stays small beside them.
double SmallestExtentCollisionScale(rigid_body& body);

// Sets body inertia = O D O^T (O the body's orientation field, D the
// diagonal given), its inverse, and the current world inverse inertia.
void SetDiagonalInertia(rigid_body& body, const DVector& diagonal);

}  // namespace cv

// A flat body (floor, wall, ramp): a rectangle of its fitted size in its
// first two axes, the third axis being its normal, with no thickness. Pairs
// with spheres, boxes and planes are answered here; other pairs by the
// partner, turned to this body's point of view.
#pragma once

#include "solidsim/rigid_body.h"

namespace cv {

// What the test of a box in front of a plane reads of the plane, placed
// once for the many boxes tested against a wall in a row.
struct PlaneFront {
  double c = 1.0;                // the plane's collision scale
  DVector point;                 // its world centre times c
  DVector normal;                // its world normal
  double point_size = 0.0;       // the sum of point's components' sizes
  double margin_factor = 1.0;    // 1 + the sum of normal's components' sizes
  double diagonal_factor = 1.0;  // that sum, grown for rounding
};

}  // namespace cv

class plane_body : public rigid_body {
 public:
  plane_body();

  void SetConfiguration(configurationInfo* config) override;
  void ComputeInertia() override;
  bool CheckOverlap(rigid_body* other) override;
  // Brings the plane's world centre and normal up to date, as
  // BoxClearInFront does, and returns its front.
  cv::PlaneFront PlaceFront();
  // Whether a box body lies so far in front of the plane that CheckOverlap
  // would find none of its corners within reach of the plane: the same
  // answer for a box clear of a floor at a fraction of the cost. Brings the
  // same fields up to date as CheckOverlap.
  bool BoxClearInFront(rigid_body& box) { return BoxClearInFront(box, PlaceFront()); }
  // The same, for the plane placed as front (and not moved since).
  static bool BoxClearInFront(rigid_body& box, const cv::PlaneFront& front);
  bool ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                       unsigned* count, double* gaps = nullptr) override;
  void FitToPoly3D(poly3D* poly) override;
  double ComputeCollisionScale() override;
  // Stores and returns the world normal: current orientation x normal.
  DVector Compute_WNormal() override;

  DVector corners[4];          // world rectangle times the collision scale, rebuilt by each query
  DVector partner_corners[4];  // the partner plane's rectangle, in the same form
  poseInfo plane_box;          // the fitted box when configured; the world slab during queries
  poseInfo partner_box;        // the partner's world box during box and plane queries
  DVector normal;              // body frame: third column of the orientation field
  DVector wnormal;             // world frame

 private:
  // The world slab of a plane body as seen with collision scale c.
  static poseInfo SlabBox(rigid_body& plane, double c);
  // Of a fixed and a movable plane, the fixed one; null otherwise.
  static rigid_body* FixedOfPair(rigid_body& a, rigid_body& b);
  // A fixed plane met by a movable one: a box behind its face, as deep as
  // half its narrower side, whose top is the plane's rectangle.
  static poseInfo SolidBehind(rigid_body& plane, double c);
  // Whether the movable plane lies wholly behind the fixed one, deeper than
  // a plane resting on it sinks, at the end of the sub-step and at its
  // start: it lies under a floor or a shelf, not sunk into it.
  static bool WhollyBeneath(rigid_body& fixed, rigid_body& moving, double c);
};

namespace cv {

// Turns a principal box fit into a plane fit in place: the thinnest axis
// becomes the third (the normal, half size 0). The factory's form first
// negates all axes (negate) and afterwards turns them, when a face normal is
// given, so that the normal lies on that face normal's side.
void FitPlaneAxes(poseInfo& pose, bool negate, const DVector* face_normal);

// How much the faces of `poly` look along `axis`: the sum of their areas
// times their normals' part along it, over the sum of the areas times that
// part's size. 1 for a model that looks only that way (a tile facing it), -1
// for one that looks only the other way, near 0 for a model that looks both
// ways alike (a closed slab, its top and its bottom) and 0 for one with no
// face across the axis.
double ModelFacing(const poly3D* poly, const DVector& axis);
// Up to this size of ModelFacing a model looks both ways alike (rounding
// leaves a closed model some 1e-7).
inline constexpr double kPlaneFacingBalance = 1e-3;

// The rectangle of a plane body (size, scale, orientation field, current
// orientation, world centre) times the collision scale c.
void PlaneRectangle(rigid_body& plane, double c, DVector out[4]);

// The world normal of `plane` as `body` meets it. A movable plane collides on
// both of its sides: its normal is turned towards the body when that lies
// behind it (a mesh or deformable body's nearest face tells, else the
// body's box). A fixed plane keeps its one side.
DVector FacingPlaneNormal(rigid_body& plane, rigid_body& body);

// Whether a contact of a movable plane against a face of a body, found
// with `normal` at `point`, must be turned to point from the plane towards
// the body: `facing` is FacingPlaneNormal, `centre` the plane's middle (the
// point's scale). A normal along the plane's own (a face lying on the
// plane) is told by `facing`; one across it (the plane's edge in a face,
// the plane standing on it) by the side of the point its middle lies on.
bool PlaneContactTurnsOver(const DVector& normal, const DVector& point, const DVector& facing, const DVector& centre);

// Winds a plane's rectangle (PlaneRectangle) about the normal `n` it is met
// with, keeping its first corner.
void WindRectangleAbout(DVector corners[4], const DVector& n);

}  // namespace cv

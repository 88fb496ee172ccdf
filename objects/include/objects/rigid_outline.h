#pragma once
// The outline of a dynamic object's rigid-body shape, drawn through the
// program's pen while the object is selected: the shape the rigid-body world
// collides, where the world has it now.

#include "cvmath/cvmath.h"

class rigid_body;

// The 4x4 column-major matrix whose rotation is R with its columns scaled by
// a, b and c, whose translation is p and whose last row is (0, 0, 0, 1).
void BuildScaledPoseMatrix(double a, double b, double c, const DMatrix3& R, const DVector& p, double* M);

// The shapes, each in the shape's own frame within the body's frame.
// A sphere: three circles of its radius about its centre.
void DrawSphereBody(rigid_body* body);
// A box: its six faces outlined.
void DrawBoxBody(rigid_body* body);
// A plane: its rectangle in the shape's z = 0 plane.
void DrawPlaneBody(rigid_body* body);
// A cylinder along the shape's z: its end discs and its side.
void DrawCylinderBody(rigid_body* body);
// A hull, mesh or deformable body: every polygon of its mesh outlined.
void DrawPolyBody(rigid_body* body);

// The body's shape in the outline colour, placed by its current pose and its
// scale factors; nothing for a null body or one of no known shape.
void DrawRigidBodyShape(rigid_body* body);

// What the shapes that keep a box outline as their mesh share: the world
// box of a body, placing the fitted outline in the configured frame, and
// inertia given in the fitted axes.
#pragma once

#include "solidsim/rigid_body.h"

namespace cv {

// Body b's box in world coordinates times the collision scale c:
// orientation = current orientation x b's orientation field, position =
// wcenter x c, half sizes = c/2 x (scale x size, component by component).
poseInfo BodyWorldBox(rigid_body& b, double c);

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
// world, turned when asked, every contact given the normal and the depth.
// Returns the count, cut to the contact buffer.
unsigned FinishSharedContacts(DVector* normals, DVector* points, double* depths, int n, double depth,
                              double c, bool turn);

// Sets body inertia = O D O^T (O the body's orientation field, D the
// diagonal given), its inverse, and the current world inverse inertia.
void SetDiagonalInertia(rigid_body& body, const DVector& diagonal);

}  // namespace cv

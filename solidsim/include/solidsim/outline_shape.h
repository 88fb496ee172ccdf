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

// Sets body inertia = O D O^T (O the body's orientation field, D the
// diagonal given), its inverse, and the current world inverse inertia.
void SetDiagonalInertia(rigid_body& body, const DVector& diagonal);

}  // namespace cv

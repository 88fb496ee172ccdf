// Contacts of a sphere against other shapes, in the form the solver takes:
// a point, a unit normal and a depth that is negative while they overlap.
#pragma once

#include "cvmath/cvmath.h"

// Sphere (c1, r1) against sphere (c2, r2). The normal points from c1
// towards c2 and the point is c1's surface point along it; coincident
// centres push along +x by the larger radius.
void SphereSphereContact(DVector* c1, double r1, DVector* c2, double r2, DVector* point, DVector* normal,
                         double* depth);

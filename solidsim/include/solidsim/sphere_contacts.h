// Contacts of a sphere against other shapes, in the form the solver takes:
// a point, a unit normal and a depth that is negative while they overlap.
#pragma once

#include "cvmath/cvmath.h"
#include "solidsim/poly3d.h"
#include "solidsim/poly3d_set.h"

// Sphere (c1, r1) against sphere (c2, r2). The normal points from c1
// towards c2 and the point is c1's surface point along it; coincident
// centres push along +x by the larger radius.
void SphereSphereContact(DVector* c1, double r1, DVector* c2, double r2, DVector* point, DVector* normal,
                         double* depth);

// Whether the sphere reaches the convex polygon (unit normal n) itself, not
// only its plane. False for a null polygon.
bool SphereTouchesPolygon(DVector c, double r, const DVector* polygon, int count, DVector n);
// SphereTouchesPolygon on a face's world polygon (corners from vertices)
// and world normal.
bool SphereTouchesFace(DVector c, double r, const poly_face* face, const DVector* vertices);

// In the polygon, piece-set and polyhedron queries the normal points from
// the other shape towards the centre and the point is the sphere's deepest
// point, centre - normal x r.
bool SpherePolygonContact(DVector* c, double r, const DVector* polygon, int count, DVector n,
                          DVector* point, DVector* normal, double* depth);
// Against the enabled pieces of a set whose world vertices are shifted by
// offset: the face nearest the sphere's deepest point, or when the centre
// lies beside it, the nearest edge. False when no piece has a face.
bool SphereSetContact(DVector* c, double r, poly3D_set* pieces, DVector* offset, DVector* point,
                      DVector* normal, double* depth);
// One contact per touching face (at most 32 gathered), duplicates dropped;
// count is the caller's capacity in and the number written out.
bool SpherePolyhedronContacts(DVector* c, double r, poly3D* poly, DVector* points, DVector* normals,
                              double* depths, int* count);

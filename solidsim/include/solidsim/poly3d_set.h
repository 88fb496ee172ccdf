// The convex pieces of one polyhedron, and the pieces chosen for the
// current partner.
#pragma once

#include "solidsim/poly3d.h"

struct poly3D_set {
  int npolys = 0;
  int nselected = 0;
  bool reversed = false;           // the pieces' normals have been reversed
  poly3D* polys = nullptr;         // npolys pieces, centre and radius filled in
  poly3D** selected = nullptr;     // room for npolys; the first nselected are chosen
};

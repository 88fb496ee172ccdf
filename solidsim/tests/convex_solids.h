// Convex solids as corners, face normals and edge directions, and how deep
// two of them overlap: what the drop tests measure bodies' sinking by.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "solidsim/limits.h"
#include "solidsim/poly3d.h"

namespace cvtest {

// A convex solid: its corners, face normals and edge directions.
struct Solid {
  std::vector<DVector> corners, normals, edges;

  void Add(std::vector<DVector>& list, DVector d) {
    const double m = d.Modulo();
    if (m < 1e-12) return;
    d = d / m;
    for (const DVector& e : list)
      if (CrossProduct(e, d).Modulo() < 1e-9) return;
    list.push_back(d);
  }
  // The solid of a mesh's faces, or a prism of n sides of radius r and
  // height h around z (a fine one stands for a cylinder).
  static Solid OfMesh(poly3D* mesh) {
    Solid s;
    for (int i = 0; i < mesh->nvertices; ++i) s.corners.push_back(mesh->vertices[i]);
    for (int f = 0; f < mesh->nfaces; ++f) {
      const poly_face& face = mesh->faces[f];
      s.Add(s.normals, face.normal);
      for (int k = 0; k < face.nvertices; ++k)
        s.Add(s.edges, mesh->vertices[face.vertex[(k + 1) % face.nvertices]] - mesh->vertices[face.vertex[k]]);
    }
    dlDestroy(mesh);
    return s;
  }
  static Solid Prism(int n, double r, double h) {
    Solid s;
    s.Add(s.normals, DVector(0, 0, 1));
    s.Add(s.edges, DVector(0, 0, 1));
    for (int i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * i / n, b = 2 * std::numbers::pi * (i + 1) / n;
      for (double z : {-h / 2, h / 2}) s.corners.push_back(DVector(r * std::cos(a), r * std::sin(a), z));
      s.Add(s.normals, DVector(std::cos(a) + std::cos(b), std::sin(a) + std::sin(b), 0));
      s.Add(s.edges, DVector(std::cos(b) - std::cos(a), std::sin(b) - std::sin(a), 0));
    }
    return s;
  }
  // This solid turned by r and moved to p.
  Solid Placed(const DMatrix3& r, const DVector& p) const {
    Solid s;
    for (const DVector& c : corners) s.corners.push_back(r * c + p);
    for (const DVector& n : normals) s.normals.push_back(r * n);
    for (const DVector& e : edges) s.edges.push_back(r * e);
    return s;
  }
};

// How deep two convex solids overlap: the least overlap of their extents
// over the axes that can part them (face normals and cross products of an
// edge of each); negative by the gap when they are apart.
inline double OverlapDepth(const Solid& x, const Solid& y) {
  double least = cv::kLargestFloat;
  auto along = [&](DVector l) {
    const double m = l.Modulo();
    if (m < 1e-9) return;
    l = l / m;
    double xlo = cv::kLargestFloat, xhi = -xlo, ylo = xlo, yhi = -xlo;
    for (const DVector& p : x.corners) {
      xlo = std::fmin(xlo, DotProduct(p, l));
      xhi = std::fmax(xhi, DotProduct(p, l));
    }
    for (const DVector& p : y.corners) {
      ylo = std::fmin(ylo, DotProduct(p, l));
      yhi = std::fmax(yhi, DotProduct(p, l));
    }
    least = std::fmin(least, std::fmin(xhi - ylo, yhi - xlo));
  };
  for (const DVector& n : x.normals) along(n);
  for (const DVector& n : y.normals) along(n);
  for (const DVector& a : x.edges) {
    for (const DVector& b : y.edges) along(CrossProduct(a, b));
  }
  return least;
}

}  // namespace cvtest

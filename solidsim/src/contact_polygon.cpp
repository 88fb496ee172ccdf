#include "solidsim/contact_polygon.h"

#include <algorithm>

#include "solidsim/convex_hull.h"

namespace {

// A contact patch never holds more points than a face has corners.
constexpr int kMaxPatchPoints = 16;

}  // namespace

void ContactPolygon(DVector* points, int count, DVector normal, DVector* out, int* out_count) {
  // The planar ordering of hull faces, bounded to the patch size; with room
  // for 16 points two distinct points are always both written.
  FacePolygon(points, count, normal, out, kMaxPatchPoints, out_count);
}

void ContactHullIndices(int count, DVector* points, int* hull_count, short* indices) {
  PolygonHullIndices(std::min(count, kMaxPatchPoints), points, hull_count, indices);
}

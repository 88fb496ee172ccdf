#pragma once
// The tapered tube mesh around fibres of particles and interpolated fibres
// of points, written into a mesh node's work arrays.

#include <cstdint>
#include <vector>

#include "cvmath/cvmath.h"

class Malla;
struct Particula;

namespace cv::emitters {

class FibreTube {
 public:
  // Vertices per ring and the radii at the root and at the tip.
  int32_t sections = 6;
  float width = 0.05f;
  float width_end = 0.01f;

  // Records in mesh order: every fibre first, then every interpolated fibre.
  void AddFibre(Particula* const* particles, int count) { records_.push_back({particles, nullptr, count}); }
  void AddInterpolated(const Vector* points, int count) { records_.push_back({nullptr, points, count}); }

  // n rings of `sections` vertices and n - 1 bands of 2 (sections - 1)
  // triangles per record of n >= 2 points.
  void Count(int* vertices, int* faces) const;
  // Fills the mesh's work arrays, sized by the host from Count.
  void Build(Malla& mesh) const;

 private:
  struct Record {
    Particula* const* particles;
    const Vector* points;
    int count;
    Vector At(int k) const;
  };
  std::vector<Record> records_;
};

}  // namespace cv::emitters

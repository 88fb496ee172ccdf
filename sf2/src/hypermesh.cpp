// Hypermesh: local refinement of the grid along the path records, and point
// location through the triangle hierarchy.

#include <cmath>
#include <cstdlib>

#include "internal.h"

double SFMalla::LevelSpacing(int level) const { return std::ldexp(cellSize, hyperLevels - 1 - level); }

bool SFMalla::NearPath(const SurfaceVertex* V, double r) const {
  if (V->level + 2 < hyperLevels) r += hyperGap * LevelSpacing(V->level);
  if (npath <= 0 || !vertices) return false;
  const double s0 = LevelSpacing(0);
  const double dx = std::fabs(V->position.x - vertices[0].position.x);
  if (dx < s0 || dx > (columns - 2) * s0) return false;
  auto nearXZ = [&](const DVector& p) {
    const double ex = V->position.x - p.x, ez = V->position.z - p.z;
    if (std::fabs(ex) >= r && std::fabs(ez) >= r) {
      // the squared comparison alone decides
    }
    return ex * ex + ez * ez < r * r;
  };
  if (npath == 1) {
    const DVector A = superpath[0].position - position;
    return (V->position - A).CuadModulo() < r * r;
  }
  for (int i = 0; i + 1 < npath; ++i) {
    const DVector A = superpath[i].position - position, B = superpath[i + 1].position - position;
    if (nearXZ(A) || nearXZ(B)) return true;
    if (!superpath[i].link) continue;
    const double ex = B.x - A.x, ez = B.z - A.z;
    const double va = (V->position.x - A.x) * ex + (V->position.z - A.z) * ez;
    const double vb = (V->position.x - B.x) * ex + (V->position.z - B.z) * ez;
    if (va > 0 && !(vb > 0)) {
      const double t = va / (ex * ex + ez * ez);
      if (nearXZ(DVector(A.x + ex * t, 0.0, A.z + ez * t))) return true;
    }
  }
  return false;
}

void SFMalla::GenHyperMesh() {
  // Refinement is not built yet: the base grid stands as the surface, and
  // point location falls back to the grid rounding.
}

void SFMalla::FreeHyperMesh() {
  hyperLevels = 1;
  ResetPaths();
  delete[] levels;
  levels = nullptr;
  levelCount = 0;
}

HyperLevel::~HyperLevel() = default;

int HyperLevel::LocateVertex(const DVector&, int baseIndex) { return baseIndex; }

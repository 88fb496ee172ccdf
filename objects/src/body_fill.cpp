// Filling an object with particles: rays through a grid over one face of its
// box, particles spaced along every inside stretch, and one particle on every
// vertex.

#include <algorithm>
#include <cmath>

#include "fluid/collision.h"
#include "fluid/fluido.h"
#include "objects/body.h"

namespace {

constexpr int kMaxHits = 16;

}  // namespace

void Body::FillObject(Fluido* fluid, Vector extent, float margin, int axis, int kind) {
  if (!fluid) return;
  InitMonitor("Filling object");
  auto full = [&]() {
    if (fluid->count < fluid->max_particles) return false;
    CVMessageBox("Maximum number particles reached", "Corvane", kIconWarning);
    return true;
  };
  // Without faces no ray can enter the object, and the box of an object
  // without vertices spans 2e9 on every side: no grid is laid over it.
  if (kind != 2 && nf > 0) {
    UpdateGlobalVertices();
    const Vector p0 = bbox_corners[0].world;
    const Vector ex = bbox_corners[1].world - p0;
    const Vector ey = bbox_corners[6].world - p0;
    const Vector ez = bbox_corners[3].world - p0;
    Vector g1, g2, ray;
    if (axis == 0) {
      g1 = ez; g2 = ey; ray = ex;
    } else if (axis == 1) {
      g1 = ex; g2 = ez; ray = ey;
    } else {
      g1 = ex; g2 = ey; ray = ez;
    }
    g1 *= extent.x;
    g2 *= extent.y;
    ray *= extent.z;
    const float spacing = fluid->spacing > 0.0f ? fluid->spacing : 1.0f;
    const int L = static_cast<int>(g1.Modulo() / spacing);
    const int M = static_cast<int>(g2.Modulo() / spacing);
    // A grid of one line has no second point to space by.
    if (L == 1 || M == 1) {
      CVMessageBox("Need more resolution for particle sampling\nSet a higher density", "Corvane",
                   kIconWarning);
      ClearMonitor();
      return;
    }
    const float ray_len = ray.Modulo();
    const float d = ray_len > 0.0f ? margin / ray_len : 0.0f;
    for (int i = 0; i < L; ++i) {
      UpdateMonitor(i * 100 / L);
      for (int j = 0; j < M; ++j) {
        const Vector o = p0 + g1 * (static_cast<float>(i) / (L - 1)) + g2 * (static_cast<float>(j) / (M - 1));
        float hits[kMaxHits];
        int nh = 0;
        for (int k = 0; k < nf && nh < kMaxHits; ++k) {
          const Face& f = faces[k];
          const Vector& n = f.normal;
          const float nr = n * ray;
          if (std::fabs(nr) < 0.0001f) continue;
          const float t = -((n * o) - (n * f.v[0]->world)) / nr;
          float alpha = 0, beta = 0;
          DameAlfaBetaPlease(&f, o + ray * t, &alpha, &beta);
          if (alpha > 0.0f && beta > 0.0f && alpha + beta < 1.0f) hits[nh++] = t;
        }
        std::sort(hits, hits + nh);
        for (int h = 0; h + 1 < nh; h += 2) {
          const float t1 = hits[h], t2 = hits[h + 1];
          if (t2 - t1 < 0.01f) continue;
          int count = static_cast<int>((t2 - t1) * ray_len / spacing);
          if (count < 1) count = 1;
          for (int k = 0; k < count; ++k) {
            if (full()) {
              ClearMonitor();
              return;
            }
            const float g = count == 1 ? 0.5f : static_cast<float>(k) / (count - 1);
            fluid->CreaParticula(o + ray * (g * (t2 - t1 - 2 * d) + t1 + d), Vector());
          }
        }
      }
    }
  }
  if (kind != 1) {
    for (int i = 0; i < nv; ++i) {
      if (full()) break;
      fluid->CreaParticula(vertices[i].world, Vector());
    }
  }
  ClearMonitor();
}

// Texture coordinates, fluid shares and velocities of a mesh's vertices, all
// from one evaluation of the meshing field at each vertex.

#include <algorithm>

#include "fluid/fluido.h"
#include "meshing/malla.h"
#include "meshing/poligonizador.h"
#include "mesh_arrays.h"
#include "scene/creador.h"

using cv::mesh::Release;
using cv::mesh::Zeroed;

void Malla::MakeTextureCoords() {
  if (!poligonizador) return;
  const int fluids = LinkedEmitterCount();
  const int per = fluids - 1;
  Release(fluid_weights);
  Release(velocities);
  NewWorkUVW(uvw_mapping != 0 ? nv : -1);
  if (uvw_mapping != 0) {
    if (fluids > 1) fluid_weights = Zeroed<float>(nv * per);
  }
  if (speed_info) velocities = Zeroed<Vector>(nv);

  if (uvw_mapping >= 2 && uvw_mapping <= 4) {
    const int q = uvw_mapping - 2;  // speed, pressure, temperature
    float maximum = 0.0f, minimum = 1.0e6f;
    for (int e = 0; e < fluids; ++e) {
      const Fluido* f = static_cast<Creador*>(LinkedEmitter(e))->fluid;
      if (!f) continue;
      const float observed_max[3] = {f->speed_max, f->pressure_max, f->temp_max};
      const float observed_min[3] = {f->speed_min, f->pressure_min, f->temp_min};
      const float hi = f->auto_range[q] ? observed_max[q] : f->user_max[q];
      const float lo = f->auto_range[q] ? observed_min[q] : f->user_min[q];
      maximum = 0.0f;
      minimum = 1.0e6f;
      if (hi > 0.0f) maximum = hi;
      if (lo < 1.0e6f) minimum = lo;
    }
    // An empty range maps every value to 0 rather than to an infinity.
    const float span = maximum - minimum;
    poligonizador->SetTextureRange(uvw_mapping, minimum, span > 0.0f ? 1.0f / span : 0.0f);
  }
  // Every vertex on its own: shared out among the build's threads.
  poligonizador->ForEachInParallel(static_cast<std::size_t>(std::max(nv, 0)), [&](std::size_t v, float* slots) {
    if (cv::MeshBuildStopped(*this)) return;
    poligonizador->EvaluateWith(slots, nullptr, vertices[v], nullptr,
                                fluid_weights ? fluid_weights + v * static_cast<size_t>(per) : nullptr,
                                uvw ? uvw + v : nullptr, velocities ? velocities + v : nullptr, uvw_mapping);
  });
}

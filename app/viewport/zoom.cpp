// Fitting the viewports' cameras to the scene.

#include "zoom.h"

#include <algorithm>
#include <cmath>

#include "fluid/fluido.h"
#include "host/host.h"
#include "objects/body.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/view_settings.h"

namespace cv::viewport {

namespace {

void (*fit_views)(const Vector& centre, const Vector& half) = nullptr;

struct Box {
  Vector lo{1e9f, 1e9f, 1e9f};
  Vector hi{-1e9f, -1e9f, -1e9f};
  void Add(const Vector& p) {
    lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
};

float Widen(float h) { return (h == 0.0f ? 2.0f : h) * 1.1f; }

}  // namespace

bool ZoomBox(Vector& centre, Vector& half, int mode, Nodo* const* excluded, int excluded_count) {
  if (Iterator(NT_ALL).IsDone()) return false;
  Box box;
  for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) {
    Nodo* n = it.current;
    if (mode == 1 && !n->IsSelected()) continue;
    if (excluded && std::find(excluded, excluded + std::max(excluded_count, 0), n) != excluded + std::max(excluded_count, 0))
      continue;
    if (n->type == NT_OBJECT) {
      for (const Vertex& corner : static_cast<Body*>(n)->bbox_corners) box.Add(corner.world);
      continue;
    }
    box.Add(n->position + n->scale);
    box.Add(n->position - n->scale);
    if (n->type == NT_EMITTER)
      if (Fluido* f = static_cast<Creador*>(n)->fluid)
        for (Particula* p = f->First(); p; p = p->next) box.Add(p->position);
  }
  centre = (box.lo + box.hi) * 0.5f;
  const Vector d = box.hi - box.lo;
  half = Vector(Widen(std::fabs(d.x) / 2.0f), Widen(std::fabs(d.y) / 2.0f), Widen(std::fabs(d.z) / 2.0f));
  return true;
}

void FitCamera(ViewCamera& cam, const Vector& centre, const Vector& half) {
  cam.top_centre = centre;
  cam.side_centre = Vector(centre.z, 0.0f, centre.y);
  cam.front_centre = Vector(centre.x, 0.0f, centre.y);
  cam.target = centre;
  cam.distance = 2.0f * half.Modulo();
  cam.top_size = std::max(half.x, half.z);
  cam.side_size = std::max(half.z, half.y);
  cam.front_size = std::max(half.x, half.y);
}

void SetFitViews(void (*fit)(const Vector& centre, const Vector& half)) { fit_views = fit; }

void FitViews(const Vector& centre, const Vector& half) {
  if (fit_views) {
    fit_views(centre, half);
    return;
  }
  for (int v = 0; v < kLaidOutViews; ++v) FitCamera(view_settings.cameras[v], centre, half);
  ForceGLView();
}

}  // namespace cv::viewport

void ZoomAll(Vector& centre, Vector& half, int mode, Nodo** excluded, int excluded_count) {
  if (!cv::viewport::ZoomBox(centre, half, mode, excluded, excluded_count) || mode == 2) return;
  cv::viewport::FitViews(centre, half);
}

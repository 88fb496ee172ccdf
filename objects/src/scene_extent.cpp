// The extent of the scene that the views zoom to.

#include "objects/scene_extent.h"

#include <algorithm>
#include <cmath>

#include "fluid/fluido.h"
#include "objects/body.h"
#include "scene/creador.h"
#include "scene/nodo.h"

namespace cv {

namespace {

// Starts inside out, so the first point added sets both corners.
struct Box {
  Vector lo{1e9f, 1e9f, 1e9f};
  Vector hi{-1e9f, -1e9f, -1e9f};
  void Add(const Vector& p) {
    lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
};

// A flat axis gets a half-size of 2 before the 10% margin, so the extent never has zero thickness:
// 0 gives 2.2, 5 gives 5.5.
float Widen(float h) { return (h == 0.0f ? 2.0f : h) * 1.1f; }

}  // namespace

// On false, `centre` and `half` keep the caller's values. Mode 1 counts selected nodes only.
bool SceneExtent(Vector& centre, Vector& half, int mode, Nodo* const* excluded, int excluded_count) {
  if (Iterator(NT_ALL).IsDone()) return false;
  Box box;
  bool any = false;
  // A negative count becomes 0, which keeps the search range below valid.
  const int left_out = std::max(excluded_count, 0);
  for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) {
    Nodo* n = it.current;
    if (mode == 1 && !n->IsSelected()) continue;
    if (excluded && std::find(excluded, excluded + left_out, n) != excluded + left_out) continue;
    any = true;
    if (n->type == NT_OBJECT) {
      for (const Vertex& corner : static_cast<Body*>(n)->bbox_corners) box.Add(corner.world);
      continue;
    }
    // Both ends go through Add's min and max, so a negative scale still gives the right box.
    box.Add(n->position + n->scale);
    box.Add(n->position - n->scale);
    if (n->type == NT_EMITTER)
      if (Fluido* f = static_cast<Creador*>(n)->fluid)
        for (Particula* p = f->First(); p; p = p->next) box.Add(p->position);
  }
  // Every node left out: there is no extent to give.
  if (!any) return false;
  // With x from -1 to 3, the centre is 1 and the half-size 2, widened to 2.2.
  centre = (box.lo + box.hi) * 0.5f;
  const Vector d = box.hi - box.lo;
  half = Vector(Widen(std::fabs(d.x) / 2.0f), Widen(std::fabs(d.y) / 2.0f), Widen(std::fabs(d.z) / 2.0f));
  return true;
}

}  // namespace cv

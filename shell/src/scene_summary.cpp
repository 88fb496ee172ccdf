/*
 * Lists the scene's nodes as summary rows and reads or replaces the scene's description. The rows
 * come grouped by node type, emitters first and meshes last, each with a pointer to its node, so
 * they hold only as long as the nodes do. The description lives in a fixed-size field of the view
 * settings, which limits its length.
 */
#include "shell/scene_summary.h"

#include <cstdio>
#include <cstring>

#include "fluid/fluido.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/view_settings.h"
#include "host/scene_lock.h"

namespace cv {

const char* FluidTypeName(int type) {
  switch (type) {
    case 1: return "Gas";
    case 2: return "Liquid";
    case 3: return "Viscous";
    case 4: return "Viscous_2";
    case 5: return "Dumb";
    default: return "Fluid";
  }
}

namespace {
std::string Counts(int vertices, int faces) {
  char text[96];
  std::snprintf(text, sizeof text, "[%d vertices , %d faces]", vertices, faces);
  return text;
}
}  // namespace

std::vector<SummaryRow> SceneSummaryRows() {
  std::vector<SummaryRow> rows;
  for (int type : {NT_EMITTER, NT_DAEMON, NT_OBJECT, NT_MESH}) {
    for (Iterator it(type); !it.IsDone(); it.Next()) {
      Nodo* node = it.current;
      SummaryRow row{type, node, node->name, {}};
      if (type == NT_EMITTER) {
        // An emitter without a fluid keeps an empty information text, as daemons do.
        if (const Fluido* f = static_cast<Creador*>(node)->fluid) {
          char text[160];
          std::snprintf(text, sizeof text, "%s [%d particles] d=%5.1f p=%5.3f v=%5.3f", FluidTypeName(f->type),
                        f->count, f->density, f->internal_pressure, f->viscosity);
          row.information = text;
        }
      } else if (type == NT_OBJECT) {
        const Body* b = static_cast<Body*>(node);
        row.information = Counts(b->nv, b->nf);
      } else if (type == NT_MESH) {
        // The counts are those of the display mesh fields, display_nv and display_nf.
        const Malla* m = static_cast<Malla*>(node);
        row.information = Counts(m->display_nv, m->display_nf);
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::string SceneDescription() { return view_settings.summary; }

void SetSceneDescription(const std::string& text) {
  char kept[sizeof view_settings.summary];
  // Cut to the field's size before comparing: a long text that differs from the stored one only
  // past the cut is then no change.
  std::snprintf(kept, sizeof kept, "%s", text.c_str());
  // The scene file holds the description: a new one is a change to save.
  if (std::strcmp(kept, view_settings.summary) == 0) return;
  // Made only once the text is known to differ, and before the write, so it spans the change until
  // the function returns.
  SceneChange change;
  std::snprintf(view_settings.summary, sizeof view_settings.summary, "%s", kept);
}

}  // namespace cv

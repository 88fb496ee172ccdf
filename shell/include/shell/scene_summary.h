#pragma once
// The rows of the "Scene info" dialog: every emitter, daemon, object and
// mesh, kind by kind in node-list order, with one line of information each.

#include <string>
#include <vector>

class Nodo;

namespace cv {

struct SummaryRow {
  int type;          // NT_EMITTER, NT_DAEMON, NT_OBJECT or NT_MESH
  Nodo* node;
  std::string name;
  std::string information;
};
std::vector<SummaryRow> SceneSummaryRows();

// The fluid type's name ("Gas", "Liquid", "Viscous", "Viscous_2", "Dumb"),
// "Fluid" for the others.
const char* FluidTypeName(int type);

// The scene's free description (2047 characters at most).
std::string SceneDescription();
void SetSceneDescription(const std::string& text);

}  // namespace cv

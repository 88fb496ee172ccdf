// Writes the bundled example scene: a column of water released at the start
// (a square emitter's time-0 block) and a mesh of it, with particle and mesh
// files switched on, so that a batch run fills the project's particles and
// meshes folders.
//
//   cv_make_example <scene.cvn> <plug-ins folder>

#include <cstdio>
#include <cstring>

#include "fluid/fluido.h"
#include "meshing/malla.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "shell/startup.h"

namespace {

constexpr int kSquareEmitter = 101;
constexpr int kVolumeItem = 412;  // height of the time-0 column
constexpr int kFrames = 6;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <scene.cvn> <plug-ins folder>\n", argv[0]);
    return 2;
  }
  cv::InitEngine();
  SetSimDefaults();
  SetPluginsFolder(argv[2]);
  if (!ScanPlugins()) {
    std::fprintf(stderr, "no plug-ins in %s\n", argv[2]);
    return 1;
  }
  Nodo* node = CreaNodo(LoadedDescriptor(LoadClassDescriptor(kSquareEmitter)));
  if (!node) {
    std::fprintf(stderr, "the square emitter is missing\n");
    return 1;
  }
  node->AttachToList();
  std::snprintf(node->name, sizeof node->name, "%s", "Dam");
  auto* dam = static_cast<Creador*>(node);
  float column = 0.4f;
  dam->descriptor->param_callback(kVolumeItem, &column, dam);
  dam->fluid->out_binary = true;

  auto* mesh = new Malla;
  mesh->AttachToList();
  std::snprintf(mesh->name, sizeof mesh->name, "%s", "DamMesh");
  std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", "dam");
  mesh->outputs[OUT_BIN] = 1;
  mesh->AddRefNode(dam, new MallaData(mesh));

  maxframes = kFrames;
  UpdateTimeSteps();
  const bool saved = SaveWorkspace(argv[1]);
  DeleteNodos(NT_ALL);
  FreeAllPlugins();
  if (!saved) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

#pragma once
// "Export Central": one row per node that writes per-frame files (every
// emitter, every mesh, and with objects in the scene their dynamics and
// texture rows), with its switch, format letters, prefix and folder.

#include <string>
#include <vector>

class Nodo;

namespace cv {

struct ExportRow {
  enum Kind { kEmitter, kMesh, kDynamics, kTexture } kind;
  Nodo* node;  // null for the object rows
  bool checked;
  std::string name;    // file prefix, else the node's name
  std::string format;  // "B", "A", "P" (emitters); "B", "L", "O" (meshes); "SD"; "TGA" / "JPG"
  std::string path;    // <project>/particles, /meshes, /objects, /images
};
// The rows now (UpdateExportList); also updates the output flags.
std::vector<ExportRow> ExportRows();

// A row's box: an emitter's or a mesh's binary output (unchecking clears all
// its outputs), or the object dynamics / texture output.
void CheckExportRow(const ExportRow& row, bool checked);
// "ALL" / "NONE": every binary output and both object outputs.
void SetAllExports(bool on);
// "Fluid BIN" / "Mesh BIN": one remembered state each, toggled, given to
// every emitter's (mesh's) binary output.
void ToggleFluidBin();
void ToggleMeshBin();
// "Scan": the particle files already written set the simulated range.
void ScanExports();

}  // namespace cv

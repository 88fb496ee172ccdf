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
  std::string name;    // file prefix, else the node's name; the dynamics file's name
  std::string format;  // "B", "A", "P" (emitters); "B", "L", "O" (meshes); "SD"; "TGA" / "JPG"
  std::string path;    // <project>/particles, /meshes, /objects, /images
};
// The rows now (UpdateExportList); also updates the output flags.
std::vector<ExportRow> ExportRows();

// A row's box: an emitter's or a mesh's binary output (unchecking clears all
// its outputs), or the object dynamics / texture output.
void CheckExportRow(const ExportRow& row, bool checked);
// A row's prefix renamed in the list: an emitter's fluid file prefix, a
// mesh's file prefix, or the dynamics file's name. An empty text, or a row
// with no prefix (the texture row), changes nothing and gives false.
bool SetExportPrefix(const ExportRow& row, const char* text);
// "ALL" / "NONE": every binary output and both object outputs.
void SetAllExports(bool on);
// "Fluid BIN" / "Mesh BIN": one remembered state each, toggled, given to
// every emitter's (mesh's) binary output.
void ToggleFluidBin();
void ToggleMeshBin();
// Both remembered states back to off, as a new scene starts.
void ResetExportToggles();
// "Scan": the particle files already written set the simulated range.
void ScanExports();

// The page that edits the selected rows: the emitter page when they are all
// emitters, the mesh page for meshes, the texture page for the texture row;
// none for the dynamics row, a mixed selection or no selection.
enum class ExportPage { kNone, kEmitter, kMesh, kTexture };
ExportPage PageForRows(const std::vector<ExportRow>& selected);

// Emitter page: the fluids' particle file switches.
enum class FluidOutput { kBinary, kAscii, kPdc };
bool FluidOutputOf(const Nodo* emitter, FluidOutput which);
void SetFluidOutput(const std::vector<Nodo*>& emitters, FluidOutput which, bool on);
// Where an emitter's particle files go: its prefix, else the default name in
// the project's particles folder.
std::string EmitterDestination(const Nodo* emitter);

// Texture page: the file formats of the object textures, by index.
constexpr int kTextureFormatCount = 27;
extern const char* const kTextureFormats[kTextureFormatCount];
void SetTextureFormat(int index);

// Mesh page: the four file switches (MeshOutput) of the selected meshes, and
// the Lightwave surface file attached to them.
void SetMeshOutput(const std::vector<Nodo*>& meshes, int which, bool on);
// Stores the surface file in every mesh and reads it; false when a mesh
// could not read it.
bool AttachSurfaceFile(const std::vector<Nodo*>& meshes, const char* path);
// Drops the attached surface: the mesh writes its own surface "Meshsurf".
void ClearSurface(const std::vector<Nodo*>& meshes);

}  // namespace cv

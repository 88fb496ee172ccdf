#pragma once
// The names of a mesh's files in the project's "meshes" folder, and the one
// check every road that writes meshes makes first: that no two meshes would
// write a file of the same name over the frames it writes.

#include <cstdint>
#include <string>
#include <vector>

class Nodo;

namespace cv {

// The kinds of mesh file; both Lightwave forms write one ".lwo" name.
enum class MeshFileKind { Lightwave, Binary, Obj };

// "<prefix><number><ext>": the number as three digits at least for a
// Lightwave file, five for the others (a negative one with its sign).
std::string MeshFileName(const std::string& prefix, MeshFileKind kind, int64_t number);

// What one mesh writes over a run: the (file-safe) prefix, the kinds it
// writes, its frame offset and the frames it is built at.
struct MeshFileSet {
  std::string mesh;  // the mesh's name, for the message
  std::string prefix;
  bool kinds[3] = {false, false, false};  // indexed by MeshFileKind
  int64_t offset = 0;
  int64_t first_frame = 0, last_frame = -1;  // none when last < first
};

// A file name that two sets share: the sets, the frame of each that writes
// it, and the name; `a` is -1 when every name is its set's own.
struct SharedMeshFile {
  int a = -1, b = -1;
  int64_t frame_a = 0, frame_b = 0;
  std::string name;
};
SharedMeshFile FirstSharedMeshFile(const std::vector<MeshFileSet>& sets);

// The enabled meshes of the scene that write files, built at the frames
// from first_frame to last_frame (each within its own frame range, as a
// build writes only the meshes it builds): the message that refuses the
// work, naming both meshes and a file they would both write; empty when
// every file is one mesh's own.
std::string MeshFileClash(int first_frame, int last_frame);

// A series of files one node writes in one folder: "<prefix><number><ext>"
// for the frames first..last (the number frame + offset, `width` digits at
// least), or with width 0 the one file "<prefix><ext>".
struct FileSeries {
  std::string node;    // the node's name, for the message
  // "mesh", "emitter", "daemon", "object"; the scene's own outputs, of no
  // node: "dynamics cache", "preview pictures", "preview movie".
  std::string kind;
  bool by_prefix = false;  // named by a file prefix (else by its node's name)
  std::string folder;  // as written: the project's sub-folder, or the output folder
  std::string shown;   // the folder as the message names it ("meshes")
  std::string prefix, ext;
  int width = 0;
  int64_t offset = 0;
  int64_t first_frame = 0, last_frame = -1;  // none when last < first
};
// A file name that two series share (as SharedMeshFile; the frames are 0
// for a file without a number).
SharedMeshFile FirstSharedFile(const std::vector<FileSeries>& series);

// Every file a run started now writes for a node of its own (each enabled
// mesh's files at every frame it runs, empty outside the mesh's frame range;
// each enabled emitter's particle files; the wet/dry textures of the
// objects; the dynamics cache; the preview pictures or movie a run draws;
// what every enabled node lists as its own,
// Nodo::ListOutputFiles), over the frames it runs: from frame 0 (which a run from the
// start writes too), or from the frame after the one it goes on from, to the
// scene's last frame. The message that refuses the run, naming both nodes
// and a file both would write; empty when every file is one node's own.
std::string RunOutputFileClash();

// What nodes write when frames first_frame..last_frame are shown (a
// playback, a look at a frame; Nodo::ListShownFrameFiles), only `only`'s
// when one is named: the message that refuses it when two would write one
// file, or one would write over a file that is read then (a sequence a
// node plays, the particle files a playback reads into the fluids, an
// object's file); empty when none would.
std::string ShownFrameFileClash(int first_frame, int last_frame, const Nodo* only = nullptr);

}  // namespace cv

#pragma once
// Scene-data (SD) files: animated objects carried over from a 3D package, the
// per-frame records that drive them, the SD writer the plug-ins embed, and
// the dynamics cache that records the rigid bodies of a run frame by frame.
//
// Layout (little-endian, packed): a 30-byte signature, the version (float),
// from version 5 the header and frame sizes, from version 2 a camera flag,
// the platform preset, six reserved int32, the object count, the first and
// last frame, one block per object with its mesh, then one record per frame.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cvmath/cvmath.h"
#include "platform/safe_files.h"

class Body;

// The plug-ins embed this record by value: its fields are part of the
// plug-in interface.
class SDOBJ {
 public:
  SDOBJ();
  SDOBJ(const SDOBJ&) = default;
  SDOBJ& operator=(const SDOBJ&) = default;

  void Init();
  // "rb" reads only a regular file; "r+b" updates a regular file in place
  // (cv::OpenOutputForUpdate); "wb" writes a new file beside `path` that
  // Close puts in its place.
  bool Open(const char* path, const char* mode);
  // False when a file opened "wb" could not be written whole.
  bool Close();

  void SaveHeader(Body** objects, int count);
  // Frames are written in order starting at frame 0: the first record fixes
  // the frame size.
  void SaveFrameData(int frame, Body** objects, int count);
  void WriteMaxFrame(int frame);
  void ReadChunks();
  int ReadNumNodes();
  void GotoFrame(int frame);
  // Puts the vertex positions of `frame` into the objects' world vertices;
  // false, the objects untouched, when the frame's slot holds no whole
  // record of that frame (not in the file, empty, cut short, or of objects
  // of other vertex counts).
  bool ReadFrameData(int frame, Body** objects, int count);

  std::FILE* file = nullptr;
  std::string path;  // the file opened last, whole
  char text0[256] = {};
  char text1[36] = {};
  uint8_t flags[2] = {};
  uint8_t pad[2] = {};
  uint32_t values[3] = {};
  int32_t header_size = 0;
  int32_t frame_size = 0;
  std::shared_ptr<cv::ReplacingFile> replacing;  // the file "wb" writes
};

// ---- file offsets and sizes ----
namespace cv::sd {
constexpr long kVersionOffset = 30;
constexpr long kSizesOffset = 34;
constexpr long kCountOffset = 71;
constexpr long kLastFrameOffset = 79;
// Matrix, position, rotation, scale and pivot of one object in a frame.
constexpr int kTransformBytes = 96;
// Rigid-body position, linear and angular velocity (3 doubles each).
constexpr int kRigidBytes = 72;
constexpr int kNameKept = 252;
}  // namespace cv::sd

// ---- the scene's SD file (one per process) ----
bool SD_Exists();
int SD_GetNumFrames();
bool SD_Import(const char* path);
bool SD_ReadFrame();
// Positions the file at a frame, reads it and the next one, and places the
// locked objects at the start of that interval.
void SD_GotoFrame(int frame);
void SD_Close();
// A scene read stands at its frame, part-way into it by `tframe`: the locked
// objects are placed from that frame's records, and a run from there reads
// the file on from them.
void SD_PlaceAtSceneClock();
// True once an SD object was deleted: the SD scene is to be closed.
bool SD_CloseRequested();
// True when the open SD file's modification time is no longer the one it
// had when it was imported (a file that cannot be read now is no change).
bool SD_ChangedSinceImport();
void ReadSDPath();
// Puts every SD-driven object at `tframe` between the two frames read last.
void InterpolateSD(Body* body, float tframe);
// The matrix InterpolateSD gives the object a fraction `f` of the way from
// the first of those frames to the second; false once the file is at its end
// (its objects then stay where they stand).
bool SD_MatrixAt(const Body& body, float f, Matrix* out);
void EstimateRigidMotion(Body* body);

// ---- dynamics cache "<project>/objects/<name>.sd" ----
void WriteDynamicsHeader(std::FILE* file);
void SD_SaveDynamics();
void SD_LoadDynamics(int frame);
// Holds the dynamic objects as they stand, the state of frame `frame`:
// SD_LoadDynamics of that frame gives them back whole after the cache's
// records. SD_ForgetHeldDynamics drops them (a run moves the objects on).
void SD_HoldDynamics(int frame);
void SD_ForgetHeldDynamics();
// Whether what the rigid world knows of its contacts belongs to another
// frame than the one laid over the objects last (a cached frame shown after
// the run stopped elsewhere); the world forgets it when a run goes on.
bool SD_ContactsOfAnotherFrame();
// The last frame the project's dynamics cache holds for the scene's dynamic
// objects; 0 when it has none (no dynamic object, no readable cache).
int SD_DynamicsCacheLastFrame();

// Modification time of a file as ctime text (static buffer), null when it
// cannot be opened.
const char* FileDate(const char* path);
// Size in bytes; -1 when it cannot be opened, 0 when its status cannot be read.
long FileSize(const char* path);

namespace cv {
// Installs the scene-data services into the object, workspace, simulation
// and run-control hooks.
void WireSceneData();
}  // namespace cv

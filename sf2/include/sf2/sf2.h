#pragma once
// Wave surface library: one animated water surface per process, its waves and
// the bodies floating on it. Starts no threads. Drawing the surface and the
// calls that step, rebuild or free its arrays and waves exclude one another
// (one lock inside the library), so a viewport may draw while the surface is
// stepped or resized; the other calls are for one thread at a time.

#include <cstdint>
#include <mutex>

#include "cvmath/cvmath.h"
#include "sf2/body.h"
#include "sf2/draw.h"
#include "sf2/hypermesh.h"
#include "sf2/surface.h"
#include "sf2/wave.h"

struct Path {
  DVector position;
  int mode = 2;
  int link = 1;
};

constexpr int kPathCapacity = 4096;

// Library state, one instance per process.
extern Path superpath[kPathCapacity];
extern int npath;  // at most kPathCapacity - 1
extern Wave waveList;     // list head; the waves follow its next link
extern SfBody* bodyList;  // first body
extern double stepLength;
extern double surfaceTime;
extern int rotationOrder;
extern bool textureEnabled;
extern int surfaceVersion;

// Message boxes of the library ("Seaform message") go through this hook;
// the default writes the caption and text to standard error.
using SfMessageHook = void (*)(const char* caption, const char* text);
SfMessageHook SF_SetMessageHook(SfMessageHook hook);
void SF_Message(const char* text);

void SF_Init();
void SF_Destroy();
void SF_Reset();
// The surface's run state as a run from the start found it (every wave's
// heights, speeds, region and drift, the displaced vertices, the foam mask,
// the clock, the floating bodies' wake samples and motion), which a run's
// steps or a settle moved off time 0: kept when the run leaves the start,
// laid again when the scene is put back there. Put back gives false (and
// lays nothing) when nothing is kept or the surface, its waves or bodies
// were made again since. SF_Reset drops what is kept, and so does any wave
// or body made or removed (and a scene read).
void SF_KeepStart();
bool SF_PutBackStart();
void SF_DropStart();
void SF_SurfaceGo(double step, double time);
bool SF_SetSurfaceValue(unsigned id, void* value);
void SF_SetAxis(int code);
SFMalla* SF_GetSurface();
Wave* SF_GetWave(const char* name);
Wave* SF_NewWave(const char* name);
Wave* SF_NewWaveDae(const char* name);
bool SF_DelWave(Wave* wave);
// A wave found by its owner's name follows the owner's new name.
void SF_RenameWave(Wave* wave, const char* name);
void SF_EnableTexture(bool on);
void SF_CalculateDepthAndIndex(DVector point, double& depth, int& index);
SfBody* SF_BodyFirst();
SfBody* SF_BodyNext(SfBody* body);
SfBody* SF_BodyFind(unsigned owner);
SfBody* SF_BodyFind(const char* name, unsigned owner);
SfBody* SF_BodyNew(int vertexCount, int faceCount, unsigned owner, const char* name);
bool SF_BodyRemove(SfBody* body);
void SF_BodyCalcForces();
void SF_GenBodyStaticPoints();
bool SF_BuildMesh(Vector* vertices, int vertexCount, IVector* faces, int faceCount);
// Writes the surface block into the current chunk file; with `digest`, for
// a comparison of the scene with itself: the per-vertex numbers go as a
// digest of them (see persist.cpp), which no reader takes.
void SF_Save(bool digest = false);
void SF_Load();
// What each floating body was given where it stood when it was set up: its
// box and the reach of its wake, and its wake samples (where each lies on its
// face, how wet it is). A body set up again where a run left it would get
// others. Read, they wait in their body for SF_BodyTakeSavedSetUp, once its
// owner has set it up.
void SF_SaveBodySetUps();
bool SF_LoadBodySetUps();
void SF_BodyTakeSavedSetUp(SfBody* body);
// The floating bodies' settings the surface block leaves out but the objects
// page edits (the foam a body marks), by body. A body the reader finds none
// for keeps its defaults, as a file written before them reads.
void SF_SaveBodySettings();
bool SF_LoadBodySettings();
// A floating body taken out of the water by its owner keeps what it was
// given (the rows of its owner's page, its set-up, its wake's values and
// heights) and its place among the bodies and its wake's among the waves:
// put back into a body made anew for the same owner, it is the body it was,
// stepped and saved in the same order.
struct SfBodyKept {
  float wetDecay = 0.1f, resolution = 1.0f, wakeVertical = 1.0f, wakeHorizontal = 1.0f;
  float dampRadius = 0.0f, staticGap = 0.0f, foamStrength = 1.0f, sampleSpacing = 0.1f;
  int staticMode = 0;
  SfBody::SetUp setUp;
  bool wake = false;
  double amplitude = 0.0, waveSpeed = 0.0, coefficient = 0.0, damping = 0.0, depthEffect = 0.0;
  std::vector<WaveVertex> heights;
  int bodyPlace = -1, wakePlace = -1;
};
SfBodyKept SF_BodyKeep(const SfBody* body);
void SF_BodyPutBack(SfBody* body, const SfBodyKept& kept);
// Writes the texture mask as a grey Targa image, beside the target first;
// false when the file could not be written whole (the previous one stays).
bool SF_SaveMaskTGA(const char* path);
void SF_DisplaySurface(char mode, bool selected);
// The library's lock, for a caller that rebuilds the surface through its
// members (SFMalla::GenHexaMesh) rather than through the calls above.
std::recursive_mutex& SF_SurfaceLock();

void ResetPaths();
void AppendWave(Wave* wave, const char* name);
void FreeWaveList();
Wave* SF_FirstWave();

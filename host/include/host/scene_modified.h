#pragma once
// The scene differs from its file. One mechanism marks it, so that no edit
// has to remember to: every change of the scene takes the change lock
// (scene_lock.h), and a change that ends with the scene's stored state (what
// its file holds but the particles, the selection and the clocks) other than
// it began marks it, from whichever thread and window. Only a new scene, a
// scene read whole and a save clear it.
//
// The stored state is the scene file's own writer run in memory, leaving out
// what is no edit or too big to copy at each change:
// - the clocks (the frame shown, the run's time and step, what the run drew):
//   they move only with runs and frames shown;
// - the selection: choosing is no edit;
// - which backup name comes next: every backup moves it, outside any edit;
// - each particle's numbers: a million of them would be copied twice per
//   change. How many particles each fluid holds stays in; the edits of
//   particles that keep their count (none but runs today) mark the scene
//   themselves.
//
// A change that begins with the scene marked takes no state: the mark stays
// until a clear, and a clear made in the change is seen by it.
//
// What moves the stored state without being an edit says so with a
// SceneNotEdited scope: a frame shown (animated nodes stand elsewhere), a
// run's steps, a playback, a reset, a mesh build.

#include "chunkfile/chunkfile.h"

namespace cv {

void MarkSceneModified();
// The scene is what its file holds: a scene read whole, saved, or new. Inside
// a change, the change so far is the file's too.
void ClearSceneModified();
bool SceneModified();

// Puts the stored state's bytes in its argument; set once by the scene
// file's writer.
void SetStoredSceneDigest(void (*digest)(CapturedBytes&));
// The stored state's bytes now, as the mark compares them (none without a
// writer set), for a caller holding the scene.
void TakeStoredSceneDigest(CapturedBytes& into);
// Whether the calling thread is writing the stored state for the mark: the
// writers of what it leaves out skip it.
bool TakingSceneDigest();

// Changes the calling thread makes inside it are no edits; an edit made
// before it in the same change still marks the scene.
class SceneNotEdited {
 public:
  SceneNotEdited();
  ~SceneNotEdited();
  SceneNotEdited(const SceneNotEdited&) = delete;
  SceneNotEdited& operator=(const SceneNotEdited&) = delete;
};

// Called by the change lock at a thread's outermost taking and letting go
// (`resumed`, `pausing`: for a SceneChangePause).
void SceneChangeBegins(bool resumed = false);
void SceneChangeEnds(bool pausing = false);

}  // namespace cv

#pragma once
// The lock between drawing the scene and changing it. Viewports hold it for
// reading while they draw (several at once); a thread that changes what they
// draw (particles, objects, node transforms, the parts of a simulation step
// that move them, going to a frame, a reset, an edit made in the panels)
// holds it for changing, which waits for the drawings in progress and keeps
// new ones out until it ends. Changes take turns: a thread that lets go of
// it while another change waits goes after that one.
//
// A thread that holds it for changing may take it again (either way); a
// reader may read again. Waiting for a viewport (or for a thread that may
// want the lock) while holding it for changing would wait for ever: such
// waits let go of it for their length (SceneChangePause), and ForceGLView
// from a thread holding it only asks for a repaint (the change's end draws).

namespace cv {

void LockSceneForChange();
void UnlockSceneForChange();
void LockSceneForReading();
void UnlockSceneForReading();
// The calling thread holds the lock for changing.
bool SceneHeldForChange();
// Some thread waits to change the scene (for diagnostics and tests).
bool SceneChangeWaiting();

// While the calling thread waits for the lock, `serve` runs every few
// milliseconds (null: none). The GUI thread answers there the requests of the
// threads that hold the lock and wait for it (a simulation step showing a
// message). Per thread.
void SetSceneLockWaitService(void (*serve)());

class SceneChange {
 public:
  SceneChange() { LockSceneForChange(); }
  ~SceneChange() { UnlockSceneForChange(); }
  SceneChange(const SceneChange&) = delete;
  SceneChange& operator=(const SceneChange&) = delete;
};

class SceneReading {
 public:
  SceneReading() { LockSceneForReading(); }
  ~SceneReading() { UnlockSceneForReading(); }
  SceneReading(const SceneReading&) = delete;
  SceneReading& operator=(const SceneReading&) = delete;
};

// Lets go of a change the calling thread holds (at every depth) for the
// scope's length, and takes it back at its end: around a modal dialog, or a
// wait for a viewport or another thread. Does nothing on a thread that holds
// none.
class SceneChangePause {
 public:
  SceneChangePause();
  ~SceneChangePause();
  SceneChangePause(const SceneChangePause&) = delete;
  SceneChangePause& operator=(const SceneChangePause&) = delete;

 private:
  int depth_;
};

}  // namespace cv

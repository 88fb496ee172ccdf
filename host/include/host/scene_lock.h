#pragma once
// The lock between drawing the scene and changing it. Viewports hold it for
// reading while they draw (several at once); a thread that changes what they
// draw (particles, objects, node transforms, the parts of a simulation step
// that move them, going to a frame, a reset) holds it for changing, which
// waits for the drawings in progress and keeps new ones out until it ends.
//
// A thread that holds it for changing may take it again (either way); a
// reader may read again. Waiting for a viewport while holding it for
// changing would wait for ever: ForceGLView from such a thread asks for no
// repaint (the change's end repaints).

namespace cv {

void LockSceneForChange();
void UnlockSceneForChange();
void LockSceneForReading();
void UnlockSceneForReading();
// The calling thread holds the lock for changing.
bool SceneHeldForChange();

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

}  // namespace cv

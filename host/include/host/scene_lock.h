#pragma once
// THE RULE OF THE LIVE SCENE
// - Whatever changes the scene (nodes, their parameter blocks and curves,
//   particles and groups, the selection, export switches, view settings, the
//   frame counter) does so holding this lock for changing, from whichever
//   thread and window, the console and the tools included.
// - Drawing, picking, tooltips and the writers of a frame's files hold it for
//   reading, and keep no node or record past it (copy what outlives it).
// - The simulation thread holds it for everything that walks the nodes;
//   a slow writer copies what it needs under it and works outside.
// - What a run or a playback forbids is refused through the run guard
//   (run_guard.h), whichever road it comes by.
// - While a playback plays, its thread alone moves the frame counter; every
//   other road goes through GoToFrameNumber, which stops it first.
//
// The lock between drawing the scene and changing it. Viewports hold it for
// reading while they draw (several at once); a thread that changes what they
// draw (particles, objects, node transforms, the parts of a simulation step
// that move them, going to a frame, a reset, an edit made in the panels)
// holds it for changing, which waits for the drawings in progress and keeps
// new ones out until it ends. Changes take turns: a thread that lets go of
// it while another change waits goes after that one.
//
// A thread that holds it for changing may take it again (either way); a
// reader may read again. A change may come down to reading and go back up
// without letting go (SceneHold): drawings come in meanwhile, no other
// change does. Waiting for a viewport (or for a thread that may want the
// lock) while holding it for changing would wait for ever: such waits let go
// of it for their length (SceneChangePause), and ForceGLView from a thread
// holding it either way only asks for a repaint (the viewports draw later).

#include <functional>

namespace cv {

void LockSceneForChange();
void UnlockSceneForChange();
void LockSceneForReading();
void UnlockSceneForReading();
// The calling thread holds the lock for changing.
bool SceneHeldForChange();
// The calling thread holds the lock, either way.
bool SceneHeld();
// Some thread waits to change the scene (for diagnostics and tests).
bool SceneChangeWaiting();
// Some thread waits to read the scene (for diagnostics and tests).
bool SceneReadingWaiting();

// While the calling thread waits for the lock, `serve` runs every few
// milliseconds (null: none). The GUI thread answers there the requests of the
// threads that hold the lock and wait for it (a simulation step showing a
// message), and nothing else: a request that nobody waits for runs later,
// holding no lock, and takes for itself what it reads. Per thread.
void SetSceneLockWaitService(void (*serve)());

// Waits until `done` holds: for a thread's end, say, when that thread may
// want the scene or the calling thread's answers meanwhile. A change the
// caller holds is let go for the wait, and its wait service keeps running.
void WaitServing(const std::function<bool()>& done);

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

// Turns the calling thread's change (held once, with no reading inside it)
// into reading, and back, without letting go: no other change comes in
// between. Coming back waits for the other readers only. False, and nothing
// done, when the thread does not hold it so.
bool DowngradeSceneChange();
bool UpgradeSceneReading();

// Holds the scene for changing, and lets it come down to reading and go back
// up (see above): a mesh build hashes the particles, then meshes while the
// views draw, then clears what it hashed. On a thread that already holds the
// lock it is a plain change: coming down would hand the outer holder a lock
// it did not ask for.
class SceneHold {
 public:
  SceneHold();
  ~SceneHold();
  void ForReading();
  void ForChange();
  SceneHold(const SceneHold&) = delete;
  SceneHold& operator=(const SceneHold&) = delete;

 private:
  bool own_;
  bool reading_ = false;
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

// Lends the scene to the calling thread for reading, for the scope's length:
// the GUI thread answering a thread that holds the scene and waits for the
// answer (a message shown from a simulation step or a playback) reads it
// meanwhile, in the answer's own event loop (a panel's repaint, a posted
// refresh), instead of waiting for a lock that thread will not let go before
// it has the answer. The holder stands still until then, so nothing changes
// under the reading. Changes are not lent.
class SceneLoan {
 public:
  SceneLoan();
  ~SceneLoan();
  SceneLoan(const SceneLoan&) = delete;
  SceneLoan& operator=(const SceneLoan&) = delete;
};
// The calling thread reads on a loan.
bool SceneLent();

}  // namespace cv

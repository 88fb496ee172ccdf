// The modified mark: a change's stored state compared at its two ends.

#include "host/scene_modified.h"

#include <atomic>
#include <vector>

namespace cv {
namespace {

std::atomic<bool> modified{false};
std::atomic<void (*)(CapturedBytes&)> stored_digest{nullptr};

// Per thread: inside how many SceneNotEdited scopes; the stored state at the
// start of the change held (while `watching`); the change cleared the mark;
// the scene was marked already when the change began.
thread_local int t_not_edited = 0;
thread_local bool t_watching = false;
thread_local bool t_cleared = false;
thread_local bool t_marked = false;
// The room of each is kept from change to change.
thread_local CapturedBytes t_before;
thread_local CapturedBytes t_now;
// Whether each change let go for a pause (SceneChangePause) had cleared the
// mark: the rest of a change that cleared it (a scene emptied and read, a
// project dialog after New) is the file's too.
thread_local std::vector<bool> t_paused_cleared;

thread_local int t_taking = 0;

void Digest(CapturedBytes& into) {
  void (*digest)(CapturedBytes&) = stored_digest.load();
  into.clear();
  if (!digest) return;
  ++t_taking;
  digest(into);
  --t_taking;
}

// An edit made so far in the change held marks the scene. The state is taken
// afresh at each change's start, not kept from the one before: the views a
// window lays out after a read (and the like) move stored bytes outside any
// change, and a kept state would take them for the next change's edit.
void Settle() {
  if (!t_watching || t_cleared) return;
  if (t_marked) {
    // Unmarked by a clear this change did not see (another thread's, which
    // no road makes while a change is held): what it did is not known.
    if (!modified.load()) modified.store(true);
    return;
  }
  Digest(t_now);
  if (!(t_now == t_before)) modified.store(true);
}

// Takes the state the change held starts from. A scene already marked stays
// so until a clear, which the change sees (ClearSceneModified): an edit, a
// scrub or a drag after the first edit costs no copy of the scene.
void Watch() {
  t_marked = !t_cleared && modified.load();
  if (t_cleared || t_marked)
    t_before.clear();
  else
    Digest(t_before);
}

}  // namespace

void MarkSceneModified() { modified.store(true); }

void ClearSceneModified() {
  modified.store(false);
  if (t_watching) t_cleared = true;
}

bool SceneModified() { return modified.load(); }

void SetStoredSceneDigest(void (*digest)(CapturedBytes&)) { stored_digest.store(digest); }

void TakeStoredSceneDigest(CapturedBytes& into) { Digest(into); }

bool TakingSceneDigest() { return t_taking > 0; }

void SceneChangeBegins(bool resumed) {
  bool cleared = false;
  if (resumed && !t_paused_cleared.empty()) {
    cleared = t_paused_cleared.back();
    t_paused_cleared.pop_back();
  }
  if (t_not_edited > 0 || !stored_digest.load()) return;
  t_watching = true;
  t_cleared = cleared;
  Watch();
}

void SceneChangeEnds(bool pausing) {
  if (pausing) t_paused_cleared.push_back(t_watching && t_cleared);
  if (!t_watching) return;
  Settle();
  t_watching = false;
  t_before.clear();
}

SceneNotEdited::SceneNotEdited() {
  Settle();
  ++t_not_edited;
}

SceneNotEdited::~SceneNotEdited() {
  --t_not_edited;
  if (t_watching) {
    t_cleared = false;
    Watch();
  }
}

}  // namespace cv

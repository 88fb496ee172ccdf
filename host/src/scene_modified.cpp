// The modified mark: a change's stored state compared at its two ends.

#include "host/scene_modified.h"

#include <atomic>
#include <utility>
#include <vector>

namespace cv {
namespace {

std::atomic<bool> modified{false};
std::atomic<std::string (*)()> stored_digest{nullptr};

// Per thread: inside how many SceneNotEdited scopes; the stored state at the
// start of the change held (while `watching`); the change cleared the mark.
thread_local int t_not_edited = 0;
thread_local bool t_watching = false;
thread_local bool t_cleared = false;
thread_local std::string t_before;
// Whether each change let go for a pause (SceneChangePause) had cleared the
// mark: the rest of a change that cleared it (a scene emptied and read, a
// project dialog after New) is the file's too.
thread_local std::vector<bool> t_paused_cleared;

thread_local int t_taking = 0;

std::string Digest() {
  std::string (*digest)() = stored_digest.load();
  if (!digest) return {};
  ++t_taking;
  std::string bytes = digest();
  --t_taking;
  return bytes;
}

// The stored state as the last watched change left it. Every change of the
// scene takes the change lock, so the next change starts from it unless a
// change nobody watched (inside SceneNotEdited) came between: each change
// then takes the state once, at its end, not twice. Read and written only
// by the thread holding the change lock; `last_valid` is also cleared by a
// thread entering SceneNotEdited with the lock held.
std::string last_state;
std::atomic<bool> last_valid{false};

// An edit made so far in the change held marks the scene; the state taken
// is returned.
std::string Settle() {
  if (!t_watching) return {};
  std::string now = Digest();
  if (!t_cleared && now != t_before) modified.store(true);
  return now;
}

}  // namespace

void MarkSceneModified() { modified.store(true); }

void ClearSceneModified() {
  modified.store(false);
  if (t_watching) t_cleared = true;
}

bool SceneModified() { return modified.load(); }

void SetStoredSceneDigest(std::string (*digest)()) {
  last_valid.store(false);
  stored_digest.store(digest);
}

bool TakingSceneDigest() { return t_taking > 0; }

void SceneChangeBegins(bool resumed) {
  bool cleared = false;
  if (resumed && !t_paused_cleared.empty()) {
    cleared = t_paused_cleared.back();
    t_paused_cleared.pop_back();
  }
  if (t_not_edited > 0 || !stored_digest.load()) {
    last_valid.store(false);  // what this change does is seen by no one
    return;
  }
  if (cleared) {
    t_before.clear();
  } else if (last_valid.exchange(false)) {
    t_before = std::move(last_state);
  } else {
    t_before = Digest();
  }
  t_watching = true;
  t_cleared = cleared;
}

void SceneChangeEnds(bool pausing) {
  if (pausing) t_paused_cleared.push_back(t_watching && t_cleared);
  if (!t_watching) return;
  last_state = Settle();
  last_valid.store(true);
  t_watching = false;
  t_before.clear();
}

SceneNotEdited::SceneNotEdited() {
  Settle();
  ++t_not_edited;
  last_valid.store(false);
}

SceneNotEdited::~SceneNotEdited() {
  --t_not_edited;
  if (t_watching) {
    t_before = Digest();
    t_cleared = false;
  }
}

}  // namespace cv

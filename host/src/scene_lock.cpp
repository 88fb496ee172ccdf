// A shared lock that takes turns: a waiting writer goes before readers that
// come later (drawings come again and again; a simulation step must not
// starve behind them), the readers that waited for a writer go before the
// next writer (a simulation takes the lock step after step; the viewports
// must not starve either), and a writer that lets go while another writer
// waits goes after it (an edit in the panels gets its turn between two parts
// of a running step). The thread that holds it may take it again.

#include "host/scene_lock.h"
#include "host/scene_modified.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace cv {
namespace {

struct SceneLockState {
  std::mutex mutex;
  std::condition_variable changed;
  int readers = 0;
  int readers_waiting = 0;
  int writers_waiting = 0;
  bool writing = false;
  bool readers_turn = false;  // readers waited for the last writer: they go first
  std::thread::id yielding;   // the last writer, while other writers waited for it
};

SceneLockState& State() {
  static SceneLockState state;
  return state;
}

// Per thread: how deep it holds the lock for changing and for reading, and
// whether its outermost reading counts among the readers (a thread that
// holds the lock for changing reads without counting). The depths count only
// once the lock is held: requests served while waiting for it take it on
// their own.
thread_local int t_write_depth = 0;
thread_local int t_read_depth = 0;
thread_local bool t_read_counted = false;
thread_local void (*t_serve)() = nullptr;
thread_local int t_lent = 0;
// The change is let go and taken back by a SceneChangePause.
thread_local bool t_pausing = false;

// Waits with `waiting` counting the caller until `ready`. A thread with a
// wait service runs it every few milliseconds, uncounted meanwhile: what it
// serves may wait for the holder of the lock.
template <typename Ready>
void WaitTurn(std::unique_lock<std::mutex>& lock, int SceneLockState::*waiting, Ready ready) {
  SceneLockState& s = State();
  ++(s.*waiting);
  while (!ready()) {
    if (!t_serve) {
      s.changed.wait(lock);
      continue;
    }
    if (s.changed.wait_for(lock, std::chrono::milliseconds(2), ready)) break;
    --(s.*waiting);
    if (s.readers_waiting == 0) s.readers_turn = false;
    lock.unlock();
    s.changed.notify_all();
    t_serve();
    lock.lock();
    ++(s.*waiting);
  }
  --(s.*waiting);
}

}  // namespace

void LockSceneForChange() {
  if (t_write_depth > 0) {
    ++t_write_depth;
    return;
  }
  SceneLockState& s = State();
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(s.mutex);
  // A thread that reads and then changes would wait for itself.
  const int own_reads = t_read_counted ? 1 : 0;
  WaitTurn(lock, &SceneLockState::writers_waiting, [&] {
    return !s.writing && !s.readers_turn && s.readers == own_reads && !(s.yielding == me && s.writers_waiting > 1);
  });
  s.writing = true;
  s.yielding = std::thread::id();
  t_write_depth = 1;
  lock.unlock();
  SceneChangeBegins(t_pausing);
}

void UnlockSceneForChange() {
  // Still held: what the change did is compared while nothing else changes.
  if (t_write_depth == 1) SceneChangeEnds(t_pausing);
  if (--t_write_depth > 0) return;
  SceneLockState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.writing = false;
    s.readers_turn = s.readers_waiting > 0;
    s.yielding = s.writers_waiting > 0 ? std::this_thread::get_id() : std::thread::id();
  }
  s.changed.notify_all();
}

void LockSceneForReading() {
  if (t_read_depth > 0 || t_write_depth > 0 || t_lent > 0) {
    ++t_read_depth;
    return;
  }
  SceneLockState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  WaitTurn(lock, &SceneLockState::readers_waiting,
           [&] { return !s.writing && (s.writers_waiting == 0 || s.readers_turn); });
  ++s.readers;
  t_read_counted = true;
  t_read_depth = 1;
  if (s.readers_waiting == 0 && s.readers_turn) {
    s.readers_turn = false;
    lock.unlock();
    s.changed.notify_all();
  }
}

void UnlockSceneForReading() {
  if (--t_read_depth > 0 || !t_read_counted) return;
  t_read_counted = false;
  SceneLockState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    --s.readers;
  }
  s.changed.notify_all();
}

bool DowngradeSceneChange() {
  if (t_write_depth != 1 || t_read_depth != 0) return false;
  SceneChangeEnds();
  SceneLockState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.writing = false;
    ++s.readers;
    // The drawings that waited go in now, before any waiting change.
    s.readers_turn = s.readers_waiting > 0;
  }
  t_write_depth = 0;
  t_read_depth = 1;
  t_read_counted = true;
  s.changed.notify_all();
  return true;
}

bool UpgradeSceneReading() {
  if (t_write_depth != 0 || t_read_depth != 1 || !t_read_counted) return false;
  SceneLockState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  // Counted among the waiting changes: no new drawing comes in meanwhile.
  // No other change can be in while this thread reads.
  WaitTurn(lock, &SceneLockState::writers_waiting, [&] { return s.readers == 1; });
  --s.readers;
  s.writing = true;
  s.yielding = std::thread::id();
  t_read_counted = false;
  t_read_depth = 0;
  t_write_depth = 1;
  lock.unlock();
  SceneChangeBegins();
  return true;
}

SceneHold::SceneHold() : own_(!SceneHeld()) { LockSceneForChange(); }

SceneHold::~SceneHold() {
  if (reading_)
    UnlockSceneForReading();
  else
    UnlockSceneForChange();
}

void SceneHold::ForReading() {
  if (own_ && !reading_) reading_ = DowngradeSceneChange();
}

void SceneHold::ForChange() {
  if (reading_) reading_ = !UpgradeSceneReading();
}

bool SceneHeldForChange() { return t_write_depth > 0; }

bool SceneHeld() { return t_write_depth > 0 || t_read_depth > 0; }

bool SceneChangeWaiting() {
  SceneLockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.writers_waiting > 0;
}

bool SceneReadingWaiting() {
  SceneLockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.readers_waiting > 0;
}

void SetSceneLockWaitService(void (*serve)()) { t_serve = serve; }

void WaitServing(const std::function<bool()>& done) {
  SceneChangePause pause;
  while (!done()) {
    if (t_serve) t_serve();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

SceneChangePause::SceneChangePause() : depth_(t_write_depth) {
  if (depth_ == 0) return;
  t_write_depth = 1;
  t_pausing = true;
  UnlockSceneForChange();
  t_pausing = false;
}

SceneChangePause::~SceneChangePause() {
  if (depth_ == 0) return;
  t_pausing = true;
  LockSceneForChange();
  t_pausing = false;
  t_write_depth += depth_ - 1;
}

SceneLoan::SceneLoan() { ++t_lent; }

SceneLoan::~SceneLoan() { --t_lent; }

bool SceneLent() { return t_lent > 0; }

}  // namespace cv

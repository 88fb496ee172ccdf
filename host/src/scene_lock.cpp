// A shared lock that lets a waiting writer in before new readers (drawings
// come again and again; a simulation step must not starve behind them), with
// re-entry for the thread that holds it.

#include "host/scene_lock.h"

#include <condition_variable>
#include <mutex>

namespace cv {
namespace {

struct SceneLockState {
  std::mutex mutex;
  std::condition_variable changed;
  int readers = 0;
  int writers_waiting = 0;
  bool writing = false;
};

SceneLockState& State() {
  static SceneLockState state;
  return state;
}

// Per thread: how deep it holds the lock for changing and for reading, and
// whether its outermost reading counts among the readers (a thread that
// holds the lock for changing reads without counting).
thread_local int t_write_depth = 0;
thread_local int t_read_depth = 0;
thread_local bool t_read_counted = false;

}  // namespace

void LockSceneForChange() {
  if (t_write_depth++ > 0) return;
  SceneLockState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  ++s.writers_waiting;
  // A thread that reads and then changes would wait for itself.
  const int own_reads = t_read_counted ? 1 : 0;
  s.changed.wait(lock, [&] { return !s.writing && s.readers == own_reads; });
  --s.writers_waiting;
  s.writing = true;
}

void UnlockSceneForChange() {
  if (--t_write_depth > 0) return;
  SceneLockState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.writing = false;
  }
  s.changed.notify_all();
}

void LockSceneForReading() {
  if (t_read_depth++ > 0 || t_write_depth > 0) return;
  SceneLockState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.changed.wait(lock, [&] { return !s.writing && s.writers_waiting == 0; });
  ++s.readers;
  t_read_counted = true;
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

bool SceneHeldForChange() { return t_write_depth > 0; }

}  // namespace cv

// A shared lock that takes turns: a waiting writer goes before readers that
// come later (drawings come again and again; a simulation step must not
// starve behind them), and the readers that waited for a writer go before
// the next writer (a simulation takes the lock step after step; the
// viewports must not starve either). The thread that holds it may take it
// again.

#include "host/scene_lock.h"

#include <condition_variable>
#include <mutex>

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
  s.changed.wait(lock, [&] { return !s.writing && !s.readers_turn && s.readers == own_reads; });
  --s.writers_waiting;
  s.writing = true;
}

void UnlockSceneForChange() {
  if (--t_write_depth > 0) return;
  SceneLockState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.writing = false;
    s.readers_turn = s.readers_waiting > 0;
  }
  s.changed.notify_all();
}

void LockSceneForReading() {
  if (t_read_depth++ > 0 || t_write_depth > 0) return;
  SceneLockState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  ++s.readers_waiting;
  s.changed.wait(lock, [&] { return !s.writing && (s.writers_waiting == 0 || s.readers_turn); });
  ++s.readers;
  t_read_counted = true;
  if (--s.readers_waiting == 0 && s.readers_turn) {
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

bool SceneHeldForChange() { return t_write_depth > 0; }

}  // namespace cv

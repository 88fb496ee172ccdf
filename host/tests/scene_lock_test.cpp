// The lock between drawing and changing the scene.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "host/scene_lock.h"

namespace {

using namespace std::chrono_literals;

// Polls until `done` holds, for at most a minute (threads can be slow to
// start on a loaded machine; the wait ends as soon as it holds).
template <typename Done>
bool WaitUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  return done();
}

// Spins until `flag` is set.
bool WaitFor(const std::atomic<bool>& flag) {
  return WaitUntil([&] { return flag.load(); });
}

TEST(SceneLock, AChangeWaitsForTheDrawingsAndNewDrawingsWaitForIt) {
  std::atomic<bool> changing{false}, changed{false}, second_drawing{false};
  std::thread changer, late_drawer;
  {
    cv::SceneReading drawing;
    changer = std::thread([&] {
      cv::SceneChange change;
      changing = true;
      std::this_thread::sleep_for(20ms);
      changed = true;
    });
    EXPECT_TRUE(WaitUntil(cv::SceneChangeWaiting));
    EXPECT_FALSE(changing) << "the change waits for the drawing in progress";
    // A drawing that starts while the change waits comes after it.
    late_drawer = std::thread([&] {
      cv::SceneReading late;
      EXPECT_TRUE(changed) << "a new drawing waits for the change";
      second_drawing = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(second_drawing);
  }
  changer.join();
  late_drawer.join();
  EXPECT_TRUE(changed && second_drawing);
}

// While a simulation thread changes the scene one change after another,
// `late` (taking the lock its own way) gets its turn between two changes.
template <typename Take>
bool GetsATurnBetweenChanges(Take late) {
  std::atomic<bool> done{false}, stop{false};
  std::atomic<int> changes{0};
  std::thread simulation([&] {
    while (!stop) {
      cv::SceneChange change;
      ++changes;
    }
  });
  while (changes == 0) std::this_thread::yield();
  std::thread other([&] {
    late();
    done = true;
  });
  const bool got = WaitFor(done);
  stop = true;
  other.join();
  simulation.join();
  return got;
}

TEST(SceneLock, ChangesOneAfterAnotherLetAWaitingDrawingIn) {
  EXPECT_TRUE(GetsATurnBetweenChanges([] { cv::SceneReading drawing; })) << "a drawing gets its turn between two changes";
}

TEST(SceneLock, ChangesOneAfterAnotherLetAnotherChangeIn) {
  EXPECT_TRUE(GetsATurnBetweenChanges([] { cv::SceneChange edit; })) << "an edit gets its turn between two changes";
}

TEST(SceneLock, TheChangingThreadMayChangeAndReadAgain) {
  EXPECT_FALSE(cv::SceneHeldForChange());
  {
    cv::SceneChange outer;
    cv::SceneChange inner;
    cv::SceneReading reading;  // drawing a preview in the middle of a change
    EXPECT_TRUE(cv::SceneHeldForChange());
  }
  EXPECT_FALSE(cv::SceneHeldForChange());
  // Nothing is left held: another thread changes at once.
  std::atomic<bool> done{false};
  std::thread other([&] {
    cv::SceneChange change;
    done = true;
  });
  EXPECT_TRUE(WaitFor(done));
  other.join();
}

TEST(SceneLock, DrawingsShareTheLockAndReadAgain) {
  cv::SceneReading first;
  cv::SceneReading again;
  std::atomic<bool> other_drew{false};
  std::thread other([&] {
    cv::SceneReading drawing;
    other_drew = true;
  });
  EXPECT_TRUE(WaitFor(other_drew));
  other.join();
}

TEST(SceneLock, APauseLetsOthersChangeAndTakesEveryLevelBack) {
  std::thread viewport;
  std::atomic<bool> drew{false};
  {
    cv::SceneChange outer;
    {
      cv::SceneChange inner;
      {
        cv::SceneChangePause dialog;
        EXPECT_FALSE(cv::SceneHeldForChange());
        std::atomic<bool> done{false};
        std::thread other([&] {
          cv::SceneChange change;
          done = true;
        });
        EXPECT_TRUE(WaitFor(done)) << "another thread changes during the pause";
        other.join();
      }
      EXPECT_TRUE(cv::SceneHeldForChange());
    }
    // The outer level is held again too: drawings still wait.
    viewport = std::thread([&] {
      cv::SceneReading drawing;
      drew = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(drew);
  }
  EXPECT_TRUE(WaitFor(drew));
  viewport.join();
  cv::SceneChangePause nothing_held;  // harmless on a thread that holds nothing
  EXPECT_FALSE(cv::SceneHeldForChange());
}

// The GUI thread's wait for the lock answers the requests of the thread that
// holds it (a simulation step waiting for a message box).
std::atomic<int> g_requests{0};
std::atomic<bool> g_answered{false};
void AnswerRequests() {
  if (g_requests.exchange(0) > 0) g_answered = true;
}

TEST(SceneLock, AThreadWaitingToChangeServesTheHolder) {
  g_answered = false;
  std::atomic<bool> holding{false};
  std::thread simulation([&] {
    cv::SceneChange step;
    holding = true;
    ++g_requests;
    WaitFor(g_answered);
  });
  ASSERT_TRUE(WaitFor(holding));
  cv::SetSceneLockWaitService(AnswerRequests);
  {
    cv::SceneChange edit;
    EXPECT_TRUE(g_answered) << "the holder was answered while the edit waited";
  }
  cv::SetSceneLockWaitService(nullptr);
  simulation.join();
}

// A request served during the wait that changes the scene takes the lock on
// its own: the waiting thread does not hold it yet.
std::atomic<bool> g_step_running{false}, g_served_during_step{false}, g_served{false};
void ChangeFromAServedRequest() {
  if (g_requests.exchange(0) == 0) return;
  EXPECT_FALSE(cv::SceneHeldForChange());
  cv::SceneChange change;
  g_served_during_step = g_step_running.load();
  g_served = true;
}

TEST(SceneLock, ARequestServedWhileWaitingTakesTheLockItself) {
  g_served = false;
  std::atomic<bool> holding{false};
  std::thread simulation([&] {
    cv::SceneChange step;
    g_step_running = true;
    holding = true;
    ++g_requests;
    // The step goes on until the waiting edit has taken up its request.
    WaitUntil([] { return g_requests == 0; });
    g_step_running = false;
  });
  ASSERT_TRUE(WaitFor(holding));
  cv::SetSceneLockWaitService(ChangeFromAServedRequest);
  { cv::SceneChange edit; }
  cv::SetSceneLockWaitService(nullptr);
  simulation.join();
  EXPECT_TRUE(g_served);
  EXPECT_FALSE(g_served_during_step);
}

// A change that comes down to reading lets the drawings that waited in, and
// no other change until it has gone back up and let go.
TEST(SceneLock, AChangeComesDownToReadingAndBackWithoutLettingGo) {
  int scene = 0;  // changed only under the lock
  std::atomic<bool> drawing_in{false}, drawing_done{false}, let_drawing_go{false}, edited{false};
  std::thread drawing, edit;
  {
    cv::SceneHold hold;
    EXPECT_TRUE(cv::SceneHeldForChange());
    scene = 1;
    drawing = std::thread([&] {
      cv::SceneReading reading;
      EXPECT_EQ(scene, 1);
      drawing_in = true;
      WaitFor(let_drawing_go);
      drawing_done = true;
    });
    edit = std::thread([&] {
      cv::SceneChange change;
      scene = 100;
      edited = true;
    });
    // Both wait before the hold comes down: a drawing that came only later
    // would wait behind the edit.
    ASSERT_TRUE(WaitUntil([] { return cv::SceneChangeWaiting() && cv::SceneReadingWaiting(); }));
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(drawing_in) << "drawings wait while the scene changes";

    hold.ForReading();
    EXPECT_FALSE(cv::SceneHeldForChange());
    EXPECT_TRUE(cv::SceneHeld());
    EXPECT_TRUE(WaitFor(drawing_in)) << "the waiting drawing comes in beside the reading";
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(edited) << "the waiting edit does not";
    EXPECT_EQ(scene, 1);

    // Going back up waits for the drawing only.
    std::thread release([&] {
      std::this_thread::sleep_for(20ms);
      let_drawing_go = true;
    });
    hold.ForChange();
    EXPECT_TRUE(drawing_done) << "back up only once the other readers let go";
    EXPECT_TRUE(cv::SceneHeldForChange());
    EXPECT_FALSE(edited);
    EXPECT_EQ(scene, 1);
    scene = 2;
    release.join();
  }
  EXPECT_FALSE(cv::SceneHeld());
  edit.join();
  drawing.join();
  EXPECT_EQ(scene, 100) << "the edit came after the hold";
}

TEST(SceneLock, AHoldThatCameDownLetsGoCleanly) {
  {
    cv::SceneHold hold;
    hold.ForReading();
    hold.ForReading();  // already reading: nothing more
  }
  EXPECT_FALSE(cv::SceneHeld());
  std::atomic<bool> changed{false};
  std::thread other([&] {
    cv::SceneChange change;
    changed = true;
  });
  EXPECT_TRUE(WaitFor(changed)) << "nothing is left held";
  other.join();
}

TEST(SceneLock, AHoldInsideAnotherStaysAChange) {
  for (int outer_kind = 0; outer_kind < 2; ++outer_kind) {
    std::atomic<bool> drew{false};
    std::thread drawing;
    {
      cv::SceneChange outer;
      {
        cv::SceneHold hold;
        hold.ForReading();
        EXPECT_TRUE(cv::SceneHeldForChange()) << "the outer change is not handed back as reading";
        drawing = std::thread([&] {
          cv::SceneReading reading;
          drew = true;
        });
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(drew);
        if (outer_kind == 1) hold.ForChange();
      }
      EXPECT_TRUE(cv::SceneHeldForChange());
    }
    EXPECT_TRUE(WaitFor(drew));
    drawing.join();
    EXPECT_FALSE(cv::SceneHeld());
  }
  // Reading inside the change: coming down would leave it uncounted.
  {
    cv::SceneHold hold;
    cv::SceneReading inner;
    EXPECT_FALSE(cv::DowngradeSceneChange());
    EXPECT_TRUE(cv::SceneHeldForChange());
  }
  EXPECT_FALSE(cv::SceneHeld());
}

// Threads drawing, editing and holding (down and back up) at random: a
// change is alone, a drawing sees no change in progress, and a hold sees
// nothing change between coming down and going back up.
TEST(SceneLock, SeededStressOfChangesDrawingsAndHolds) {
  const uint32_t seed = 29;
  std::atomic<int> writers{0}, readers{0}, faults{0};
  int scene = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 random(seed + static_cast<uint32_t>(t));
      for (int i = 0; i < 300; ++i) {
        switch (random() % 3) {
          case 0: {
            cv::SceneReading reading;
            ++readers;
            if (writers != 0) ++faults;
            const int seen = scene;
            std::this_thread::yield();
            if (scene != seen) ++faults;
            --readers;
            break;
          }
          case 1: {
            cv::SceneChange change;
            if (writers++ != 0 || readers != 0) ++faults;
            ++scene;
            --writers;
            break;
          }
          default: {
            cv::SceneHold hold;
            if (writers++ != 0 || readers != 0) ++faults;
            const int mine = ++scene;
            --writers;
            hold.ForReading();
            ++readers;
            std::this_thread::yield();
            if (scene != mine) ++faults;
            --readers;
            hold.ForChange();
            if (writers++ != 0 || readers != 0 || scene != mine) ++faults;
            --writers;
          }
        }
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults, 0);
  EXPECT_FALSE(cv::SceneChangeWaiting());
}

}  // namespace

// The lock between drawing and changing the scene.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/scene_lock.h"

namespace {

using namespace std::chrono_literals;

// Spins until `flag` is set, for at most a few seconds.
bool WaitFor(const std::atomic<bool>& flag) {
  for (int i = 0; i < 5000 && !flag; ++i) std::this_thread::sleep_for(1ms);
  return flag;
}

TEST(SceneLock, AChangeWaitsForTheDrawingsAndNewDrawingsWaitForIt) {
  std::atomic<bool> changing{false}, changed{false}, second_drawing{false};
  std::thread drawer, changer, late_drawer;
  {
    cv::SceneReading drawing;
    changer = std::thread([&] {
      cv::SceneChange change;
      changing = true;
      std::this_thread::sleep_for(20ms);
      changed = true;
    });
    std::this_thread::sleep_for(20ms);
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

TEST(SceneLock, ChangesOneAfterAnotherLetAWaitingDrawingIn) {
  std::atomic<bool> drew{false}, stop{false};
  std::atomic<int> changes{0};
  std::thread simulation([&] {
    while (!stop) {
      cv::SceneChange change;
      ++changes;
    }
  });
  while (changes == 0) std::this_thread::yield();
  std::thread viewport([&] {
    cv::SceneReading drawing;
    drew = true;
  });
  EXPECT_TRUE(WaitFor(drew)) << "a drawing gets its turn between two changes";
  stop = true;
  viewport.join();
  simulation.join();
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

}  // namespace

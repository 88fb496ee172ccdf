// The batch program's wiring: what a headless run ("-auto") sets of the
// engine's hook tables, through the very calls its start-up makes, and what
// the wired hooks do with no display.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "batch_road.h"
#include "fluid/notify.h"
#include "shell/startup.h"

namespace {

class BatchWiring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cv::desktop::WireBatchRoad();
    cv::InitEngine();
  }
};

// A notification mail's snapshot is drawn offscreen: a batch run on a farm
// node has no viewport to ask.
TEST_F(BatchWiring, TheNotificationSnapshotIsDrawnWithNoDisplay) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "cv_batch_snapshot.jpg";
  std::filesystem::remove(path);
  cv::NotificationHooks().write_snapshot(path.c_str(), 60);
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(bytes.size(), 100u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8) << "a JPEG file";
  std::filesystem::remove(path);
}

}  // namespace

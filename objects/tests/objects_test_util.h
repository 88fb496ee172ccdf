#pragma once
// Shared pieces of the object tests: a host that records log lines and
// message boxes, a fixture that leaves an empty scene with the default
// platform and scale behind, and helpers for fixture files and meshes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../src/mesh_import.h"
#include "fluid/sim_globals.h"
#include "objects/body.h"
#include "objects/platform.h"
#include "host/host.h"

namespace objtest {

class RecordingHost : public cv::HostServices {
 public:
  RecordingHost() { previous_ = cv::SetHostServices(this); }
  ~RecordingHost() override { cv::SetHostServices(previous_); }
  void ShowLog(cv::LogKind, const char* message, const char*) override { logs.push_back(message); }
  int MessageBox(const char* text, const char*, int) override {
    boxes.push_back(text);
    return box_answer;
  }
  void MonitorBegin() override { ++monitors_open; }
  void MonitorProgress(int percent) override { progress.push_back(percent); }
  void MonitorEnd() override { --monitors_open; }
  bool Logged(const std::string& part) const {
    for (const std::string& l : logs)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> logs;
  std::vector<std::string> boxes;
  int monitors_open = 0;       // progress monitors begun and not ended
  std::vector<int> progress;   // the monitors' percentages in order
  int box_answer = 2;  // cancel: a missing file is skipped

 private:
  cv::HostServices* previous_;
};

class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    DeleteNodos(NT_ALL);
    ClearSelection();
    SetPlatform(1);
    scale_scene = 1.0f;
    inct = 0.0f;
    workspace_version = kWorkspaceVersion;
    loading_workspace = false;
  }

  static std::string Data(const char* name) {
    const char* dir = std::getenv("CV_TEST_DATA");
    return std::string(dir ? dir : "objects/tests/data") + "/" + name;
  }

  static std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/cv_objects_" + std::to_string(::getpid()) + "_" + name;
  }

  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  RecordingHost host;
};

// The unit cube [0, 1]^3 with every front side facing out.
inline cv::StagedMesh UnitCube() {
  cv::StagedMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const int f[12][3] = {{1, 2, 3}, {1, 3, 4}, {5, 7, 6}, {5, 8, 7}, {1, 6, 2}, {1, 5, 6},
                        {4, 3, 7}, {4, 7, 8}, {1, 4, 8}, {1, 8, 5}, {2, 7, 3}, {2, 6, 7}};
  for (const auto& t : f) {
    cv::StagedFace face;
    for (int k = 0; k < 3; ++k) face.corner[k] = t[k] - 1;
    m.faces.push_back(face);
  }
  return m;
}

// A set-up object made from a staged mesh (not in the node list).
inline Body* MakeBody(const cv::StagedMesh& mesh) {
  auto* b = new Body;
  EXPECT_TRUE(cv::AdoptMesh(b, mesh, "test"));
  cv::FinishRead(b, OF_OBJ, "test.obj");
  return b;
}

inline cv::StagedMesh Scaled(cv::StagedMesh m, float s) {
  for (Vector& p : m.positions) p *= s;
  return m;
}

}  // namespace objtest

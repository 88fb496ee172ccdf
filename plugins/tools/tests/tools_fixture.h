#pragma once
// Tests of the tools plug-in run the real cvtools.so through the plug-in
// host, the way the tools page does: a class is picked with SelectTool, the
// user's changes go through the class's parameter block, and what the panel
// shows is read back from it. The real daemons.so and emitters.so sit in the
// same plug-ins folder so that the array tool has real nodes to clone.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cvmath/cvmath.h"
#include "objects/body.h"
#include "scene/cvtool.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "host/host.h"

namespace tooltest {

constexpr int kCreateArray = 1001, kMeasure = 1002;
constexpr int kVortex = 1, kCoriolis = 4;  // daemon classes
constexpr int kCircle = 103;               // an emitter class

// Log lines, the node pickers opened and their answer, repaints.
class RecordingHost : public cv::HostServices {
 public:
  RecordingHost() { previous_ = cv::SetHostServices(this); }
  ~RecordingHost() override { cv::SetHostServices(previous_); }
  void ShowLog(cv::LogKind, const char* message, const char*) override { logs.push_back(message); }
  Nodo* OpenSelectNodoWindow(HWND, Nodo* current, int mask) override {
    picker_masks.push_back(mask);
    picker_currents.push_back(current);
    return pick;
  }
  bool ForceGLView() override {
    ++repaints;
    return true;
  }
  int Count(const std::string& line) const;

  std::vector<std::string> logs;
  std::vector<int> picker_masks;
  std::vector<Nodo*> picker_currents;
  Nodo* pick = nullptr;  // what the user picks; null is None
  int repaints = 0;

 private:
  cv::HostServices* previous_;
};

class ToolsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // The tools page picks a class: the host makes the tool.
  CVTool* Choose(int class_id);
  ParamBlock& Block() const;
  const ParamItem& Item(int id) const;
  // What the panel shows in an item's value column.
  std::string Shown(int id) const;
  // The user changes an item (a choice, a count, a distance, a button).
  void Change(int id, int32_t value);
  void Change(int id, float value);
  void Press(int id);
  // The user picks `node` (null: None) in the tool's picker.
  void PickSource(Nodo* node);

  // A node of a daemon or emitter class, in the scene at `position`.
  Nodo* MakeNode(int class_id, Vector position, Vector rotation = Vector());
  // An object in the scene with the given corners and triangles (corner
  // indices), its face normals, areas, centroids and world box computed.
  Body* MakeObject(const std::vector<Vector>& corners, const std::vector<std::array<int, 3>>& triangles);
  // The nodes of the given types in list order.
  static std::vector<Nodo*> Nodes(int mask);

  RecordingHost host;
  int32_t saved_axes_[3] = {};
  static inline std::filesystem::path folder_;
};

// The unit cube [0, 1]^3 with its face normals pointing out.
std::vector<Vector> CubeCorners(Vector low = Vector(), float side = 1.0f);
std::vector<std::array<int, 3>> CubeTriangles();

}  // namespace tooltest

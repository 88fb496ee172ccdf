/*
 * Loads real plug-in modules for each test and stands in for the user at a tool's panel. The suite
 * copies the modules into a folder of its own once; each test then scans that folder, and the
 * panel helpers work through the parameter block of the global `seltool`, so Choose has to come
 * before them. Scene helpers attach what they build to the global node list, which TearDown
 * empties.
 */
#include "tools_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "scene/descriptor.h"
#include "scene/plugin_host.h"

namespace tooltest {

int RecordingHost::Count(const std::string& line) const {
  return static_cast<int>(std::count(logs.begin(), logs.end(), line));
}

void ToolsTest::SetUpTestSuite() {
  // The process id keeps test programs running at the same time out of each other's folder.
  folder_ = std::filesystem::temp_directory_path() / ("corvane_tools_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder_);
  for (const char* module : {CV_TOOLS_MODULE, CV_DAEMONS_MODULE, CV_EMITTERS_MODULE})
    std::filesystem::copy_file(module, folder_ / std::filesystem::path(module).filename(),
                               std::filesystem::copy_options::overwrite_existing);
}

void ToolsTest::TearDownTestSuite() { std::filesystem::remove_all(folder_); }

void ToolsTest::SetUp() {
  saved_axes_[0] = AX;
  saved_axes_[1] = AY;
  saved_axes_[2] = AZ;
  AX = 0;
  AY = 1;
  AZ = 2;
  SetPluginsFolder(folder_.c_str());
  ASSERT_TRUE(ScanPlugins());
}

// Tool and nodes go before FreeAllPlugins, since their classes come from the modules it releases.
void ToolsTest::TearDown() {
  DestroyCurrentTool();
  DeleteNodos(NT_ALL);
  ClearSelection();
  FreeAllPlugins();
  AX = saved_axes_[0];
  AY = saved_axes_[1];
  AZ = saved_axes_[2];
}

CVTool* ToolsTest::Choose(int class_id) {
  CVTool* tool = SelectTool(class_id);
  EXPECT_NE(tool, nullptr) << "class " << class_id;
  EXPECT_EQ(seltool, tool);
  return tool;
}

ParamBlock& ToolsTest::Block() const { return *seltool->descriptor->param_block; }

const ParamItem& ToolsTest::Item(int id) const {
  ParamBlock& block = Block();
  const int index = block.FindItem(id);
  EXPECT_GE(index, 0) << "item " << id;
  // EXPECT_GE records a missing item but does not stop the test, so a negative index is raised to
  // 0 here.
  return *block.items[std::max(index, 0)];
}

std::string ToolsTest::Shown(int id) const {
  ParamBlock& block = Block();
  return block.ValueText(block.FindItem(id));
}

void ToolsTest::Change(int id, int32_t value) { Block().ApplyChange(id, &value); }
void ToolsTest::Change(int id, float value) { Block().ApplyChange(id, &value); }
void ToolsTest::Press(int id) { Block().PressButton(Block().FindItem(id)); }

void ToolsTest::PickSource(Nodo* node) {
  // Set before the click, because the click opens the picker and the host answers with `pick` at
  // once.
  host.pick = node;
  ParamBlock& block = Block();
  EXPECT_EQ(block.ClickValue(block.FindItem(108)), ParamClick::Applied);
}

Nodo* ToolsTest::MakeNode(int class_id, Vector position, Vector rotation) {
  Nodo* node = CreaNodo(LoadedDescriptor(LoadClassDescriptor(class_id)));
  EXPECT_NE(node, nullptr) << "class " << class_id;
  if (!node) return nullptr;
  node->AttachToList();
  node->position = position;
  node->rotation = rotation;
  node->UpdateStaticMatrix();
  return node;
}

Body* ToolsTest::MakeObject(const std::vector<Vector>& corners, const std::vector<std::array<int, 3>>& triangles) {
  auto* body = new Body;
  body->nv = static_cast<int32_t>(corners.size());
  body->nf = static_cast<int32_t>(triangles.size());
  body->vertices = new Vertex[corners.size()];
  body->faces = new Face[triangles.size()];
  for (std::size_t i = 0; i < corners.size(); ++i) {
    body->vertices[i].local = body->vertices[i].world = corners[i];
    body->vertices[i].index = static_cast<int32_t>(i);
  }
  // Faces point into the body's own vertex array, so moving a vertex moves its faces; normals,
  // areas and box must then be calculated again.
  for (std::size_t i = 0; i < triangles.size(); ++i)
    for (int k = 0; k < 3; ++k) body->faces[i].v[k] = &body->vertices[triangles[i][k]];
  body->SetFaceOwner();
  body->CalculateFaceGlobalNormals();
  body->CalculateFaceAreas();
  body->CalculateBBOXglobal();
  std::snprintf(body->name, sizeof body->name, "%s", "Object");
  body->AttachToList();
  return body;
}

std::vector<Nodo*> ToolsTest::Nodes(int mask) {
  std::vector<Nodo*> out;
  for (Nodo* n = root; n; n = n->next)
    if (n->type & mask) out.push_back(n);
  return out;
}

std::vector<Vector> CubeCorners(Vector low, float side) {
  std::vector<Vector> c = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // With low (-3, 4, 1) and side 2, corner 6 becomes (-1, 6, 3).
  for (Vector& p : c) p = low + p * side;
  return c;
}

// The indices rely on the corner order of CubeCorners, two triangles to a side.
std::vector<std::array<int, 3>> CubeTriangles() {
  // Each face's corners run so that the object's face normal, (c1 - c0) ^ (c2 - c0), points out.
  return {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 5, 1}, {0, 4, 5},
          {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4}, {1, 6, 2}, {1, 5, 6}};
}

}  // namespace tooltest

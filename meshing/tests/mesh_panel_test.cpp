// The meshes page: items bound to the current mesh and link with their enable
// rules, edits reaching the node, the commands of the page and the tree, and
// the refusals while a build holds the mesh.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fluid/fluido.h"
#include "meshing/malla.h"
#include "scene/view_settings.h"
#include "meshing/mesh_panel.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "host/host.h"

namespace {

// Records log lines; the multiple selection answers with `picks` unless cancelled.
class PanelHost : public cv::HostServices {
 public:
  PanelHost() { previous_ = cv::SetHostServices(this); }
  ~PanelHost() override { cv::SetHostServices(previous_); }
  void ShowLog(cv::LogKind, const char* message, const char*) override { logs.emplace_back(message); }
  bool OpenSelectNodoMultiple(HWND, std::vector<Nodo*>& chosen, int mask, const std::vector<Nodo*>&) override {
    masks.push_back(mask);
    offered = chosen;
    if (cancel) return false;
    chosen = picks;
    return true;
  }
  std::vector<Nodo*> picks, offered;
  std::vector<int> masks;
  bool cancel = false;
  std::vector<std::string> logs;

 private:
  cv::HostServices* previous_ = nullptr;
};

const std::string kBusy = "The mesh is being built: wait until the build ends";

class MeshPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { cv::InstallMeshPanelHooks(); }
  void TearDown() override {
    mesh_thread_running = false;
    DeleteNodos(NT_ALL);
    cv::MeshPanel() = cv::MeshPanelState{};
    cv::BindMeshPanel(nullptr);
    cv::Meshing() = cv::MeshingHooks();
  }
  static Creador* Emitter(const char* name) {
    auto* e = new Creador();
    e->AttachToList();
    std::snprintf(e->name, sizeof e->name, "%s", name);
    return e;
  }
  static Malla* Mesh() {
    EXPECT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
    return cv::MeshPanel().mesh;
  }
  static ParamItem& Item(ParamBlock& block, int id) { return *block.items[block.FindItem(id)]; }
  static bool Type(ParamBlock& block, int id, const char* text) { return block.ApplyTyped(block.FindItem(id), text); }
  static void Click(ParamBlock& block, int id) { block.ClickValue(block.FindItem(id)); }
  static MallaData* Link(Malla* m, Nodo* e) { return dynamic_cast<MallaData*>(m->GetDataRef(e)); }
  cv::MeshPanelBlocks& pages_ = cv::MeshPanelPages();
  PanelHost host_;
};

TEST_F(MeshPanelTest, SectionsHoldTheirItemsInOrder) {
  struct Expect {
    const char* title;
    bool open;
    std::vector<int> ids;
  };
  const std::vector<Expect> mesh = {
      {"Mesh", true, {265, 183, 5228, 236, 232, 233, 234, 235, 281, 282, 283}},
      {"Filters", false, {184, 185}},
      {"Clipping", false, {5430, 5422, 5425, 224, 259}},
      {"Texture", false, {5253, 1482, 5415, 1484, 5562}},
      {"Optimize", false, {5421, 5539, 5245, 5424, 237}},
      {"Display", false, {197, 208, 5585}},
  };
  const std::vector<Expect> link = {
      {"Field", true, {5233, 5237, 5254}},
      {"Noise", true, {5239, 5243, 5246, 5248}},
      {"Deform", true, {251, 253, 254, 252, 255, 256, 257, 258}},
  };
  for (const auto& [sections, expected] : {std::pair{cv::MeshStackSections(), mesh},
                                            std::pair{cv::FluidLinkSections(), link}}) {
    ASSERT_EQ(sections.size(), expected.size());
    for (size_t i = 0; i < sections.size(); ++i) {
      SCOPED_TRACE(expected[i].title);
      EXPECT_STREQ(sections[i].title, expected[i].title);
      EXPECT_EQ(sections[i].open_at_start, expected[i].open);
      std::vector<int> ids;
      for (const auto& item : sections[i].block->items) ids.push_back(item->id);
      EXPECT_EQ(ids, expected[i].ids);
    }
  }
  ParamItem& min_scale = Item(pages_.deform, 253);
  EXPECT_FLOAT_EQ(min_scale.max, 2.0f);
  EXPECT_FLOAT_EQ(min_scale.step, 0.01f);
}

// A build fills the work arrays while the panel paints: the face count the
// panel shows is the published mesh's, taken when it binds its items.
TEST_F(MeshPanelTest, NumFacesShowsThePublishedMesh) {
  Malla* m = Mesh();
  m->nf = 12;
  m->PublishBuffers();
  m->nf = 40;  // a build under way
  cv::BindMeshPanel(m);
  EXPECT_EQ(pages_.mesh.ValueText(pages_.mesh.FindItem(5228)), "12");
  EXPECT_NE(Item(pages_.mesh, 5228).value, &m->nf);
  m->nf = 0;  // no arrays behind the count when the fixture frees the mesh
}

TEST_F(MeshPanelTest, ItemsEditTheCurrentMeshAndFollowTheirEnableRules) {
  Malla* m = Mesh();
  EXPECT_EQ(selnodo, m);
  EXPECT_EQ(Item(pages_.mesh, 183).value, &m->polygon_size);
  EXPECT_FALSE(Item(pages_.mesh, 5228).enabled);

  EXPECT_TRUE(Type(pages_.mesh, 183, "0.25"));
  EXPECT_FLOAT_EQ(m->polygon_size, 0.25f);

  // Level of detail by camera fills the empty polygon sizes and enables them.
  EXPECT_FALSE(Item(pages_.mesh, 232).enabled);
  m->far_polygon_size = 0.7f;
  EXPECT_TRUE(pages_.mesh.ApplyChoice(pages_.mesh.FindItem(236), 1));
  EXPECT_EQ(m->lod, 1);
  EXPECT_FLOAT_EQ(m->near_polygon_size, 0.25f);
  EXPECT_FLOAT_EQ(m->far_polygon_size, 0.7f);
  for (int id : {232, 233, 234, 235}) EXPECT_TRUE(Item(pages_.mesh, id).enabled) << id;

  // Full sequence off enables the frame range.
  Click(pages_.mesh, 281);
  EXPECT_EQ(m->full_sequence, 0);
  EXPECT_TRUE(Item(pages_.mesh, 282).enabled);
  EXPECT_TRUE(Type(pages_.mesh, 283, "40"));
  EXPECT_EQ(m->end_frame, 40);

  // Optimisation items are greyed while "Optimize" is "No"; the subdivision
  // threshold follows the optimisation, not "Face subdivision".
  for (int id : {5539, 5245, 5424, 237}) EXPECT_FALSE(Item(pages_.optimize, id).enabled) << id;
  EXPECT_TRUE(pages_.optimize.ApplyChoice(pages_.optimize.FindItem(5421), 1));
  EXPECT_EQ(m->optimise_mode, 1);
  EXPECT_EQ(m->face_subdivision, 0);
  for (int id : {5539, 5245, 5424, 237}) EXPECT_TRUE(Item(pages_.optimize, id).enabled) << id;

  // The back-face culling switch is one for all meshes.
  Click(pages_.display, 5585);
  EXPECT_TRUE(mesh_back_face_culling);
  Click(pages_.display, 5585);
  EXPECT_FALSE(mesh_back_face_culling);
}

TEST_F(MeshPanelTest, CameraClippingNeedsAnImportedCamera) {
  Malla* m = Mesh();
  Click(pages_.clipping, 224);
  EXPECT_EQ(m->camera_clipping, 0);
  EXPECT_EQ(host_.logs, std::vector<std::string>{"No camera info available"});
  // A scene-data file brought a camera.
  cv::ImportedCamera camera;
  camera.present = true;
  camera.target = Vector(0, 0, 1);
  cv::SetImportedCamera(camera);
  Click(pages_.clipping, 224);
  cv::SetImportedCamera({});
  EXPECT_EQ(m->camera_clipping, 1);
}

TEST_F(MeshPanelTest, FluidLinksGetTheirOwnDataAndTheLinkStackEditsIt) {
  Creador* water = Emitter("Water");
  Creador* oil = Emitter("Oil");
  Malla* m = Mesh();
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
  MallaData* water_link = Link(m, water);
  ASSERT_NE(water_link, nullptr);
  ASSERT_NE(Link(m, oil), nullptr);
  EXPECT_EQ(cv::MeshPanel().link, water_link);
  // Linking every emitter again makes no new data.
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
  EXPECT_EQ(Link(m, water), water_link);

  cv::SelectMeshTreeRow(m, oil);
  EXPECT_TRUE(cv::MeshPanel().link_stack_shown);
  EXPECT_TRUE(Type(pages_.field, 5233, "50"));
  const MallaData& d = *Link(m, oil);
  EXPECT_FLOAT_EQ(d.blend, 50.0f);
  EXPECT_FLOAT_EQ(d.k, 3.1f);
  EXPECT_NEAR(d.normalisation, 1.0 / std::pow(1.0 - 1.0 / (3.1 * 3.1), 3), 1e-5);
  EXPECT_FLOAT_EQ(water_link->blend, 95.0f);
  EXPECT_FALSE(Item(pages_.deform, 253).enabled);
  Click(pages_.deform, 251);
  EXPECT_EQ(d.speed_stretching, 1);
  EXPECT_TRUE(Item(pages_.deform, 253).enabled);

  // The dialog starts from the linked emitters; dropping one unlinks it.
  host_.picks = {water};
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertFluids));
  EXPECT_EQ(host_.offered, (std::vector<Nodo*>{water, oil}));
  EXPECT_EQ(host_.masks, std::vector<int>{NT_EMITTER});
  EXPECT_EQ(m->LinkedEmitterCount(), 1);
  EXPECT_EQ(Link(m, water), water_link);
  // Cancelled, nothing changes.
  host_.cancel = true;
  EXPECT_FALSE(cv::MeshPanelCommand(cv::kMeshCmdInsertFluids));
  EXPECT_EQ(m->LinkedEmitterCount(), 1);

  // The mesh tree shows the mesh and its fluid; the icon toggles the mesh.
  cv::SelectMeshTreeRow(m, nullptr, true);
  const auto tree = cv::MeshTree();
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0].icon, 0);
  EXPECT_FALSE(m->enabled);
  ASSERT_EQ(tree[0].children.size(), 1u);
  EXPECT_EQ(tree[0].children[0].text, "Water");
  EXPECT_EQ(tree[0].children[0].icon, 4);
}

TEST_F(MeshPanelTest, DeleteKeyUnlinksAFluidOrDeletesTheMesh) {
  Creador* water = Emitter("Water");
  Malla* m = Mesh();
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
  cv::SelectMeshTreeRow(m, water);
  ASSERT_TRUE(cv::MeshTreeDeleteKey());
  EXPECT_EQ(m->LinkedEmitterCount(), 0);
  EXPECT_EQ(cv::MeshPanel().mesh, m);
  EXPECT_EQ(cv::MeshPanel().link, nullptr);
  ASSERT_TRUE(cv::MeshTreeDeleteKey());
  EXPECT_EQ(GetNumberOfNodes(NT_MESH), 0);
  EXPECT_EQ(cv::MeshPanel().mesh, nullptr);
  EXPECT_EQ(Item(pages_.mesh, 183).value, nullptr);

  for (int command : {cv::kMeshCmdDelete, cv::kMeshCmdInsertFluids}) EXPECT_FALSE(cv::MeshPanelCommand(command));
  EXPECT_EQ(host_.logs, std::vector<std::string>(2, "Select a mesh before"));
}

TEST_F(MeshPanelTest, NothingChangesTheMeshWhileABuildHoldsIt) {
  Creador* water = Emitter("Water");
  Creador* oil = Emitter("Oil");
  Malla* m = Mesh();
  m->AddRefNode(water, new MallaData(m));
  cv::SelectMeshTreeRow(m, water);
  const MallaData* link = Link(m, water);

  // The build running on the simulation thread, or the build thread.
  for (bool thread : {false, true}) {
    SCOPED_TRACE(thread ? "build thread" : "mesh building");
    m->building = thread ? 0 : 1;
    mesh_thread_running = thread;
    host_.logs.clear();
    host_.picks = {oil};

    EXPECT_TRUE(Type(pages_.mesh, 183, "3"));  // the block applied it; the mesh refused
    Click(pages_.mesh, 281);
    EXPECT_TRUE(Type(pages_.field, 5237, "2"));
    EXPECT_FLOAT_EQ(m->polygon_size, 0.0f);
    EXPECT_EQ(m->full_sequence, 1);
    EXPECT_FLOAT_EQ(link->radius, 0.0f);

    for (int command : {cv::kMeshCmdInsertFluids, cv::kMeshCmdChooseFluids, cv::kMeshCmdInsertAllFluids,
                        cv::kMeshCmdCleanFluids, cv::kMeshCmdRemoveFluid, cv::kMeshCmdDelete})
      EXPECT_FALSE(cv::MeshPanelCommand(command)) << command;
    EXPECT_TRUE(host_.masks.empty());
    EXPECT_EQ(m->LinkedEmitterCount(), 1);
    EXPECT_EQ(Link(m, water), link);
    EXPECT_EQ(GetNumberOfNodes(NT_MESH), 1);
    EXPECT_EQ(host_.logs, std::vector<std::string>(9, kBusy));
  }

  m->building = 0;
  mesh_thread_running = false;
  EXPECT_TRUE(Type(pages_.mesh, 183, "3"));
  EXPECT_FLOAT_EQ(m->polygon_size, 3.0f);
}

}  // namespace

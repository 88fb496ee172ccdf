// Every class of the emitters table in one scene, made through the real
// plug-in host: the scene file saved, read back and saved again is the
// same file, byte for byte.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "emitters_fixture.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "objects/objects_panel.h"
#include "scene/nodo.h"
#include "scene/plugin_api.h"
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "sf2/sf2.h"
#include "shell/startup.h"

namespace emtest {
namespace {

std::vector<uint8_t> Bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WholeScene : public EmittersTest {
 protected:
  void SetUp() override {
    EmittersTest::SetUp();
    cv::InitEngine();
    folder_ = std::filesystem::path(path_).replace_extension("");
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    EmittersTest::TearDown();
    while (SfBody* b = SF_BodyFirst()) SF_BodyRemove(b);
    std::filesystem::remove_all(folder_);
  }
  // A unit cube in an OBJ file, imported as the user imports it.
  Body* Cube() {
    const std::filesystem::path obj = folder_ / "cube.obj";
    std::ofstream out(obj);
    out << "o Cube\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
           "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 4 7 3\nf 4 8 7\n"
           "f 1 8 4\nf 1 5 8\nf 2 3 7\nf 2 7 6\n";
    out.close();
    ImportObject(obj.string().c_str());
    return static_cast<Body*>(GetNode(NT_OBJECT, GetNumberOfNodes(NT_OBJECT) - 1));
  }
  std::filesystem::path folder_;
};

TEST_F(WholeScene, EveryClassOfTheTableSavesLoadsAndSavesTheSameFile) {
  // Options as a new scene has them, steps derived as reading derives them.
  SetSimDefaults();
  UpdateTimeSteps();
  Body* cube = Cube();
  ASSERT_NE(cube, nullptr);
  ASSERT_EQ(cube->nf, 12);
  // The classes in table order, as the host's scan found them.
  const PluginDll* dll = nullptr;
  for (int i = 0; i < GetNumberOfPluginDlls(); ++i)
    for (int32_t id : GetPluginDll(i)->class_ids)
      if (id == 113) dll = GetPluginDll(i);
  ASSERT_NE(dll, nullptr);
  ASSERT_EQ(dll->class_count, 15);
  for (int j = 0; j < dll->class_count; ++j) {
    SCOPED_TRACE(dll->class_ids[j]);
    EXPECT_EQ(dll->indices[j], j);
    Creador* e = Make(dll->class_ids[j]);
    ASSERT_NE(e, nullptr);
    host_.pick = cube;
    host_.picks = {cube};
    switch (dll->class_ids[j]) {
      case 108: Set(e, 201, 0.0f); break;
      case 106:
        Set(e, 201, 0.0f);
        SetCheck(e, 1020, true);
        break;
      case 113: {
        bool on = true;
        SeaformPageCallback(272, &on, cube);
        ASSERT_NE(cube->sf_body, nullptr);
        break;
      }
      case 114: Set(e, 201, 0.0f); break;
      default: break;
    }
  }
  const std::filesystem::path a = folder_ / "a.cvn", b = folder_ / "b.cvn";
  ASSERT_TRUE(SaveWorkspace(a.string().c_str()));
  DeleteNodos(NT_ALL);
  ASSERT_TRUE(LoadWorkspace(a.string().c_str()));
  EXPECT_EQ(GetNumberOfNodes(NT_EMITTER), 15);
  Body* back = static_cast<Body*>(GetNode(NT_OBJECT, 0));
  ASSERT_NE(back, nullptr);
  EXPECT_NE(back->sf_body, nullptr);
  ASSERT_TRUE(SaveWorkspace(b.string().c_str()));
  const std::vector<uint8_t> first = Bytes(a), second = Bytes(b);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(first, second) << std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
}

int WavesOfKind(int kind) {
  int n = 0;
  for (Wave* w = SF_FirstWave(); w; w = w->next) n += w->kind == kind ? 1 : 0;
  return n;
}

// A floating object's wake and the coupling daemon's wave are found again
// by their owners' names when the scene is read: renamed owners keep them.
TEST_F(WholeScene, RenamedFloatingObjectAndCouplingDaemonKeepTheirWavesThroughSaveAndLoad) {
  SetSimDefaults();
  UpdateTimeSteps();
  Body* cube = Cube();
  ASSERT_NE(cube, nullptr);
  Make(113);
  bool on = true;
  SeaformPageCallback(272, &on, cube);
  ASSERT_NE(cube->sf_body, nullptr);
  ASSERT_NE(cube->sf_body->wake, nullptr);
  Nodo* coupler = CreaNodo(LoadedDescriptor(LoadClassDescriptor(28)));
  ASSERT_NE(coupler, nullptr);
  coupler->AttachToList();
  uint8_t create_wave = 1;
  ASSERT_TRUE(coupler->descriptor->param_callback(134, &create_wave, coupler));
  ASSERT_NE(SF_GetWave(coupler->name), nullptr);

  ASSERT_TRUE(cv::RenameNode(cube, "Ship"));
  ASSERT_TRUE(cv::RenameNode(coupler, "Coupler"));
  EXPECT_EQ(WavesOfKind(2), 1);
  EXPECT_EQ(WavesOfKind(3), 1);

  const std::filesystem::path a = folder_ / "a.cvn";
  ASSERT_TRUE(SaveWorkspace(a.string().c_str()));
  DeleteNodos(NT_ALL);
  host_.logs.clear();
  ASSERT_TRUE(LoadWorkspace(a.string().c_str()));
  for (const std::string& line : host_.logs) EXPECT_NE(line, "Unexpected I/O error: wave string not found");
  Body* ship = static_cast<Body*>(GetNode("Ship"));
  ASSERT_NE(ship, nullptr);
  ASSERT_NE(ship->sf_body, nullptr);
  EXPECT_EQ(ship->sf_body->wake, SF_GetWave("Ship"));
  Wave* coupled = SF_GetWave("Coupler");
  ASSERT_NE(coupled, nullptr);
  EXPECT_EQ(coupled->kind, 3);
  EXPECT_EQ(WavesOfKind(2), 1);
  EXPECT_EQ(WavesOfKind(3), 1);
}

// Seaform clipping keeps the mesh above the wave surface: a face whose first
// corner lies more than 0.1 under it goes, one at the surface stays; with no
// wave-surface node in the scene nothing is clipped for it.
TEST_F(WholeScene, SeaformClippingDropsWhatLiesUnderTheWaveSurface) {
  const float colour[3] = {0, 0, 0};
  auto clip = [&] {
    Malla m;
    m.seaform_clipping = 1;
    for (float y : {0.0f, -1.0f}) {  // at the surface, then a unit under it
      const int32_t a = m.AddVertex(Vector(0, y, 0), colour);
      const int32_t b = m.AddVertex(Vector(0.5f, y, 0), colour);
      const int32_t c = m.AddVertex(Vector(0, y, 0.5f), colour);
      m.AddFace(a, b, c);
    }
    m.CalculaNormales();
    m.ClipFaces();
    std::vector<float> kept;
    for (int32_t f = 0; f < m.nf; ++f) kept.push_back(m.vertices[m.faces[f].v[0]].y);
    return kept;
  };
  EXPECT_EQ(clip(), (std::vector<float>{0.0f, -1.0f})) << "no wave surface";
  ASSERT_NE(Make(113), nullptr);
  EXPECT_EQ(clip(), (std::vector<float>{0.0f}));
}

}  // namespace
}  // namespace emtest

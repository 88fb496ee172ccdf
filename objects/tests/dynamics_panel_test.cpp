// Rigid-body set-up of objects, the objects panel's callbacks and the
// wet/dry map.

#include <Magick++.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fluid/fluido.h"
#include "objects/dynamics_setup.h"
#include "objects/object_services.h"
#include "objects/objects_panel.h"
#include "objects/objects_panel_blocks.h"
#include "objects/rigid_world.h"
#include "objects/scene_data.h"
#include "objects/wet_dry.h"
#include "objects_test_util.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/paramblock.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "imaging/targa.h"
#include "solidsim/rigid_body.h"
#include "solidsim/simulation_world.h"

namespace {

using objtest::MakeBody;
using objtest::UnitCube;

class PanelTest : public objtest::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    cv::WireSceneData();
  }
  void TearDown() override {
    ObjectsTest::TearDown();
    cv::ObjectHooks() = cv::BodyHooks{};
    cv::PanelHooks() = cv::ObjectPanelHooks{};
    texture_format = 0;
  }
  // A listed unit cube.
  static Body* Cube() {
    Body* b = MakeBody(UnitCube());
    std::snprintf(b->name, sizeof b->name, "cube");
    b->AttachToList();
    return b;
  }
  static void Set(int item, float v, Body* b) { ProcesaItemNodo(item, &v, b); }
  static void Rigid(int item, bool on, Body* b) { RigidBodyPageCallback(item, &on, b); }
  static void RigidF(int item, float v, Body* b) { RigidBodyPageCallback(item, &v, b); }
  static void RigidI(int item, int v, Body* b) { RigidBodyPageCallback(item, &v, b); }
};

// ---- dynamics set-up ----

TEST_F(PanelTest, DynamicsBuildsTheChosenShapeAtTheCentreWithTheUnscaledOrientation) {
  Body* b = Cube();
  Set(1544, 90.0f, b);   // rotation about Y (preset 1 keeps the file order)
  Set(5356, 2.0f, b);    // stretched along X
  Set(1540, 3.0f, b);    // moved along X
  ASSERT_EQ(b->rigid, nullptr);
  Rigid(176, true, b);
  ASSERT_NE(b->rigid, nullptr);
  EXPECT_TRUE(b->dynamics);
  EXPECT_TRUE(b->active);
  EXPECT_EQ(b->rigid->GetType(), BOX_BODY);
  EXPECT_NEAR(b->rigid->GetMass(), b->mass, 1e-3);
  EXPECT_EQ(RigidWorld().GetBody(b->name), b->rigid);
  const statusInfo& s = b->rigid->status[1];
  EXPECT_NEAR(s.position.x, b->cg.x, 1e-5);
  EXPECT_NEAR(s.position.y, b->cg.y, 1e-5);
  EXPECT_NEAR(s.position.z, b->cg.z, 1e-5);
  Matrix unscaled = b->matrix;
  unscaled.Desescala();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.orientation(r, c), unscaled(r, c), 1e-6) << r << c;
  // The orientation is a rotation: no stretch of the node is left in it.
  EXPECT_NEAR(std::fabs(s.orientation(0, 2)), 1.0, 1e-6);
  // The state was taken as the previous one too.
  EXPECT_EQ(b->rigid->status[0].position.x, s.position.x);

  // A box of full sizes 2 x 1 x 1 in its own frame: I = m (b^2 + c^2) / 12 per axis.
  const double m = b->mass;
  const double expected[3] = {m * (1 + 1) / 12.0, m * (4 + 1) / 12.0, m * (4 + 1) / 12.0};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(b->rigid->body_inertia(k, k), expected[k], m * 1e-4) << k;

  RigidI(178, DT_SPHERE, b);
  ASSERT_NE(b->rigid, nullptr);
  EXPECT_EQ(b->rigid->GetType(), SPHERE_BODY);
  EXPECT_EQ(RigidWorld().GetBody(b->name), b->rigid);

  Rigid(176, false, b);
  EXPECT_EQ(b->rigid, nullptr);
  EXPECT_EQ(RigidWorld().GetBody(b->name), nullptr);
}

TEST_F(PanelTest, AMeshWithoutExtentIsRefusedAsARigidBodyWithAMessage) {
  cv::StagedMesh point = UnitCube();
  for (Vector& p : point.positions) p = Vector(0.5f, 0.5f, 0.5f);
  Body* b = MakeBody(point);
  std::snprintf(b->name, sizeof b->name, "dot");
  b->AttachToList();
  for (int type : {DT_SPHERE, DT_BOX, DT_PLANE, DT_CYLINDER, DT_CONVEX_HULL, DT_MESH, DT_DEFORMABLE}) {
    host.logs.clear();
    b->dynamics_type = type;
    Rigid(176, true, b);
    EXPECT_EQ(b->rigid, nullptr) << type;
    EXPECT_EQ(RigidWorld().GetBody(b->name), nullptr) << type;
    EXPECT_TRUE(host.Logged(std::string(b->name) + ": its mesh has no extent")) << type;
    Rigid(176, false, b);
  }
}

// An emitter carried by a dynamic object with "impulse" on pushes the object
// back as each particle is born: momentum -v m f at the birth place.
TEST_F(PanelTest, ParticleBornOnADynamicObjectWithImpulsePushesItBack) {
  cv::WireObjectServices();
  Body* b = Cube();
  Rigid(176, true, b);
  ASSERT_NE(b->rigid, nullptr);
  b->particle_force = 2.0f;
  Creador emitter;
  emitter.link = b;
  const DVector at_rest = b->rigid->status[1].velocity;
  emitter.fluid->CreaParticula(b->cg, Vector(0, 3, 0));
  EXPECT_EQ(b->rigid->status[1].velocity, at_rest) << "impulse off";

  b->impulse = true;
  Particula* p = emitter.fluid->CreaParticula(b->cg, Vector(0, 3, 0));
  const double dv = -3.0 * p->mass * 2.0 / b->rigid->GetMass();
  EXPECT_NEAR(b->rigid->status[1].velocity.y - at_rest.y, dv, 1e-9);
  EXPECT_NEAR(b->rigid->status[1].velocity.x, at_rest.x, 1e-12);
  EXPECT_LT(dv, 0.0);
  emitter.link = nullptr;
  cv::fluid_owner_hooks().particle_created = nullptr;
}

TEST_F(PanelTest, RigidBodyItemsReachTheBodyOnlyWhileItExists) {
  Body* b = Cube();
  RigidF(5335, 4.0f, b);  // "- Velocity Yo" with no rigid body
  EXPECT_EQ(b->initial_velocity.y, 0.0f);

  Rigid(176, true, b);
  ASSERT_NE(b->rigid, nullptr);
  RigidF(5335, 4.0f, b);
  EXPECT_EQ(b->initial_velocity.y, 4.0f);
  EXPECT_EQ(b->velocity.y, 4.0f);
  EXPECT_EQ(b->rigid->status[1].velocity.y, 4.0);
  EXPECT_EQ(b->rigid->status[0].velocity.y, 4.0);

  RigidF(5073, 1.5f, b);  // "- Rotation WYo"
  EXPECT_EQ(b->angular_velocity.y, 1.5f);
  EXPECT_NEAR(b->rigid->status[1].angular_velocity.y, 1.5, 1e-9);

  RigidF(1528, 40.0f, b);
  EXPECT_NEAR(b->rigid->GetMass(), 40.0, 1e-9);
  RigidF(180, 0.6f, b);
  EXPECT_NEAR(b->rigid->GetCoefficientOfRestitution(), 0.6, 1e-7);

  Rigid(305, false, b);  // "Active" off: out of the world, body kept
  EXPECT_EQ(RigidWorld().GetBody(b->name), nullptr);
  EXPECT_NE(b->rigid, nullptr);
  Rigid(305, true, b);
  EXPECT_EQ(RigidWorld().GetBody(b->name), b->rigid);

  bool lock = true;
  ProcesaItemNodo(284, &lock, b);
  EXPECT_TRUE(b->lock_animation);
  EXPECT_TRUE(b->rigid->IsInmovable());
}

TEST_F(PanelTest, MeshDeformWarnsForAnUndeformedObjectAndKeepsTheChoice) {
  Body* b = Cube();
  Rigid(176, true, b);
  RigidI(178, DT_DEFORMABLE, b);
  EXPECT_EQ(b->dynamics_type, DT_DEFORMABLE);
  EXPECT_TRUE(host.Logged("Mesh-deformable type is only useful for deformable objects."));
  host.logs.clear();
  b->deformed = true;
  RigidI(178, DT_DEFORMABLE, b);
  EXPECT_FALSE(host.Logged("Mesh-deformable"));
}

TEST_F(PanelTest, MovingADynamicObjectCarriesItsRigidBody) {
  Body* b = Cube();
  Rigid(176, true, b);
  const float cg_x = b->cg.x;
  Set(1540, 5.0f, b);
  EXPECT_FLOAT_EQ(b->position.x, 5.0f);
  EXPECT_NEAR(b->cg.x, cg_x + 5.0f, 1e-5f);
  EXPECT_NEAR(b->rigid->status[1].position.x, b->cg.x, 1e-5);
  EXPECT_NEAR(b->vertices[1].world.x, 6.0f, 1e-5f);
}

// A locked cube keyed to move and to turn about all three axes: over a step
// its rigid body moves each corner as the keys move it (its velocity plus
// its spin about its centre give each corner's travel over the step), and is
// placed where the keys put it at the step's end; keyed to stand still, it
// has no speed.
TEST_F(PanelTest, AKeyedLockedObjectsRigidBodyMovesAsItsKeysMoveIt) {
  Body* b = Cube();
  Rigid(176, true, b);
  bool lock = true;
  ProcesaItemNodo(cv::kItemLockAnimation, &lock, b);
  b->SetParameterBlock();
  auto key = [b](int item, float from, float to) {
    ANIFloat* a = FindANIByItem(b, item);
    ASSERT_NE(a, nullptr) << item;
    a->Animate(false);
    ASSERT_NE(a->envelope, nullptr) << item;
    for (auto [f, v] : {std::pair{0.0f, from}, std::pair{30.0f, to}, std::pair{90.0f, to}}) {
      Pcontrol* k = a->envelope->FindKey(f);
      if (k) k->value = v;
      else ASSERT_NE(a->envelope->InsertKey(f, v), nullptr);
    }
    for (Pcontrol* k = a->envelope->First(); k; k = k->next) k->type = PCONTROL_LINEAR;
    a->Resample();
  };
  key(1540, 0.0f, 3.0f);
  key(1541, 0.0f, -1.0f);
  key(1543, 0.0f, 30.0f);
  key(1544, 0.0f, 60.0f);
  key(1545, 0.0f, 20.0f);
  const float t0 = 10 * frame_length, h = frame_length / 3;
  UpdateAllANI(t0);
  const DVector c0 = b->rigid->status[1].position;
  KeyedMotion motion;
  ASSERT_TRUE(StartKeyedMotion(b, t0, h, &motion));
  const statusInfo& s = b->rigid->status[1];
  const Matrix m0 = b->WorldAt(t0), m1 = b->WorldAt(t0 + h);
  for (int i = 0; i < b->nv; ++i) {
    const DVector p0(m0 * b->vertices[i].local), p1(m1 * b->vertices[i].local);
    const DVector travel = (p1 - p0) * (1.0 / h);
    const DVector given = s.velocity + CrossProduct(s.angular_velocity, p0 - c0);
    EXPECT_LT((given - travel).Modulo(), 0.01 * travel.Modulo()) << "corner " << i;
  }
  // Placed as the node's pose places it.
  PlaceAtKeys(motion, t0 + h);
  EXPECT_LT((s.position - DVector(m1 * (m0.Inverse() * Vector(c0)))).Modulo(), 1e-4);
  EXPECT_LT((s.position - (c0 + s.velocity * h)).Modulo(), 1e-4);
  Matrix turn = m1;
  turn.Desescala();
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c) EXPECT_NEAR(s.orientation(r, c), turn(r, c), 1e-5) << r << " " << c;
  // Keyed to hold still between its last two keys (placed there, the
  // rigid body may be made anew).
  UpdateAllANI(1.5f);
  EXPECT_FALSE(StartKeyedMotion(b, 1.5f, h, nullptr));
  const statusInfo& still = b->rigid->status[1];
  EXPECT_EQ(still.velocity, DVector());
  EXPECT_EQ(still.angular_velocity, DVector());
}

TEST_F(PanelTest, PagesEnableRigidAndTextureItemsOnlyWhenTheyApply) {
  Body* b = Cube();
  selnodo = b;
  b->AddToSelection(false);
  cv::ObjectPanelBlocks& p = cv::ObjectPanel();
  auto enabled = [](ParamBlock& block, int id) { return block.Item(block.FindItem(id))->enabled; };
  cv::BindObjectPanel(b);
  EXPECT_TRUE(enabled(p.rigid, 176));
  EXPECT_FALSE(enabled(p.rigid, 1528));
  EXPECT_FALSE(enabled(p.rigid, 5335));
  EXPECT_FALSE(enabled(p.texture, 292));
  EXPECT_TRUE(enabled(p.texture, 293));
  EXPECT_FALSE(enabled(p.seaform, 277));
  EXPECT_EQ(p.particle.GetItem(5342), &b->collision_distance);

  // A change on the page reaches the object through the page's callback.
  bool on = true;
  p.rigid.ApplyChange(176, &on);
  ASSERT_NE(b->rigid, nullptr);
  cv::BindObjectPanel(b);
  EXPECT_TRUE(enabled(p.rigid, 1528));
  EXPECT_EQ(p.rigid.GetItem(1528), &b->mass);
  EXPECT_FALSE(enabled(p.rigid, 214));  // mesh side: only for "Mesh"
  b->dynamics_type = DT_MESH;
  b->wet_dry = true;
  cv::BindObjectPanel(b);
  EXPECT_TRUE(enabled(p.rigid, 214));
  EXPECT_TRUE(enabled(p.texture, 292));
}

// ---- node page ----

TEST_F(PanelTest, NodePageRefusesAZeroScaleAndATakenId) {
  Body* a = Cube();
  Body* b = Cube();
  Set(5357, 0.0f, b);
  EXPECT_EQ(b->scale.y, 1.0f);
  Set(5357, 3.0f, b);
  EXPECT_EQ(b->scale.y, 3.0f);

  int id = static_cast<int>(a->id);
  const unsigned before = b->id;
  ProcesaItemNodo(240, &id, b);
  EXPECT_TRUE(host.Logged("This Id is in use"));
  EXPECT_EQ(b->id, before);
  id = 777;
  ProcesaItemNodo(240, &id, b);
  EXPECT_EQ(b->id, 777u);
}

// ---- removal ----

TEST_F(PanelTest, RemovingASelectedSceneDataObjectClosesTheWholeFile) {
  SDOBJ writer;
  Body* source = MakeBody(UnitCube());
  std::snprintf(source->name, sizeof source->name, "one");
  Body* second = MakeBody(UnitCube());
  std::snprintf(second->name, sizeof second->name, "two");
  Body* objects[2] = {source, second};
  const std::string path = TempPath("remove.sd");
  ASSERT_TRUE(writer.Open(path.c_str(), "wb"));
  writer.SaveHeader(objects, 2);
  writer.SaveFrameData(0, objects, 2);
  writer.Close();
  delete source;
  delete second;

  Body* plain = Cube();
  ASSERT_TRUE(SD_Import(path.c_str()));
  ASSERT_EQ(GetNumberOfNodes(NT_OBJECT), 3);
  SelectAllObjects();
  EXPECT_EQ(GetNumberOfSelected(), 3);
  EXPECT_EQ(selnodo, GetNode("two"));
  ClearSelection();
  GetNode("one")->AddToSelection(false);
  RemoveSelectedObjects();
  EXPECT_FALSE(SD_Exists());
  EXPECT_EQ(GetNode("one"), nullptr);
  EXPECT_EQ(GetNode("two"), nullptr);
  EXPECT_EQ(GetNumberOfNodes(NT_OBJECT), 1);
  EXPECT_EQ(GetNode(plain->name), plain);

  RemoveAllObjects();
  EXPECT_EQ(GetNumberOfNodes(NT_OBJECT), 0);
  std::remove(path.c_str());
}

// ---- texture page and wet/dry map ----

TEST_F(PanelTest, WetDryNeedsATexturePath) {
  Body* b = Cube();
  bool on = true;
  TexturePageCallback(293, &on, b);
  EXPECT_FALSE(b->wet_dry);
  EXPECT_EQ(b->wet_map, nullptr);
  std::snprintf(b->texture_path, sizeof b->texture_path, "wood.tga");
  b->wet_resolution = 4;
  TexturePageCallback(293, &on, b);
  EXPECT_TRUE(b->wet_dry);
  ASSERT_NE(b->wet_map, nullptr);
  int resolution = 8;
  TexturePageCallback(292, &resolution, b);
  EXPECT_EQ(b->wet_resolution, 8);
  b->wet_map[63] = 9;  // the whole new map is there
  on = false;
  TexturePageCallback(293, &on, b);
  EXPECT_EQ(b->wet_map, nullptr);
}

struct FilterCase {
  const char* what;
  int n;
  float strength;
  int centre;  // value at the middle before
  int expect_centre, expect_edge, expect_diagonal;
};

TEST_F(PanelTest, FilterSpreadsInnerCellsAndNeverWritesTheBorder) {
  const FilterCase cases[] = {
      // One inner cell: full strength empties it; what spreads onto the
      // border is never written back.
      {"3 x 3, strength 1", 3, 1.0f, 200, 0, 7, 3},
      // 100 spread with strength 0.5: 50 stays, 7.325 to each side, 5.175 to each corner.
      {"5 x 5, strength 0.5", 5, 0.5f, 100, 50, 7, 5},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.what);
    Body* b = Cube();
    b->wet_dry = true;
    b->wet_resolution = c.n;
    b->wet_filter_strength = c.strength;
    b->wet_filter_loops = 1;
    AllocWetDryMap(b);
    const int mid = c.n / 2;
    for (int i = 0; i < c.n * c.n; ++i) b->wet_map[i] = 7;  // border marks
    for (int r = 1; r < c.n - 1; ++r)
      for (int col = 1; col < c.n - 1; ++col) b->wet_map[r * c.n + col] = 0;
    if (c.n == 3) for (int i = 0; i < 9; ++i) b->wet_map[i] = i == 4 ? 200 : (i % 2 ? 7 : 3);
    b->wet_map[mid * c.n + mid] = static_cast<uint8_t>(c.centre);
    FilterTexture(b);
    EXPECT_EQ(b->wet_map[mid * c.n + mid], c.expect_centre);
    EXPECT_EQ(b->wet_map[mid * c.n + mid + 1], c.expect_edge);
    EXPECT_EQ(b->wet_map[(mid + 1) * c.n + mid + 1], c.expect_diagonal);
    DeleteNodo(b, false);
  }
}

TEST_F(PanelTest, MapDriesOnlyWithAgeing) {
  Body* b = Cube();
  b->wet_dry = true;
  b->wet_resolution = 4;
  b->wet_filter_loops = 0;
  AllocWetDryMap(b);
  for (int i = 0; i < 16; ++i) b->wet_map[i] = 200;
  inct = 0.1f;
  b->wet_ageing = 0.0f;
  FilterTexture(b);
  EXPECT_EQ(b->wet_map[0], 200);
  b->wet_ageing = 2.0f;
  b->wet_pixel_strength = 255;  // 255 / 2 x 0.1 = 12.75 per step
  FilterTexture(b);
  EXPECT_EQ(b->wet_map[0], 187);
  EXPECT_EQ(b->wet_map[5], 187);  // inner cells dry too
  for (int i = 0; i < 20; ++i) FilterTexture(b);
  EXPECT_EQ(b->wet_map[15], 0);
}

// A 3 x 3 map of values 10 x cell.
Body* RampMap() {
  Body* b = MakeBody(UnitCube());
  std::snprintf(b->name, sizeof b->name, "ramp");
  b->wet_resolution = 3;
  AllocWetDryMap(b);
  for (int i = 0; i < 9; ++i) b->wet_map[i] = static_cast<uint8_t>(10 * i);
  return b;
}

TEST_F(PanelTest, TargaImageHoldsTheMapUpsideDown) {
  Body* b = RampMap();
  texture_format = 13;
  const std::string base = TempPath("box00012");
  ASSERT_TRUE(SaveTexture(b, base.c_str()));
  int w = 0, h = 0, bpp = 0;
  TargaFile* t = OpenTarga((base + ".tga").c_str(), &w, &h, &bpp);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 3);
  EXPECT_TRUE(t->image_type == 10 || t->image_type == 11) << int(t->image_type);  // run-length
  // The bottom of the picture is map row 0. A Targa stores its bottom row
  // first unless its header says the rows go from the top.
  const bool top_first = (t->descriptor & 0x20) != 0;
  unsigned char r[3], g[3], bl[3];
  for (int stored = 0; stored < 3; ++stored) {
    ReadTargaRow(t, r, g, bl, nullptr);
    const int row = top_first ? 2 - stored : stored;
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(r[c], 10 * (row * 3 + c));
      EXPECT_EQ(g[c], r[c]);
      EXPECT_EQ(bl[c], r[c]);
    }
  }
  CloseTarga(t);
  std::remove((base + ".tga").c_str());
  delete b;
}

// Any format the image library writes is chosen by the extension: a PNG
// holds the map, top row first, exactly.
TEST_F(PanelTest, PngImageHoldsTheMapExactly) {
  Body* b = RampMap();
  texture_format = 10;
  const std::string base = TempPath("wet00003");
  ASSERT_TRUE(SaveTexture(b, base.c_str()));
  const std::string path = base + ".png";
  const std::vector<uint8_t> bytes = Bytes(path);
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  Magick::Image image;
  image.read(path);
  ASSERT_EQ(image.columns(), 3u);
  ASSERT_EQ(image.rows(), 3u);
  std::vector<unsigned char> rgb(27);
  image.write(0, 0, 3, 3, "RGB", Magick::CharPixel, rgb.data());
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(rgb[(row * 3 + c) * 3 + k], 10 * ((2 - row) * 3 + c));
  std::remove(path.c_str());
  EXPECT_FALSE(std::ifstream(path + ".part").good());
  delete b;
}

TEST_F(PanelTest, TextureImagesThatCannotBeWrittenFailWithAMessage) {
  Body* b = RampMap();
  const std::string base = TempPath("never");
  struct Case {
    const char* what;
    int format;
    std::string base;
  };
  const Case cases[] = {
      {"no such format index", 27, base},
      {"a format the library only reads", 22, base},  // wmf
      {"a folder that does not exist", 10, TempPath("no/such/folder/wet")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    texture_format = c.format;
    host.logs.clear();
    EXPECT_FALSE(SaveTexture(b, c.base.c_str()));
    if (c.format < 27) {
      EXPECT_TRUE(host.Logged("cannot write the texture image"));
    }
  }
  delete b;
}

// ---- the object's image texture ----

// Writes a w x h Targa whose pixel (x, y), counted from the bottom row, has
// red = 40 x + 100 y, green 1 and blue 2.
void WriteTexture(const std::string& path, int w, int h) {
  TargaFile* t = CreateTarga(path.c_str(), w, h, 3);
  ASSERT_NE(t, nullptr);
  std::vector<unsigned char> r(w), g(w, 1), bl(w, 2);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) r[x] = static_cast<unsigned char>(40 * x + 100 * y);
    WriteTargaRow(t, r.data(), g.data(), bl.data());
  }
  ASSERT_TRUE(CloseTarga(t));
}

TEST_F(PanelTest, LoadedTextureAnswersTextureValues) {
  const std::string dir = TempPath("tex");
  std::filesystem::create_directories(dir + "/Objects");
  WriteTexture(dir + "/Wood.TGA", 3, 2);
  WriteTexture(dir + "/Objects/moved.tga", 3, 2);
  std::snprintf(objects_dir, sizeof objects_dir, "%s/Objects", dir.c_str());
  struct Case {
    const char* what;
    std::string stored;  // the path the object holds
    std::string found;   // the path it holds afterwards
  };
  const Case cases[] = {
      // The file name keeps its case; the extension is matched in any case.
      {"the stored path", dir + "/Wood.TGA", dir + "/Wood.TGA"},
      // A path from another machine: its file name in the objects folder.
      {"the objects folder", "C:\\scenes\\moved.tga", dir + "/Objects/moved.tga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Body* b = Cube();
    EXPECT_FLOAT_EQ(b->GetTextureValue(Vector(0.5f, 0.5f, 0)), -1.0f);
    std::snprintf(b->texture_path, sizeof b->texture_path, "%s", c.stored.c_str());
    ASSERT_TRUE(b->LoadTexture(b->texture_path));
    EXPECT_EQ(std::string(b->texture_path), c.found);
    EXPECT_TRUE(b->HasTexture());
    EXPECT_EQ(b->texture_width, 3);
    EXPECT_EQ(b->texture_height, 2);
    // Column int(3 u), row int(2 v) from the bottom: red 40 x + 100 y.
    EXPECT_FLOAT_EQ(b->GetTextureValue(Vector(0.1f, 0.1f, 0)), 0.0f);
    EXPECT_FLOAT_EQ(b->GetTextureValue(Vector(0.9f, 0.1f, 0)), 80.0f / 255.0f);
    EXPECT_FLOAT_EQ(b->GetTextureValue(Vector(0.5f, 0.9f, 0)), 140.0f / 255.0f);
    EXPECT_TRUE(host.Logged(": loading texture -> " + c.found));
    DeleteNodo(b, false);
  }

  // A scene read back reloads the texture of an object with a wet/dry map.
  Body* wet = Cube();
  std::snprintf(wet->texture_path, sizeof wet->texture_path, "%s/Wood.TGA", dir.c_str());
  wet->PostLoad();
  EXPECT_FALSE(wet->HasTexture());
  wet->wet_dry = true;
  wet->PostLoad();
  EXPECT_FLOAT_EQ(wet->GetTextureValue(Vector(0.9f, 0.1f, 0)), 80.0f / 255.0f);
  DeleteNodo(wet, false);

  // Nothing found, or a format the loader does not read: no texture.
  Body* b = Cube();
  host.logs.clear();
  std::snprintf(b->texture_path, sizeof b->texture_path, "%s", (dir + "/gone.tga").c_str());
  EXPECT_FALSE(b->LoadTexture(b->texture_path));
  EXPECT_TRUE(host.logs.empty());
  WriteTexture(dir + "/picture.PNG", 1, 1);
  std::snprintf(b->texture_path, sizeof b->texture_path, "%s", (dir + "/picture.PNG").c_str());
  EXPECT_FALSE(b->LoadTexture(b->texture_path));
  EXPECT_TRUE(host.Logged("File format not supported"));
  EXPECT_FALSE(b->HasTexture());
  objects_dir[0] = '\0';
  std::filesystem::remove_all(dir);
}

// Switching "Show texture" on loads the image and asks the viewports for
// its texture.
TEST_F(PanelTest, ShowTextureLoadsTheImageForTheViewports) {
  const std::string path = TempPath("shown.tga");
  WriteTexture(path, 2, 2);
  static std::vector<int> commands;
  commands.clear();
  cv::PanelHooks().viewport_command = [](int command, Body*) { commands.push_back(command); };
  Body* b = Cube();
  std::snprintf(b->texture_path, sizeof b->texture_path, "%s", path.c_str());
  bool on = true;
  DisplayPageCallback(241, &on, b);
  EXPECT_TRUE(b->HasTexture());
  EXPECT_EQ(commands, std::vector<int>{242});
  std::remove(path.c_str());
}

}  // namespace

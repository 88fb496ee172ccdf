// The Fill-Affect Object emitter through the real plug-in: the grid fill of
// an object's inside, its ratios, peeled layers and jitter, the soft body
// whose vertices follow their particles, the shape cache and the record.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "emitters_fixture.h"
#include "fluid/sim_globals.h"
#include "objects/body.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"

namespace emtest {
namespace {

class FillAffect : public EmittersTest {
 protected:
  // A box of side 0.44 about the origin: a 5 x 5 x 5 grid at spacing 0.1
  // whose last row, column and layer lie outside.
  Body* Box() { return MakeBox("Box", Vector(0, 0, 0), Vector(0.22f, 0.22f, 0.22f)); }
  Creador* On(Body* object) {
    Creador* e = Make(kFillAffect);
    host_.pick = object;
    Set(e, 201, 0.0f);
    return e;
  }
  static int Cell(float v) { return static_cast<int>(std::floor((v + 0.22f) / 0.1f)); }
};

TEST_F(FillAffect, FillKeepsTheInsideCellsButTheDiagonalColumnsAndFollowsTheRatios) {
  Creador* e = On(Box());
  EXPECT_EQ(e->fluid->count, 0);  // linking alone makes nothing
  SetCheck(e, 460, true);
  // 4 x 4 inside columns less the 4 on the faces' split diagonal, 4 cells high.
  ASSERT_EQ(e->fluid->count, 48);
  std::set<std::array<int, 3>> cells;
  for (Particula* p : Particles(e)) {
    const int x = Cell(p->position.x), y = Cell(p->position.y), z = Cell(p->position.z);
    EXPECT_NE(x, y);
    EXPECT_LT(std::max({x, y, z}), 4);
    EXPECT_TRUE(Near(p->velocity, Vector()));
    cells.insert({x, y, z});
  }
  EXPECT_EQ(cells.size(), 48u);
  Set(e, 176, 0.5f);  // x / (nx - 1) <= 0.5: the first three columns
  EXPECT_EQ(e->fluid->count, 36);
  for (Particula* p : Particles(e)) EXPECT_LE(Cell(p->position.x), 2);
  // One peeled layer takes every cell on the grid's faces or beside a gap,
  // here all of them; any number of layers ends once nothing is left.
  Item<int32_t>(e, 179);
  int32_t layers = 2147483647;
  EXPECT_TRUE(e->descriptor->param_callback(179, &layers, e));
  EXPECT_EQ(e->fluid->count, 0);
}

TEST_F(FillAffect, JitterRepeatsWithItsSeed) {
  Creador* e = On(Box());
  SetCheck(e, 460, true);
  Set(e, 124, 0.5f);
  auto positions = [&] {
    std::vector<Vector> out;
    for (Particula* p : Particles(e)) out.push_back(p->position);
    return out;
  };
  const std::vector<Vector> first = positions();
  ASSERT_EQ(first.size(), 48u);
  e->Notify(NM_RESET, nullptr);
  const std::vector<Vector> again = positions();
  ASSERT_EQ(again.size(), first.size());
  bool moved = false;
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_TRUE(Near(first[i], again[i], 0.0f));
    const Vector grid((Cell(first[i].x) + 0.5f) * 0.1f - 0.22f, 0, 0);
    moved = moved || std::fabs(first[i].x - grid.x) > 1e-4f;
  }
  EXPECT_TRUE(moved);
}

TEST_F(FillAffect, AffectedObjectFollowsItsParticlesWithSpringsOnAnElasticFluid) {
  Body* box = Box();
  Creador* e = On(box);
  e->fluid->type = ELASTICS;
  SetCheck(e, 1020, true);
  ASSERT_EQ(e->fluid->count, box->nv);
  EXPECT_TRUE(box->deformed);
  EXPECT_EQ(e->flags, 0x40u);
  // A fifth of the mean face edge: 12 faces of two 0.44 sides and one diagonal.
  const double mean = (2 * 0.44 + 0.44 * std::sqrt(2.0)) / 3.0;
  EXPECT_NEAR(e->fluid->spacing, 0.2 * mean, 1e-5);
  EXPECT_NEAR(e->fluid->h, 0.2 * mean, 1e-5);
  for (int i = 0; i < box->nv; ++i) {
    ASSERT_NE(box->vertices[i].link, nullptr);
    EXPECT_TRUE(Near(box->vertices[i].link->position, box->vertices[i].world));
  }
  // The vertices follow their particles; a frozen particle is carried instead.
  Particula* lead = box->vertices[0].link;
  Particula* frozen = box->vertices[1].link;
  lead->position = lead->position + Vector(0, 0.1f, 0);
  lead->velocity = Vector(0, 1, 0);
  frozen->flags |= PF_FROZEN;
  frozen->position = Vector(9, 9, 9);
  e->Crea();
  EXPECT_TRUE(Near(box->vertices[0].world, lead->position));
  EXPECT_TRUE(Near(box->vertices[0].velocity, Vector(0, 1, 0)));
  EXPECT_TRUE(Near(frozen->position, box->vertices[1].world));
  for (int f = 0; f < box->nf; ++f) EXPECT_NEAR(box->faces[f].normal.Modulo(), 1.0f, 1e-5f);
  // A removed particle no longer drives its vertex.
  e->fluid->RemoveParticula(lead);
  EXPECT_EQ(box->vertices[0].link, nullptr);
  e->Crea();
  // Off: the vertex particles go and the object is itself again.
  SetCheck(e, 1020, false);
  EXPECT_FALSE(box->deformed);
  EXPECT_EQ(e->flags, 0u);
  EXPECT_EQ(e->fluid->count, 0);
}

TEST_F(FillAffect, AnObjectWithoutFacesKeepsTheSpacingAndAFrameSetRelinksById) {
  Body* points = MakeObject("Points", {{0, 0, 0}, {1, 0, 0}}, {});
  Creador* e = On(points);
  e->fluid->type = ELASTICS;
  const float spacing = e->fluid->spacing;
  SetCheck(e, 1020, true);
  EXPECT_EQ(e->fluid->spacing, spacing);
  EXPECT_TRUE(std::isfinite(e->fluid->h));
  // The particles were reloaded: the vertices find theirs again by id, and
  // a vertex whose particle is gone is left unlinked.
  const int32_t id1 = points->vertices[1].link->id;
  e->fluid->RemoveALLParticles();
  e->fluid->id_counter = id1 - 1;
  Particula* back = e->fluid->CreaParticula(Vector(3, 0, 0), Vector());
  ASSERT_EQ(back->id, id1);
  e->Notify(NM_FRAME_SET, nullptr);
  EXPECT_EQ(points->vertices[0].link, nullptr);
  EXPECT_EQ(points->vertices[1].link, back);
  EXPECT_TRUE(Near(points->vertices[1].world, Vector(3, 0, 0)));
}

TEST_F(FillAffect, ShapeCacheRestoresTheFrame) {
  const std::filesystem::path project = std::filesystem::path(path_).replace_extension("");
  std::filesystem::create_directories(project / "particles");
  std::snprintf(scene_dir, sizeof scene_dir, "%s", project.c_str());
  Body* box = Box();
  Creador* e = On(box);
  std::snprintf(e->name, sizeof e->name, "%s", "../Soft");
  SetCheck(e, 1020, true);
  frame = 0;
  e->SaveCache(nullptr);
  const Vector rest = box->vertices[3].world;
  box->vertices[3].link->position = rest + Vector(0, 0.2f, 0);
  e->Crea();
  frame = 1;
  e->SaveCache(nullptr);
  // The name stays one file name inside the project's particles folder.
  EXPECT_TRUE(std::filesystem::exists(project / "particles" / ".._Soft.sd"));
  frame = 0;
  e->LoadCache(nullptr);
  EXPECT_TRUE(Near(box->vertices[3].world, rest));
  frame = 1;
  e->LoadCache(nullptr);
  EXPECT_TRUE(Near(box->vertices[3].world, rest + Vector(0, 0.2f, 0)));
  frame = 0;
  scene_dir[0] = '\0';
  std::filesystem::remove_all(project);
}

// A frame the shape cache does not hold (the empty slots of a cache begun
// after frame 0, the slots between two runs' frames, the frames past its
// end) leaves the object as it stands, as a dynamic object stays at a frame
// the dynamics cache lacks: it is never read as zeros.
TEST_F(FillAffect, AFrameTheShapeCacheLacksLeavesTheObjectWhereItIs) {
  namespace fs = std::filesystem;
  const fs::path project = fs::path(path_).replace_extension("");
  fs::create_directories(project / "particles");
  std::snprintf(scene_dir, sizeof scene_dir, "%s", project.c_str());
  Body* box = Box();
  Creador* e = On(box);
  SetCheck(e, 1020, true);
  const Vector rest = box->vertices[3].world;
  for (int at : {2, 5}) {
    frame = at;
    box->vertices[3].link->position = rest + Vector(0, 0.1f * at, 0);
    e->Crea();
    e->SaveCache(nullptr);
  }
  const Vector away = rest + Vector(7, 7, 7);
  for (frame = 0; frame <= 7; ++frame) {
    box->vertices[3].world = away;
    e->LoadCache(nullptr);
    const Vector want = frame == 2 || frame == 5 ? rest + Vector(0, 0.1f * frame, 0) : away;
    EXPECT_TRUE(Near(box->vertices[3].world, want)) << "frame " << frame;
  }
  frame = 0;
  scene_dir[0] = '\0';
  fs::remove_all(project);
}

// A shape cache with a second name (a snapshot's hard link) is written in a
// copy of its own when the run goes on: the frames before keep their shapes
// and the other name keeps its bytes.
TEST_F(FillAffect, AShapeCacheWithASecondNameKeepsItsEarlierFrames) {
  namespace fs = std::filesystem;
  const fs::path project = fs::path(path_).replace_extension("");
  fs::create_directories(project / "particles");
  std::snprintf(scene_dir, sizeof scene_dir, "%s", project.c_str());
  Body* box = Box();
  Creador* e = On(box);
  SetCheck(e, 1020, true);
  const Vector rest = box->vertices[3].world;
  for (frame = 0; frame <= 2; ++frame) {
    box->vertices[3].link->position = rest + Vector(0, 0.1f * frame, 0);
    e->Crea();
    e->SaveCache(nullptr);
  }
  const fs::path cache = project / "particles" / (std::string(e->name) + ".sd");
  const fs::path other = project / "snapshot.sd";
  fs::create_hard_link(cache, other);
  const auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = read(other);
  frame = 3;
  box->vertices[3].link->position = rest + Vector(0, 0.3f, 0);
  e->Crea();
  e->SaveCache(nullptr);
  EXPECT_EQ(read(other), before);
  EXPECT_EQ(fs::hard_link_count(cache), 1u);
  for (frame = 0; frame <= 3; ++frame) {
    e->LoadCache(nullptr);
    EXPECT_TRUE(Near(box->vertices[3].world, rest + Vector(0, 0.1f * frame, 0))) << "frame " << frame;
  }
  frame = 0;
  scene_dir[0] = '\0';
  fs::remove_all(project);
}

// A shape cache whose sizes do not fit the object today (its vertex count
// changed, another count of objects, sizes no writer makes) is begun again
// when the run goes on, in place or in a copy of its own: the frame written
// lands in its own slot and the file stays the size of its frames.
TEST_F(FillAffect, AShapeCacheOfOtherSizesIsBegunAgain) {
  namespace fs = std::filesystem;
  const fs::path project = fs::path(path_).replace_extension("");
  std::snprintf(scene_dir, sizeof scene_dir, "%s", project.c_str());
  const auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto put_i32 = [](std::string& bytes, std::size_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); };
  const struct {
    const char* what;
    std::size_t at;      // the field changed
    int32_t value;       // its value, or
    int32_t added = 0;   // added to the field's value
  } cases[] = {
      {"a huge frame size", 38, 0x7fffff00},
      {"a header past the end", 34, 0x7fffff00},
      {"no sizes", 34, 0},
      {"one vertex fewer", 38, 0, -12},
      {"two objects", 71, 2},
  };
  for (const bool linked : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (linked ? ", a second name" : ", in place"));
      fs::remove_all(project);
      fs::create_directories(project / "particles");
      Body* box = Box();
      Creador* e = On(box);
      SetCheck(e, 1020, true);
      const Vector rest = box->vertices[3].world;
      for (frame = 0; frame <= 2; ++frame) e->SaveCache(nullptr);
      const fs::path cache = project / "particles" / (std::string(e->name) + ".sd");
      std::string bytes = read(cache);
      int32_t field = 0;
      std::memcpy(&field, &bytes[c.at], 4);
      put_i32(bytes, c.at, c.added ? field + c.added : c.value);
      std::ofstream(cache, std::ios::binary | std::ios::trunc) << bytes;
      const fs::path other = project / "snapshot.sd";
      if (linked) fs::create_hard_link(cache, other);
      frame = 3;
      box->vertices[3].link->position = rest + Vector(0, 0.3f, 0);
      e->Crea();
      e->SaveCache(nullptr);
      EXPECT_LT(fs::file_size(cache), 1u << 20);
      if (linked) EXPECT_EQ(read(other), bytes);
      box->vertices[3].world = Vector();
      e->LoadCache(nullptr);
      EXPECT_TRUE(Near(box->vertices[3].world, rest + Vector(0, 0.3f, 0)));
      // The cache goes on in place from there.
      frame = 4;
      box->vertices[3].link->position = rest + Vector(0, 0.4f, 0);
      e->Crea();
      e->SaveCache(nullptr);
      for (frame = 3; frame <= 4; ++frame) {
        box->vertices[3].world = Vector();
        e->LoadCache(nullptr);
        EXPECT_TRUE(Near(box->vertices[3].world, rest + Vector(0, 0.1f * frame, 0))) << "frame " << frame;
      }
      frame = 0;
    }
  }
  scene_dir[0] = '\0';
  fs::remove_all(project);
}

TEST_F(FillAffect, RecordSavesLoadsAndSavesAgain) {
  Body* box = Box();
  Creador* e = On(box);
  SetCheck(e, 460, true);
  SetCheck(e, 1020, true);
  Set(e, 177, 0.75f);
  const std::vector<uint8_t> bytes = SaveBytes(e);
  Creador* copy = Make(kFillAffect);
  LoadBytes(bytes, copy, kWorkspaceVersion);
  copy->fluid->RemoveALLParticles();
  for (Particula* p : Particles(e)) copy->fluid->CreaParticula(p->position, p->velocity);
  copy->PostLoad();
  copy->id = e->id;
  std::snprintf(copy->name, sizeof copy->name, "%s", e->name);
  EXPECT_EQ(SaveBytes(copy), bytes);
  EXPECT_EQ(copy->flags, 0u);  // a filled volume keeps the host's smoothing length
}

}  // namespace
}  // namespace emtest

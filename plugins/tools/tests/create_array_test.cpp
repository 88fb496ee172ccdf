// The Create-array tool: clones of a daemon or emitter on a grid along the
// program axes, its panel following the array type, and what it does
// without a usable source.

#include <cctype>
#include <cstdio>
#include <ostream>

#include "scene/descriptor.h"
#include "tools_fixture.h"

namespace tooltest {
namespace {

using CreateArray = ToolsTest;

const char kNoSource[] = "Array: a source node must be selected";

void ExpectAt(const Nodo* n, Vector p) {
  EXPECT_FLOAT_EQ(n->position.x, p.x);
  EXPECT_FLOAT_EQ(n->position.y, p.y);
  EXPECT_FLOAT_EQ(n->position.z, p.z);
}

// A new tool's values as its panel shows them.
TEST_F(CreateArray, NewToolShowsItsDefaults) {
  Choose(kCreateArray);
  const std::vector<std::pair<int, std::string>> shown = {
      {108, "-"}, {101, "Rectangular"}, {102, "2"}, {103, "2"}, {104, "2"}};
  for (const auto& [id, text] : shown) EXPECT_EQ(Shown(id), text) << id;
  for (int id : {105, 106, 107}) {
    ASSERT_NE(Item(id).value, nullptr);
    EXPECT_EQ(*static_cast<const float*>(Item(id).value), 1.0f) << id;
  }
  for (int id = 101; id <= 108; ++id) EXPECT_TRUE(Item(id).enabled) << id;
}

TEST_F(CreateArray, TwoByTwoByTwoGridOfClonesStartsOnTheSource) {
  Nodo* source = MakeNode(kVortex, Vector(1, 2, 3), Vector(10, 20, 30));
  Choose(kCreateArray);
  PickSource(source);
  EXPECT_EQ(host.picker_masks, std::vector<int>{NT_DAEMON | NT_EMITTER});
  EXPECT_EQ(Shown(108), source->name);

  Press(109);
  const std::vector<Nodo*> daemons = Nodes(NT_DAEMON);
  ASSERT_EQ(daemons.size(), 9u);
  EXPECT_EQ(daemons[0], source);
  // i along X outermost, k along Z innermost; each clone gets the next serial name.
  int n = 1;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        const Nodo* clone = daemons[n++];
        SCOPED_TRACE(clone->name);
        EXPECT_EQ(clone->descriptor, source->descriptor);
        ExpectAt(clone, Vector(1.0f + i, 2.0f + j, 3.0f + k));
        EXPECT_EQ(clone->rotation.x, 10.0f);
        EXPECT_EQ(clone->rotation.y, 20.0f);
        EXPECT_EQ(clone->rotation.z, 30.0f);
        char want[32];
        std::snprintf(want, sizeof want, "Vortex%02d", n);
        EXPECT_STREQ(clone->name, want);
        // The clone's matrices follow its new position.
        const Vector t = clone->matrix.GetTranslation();
        EXPECT_FLOAT_EQ(t.x, clone->position.x);
        EXPECT_FLOAT_EQ(t.y, clone->position.y);
        EXPECT_FLOAT_EQ(t.z, clone->position.z);
      }
  ExpectAt(source, Vector(1, 2, 3));
  EXPECT_GE(host.repaints, 1);
  EXPECT_TRUE(host.logs.empty());
}

// Counts and distances as the user enters them, per axis.
struct GridCase {
  const char* what;
  int32_t nx, ny, nz;
  float dx, dy, dz;
  size_t clones;
  Vector last;  // the last clone made, for a source at (1, 2, 3)
};
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.what; }

class GridShapes : public CreateArray, public ::testing::WithParamInterface<GridCase> {};

TEST_P(GridShapes, MakeCountXTimesCountYTimesCountZClones) {
  const GridCase& c = GetParam();
  Nodo* source = MakeNode(kVortex, Vector(1, 2, 3));
  Choose(kCreateArray);
  PickSource(source);
  Change(102, c.nx);
  Change(103, c.ny);
  Change(104, c.nz);
  Change(105, c.dx);
  Change(106, c.dy);
  Change(107, c.dz);
  Press(109);
  const std::vector<Nodo*> daemons = Nodes(NT_DAEMON);
  ASSERT_EQ(daemons.size(), 1 + c.clones);
  if (c.clones) ExpectAt(daemons.back(), c.last);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, GridShapes,
    ::testing::Values(GridCase{"row along X", 3, 1, 1, 0.5f, 9, 9, 3, Vector(2, 2, 3)},
                      GridCase{"column along Z", 1, 1, 4, 9, 9, 2.5f, 4, Vector(1, 2, 10.5f)},
                      GridCase{"count X 0", 0, 5, 5, 1, 1, 1, 0, Vector()},
                      GridCase{"count Y 0", 5, 0, 5, 1, 1, 1, 0, Vector()},
                      GridCase{"negative count", -2, 3, 3, 1, 1, 1, 0, Vector()},
                      GridCase{"distances 0 stack on the source", 2, 2, 1, 0, 0, 0, 4, Vector(1, 2, 3)},
                      GridCase{"2 by 3 by 2", 2, 3, 2, 1, 2, 3, 12, Vector(2, 6, 6)}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// Clones are numbered after their class up to 999: a grid needing more
// names than are left is refused whole with a message, however large its
// counts, before anything is made.
TEST_F(CreateArray, GridsBeyondTheNamesLeftAreRefused) {
  struct Case {
    const char* what;
    int32_t nx, ny, nz;
  };
  const Case cases[] = {
      {"100000 each", 100000, 100000, 100000},
      {"a product beyond 32 bits", 2147483647, 2147483647, 2},
      {"one more than the names left", 2, 499, 1},
  };
  Nodo* source = MakeNode(kVortex, Vector());  // Vortex01
  MakeNode(kCoriolis, Vector());                // another class numbers apart
  MakeNode(kVortex, Vector());                  // Vortex02: 997 names left
  Choose(kCreateArray);
  PickSource(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Change(102, c.nx);
    Change(103, c.ny);
    Change(104, c.nz);
    host.logs.clear();
    Press(109);
    EXPECT_EQ(Nodes(NT_DAEMON).size(), 3u);
    ASSERT_EQ(host.logs.size(), 1u);
    EXPECT_NE(host.logs[0].find("only 997 more Vortex nodes"), std::string::npos) << host.logs[0];
  }
}

TEST_F(CreateArray, DistanceItemsFollowTheProgramAxes) {
  // A platform whose up axis is Z: the second program axis is the scene's Z.
  AX = 0;
  AY = 2;
  AZ = 1;
  Nodo* source = MakeNode(kVortex, Vector(1, 2, 3));
  Choose(kCreateArray);
  PickSource(source);
  Change(102, 1);
  Change(103, 3);
  Change(104, 1);
  Change(106, 0.5f);  // "Distance Y"
  EXPECT_EQ(Shown(103), "3");
  Press(109);
  const std::vector<Nodo*> daemons = Nodes(NT_DAEMON);
  ASSERT_EQ(daemons.size(), 4u);
  ExpectAt(daemons[1], Vector(1, 2, 3));
  ExpectAt(daemons[2], Vector(1, 2, 3.5f));
  ExpectAt(daemons[3], Vector(1, 2, 4));
}

TEST_F(CreateArray, ClonesAnEmitterWithItsClass) {
  Nodo* source = MakeNode(kCircle, Vector(0, 1, 0));
  Choose(kCreateArray);
  PickSource(source);
  Change(103, 1);
  Change(104, 1);
  Change(105, 2.0f);
  Press(109);
  const std::vector<Nodo*> emitters = Nodes(NT_EMITTER);
  ASSERT_EQ(emitters.size(), 3u);
  for (Nodo* e : emitters) EXPECT_EQ(e->descriptor, source->descriptor);
  ExpectAt(emitters[1], Vector(0, 1, 0));
  ExpectAt(emitters[2], Vector(2, 1, 0));
  EXPECT_TRUE(Nodes(NT_DAEMON).empty());
}

TEST_F(CreateArray, CircularTypeRelabelsCountAndDisablesTheGridItems) {
  Choose(kCreateArray);
  Change(102, 7);
  Change(101, 2);
  EXPECT_STREQ(Item(102).label, "No. of items");
  EXPECT_EQ(Shown(102), "5");
  EXPECT_TRUE(Item(102).enabled);
  for (int id = 103; id <= 107; ++id) EXPECT_FALSE(Item(id).enabled) << id;
  // The item edits the count it shows, not the hidden count X.
  Change(102, 9);
  EXPECT_EQ(Shown(102), "9");

  Change(101, 1);
  EXPECT_STREQ(Item(102).label, "No. of items X");
  EXPECT_EQ(Shown(102), "7");
  for (int id = 103; id <= 107; ++id) EXPECT_TRUE(Item(id).enabled) << id;
}

TEST_F(CreateArray, CircularTypeMakesNothingAndSaysNothing) {
  Nodo* source = MakeNode(kVortex, Vector());
  Choose(kCreateArray);
  PickSource(source);
  Change(101, 2);
  Press(109);
  EXPECT_EQ(Nodes(NT_DAEMON).size(), 1u);
  EXPECT_TRUE(host.logs.empty());
}

TEST_F(CreateArray, WithoutASourceItLogsAndMakesNothing) {
  Nodo* source = MakeNode(kVortex, Vector());
  Choose(kCreateArray);
  Press(109);
  EXPECT_EQ(host.Count(kNoSource), 1);

  // Picking None clears a source that was picked before.
  PickSource(source);
  PickSource(nullptr);
  ASSERT_EQ(host.picker_currents.size(), 2u);
  EXPECT_EQ(host.picker_currents[1], source);
  EXPECT_EQ(Shown(108), "-");
  Press(109);
  EXPECT_EQ(host.Count(kNoSource), 2);
  EXPECT_EQ(Nodes(NT_DAEMON).size(), 1u);
}

TEST_F(CreateArray, SourceDeletedAfterPickingCountsAsNoSource) {
  Nodo* source = MakeNode(kVortex, Vector());
  MakeNode(kVortex, Vector());  // keeps the library loaded
  Choose(kCreateArray);
  PickSource(source);
  DeleteNodo(source, false);
  // The panel no longer shows the deleted node's name, and nothing is cloned from it.
  Change(102, 1);
  EXPECT_EQ(Shown(108), "-");
  Press(109);
  EXPECT_EQ(host.Count(kNoSource), 1);
  EXPECT_EQ(Nodes(NT_DAEMON).size(), 1u);
}

TEST_F(CreateArray, SourceWithoutClonesStopsWithAMessage) {
  Nodo* source = MakeNode(kCoriolis, Vector());
  Choose(kCreateArray);
  PickSource(source);
  Press(109);
  EXPECT_EQ(host.Count("Array: the source node cannot be cloned"), 1);
  EXPECT_EQ(Nodes(NT_DAEMON).size(), 1u);
}

}  // namespace
}  // namespace tooltest

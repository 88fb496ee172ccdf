// The Measure tool: surface, enclosed volume and bounding-box volume of an
// object as its panel shows them in the three unit systems.

#include <ostream>

#include "tools_fixture.h"

namespace tooltest {
namespace {

using Measure = ToolsTest;

const char kNoSource[] = "Measure Tool: a source Object must be selected";

struct Texts {
  std::string surface, volume, box;
  bool operator==(const Texts& o) const { return surface == o.surface && volume == o.volume && box == o.box; }
};
void PrintTo(const Texts& t, std::ostream* os) { *os << "{" << t.surface << ", " << t.volume << ", " << t.box << "}"; }

class MeasureTexts : public Measure {
 protected:
  Texts Read() const { return {Shown(110), Shown(111), Shown(113)}; }
  // The user picks the object; the tool measures it at once.
  void MeasureObject(Body* body) {
    Choose(kMeasure);
    PickSource(body);
  }
};

TEST_F(MeasureTexts, UnitCubeInEachUnitSystem) {
  MeasureObject(MakeObject(CubeCorners(), CubeTriangles()));
  EXPECT_EQ(host.picker_masks, std::vector<int>{NT_OBJECT});
  EXPECT_EQ(Shown(108), "Object01");
  EXPECT_EQ(Read(), (Texts{"6.00 m^2", "1000.00 l", "1000.00 l"}));
  Change(114, 2);
  EXPECT_EQ(Read(), (Texts{"64.59 ft^2", "264.20 gal", "264.20 gal"}));
  Change(114, 3);
  EXPECT_EQ(Read(), (Texts{"1.82 tsubo", "554.40 sho", "554.40 sho"}));
  Change(114, 1);
  EXPECT_EQ(Read(), (Texts{"6.00 m^2", "1000.00 l", "1000.00 l"}));
  EXPECT_TRUE(host.logs.empty());
}

// Closed objects wherever they lie: the enclosed volume does not depend on
// where the origin is.
struct Shape {
  const char* what;
  Vector low;
  float side;
  Texts metric;
};
void PrintTo(const Shape& s, std::ostream* os) { *os << s.what; }

class ClosedShapes : public MeasureTexts, public ::testing::WithParamInterface<Shape> {};

TEST_P(ClosedShapes, SurfaceVolumeAndBox) {
  const Shape& s = GetParam();
  MeasureObject(MakeObject(CubeCorners(s.low, s.side), CubeTriangles()));
  EXPECT_EQ(Read(), s.metric);
}

INSTANTIATE_TEST_SUITE_P(
    Cubes, ClosedShapes,
    ::testing::Values(Shape{"origin_outside", Vector(2, -1, 5), 1.0f, {"6.00 m^2", "1000.00 l", "1000.00 l"}},
                      Shape{"origin_inside", Vector(-0.25f, -0.5f, -0.75f), 1.0f,
                            {"6.00 m^2", "1000.00 l", "1000.00 l"}},
                      Shape{"side_2", Vector(-3, 4, 1), 2.0f, {"24.00 m^2", "8000.00 l", "8000.00 l"}},
                      Shape{"side_0_1", Vector(0.5f, 0.5f, 0.5f), 0.1f, {"0.06 m^2", "1.00 l", "1.00 l"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MeasureTexts, NonConvexObjectGivesItsEnclosedVolume) {
  // An L-shaped prism: a 2 x 2 square minus a 1 x 1 corner, 1 deep, away from the origin.
  const std::vector<Vector> c = {{1, 1, 1}, {3, 1, 1}, {3, 2, 1}, {2, 2, 1}, {2, 3, 1}, {1, 3, 1},
                                 {1, 1, 2}, {3, 1, 2}, {3, 2, 2}, {2, 2, 2}, {2, 3, 2}, {1, 3, 2}};
  std::vector<std::array<int, 3>> t = {
      // bottom (z = 1, facing -z) and top (z = 2, facing +z)
      {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5},
      {6, 8, 7}, {6, 9, 8}, {6, 10, 9}, {6, 11, 10}};
  // The six sides, each a quad (a, b) of the bottom ring and its top.
  for (int i = 0; i < 6; ++i) {
    const int a = i, b = (i + 1) % 6;
    t.push_back({a, b + 6, b});
    t.push_back({a, a + 6, b + 6});
  }
  Body* body = MakeObject(c, t);
  MeasureObject(body);
  // Surface: 2 * 3 (caps) + 8 (sides of perimeter 8) = 14; volume 3; box 2 * 2 * 1.
  EXPECT_EQ(Read(), (Texts{"14.00 m^2", "3000.00 l", "4000.00 l"}));
}

TEST_F(MeasureTexts, InwardNormalsAroundTheOriginGiveANegativeVolume) {
  Body* body = MakeObject(CubeCorners(Vector(-0.5f, -0.5f, -0.5f)), CubeTriangles());
  for (int i = 0; i < body->nf; ++i) body->faces[i].normal = -body->faces[i].normal;
  MeasureObject(body);
  EXPECT_EQ(Read(), (Texts{"6.00 m^2", "-1000.00 l", "1000.00 l"}));
}

TEST_F(MeasureTexts, OpenSheetThroughTheOriginHasAreaAndNoVolume) {
  // A 2 x 3 rectangle in the plane z = 0: its box is flat too.
  MeasureObject(MakeObject({{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0}}, {{0, 1, 2}, {0, 2, 3}}));
  EXPECT_EQ(Read(), (Texts{"6.00 m^2", "0.00 l", "0.00 l"}));
}

TEST_F(MeasureTexts, ObjectWithoutFacesStillMeasuresItsBox) {
  MeasureObject(MakeObject(CubeCorners(Vector(), 2.0f), {}));
  EXPECT_EQ(Read(), (Texts{"0.00 m^2", "0.00 l", "8000.00 l"}));
}

TEST_F(MeasureTexts, ObjectWithoutVerticesHasAnEmptyBox) {
  // Its stored box is inside out: it encloses nothing.
  MeasureObject(MakeObject({}, {}));
  EXPECT_EQ(Read(), (Texts{"0.00 m^2", "0.00 l", "0.00 l"}));
}

TEST_F(MeasureTexts, ValuesChangeOnlyWhenRemeasured) {
  Body* body = MakeObject(CubeCorners(), CubeTriangles());
  MeasureObject(body);
  // The object grows to side 2; the texts keep the last measurement...
  for (int i = 0; i < body->nv; ++i) body->vertices[i].world = body->vertices[i].world * 2.0f;
  body->CalculateFaceGlobalNormals();
  body->CalculateFaceAreas();
  body->CalculateBBOXglobal();
  EXPECT_EQ(Read(), (Texts{"6.00 m^2", "1000.00 l", "1000.00 l"}));
  // ...until "Refresh values", or a change of units, measures again.
  Press(112);
  EXPECT_EQ(Read(), (Texts{"24.00 m^2", "8000.00 l", "8000.00 l"}));
  for (int i = 0; i < body->nv; ++i) body->vertices[i].world = body->vertices[i].world * 0.5f;
  body->CalculateFaceGlobalNormals();
  body->CalculateFaceAreas();
  body->CalculateBBOXglobal();
  Change(114, 2);
  EXPECT_EQ(Read(), (Texts{"64.59 ft^2", "264.20 gal", "264.20 gal"}));
}

TEST_F(MeasureTexts, WithoutASourceItLogsAndShowsZeros) {
  Choose(kMeasure);
  EXPECT_EQ(Shown(108), "-");
  Press(112);
  EXPECT_EQ(host.Count(kNoSource), 1);
  EXPECT_EQ(Read(), (Texts{"0.00 m^2", "0.00 l", "0.00 l"}));

  // Picking None after an object clears the measurement.
  Body* body = MakeObject(CubeCorners(), CubeTriangles());
  PickSource(body);
  EXPECT_EQ(Read().surface, "6.00 m^2");
  PickSource(nullptr);
  EXPECT_EQ(host.Count(kNoSource), 2);
  EXPECT_EQ(Shown(108), "-");
  Change(114, 3);
  EXPECT_EQ(Read(), (Texts{"0.00 tsubo", "0.00 sho", "0.00 sho"}));
}

TEST_F(MeasureTexts, DeletedObjectCountsAsNoSource) {
  Body* body = MakeObject(CubeCorners(), CubeTriangles());
  MeasureObject(body);
  DeleteNodo(body, false);
  Press(112);
  EXPECT_EQ(host.Count(kNoSource), 1);
  EXPECT_EQ(Shown(108), "-");
  EXPECT_EQ(Read(), (Texts{"0.00 m^2", "0.00 l", "0.00 l"}));
}

}  // namespace
}  // namespace tooltest

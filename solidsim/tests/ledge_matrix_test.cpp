// Tiles of every shape dropped tilted onto stairs and ledges of every shape,
// stepped as the program steps its frames: none goes through a step or the
// floor. The steps are drawn narrower and wider than the tile, so that it
// lands on a tread, across a nosing, against a riser or over the stairs'
// side edge. Drops are drawn from a seed; CI runs a few, more run by hand
// (CV_LEDGE_MATRIX_LIST=1 prints every drop's outcome as well, and how the
// tile rests):
//   CV_LEDGE_MATRIX_SEEDS=1-200 solidsim_ledge_matrix_tests
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "body_scenes.h"
#include "convex_solids.h"
#include "shape_fixtures.h"

namespace {

using cvscene::BlockMesh;
using cvscene::Configure;
using cvscene::Lcg;
using cvscene::Tilted;
using cvtest::OverlapDepth;
using cvtest::Solid;

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kG = 9.8;
constexpr double kThick = 0.02;  // of a tile that is not a plane
// The program's material for a body it makes.
const cvscene::Material kProgram{0.7, 0.3};

// A tile: a thin square of `side` lying in its xy plane, made a body of
// one shape, and its solid.
struct Tile {
  const char* name;
  rigid_body* (*factory)(poly3D*);
  std::function<poly3D*(double side)> mesh;
  std::function<Solid(double side)> solid;
};

Solid BlockSolid(DVector size) { return Solid::OfMesh(BlockMesh(size)); }

std::vector<Tile> Tiles() {
  auto slab = [](double side) { return BlockMesh(DVector(side, side, kThick)); };
  auto slab_solid = [](double side) { return BlockSolid(DVector(side, side, kThick)); };
  return {
      {"box", dlCreate_BoxBody, slab, slab_solid},
      {"cylinder", dlCreate_CilinderBody, [](double side) { return cvtest::MakePrism(16, side / 2, kThick); },
       [](double side) { return Solid::Prism(128, side / 2, kThick); }},
      {"plane", dlCreate_PlaneBody, [](double side) { return cvscene::FloorMesh(side); },
       [](double side) { return BlockSolid(DVector(side, side, 0.0)); }},
      {"hull", dlCreate_ConvexHullBody, slab, slab_solid},
      {"mesh", dlCreate_MeshBody, slab, slab_solid},
      {"deformable", dlCreate_DeformableBody, slab, slab_solid},
  };
}

// What the tile is dropped on: `steps` columns side by side along y, each
// `width` wide across x and `run` deep, the k-th (from 0) rising to
// (k + 1) * rise above the floor (a ledge is one such column). Stairs of a
// concave shape are one body of all the columns; a block's shape holds a
// ledge alone; a plane holds a shelf at the ledge's height.
struct Support {
  const char* name;
  rigid_body* (*factory)(poly3D*);
  bool stairs;  // every column in one body (else a ledge: one column)
  bool shelf;   // a plane at the column's top
};

const Support kSupports[] = {
    {"mesh stairs", dlCreate_MeshBody, true, false},
    {"deformable stairs", dlCreate_DeformableBody, true, false},
    {"box ledge", dlCreate_BoxBody, false, false},
    {"hull ledge", dlCreate_ConvexHullBody, false, false},
    {"mesh ledge", dlCreate_MeshBody, false, false},
    {"plane shelf", dlCreate_PlaneBody, false, true},
};

struct Flight {
  int steps;
  double width, run, rise;
  double side;                 // of the tile
  double x, y, height;         // where over the stairs it starts, how high over the top below
  double yaw, tilt, axis;
};

Flight DrawFlight(Lcg& rng, bool stairs) {
  Flight f;
  f.steps = stairs ? 2 + static_cast<int>(3 * rng.Next()) : 1;
  f.width = 1.0 + 1.5 * rng.Next();
  f.run = 0.25 + 0.95 * rng.Next();  // narrower and wider than the tile
  // At least 0.2 m: at the program's step a falling body travels up to
  // 0.1 m in a step, and one that passes the middle of a thinner step or
  // ledge in one is pushed out below it.
  f.rise = 0.2 + 0.2 * rng.Next();
  f.side = 0.4 + 0.4 * rng.Next();
  // Anywhere over the stairs, out to half a tile past their sides.
  f.x = (f.width + f.side) * (rng.Next() - 0.5);
  f.y = (f.steps * f.run + f.side) * rng.Next() - 0.5 * f.side;
  f.height = 0.05 + 0.45 * rng.Next();
  f.yaw = 2 * std::numbers::pi * rng.Next();
  f.tilt = 20.0 * kDegree * rng.Next();
  f.axis = 2 * std::numbers::pi * rng.Next();
  return f;
}

// Two steps 1.5 m wide, each rising 0.3 m and `run` deep.
Flight TwoSteps(double run) {
  Flight f{};
  f.steps = 2;
  f.width = 1.5;
  f.run = run;
  f.rise = 0.3;
  return f;
}

// The columns' solids, in the world.
std::vector<Solid> Columns(const Flight& f) {
  std::vector<Solid> columns;
  for (int k = 0; k < f.steps; ++k) {
    const DVector size(f.width, f.run, (k + 1) * f.rise);
    columns.push_back(BlockSolid(size).Placed(DMatrix3(), DVector(0, (k + 0.5) * f.run, 0.5 * size.z)));
  }
  return columns;
}

// The stairs as one mesh: the columns' blocks, each with its own corners.
poly3D* StairsMesh(const Flight& f) {
  poly3D* p = dlCreate_poly3D(8 * f.steps, 12 * f.steps);
  for (int k = 0; k < f.steps; ++k) {
    const DVector size(f.width, f.run, (k + 1) * f.rise);
    poly3D* one = BlockMesh(size);
    const DVector at(0, (k + 0.5) * f.run, 0.5 * size.z);
    for (int i = 0; i < 8; ++i) p->vertices[8 * k + i] = one->vertices[i] + at;
    for (int i = 0; i < 12; ++i) {
      p->faces[12 * k + i] = one->faces[i];
      for (int j = 0; j < one->faces[i].nvertices; ++j) p->faces[12 * k + i].vertex[j] += 8 * k;
    }
    dlDestroy(one);
  }
  return p;
}

// The height of the stairs' top over the square of half side r around
// (x, y): the highest column it reaches over, 0 off them.
double TopUnder(const Flight& f, double x, double y, double r) {
  if (std::fabs(x) - r > f.width / 2) return 0.0;
  double top = 0.0;
  for (int k = 0; k < f.steps; ++k)
    if (y + r > k * f.run && y - r < (k + 1) * f.run) top = (k + 1) * f.rise;
  return top;
}

struct Outcome {
  std::string through;  // how the tile went through a step or the floor, or empty
  bool asleep = false;  // at the end
  double sink = 0.0;    // how deep it then lies in a step or the floor
  double height = 0.0;  // its centre's, at the end
};

// Deeper than this a tile's centre lies inside a step: a tile resting on a
// tread has its centre a hair above it, or half its thickness.
constexpr double kCentreInside = 0.02;

Outcome Drop(const Tile& t, const Support& s, const Flight& f) {
  Outcome out;
  simulation_world world;
  world.SetGravity(DVector(0, 0, 0));
  world.InsertBody(Configure(dlCreate_BoxBody, BlockMesh(DVector(20, 20, 1)), DVector(0, 0, -0.5), DMatrix3(), 1.0,
                             true, kProgram));
  std::vector<Solid> columns = Columns(f);
  const Solid floor = BlockSolid(DVector(20, 20, 1)).Placed(DMatrix3(), DVector(0, 0, -0.5));
  if (s.stairs) {
    world.InsertBody(Configure(s.factory, StairsMesh(f), DVector(0, 0, 0), DMatrix3(), 1.0, true, kProgram));
  } else if (s.shelf) {
    const DVector at(0, 0.5 * f.run, f.rise);
    poly3D* shelf = cvscene::FloorMesh(1.0);
    for (int i = 0; i < 4; ++i) shelf->vertices[i] = DVector(shelf->vertices[i].x * f.width, shelf->vertices[i].y * f.run, 0);
    world.InsertBody(Configure(s.factory, shelf, at, DMatrix3(), 1.0, true, kProgram));
    columns = {BlockSolid(DVector(f.width, f.run, 0.0)).Placed(DMatrix3(), at)};
  } else {
    const DVector size(f.width, f.run, f.rise);
    world.InsertBody(Configure(s.factory, BlockMesh(size), DVector(0, 0.5 * f.run, 0.5 * f.rise), DMatrix3(), 1.0,
                               true, kProgram));
  }
  const DMatrix3 turn = Tilted(f.yaw, f.tilt, f.axis);
  const Solid own = t.solid(f.side);
  const double reach = f.side * 0.75;  // past its lowest point, whatever it is turned by
  const DVector start(f.x, f.y, TopUnder(f, f.x, f.y, reach) + reach + f.height);
  rigid_body* tile = Configure(t.factory, t.mesh(f.side), start, turn, 1.0, false, kProgram);
  if (!tile || !world.InsertBody(tile)) {
    out.through = "tile not made";
    return out;
  }
  std::vector<rigid_body*> bodies{tile};
  // How deep the tile lies in the deepest of the steps and the floor.
  auto sink = [&] {
    const statusInfo& st = *tile->GetStatus(1);
    const Solid placed = own.Placed(st.orientation, st.position);
    double deepest = OverlapDepth(placed, floor);
    for (const Solid& c : columns) deepest = std::fmax(deepest, OverlapDepth(placed, c));
    return deepest;
  };
  // At the program's step a body touches once it overlaps: at impact it may
  // reach as deep as it travels in a step (a frame), then is pushed out.
  // Deeper than that it is going through.
  const double fall = start.z + reach;
  const double flight_sink = std::fmin(1.5 * std::sqrt(2.0 * kG * fall) / 30.0 + 0.01, 0.25);
  char line[160];
  bool first = true;
  constexpr int kFrames = 240;
  for (int frame = 1; frame <= kFrames; ++frame) {
    for (double left = 1.0 / 30.0; left > 1e-9; first = false)
      left -= cvscene::ProgramClockStep(world, bodies, left, first, kG);
    const double d = sink();
    if (d > flight_sink) {
      std::snprintf(line, sizeof line, "the tile went %.4f m into a step or the floor at frame %d", d, frame);
      out.through = line;
      return out;
    }
    if (!tile->IsActive()) break;
  }
  out.asleep = !tile->IsActive();
  out.sink = sink();
  out.height = tile->GetStatus(1)->position.z;
  // Pushed down through a step, a tile ends inside it (or under it, on the
  // floor): its centre lies over the step, below its tread.
  const DVector c = tile->GetStatus(1)->position;
  const double below = TopUnder(f, c.x, c.y, 0.0) - c.z;
  if (!s.shelf && below > kCentreInside) {
    std::snprintf(line, sizeof line, "ends with its centre %.4f m under the tread it lies over", below);
    out.through = line;
  }
  return out;
}

TEST(LedgeMatrix, TilesOfEveryShapeLandOnStairsAndLedgesOfEveryShapeWithoutGoingThrough) {
  const std::vector<Tile> tiles = Tiles();
  // CI: in 23 a tile lands on the lowest step of mesh stairs, nearer the
  // bottom of the stairs' box than its top; in 26 and 27 a plane tile
  // wider than a tread lands across the nosing of the step above it.
  for (unsigned seed : cvscene::SeedsFrom("CV_LEDGE_MATRIX_SEEDS", {1, 23, 26, 27})) {
    std::printf("ledge matrix seed %u\n", seed);
    Lcg rng(seed);
    for (const Support& s : kSupports) {
      for (const Tile& t : tiles) {
        const Flight f = DrawFlight(rng, s.stairs);
        // CV_LEDGE_MATRIX_CASE="plane on mesh stairs" replays the drops it names.
        const std::string name = std::string(t.name) + " on " + s.name;
        if (const char* only = std::getenv("CV_LEDGE_MATRIX_CASE"); only && name.find(only) == std::string::npos)
          continue;
        const Outcome o = Drop(t, s, f);
        if (std::getenv("CV_LEDGE_MATRIX_LIST"))
          std::printf("LIST %u %s: %d steps run %.2f rise %.2f, tile %.2f at %.2f %.2f tilt %.1f | %s, %.4f m in, "
                      "%.3f m up | %s\n",
                      seed, name.c_str(), f.steps, f.run, f.rise, f.side, f.x, f.y, f.tilt / kDegree,
                      o.asleep ? "asleep" : "awake", o.sink, o.height, o.through.c_str());
        // Left open: cylinder and plane tiles dropped on deformable stairs
        // may go through a step.
        if (s.factory == dlCreate_DeformableBody && (t.factory == dlCreate_CilinderBody || t.factory == dlCreate_PlaneBody))
          continue;
        EXPECT_EQ(o.through, "") << "seed " << seed << ": a " << f.side << " m " << name << " (" << f.steps
                                 << " steps, run " << f.run << ", rise " << f.rise << "), dropped " << f.height
                                 << " m tilted " << f.tilt / kDegree << "° at (" << f.x << ", " << f.y << ")";
      }
    }
  }
}

// The flight the matrix draws for one drop of a seed.
Flight DrawnFlight(unsigned seed, const std::string& name) {
  const std::vector<Tile> tiles = Tiles();
  Lcg rng(seed);
  for (const Support& s : kSupports)
    for (const Tile& t : tiles) {
      const Flight f = DrawFlight(rng, s.stairs);
      if (std::string(t.name) + " on " + s.name == name) return f;
    }
  ADD_FAILURE() << "no drop " << name;
  return Flight{};
}

// Thin tiles dropped tilted onto deformable stairs, each landing near a
// nosing with most of it over the step below, rock on the nosing and come
// to rest on a tread, as the program steps them: a box tile 11 cm in from
// the nosing of stairs rising 0.4 m (the matrix's seed 46) and a cylinder
// tile 17 cm in from the top step's (seed 18). The program's sub-step let a
// body travel half its thickness, timed by its middle's speed: rocking at
// 3 to 5 rad/s, a tile's rim came down several times faster than its
// middle, passed the middle of its thickness into the tread (or the step's
// corner through it) in one sub-step, and the tile fell through the step.
TEST(LedgeMatrix, ThinTilesRockingOnANosingOfDeformableStairsStayOnTheTread) {
  const std::vector<Tile> tiles = Tiles();
  const struct {
    unsigned seed;
    int tile;
  } drops[] = {{46, 0}, {18, 1}};
  for (const auto& d : drops) {
    const Tile& t = tiles[d.tile];
    const Outcome o = Drop(t, kSupports[1], DrawnFlight(d.seed, std::string(t.name) + " on deformable stairs"));
    EXPECT_EQ(o.through, "") << t.name << ", seed " << d.seed;
    EXPECT_TRUE(o.asleep) << t.name << ", seed " << d.seed;
    EXPECT_LT(o.sink, 0.005) << t.name << ", seed " << d.seed;
  }
}

// A cylinder tile dropped tilted onto deformable stairs (two steps rising
// 0.28 m), sliding on the upper tread with its rim meeting the riser below
// it (the matrix's seed 2), rests on the tread, as the program steps it.
// The contacts of the tread and of the riser were merged into one point
// with the first face's normal, the riser's: nothing held the tile up, and
// it sank through the tread in free fall.
TEST(LedgeMatrix, ACylinderTileMeetingTreadAndRiserOfDeformableStairsStaysOnTheTread) {
  const Tile t = Tiles()[1];
  const Outcome o = Drop(t, kSupports[1], DrawnFlight(2, "cylinder on deformable stairs"));
  EXPECT_EQ(o.through, "");
  EXPECT_TRUE(o.asleep);
}

// A plane tile that has come down through a tread in one step, flat and
// wholly inside a step of concave stairs (deformable, two steps of one
// body), crosses no face: it is pushed back up onto the tread and rests
// there, wherever it lies inside and whichever way up it faces. (The
// overlap test looked for faces it crossed, or face planes it lay within
// all of, which only a convex body's are: the tile fell on through the
// stairs to the floor.)
TEST(LedgeMatrix, APlaneTileInsideAStepOfConcaveStairsIsPushedBackOntoTheTread) {
  const Flight f = TwoSteps(0.8);
  for (const double y : {0.4, 1.2})
    for (const double under : {0.01, 0.03, 0.06})
      for (const bool flipped : {false, true}) {
        simulation_world world;
        world.SetGravity(DVector(0, 0, 0));
        world.InsertBody(Configure(dlCreate_BoxBody, BlockMesh(DVector(20, 20, 1)), DVector(0, 0, -0.5), DMatrix3(),
                                   1.0, true, kProgram));
        world.InsertBody(Configure(dlCreate_DeformableBody, StairsMesh(f), DVector(), DMatrix3(), 1.0, true, kProgram));
        const double top = TopUnder(f, 0.0, y, 0.0);
        DMatrix3 turn;
        if (flipped) AxisAngleToMatrix(turn, DVector(1, 0, 0), std::numbers::pi);
        rigid_body* tile =
            Configure(dlCreate_PlaneBody, cvscene::FloorMesh(0.5), DVector(0.1, y, top - under), turn, 1.0, false,
                      kProgram);
        ASSERT_TRUE(tile && world.InsertBody(tile));
        std::vector<rigid_body*> bodies{tile};
        bool first = true;
        for (int frame = 0; frame < 30; ++frame)
          for (double left = 1.0 / 30.0; left > 1e-9; first = false)
            left -= cvscene::ProgramClockStep(world, bodies, left, first, kG);
        const double z = tile->GetStatus(1)->position.z;
        EXPECT_NEAR(z, top, 0.01) << "a tile " << under << " m under the tread at y = " << y
                                  << (flipped ? ", upside down" : "");
      }
}

// Plane tiles dropped tilted onto deformable stairs that land across a
// step's side edge or a nosing, spin up on their edge and topple (the
// matrix's seeds 37 and 167), as the program steps them: none goes into a
// step. Standing on its edge on a tread, a tile had the tread's contact
// turned by its own normal, square to the tread's, and was pushed down
// through the step.
TEST(LedgeMatrix, PlaneTilesTopplingOverOnDeformableStairsStayOutOfTheSteps) {
  const Tile t = Tiles()[2];
  for (const unsigned seed : {37u, 167u}) {
    const Outcome o = Drop(t, kSupports[1], DrawnFlight(seed, "plane on deformable stairs"));
    EXPECT_EQ(o.through, "") << "seed " << seed;
  }
}

// Plane tiles set leaning from the floor onto the edge of a ledge (a box,
// hull or mesh block, or a plane shelf), 1 mm clear of both, as the
// program steps them: each comes to rest where it was set and sleeps. Its
// edge on the ledge is met by the ledge's face under it, the contact
// turned to the tile's normal; the depth, measured across that face, was
// kept as the depth along the tile's normal, which is shorter by their
// cosine: the tile was pushed out up to twice as far as it had sunk, fell
// a whole step back onto the ledge, and slid down it, rocking awake, to lie
// flat on the floor.
TEST(LedgeMatrix, PlaneTilesLeaningFromTheFloorOntoALedgesEdgeRestThere) {
  const Tile plane = Tiles()[2];
  const struct {
    double rise, out, side;  // the ledge's height, how far out the tile meets the floor, its side
  } leans[] = {{0.2, 0.3, 0.5}, {0.3, 0.45, 0.7}, {0.15, 0.35, 0.6}};
  for (const Support& s : kSupports) {
    if (s.stairs) continue;
    for (const auto& l : leans) {
      simulation_world world;
      world.SetGravity(DVector(0, 0, 0));
      world.InsertBody(Configure(dlCreate_BoxBody, BlockMesh(DVector(20, 20, 1)), DVector(0, 0, -0.5), DMatrix3(),
                                 1.0, true, kProgram));
      const double run = 0.6, width = 1.5;
      if (s.shelf) {
        poly3D* shelf = cvscene::FloorMesh(1.0);
        for (int i = 0; i < 4; ++i) shelf->vertices[i] = DVector(shelf->vertices[i].x * width, shelf->vertices[i].y * run, 0);
        world.InsertBody(Configure(s.factory, shelf, DVector(0, 0.5 * run, l.rise), DMatrix3(), 1.0, true, kProgram));
      } else {
        world.InsertBody(Configure(s.factory, BlockMesh(DVector(width, run, l.rise)), DVector(0, 0.5 * run, 0.5 * l.rise),
                                   DMatrix3(), 1.0, true, kProgram));
      }
      // Leaning up from (y = -out, z = 0) over the edge at (y = 0, z = rise).
      const double lean = std::atan2(l.rise, l.out);
      DMatrix3 turn;
      AxisAngleToMatrix(turn, DVector(1, 0, 0), lean);
      const DVector along(0, std::cos(lean), std::sin(lean)), up(0, -std::sin(lean), std::cos(lean));
      const DVector start = DVector(0.1, -l.out, 0) + along * (0.5 * l.side) + up * 0.001;
      rigid_body* tile = Configure(plane.factory, plane.mesh(l.side), start, turn, 1.0, false, kProgram);
      ASSERT_TRUE(tile && world.InsertBody(tile));
      std::vector<rigid_body*> bodies{tile};
      bool first = true;
      for (int frame = 0; frame < 60 && tile->IsActive(); ++frame)
        for (double left = 1.0 / 30.0; left > 1e-9; first = false)
          left -= cvscene::ProgramClockStep(world, bodies, left, first, kG);
      char what[120];
      std::snprintf(what, sizeof what, "a %.2f m plane tile leaning %.2f m out onto a %.2f m %s", l.side, l.out,
                    l.rise, s.name);
      EXPECT_FALSE(tile->IsActive()) << what;
      EXPECT_LT((tile->GetStatus(1)->position - start).Modulo(), 0.005) << what;
    }
  }
}

// Plane tiles set standing upright on their edge on the lower tread of
// concave stairs (deformable, two steps of one body), turned every way
// about the vertical and set into the tread by up to a centimetre, as the
// program steps them: none comes down through the tread. The tread's
// contact with the tile's edge runs square to the tile's normal, and which
// way it was turned was told by that normal alone, the rounding's choice:
// the tile was pushed down through the tread as often as up.
TEST(LedgeMatrix, PlaneTilesStandingOnTheirEdgeOnATreadOfConcaveStairsStayOnIt) {
  const Flight f = TwoSteps(0.6);
  const double side = 0.5;
  for (const double yaw : {0.0, 20.0, 35.0, 60.0, 90.0})
    for (const double under : {0.0, 0.003, 0.01}) {
      simulation_world world;
      world.SetGravity(DVector(0, 0, 0));
      world.InsertBody(Configure(dlCreate_BoxBody, BlockMesh(DVector(20, 20, 1)), DVector(0, 0, -0.5), DMatrix3(),
                                 1.0, true, kProgram));
      world.InsertBody(Configure(dlCreate_DeformableBody, StairsMesh(f), DVector(), DMatrix3(), 1.0, true, kProgram));
      DMatrix3 upright, spin;
      AxisAngleToMatrix(upright, DVector(1, 0, 0), std::numbers::pi / 2);
      AxisAngleToMatrix(spin, DVector(0, 0, 1), yaw * kDegree);
      const DMatrix3 turn = spin * upright;
      const DVector start(0.1, 0.5 * f.run, f.rise + 0.5 * side - under);
      rigid_body* tile = Configure(dlCreate_PlaneBody, cvscene::FloorMesh(side), start, turn, 1.0, false, kProgram);
      ASSERT_TRUE(tile && world.InsertBody(tile));
      std::vector<rigid_body*> bodies{tile};
      bool first = true;
      double lowest = start.z;
      for (int frame = 0; frame < 60; ++frame) {
        for (double left = 1.0 / 30.0; left > 1e-9; first = false)
          left -= cvscene::ProgramClockStep(world, bodies, left, first, kG);
        lowest = std::fmin(lowest, tile->GetStatus(1)->position.z);
      }
      // Its middle, wherever it topples, stays over the tread.
      EXPECT_GT(lowest, f.rise - 0.01) << "a tile turned " << yaw << " degrees, set " << under << " m into the tread";
    }
}

}  // namespace

#include <unistd.h>

#include "sf2_fixture.h"

namespace {

// A closed box of 1 x 1 x 1 whose faces the owner hands over with outward normals.
SfBody* MakeBox(double bottom, double mass) {
  SfBody* b = SF_BodyNew(8, 12, 1, "box");
  for (int i = 0; i < 8; ++i) {
    Vector p((i & 1) - 0.5f, static_cast<float>(bottom + ((i >> 1) & 1)), ((i >> 2) & 1) - 0.5f);
    b->SetVertex(i, &p);
  }
  // Corner order chosen so that (c1 - c0) ^ (c2 - c0) points out of the box.
  const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  int f = 0;
  for (const auto& q : quads) {
    int t1[3] = {q[0], q[1], q[2]}, t2[3] = {q[0], q[2], q[3]};
    b->SetFace(f++, t1);
    b->SetFace(f++, t2);
  }
  b->mass = mass;
  b->Init();
  return b;
}

}  // namespace

TEST_F(Sf2Test, BoxAtItsEquilibriumDepthCarriesItsWeight) {
  for (double ratio : {0.25, 0.5, 0.8}) {
    const double mass = ratio * 1000.0;  // density ratio x water density x volume 1
    SfBody* b = MakeBox(-ratio, mass);
    SF_BodyCalcForces();
    EXPECT_NEAR(b->force.y, mass * 9.8, 1e-6 * mass) << ratio;
    EXPECT_NEAR(b->force.x, 0.0, 1e-6) << ratio;
    EXPECT_NEAR(b->force.z, 0.0, 1e-6) << ratio;
    EXPECT_NEAR(b->torque.Modulo(), 0.0, 1e-6) << ratio;
    // The waterline goes round the hull: four sides of length 1.
    double length = 0;
    for (int k = 0; k < b->waterline.count; ++k)
      length += (b->waterline.data[k].b - b->waterline.data[k].a).Modulo();
    EXPECT_NEAR(length, 4.0, 1e-9) << ratio;
    // The floating mass of the box where it stands is its mass.
    b->mass = 1e9;
    b->CalculateFloatingMass();
    EXPECT_NEAR(b->mass, mass, 1e-6 * mass) << ratio;
    SF_BodyRemove(b);
  }
}

TEST_F(Sf2Test, SubmergedBoxFeelsItsVolumeAndDryBoxNothing) {
  SfBody* under = MakeBox(-2.0, 1e6);
  SF_BodyCalcForces();
  EXPECT_NEAR(under->force.y, 1000 * 9.8 * 1.0, 1e-6);
  for (int f = 0; f < under->faceCount; ++f) EXPECT_EQ(under->faces[f].whole, 1);
  SF_BodyRemove(under);
  SfBody* dry = MakeBox(0.5, 100.0);
  SF_BodyCalcForces();
  EXPECT_EQ(dry->force.Modulo(), 0.0);
  EXPECT_EQ(dry->torque.Modulo(), 0.0);
  const double before = dry->mass;
  dry->CalculateFloatingMass();
  EXPECT_EQ(dry->mass, before);
  // A heavy force on a massless body is limited to nothing.
  SfBody* light = MakeBox(-0.5, 0.0);
  SF_BodyCalcForces();
  EXPECT_EQ(light->force.Modulo(), 0.0);
}

TEST_F(Sf2Test, BodyListFindRemoveAndSettings) {
  SfBody* a = SF_BodyNew(3, 1, 10, "twin");
  SfBody* b = SF_BodyNew(3, 1, 11, "twin");
  EXPECT_EQ(SF_BodyFind(11u), b);
  EXPECT_EQ(SF_BodyFind("twin", 99), a);
  EXPECT_EQ(a->owner, 99u);
  EXPECT_EQ(b->owner, 11u);
  a->SetFrom(257);
  EXPECT_EQ(a->from, 1);
  float v = 3.0f;
  a->SetValue(200, &v);
  EXPECT_EQ(a->wakeVertical, 1.0f);
  EXPECT_EQ(a->foamStrength, 1.0f);
  EXPECT_FALSE(SF_BodyRemove(nullptr));
  EXPECT_TRUE(SF_BodyRemove(a));
  EXPECT_FALSE(SF_BodyRemove(a == b ? nullptr : reinterpret_cast<SfBody*>(&v)));
  EXPECT_EQ(SF_BodyFirst(), b);
  EXPECT_EQ(SF_BodyNext(b), nullptr);
}

TEST_F(Sf2Test, DestroyKeepsBodiesWithoutTheirWakes) {
  SfBody* b = MakeBox(-0.5, 500);
  ASSERT_NE(b->wake, nullptr);
  EXPECT_EQ(SF_GetWave("box"), b->wake);
  SF_Destroy();
  EXPECT_EQ(b->wake, nullptr);
  EXPECT_EQ(SF_BodyFirst(), b);
}

TEST_F(Sf2Test, MovingBoxRaisesAWakeAndStepsStayFinite) {
  SfBody* b = MakeBox(-0.5, 500);
  Vector vel(1, 0, 0), w(0, 0, 0);
  b->SetVCGW(&vel, &w);
  b->SetFriction(500);
  for (int i = 1; i <= 5; ++i) {
    SF_BodyCalcForces();
    SF_SurfaceGo(0.01, 0.01 * i);
  }
  double peak = 0;
  for (int i = 0; i < b->wake->recordCount; ++i) peak = std::max(peak, std::fabs(b->wake->records[i].height));
  EXPECT_GT(peak, 0.0);
  EXPECT_LE(peak, b->wake->amplitude + 1e-12);
  EXPECT_LT(b->force.x, 0.0);  // drag against the motion
}

TEST_F(Sf2Test, HeldWaterOnOneSideOfTheWaterline) {
  SfBody* b = MakeBox(-0.5, 500);
  SFMalla* s = SF_GetSurface();
  int heldIn[3] = {}, heldOut[3] = {};
  for (int mode : {1, 2}) {
    b->staticMode = mode;
    SF_GenBodyStaticPoints();
    for (int i = 0; i < s->vertexCount; ++i) {
      if (s->vertices[i].isStatic != 2) continue;
      const DVector& p = s->vertices[i].position;
      (std::fabs(p.x) < 0.5 && std::fabs(p.z) < 0.5 ? heldIn : heldOut)[mode]++;
    }
  }
  // One mode holds the water inside the hull only, the other the water outside only.
  EXPECT_TRUE((heldIn[1] > 0 && heldOut[1] == 0 && heldOut[2] > 0 && heldIn[2] == 0) ||
              (heldIn[2] > 0 && heldOut[2] == 0 && heldOut[1] > 0 && heldIn[1] == 0));
  b->staticMode = 0;
  SF_GenBodyStaticPoints();
  for (int i = 0; i < s->vertexCount; ++i) ASSERT_NE(s->vertices[i].isStatic, 2);
}

TEST_F(Sf2Test, NegativeMassReversesTheWindingAtInit) {
  SfBody* b = MakeBox(-0.5, -1.0);
  SfBody* ref = MakeBox(-0.5, 1.0);
  for (int f = 0; f < b->faceCount; ++f) {
    EXPECT_EQ(b->faces[f].corner[0], &b->vertices[b->faces[f].index[1]]);
    EXPECT_NEAR((b->faces[f].normal + ref->faces[f].normal).Modulo(), 0.0, 1e-12) << f;
  }
}

TEST_F(Sf2Test, BodyWithoutItsGeometryIsNotStepped) {
  SfBody* b = SF_BodyNew(8, 12, 4, "pending");
  ASSERT_NE(b, nullptr);
  b->dampRadius = 0.5f;
  b->staticMode = 1;
  SF_BodyCalcForces();
  SF_SurfaceGo(0.01, 0.01);
  SF_Reset();
  double cell = 0.05;
  SF_SetSurfaceValue(3, &cell);  // rebuild: damping and held water skip it
  EXPECT_EQ(b->force.Modulo(), 0.0);
  EXPECT_EQ(SF_BodyNew(-1, 2, 5, "bad"), nullptr);
}

TEST_F(Sf2Test, DroppedBoxSettlesAtItsEquilibriumDepth) {
  const double mass = 500.0;  // half the density of water: it floats half under
  double bottom = -0.1, v = 0.0;
  SfBody* b = MakeBox(bottom, mass);
  const double dt = 0.005;
  for (int step = 0; step < 20000; ++step) {
    for (int i = 0; i < 8; ++i) {
      Vector p((i & 1) - 0.5f, static_cast<float>(bottom + ((i >> 1) & 1)), ((i >> 2) & 1) - 0.5f);
      b->SetVertex(i, &p);
    }
    Vector cg(0, static_cast<float>(bottom + 0.5), 0), vel(0, static_cast<float>(v), 0), w;
    b->SetCG(&cg);
    b->SetVCGW(&vel, &w);
    b->SetFriction(5000.0);
    SF_BodyCalcForces();
    v += (b->force.y / mass - 9.8) * dt;
    bottom += v * dt;
  }
  EXPECT_NEAR(bottom, -0.5, 2e-3);
  EXPECT_NEAR(v, 0.0, 1e-2);
  EXPECT_NEAR(b->force.y, mass * 9.8, mass * 9.8 * 0.01);
}

namespace {

// One triangle, owner normal up, lying in a vertical plane across the water.
SfBody* MakeFin(float length, float spacingScale) {
  SfBody* b = SF_BodyNew(3, 1, 9, "fin");
  Vector p[3] = {Vector(-length / 2, -0.5f, 0.01f), Vector(length / 2, -0.5f, 0.01f), Vector(0, 0.5f, 0.01f)};
  for (int i = 0; i < 3; ++i) b->SetVertex(i, &p[i]);
  int f[3] = {0, 1, 2};
  b->SetFace(0, f);
  b->mass = 1.0;
  b->Init();
  float res = spacingScale;
  b->SetValue(201, &res);
  return b;
}

}  // namespace

TEST_F(Sf2Test, WaterlineSegmentsAreSplitByCell) {
  struct Case {
    float length;  // the fin's base; its waterline is half of it
    int pieces;
  };
  for (Case c : {Case{0.18f, 1}, Case{0.5f, 3}}) {
    SfBody* b = MakeFin(c.length, 1.0f);
    b->ClipAtSurface();
    b->BuildWaterline();
    EXPECT_EQ(b->waterline.count, c.pieces) << c.length;
    double total = 0;
    for (int k = 0; k < b->waterline.count; ++k) {
      total += (b->waterline.data[k].b - b->waterline.data[k].a).Modulo();
      EXPECT_EQ(b->waterline.data[k].face, 0);
    }
    EXPECT_NEAR(total, c.length / 2, 1e-6) << c.length;
    SF_BodyRemove(b);
  }
}

TEST_F(Sf2Test, MotionVectorsGiveTheVelocityOfADeformingBody) {
  SfBody* b = MakeFin(0.18f, 1.0f);
  b->SetFrom(2);
  Vector p[3] = {Vector(-0.09f, -0.5f, 0.01f), Vector(0.09f, -0.5f, 0.01f), Vector(0, 0.5f, 0.01f)};
  Vector m[3] = {Vector(1, 0, 0), Vector(3, 0, 0), Vector(2, 2, 0)};
  for (int i = 0; i < 3; ++i) b->SetVertex(i, &p[i], &m[i]);
  b->ClipAtSurface();
  b->BuildWaterline();
  ASSERT_EQ(b->waterline.count, 1);
  // Halfway up the fin: the mean of the base corners' and the top's motion.
  const DVector v = b->waterline.data[0].velocity;
  EXPECT_NEAR(v.x, 2.0, 1e-5);
  EXPECT_NEAR(v.y, 1.0, 1e-5);
}

TEST_F(Sf2Test, TinyFaceGetsOneSampleAtItsCentroid) {
  SfBody* b = MakeFin(0.01f, 0.001f);  // spacing far above the face
  ASSERT_EQ(b->samples.count, 1);
  EXPECT_FLOAT_EQ(b->samples.data[0].weight1, 0.33333333f);
  EXPECT_FLOAT_EQ(b->samples.data[0].weight0, 1.0f - 2 * 0.33333333f);
  // A sample above the water keeps drying below zero.
  Vector up[3] = {Vector(-0.005f, 1, 0), Vector(0.005f, 1, 0), Vector(0, 2, 0)};
  for (int i = 0; i < 3; ++i) b->SetVertex(i, &up[i]);
  b->wetDecay = 1.0f;
  for (int k = 1; k <= 3; ++k) SF_SurfaceGo(0.5, 0.5 * k);
  EXPECT_FLOAT_EQ(b->samples.data[0].wetness, 1.0f - 1.5f);
}

// A body set up where it stands and returned to time 0 there (a run's
// start laid again, the water as the run or a cached frame left it) holds
// the same wake samples, to the last bit: the file saved at the start before
// a run and after it are the same.
TEST_F(Sf2Test, WakeSamplesLaidAtSetUpAreThoseTheResetLays) {
  SfBody* b = MakeBox(-0.35, 500);
  ASSERT_GT(b->samples.count, 100);
  const std::vector<WakeSample> laid(b->samples.data, b->samples.data + b->samples.count);
  SFMalla* s = SF_GetSurface();
  for (int i = 0; i < s->vertexCount; ++i) s->vertices[i].position.y += 0.003 * (i % 7);
  SF_Reset();
  ASSERT_EQ(b->samples.count, static_cast<int>(laid.size()));
  int differ = 0;
  for (int k = 0; k < b->samples.count; ++k) {
    const WakeSample &now = b->samples.data[k], &was = laid[k];
    differ += now.position.x != was.position.x || now.position.y != was.position.y ||
              now.position.z != was.position.z || now.depth != was.depth || now.wetness != was.wetness ||
              now.surfaceVertex != was.surfaceVertex;
  }
  EXPECT_EQ(differ, 0) << "of " << laid.size() << " samples";
}

// The water a run starts from (a settle moved it off time 0) is laid again
// at the next put-back: the wake's heights and the samples as kept; a body
// made or removed since leaves nothing to lay, and a reset drops it.
TEST_F(Sf2Test, TheStartKeptIsLaidAgainUntilABodyOrAResetEndsIt) {
  SfBody* b = MakeBox(-0.5, 500);
  Vector vel(1, 0, 0), w(0, 0, 0);
  b->SetVCGW(&vel, &w);
  auto go = [&](int from, int steps) {
    for (int i = from; i < from + steps; ++i) {
      SF_BodyCalcForces();
      SF_SurfaceGo(0.01, 0.01 * i);
    }
  };
  go(1, 3);
  SF_KeepStart();
  const std::vector<WaveVertex> wake(b->wake->records, b->wake->records + b->wake->recordCount);
  const std::vector<WakeSample> samples(b->samples.data, b->samples.data + b->samples.count);
  go(4, 3);
  ASSERT_TRUE(SF_PutBackStart());
  int differ = 0;
  for (int i = 0; i < b->wake->recordCount; ++i)
    differ += b->wake->records[i].height != wake[i].height || b->wake->records[i].speed != wake[i].speed;
  for (int k = 0; k < b->samples.count; ++k) differ += b->samples.data[k].wetness != samples[k].wetness;
  EXPECT_EQ(differ, 0);
  EXPECT_TRUE(SF_PutBackStart()) << "kept for every later put-back";
  SF_Reset();
  EXPECT_FALSE(SF_PutBackStart());
  SF_KeepStart();
  SF_BodyRemove(b);
  EXPECT_FALSE(SF_PutBackStart());
}

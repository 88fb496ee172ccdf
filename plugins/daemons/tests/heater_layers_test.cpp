// Heater and Layered Vortex: the temperature a heater drives particles to
// inside its sphere or box, the push of each layer of a layered vortex, the
// layer editing, and both records.

#include <memory>

#include "cvmath/noise.h"
#include "daemons_test_util.h"
#include "record_file.h"
#include "host/host.h"

namespace daemontest {
namespace {


// Stands in for the user at a message box. The starting answer, 2, is one the layered vortex does
// not take as a yes, so a test has to set kAnswerYes to let a question through.
class AnsweringHost : public cv::HostServices {
 public:
  int MessageBox(const char* text, const char*, int style) override {
    last_text = text;
    last_style = style;
    return answer;
  }
  int answer = 2;
  std::string last_text;
  int last_style = 0;
};

class HeaterAndLayers : public DaemonsTest {
 protected:
  // The base class goes first because the record file is made in its folder_.
  void SetUp() override {
    DaemonsTest::SetUp();
    previous_host_ = cv::SetHostServices(&host_);
    file_ = RecordFile::ForTest(folder_);
  }
  // Undone in reverse: the record file goes while the base fixture still stands, and the former
  // host comes back before host_ is destroyed with the fixture.
  void TearDown() override {
    file_.reset();
    cv::SetHostServices(previous_host_);
    DaemonsTest::TearDown();
  }
  // The temperature a particle at `at` with temperature t has after one call.
  float Heat(Daemon* d, Vector at, float t) {
    // One particle is reused and both its place and temperature are overwritten, so the cases do
    // not affect one another.
    Particula* p = fluid_.First() ? fluid_.First() : fluid_.CreaParticula(Vector(), Vector());
    p->position = at;
    p->temperature = t;
    d->Affect(&fluid_);
    return p->temperature;
  }
  AnsweringHost host_;
  cv::HostServices* previous_host_ = nullptr;
  std::unique_ptr<RecordFile> file_;
};

TEST_F(HeaterAndLayers, HeaterSphereBlendsTowardsTheTargetByDistance) {
  Daemon* h = Make(kHeater);
  Set(h, 391, 100.0f);
  Set(h, 447, 2.0f);
  Place(h, Vector(5, 0, 0));
  struct Case {
    const char* what;
    Vector at;
    float speed;
    float after;
  } cases[] = {
      {"centre", Vector(5, 0, 0), 1.0f, 100.0f},
      {"half way", Vector(5, 1, 0), 1.0f, 60.0f},
      {"surface", Vector(7, 0, 0), 1.0f, 20.0f},
      {"outside", Vector(8, 0, 0), 1.0f, 20.0f},
      {"overshoot", Vector(5, 0, 0), 2.0f, 180.0f},
      {"away", Vector(5, 0, 0), -1.0f, -60.0f},
  };
  // The result is t + speed * (1 - distance / radius) * (target - t). Half way, at distance 1 of
  // radius 2, that is 20 + 0.5 * 80 = 60. The speed is not clamped: 2 overshoots to 180 and -1
  // drives away to -60.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set(h, 399, c.speed);
    EXPECT_FLOAT_EQ(Heat(h, c.at, 20.0f), c.after);
  }
  // A sphere of no size heats nothing and makes no NaN.
  Set(h, 399, 1.0f);
  Set(h, 447, 0.0f);
  EXPECT_FLOAT_EQ(Heat(h, Vector(5, 0, 0), 20.0f), 20.0f);
  // Objects are not touched.
  Body* b = MakeObject(1.0f, Vector(5, 0, 0));
  h->Affect(b);
  ExpectVectorNear(Force(b), Vector());
}

TEST_F(HeaterAndLayers, HeaterNoiseScalesTheTargetAndTheBoxUsesTheScaleTwice) {
  Daemon* h = Make(kHeater);
  Set(h, 391, 100.0f);
  Set<uint8_t>(h, 279, 1);
  Set(h, 453, 1.0f);
  Set(h, 297, 0.5f);
  const Vector at(0.3f, -0.2f, 0.1f);
  // Noise is shifted and halved before it scales the target, so a noise value of 0 gives 50 of the
  // 100 degrees. The place is multiplied by item 297 first.
  const float target = (Noise3(at * 0.5f) + 1.0f) * 0.5f * 100.0f;
  const float d = at.Modulo();
  // Radius was left at its starting value of 1, so 1 - d is the whole falloff, and starting from 0
  // leaves just the product.
  EXPECT_FLOAT_EQ(Heat(h, at, 0.0f), (1.0f - d) * target);
  Set<uint8_t>(h, 279, 0);

  Set<int32_t>(h, 104, 1);
  Place(h, Vector(), Vector(), Vector(2, 2, 2));  // local corners -1..1, scaled again: [-2, 2]
  // The box has no falloff: 0.1 from the face the particle still takes the full target, while on
  // the face itself it keeps its 20.
  EXPECT_FLOAT_EQ(Heat(h, Vector(1.9f, 0, 0), 20.0f), 100.0f);
  EXPECT_FLOAT_EQ(Heat(h, Vector(2, 0, 0), 20.0f), 20.0f);
  EXPECT_FLOAT_EQ(Heat(h, Vector(0, 0, -2.5f), 20.0f), 20.0f);
}

TEST_F(HeaterAndLayers, HeaterRecordHoldsItsFieldsThenFiveCurves) {
  Daemon* h = Make(kHeater);
  Set(h, 391, 50.0f);
  Set(h, 447, 3.0f);
  Set(h, 399, 0.5f);
  Set<int32_t>(h, 104, 1);
  Set(h, 453, 2.0f);
  Set(h, 297, 4.0f);
  Set<uint8_t>(h, 279, 1);
  const std::vector<uint8_t> saved = file_->Save(h);
  // The version, seven fields of four bytes and five curves of 29. Reading back from the end keeps
  // the test independent of how long the common part of the record is.
  const size_t tail = 4 + 7 * 4 + 5 * 29;
  cv::ByteReader r(saved.data() + saved.size() - tail, tail);
  int32_t i = 0;
  float f = 0;
  r.GetI32(i);
  EXPECT_EQ(i, 1);
  for (float want : {50.0f, 3.0f, 0.5f}) {
    r.GetF32(f);
    EXPECT_EQ(f, want);
  }
  r.GetI32(i);
  EXPECT_EQ(i, 1);
  for (float want : {2.0f, 4.0f}) {
    r.GetF32(f);
    EXPECT_EQ(f, want);
  }
  // The noise switch is set as one byte but stored as four.
  r.GetI32(i);
  EXPECT_EQ(i, 1);
  // Curves of radius, temperature, strength, speed and scale, each holding
  // the value it was made with.
  for (float want : {1.0f, 0.0f, 1.0f, 1.0f, 1.0f}) {
    r.GetI32(i);
    r.GetF32(f);
    EXPECT_EQ(f, want);
    uint8_t skip;
    // Eight of the curve's 29 bytes were read above; the rest is stepped over to reach the next
    // curve.
    for (int k = 0; k < 29 - 8; ++k) r.GetU8(skip);
  }
  EXPECT_TRUE(r.ok());
  Daemon* loaded = Make(kHeater);
  file_->Load(saved, loaded, kWorkspaceVersion);
  // Saving the loaded heater again compares all the stored fields at once.
  EXPECT_EQ(file_->Save(loaded), saved);
  auto* copy = static_cast<Daemon*>(h->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_FLOAT_EQ(Get<float>(copy, 297), 4.0f);
  EXPECT_EQ(Get<int32_t>(copy, 104), 1);
}

TEST_F(HeaterAndLayers, LayersTurnEachTheirOwnWay) {
  Daemon* v = Make(kLayeredVortex);
  struct Case {
    const char* what;
    Vector at;
    Vector push;
  } cases[] = {
      {"lower layer", Vector(1, -0.5f, 0), Vector(0, 0, 0.5f)},
      {"upper layer", Vector(1, 0.5f, 0), Vector(0, 0, -0.5f)},
      {"on the border", Vector(1, 0, 0), Vector()},
      {"below", Vector(1, -1.5f, 0), Vector()},
      {"above", Vector(1, 1.5f, 0), Vector()},
      {"on the axis", Vector(0, 0.5f, 0), Vector()},
  };
  // Two layers of height 1 start at y = -1, with strengths 1 and -1. The push is strength / (1 +
  // distance), hence 0.5 at distance 1, and it is zero where the layers meet.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectVectorNear(Run(v, c.at).acceleration, c.push);
  }
  Set<int32_t>(v, 101, 1);
  // Item 101 chooses what is pushed: with 1 the result goes to force, and at distance 2 it is 1 /
  // (1 + 2).
  ExpectVectorNear(Run(v, Vector(0, -0.5f, 2)).force, Vector(-1.0f / 3.0f, 0, 0));
  // Turned on its side the layers follow the axis.
  Set<int32_t>(v, 101, 4);
  Place(v, Vector(), Vector(0, 0, 90));
  // The axis now lies along X, so the two points fall in different layers at distance 1 and give
  // 0.5 each. Only lengths are added, so the direction is left open.
  EXPECT_GT(Run(v, Vector(-0.5f, 0, 1)).acceleration.Modulo() + Run(v, Vector(0.5f, 0, 1)).acceleration.Modulo(), 0.9f);
}

TEST_F(HeaterAndLayers, ComplexAndBoundedLayers) {
  Daemon* v = Make(kLayeredVortex);
  Set<int32_t>(v, 102, 1);
  Set(v, 209, 2.0f);
  // Inside the core of 2 the push grows as distance / 2; outside it falls as 1 / (1 + distance -
  // core), so 3 gives 0.5 again.
  for (auto [d, s] : {std::pair{0.0f, 0.0f}, {1.0f, 0.5f}, {2.0f, 1.0f}, {3.0f, 0.5f}}) {
    SCOPED_TRACE(d);
    EXPECT_NEAR(Run(v, Vector(d, -0.5f, 0)).acceleration.Modulo(), s, 1e-6f);
  }
  Set<int32_t>(v, 102, 0);
  Set<uint8_t>(v, 455, 1);
  Set(v, 210, 2.0f);
  // The bound cuts without a falloff of its own: at distance 1 of 2 the push is still the
  // unbounded 0.5, and at 3 it is gone.
  EXPECT_NEAR(Run(v, Vector(1, -0.5f, 0)).acceleration.z, 0.5f, 1e-6f);
  ExpectVectorNear(Run(v, Vector(3, -0.5f, 0)).acceleration, Vector());
  Set(v, 210, 0.0f);
  EXPECT_TRUE(Finite(Run(v, Vector(0, -0.5f, 0)).acceleration));
}

TEST_F(HeaterAndLayers, EditingTheStackOfLayers) {
  Daemon* v = Make(kLayeredVortex);
  // The block is refilled from this daemon before it is read, because enabling depends on the
  // selected layer. An id that is not in the block reads as disabled.
  auto enabled = [&](int id) {
    v->SetParameterBlock();
    for (auto& i : v->descriptor->param_block->items)
      if (i->id == id) return i->enabled;
    return false;
  };
  // The selected layer wraps at both ends: with two layers, -1 becomes 1 and 2 becomes 0.
  Set<int32_t>(v, 1013, -1);
  EXPECT_EQ(Get<int32_t>(v, 1013), 1);
  EXPECT_FLOAT_EQ(Get<float>(v, 167), -1.0f);
  Set<int32_t>(v, 1013, 2);
  EXPECT_EQ(Get<int32_t>(v, 1013), 0);
  EXPECT_FALSE(enabled(209));
  EXPECT_FALSE(enabled(210));
  Set<int32_t>(v, 102, 1);
  EXPECT_TRUE(enabled(209));

  Set<int32_t>(v, 168, 4);
  EXPECT_EQ(Get<int32_t>(v, 168), 4);
  // Added layers go on top with a strength of 1, so heights 1.5 and 2.5, empty before, now push
  // like the lowest layer.
  ExpectVectorNear(Run(v, Vector(1, 1.5f, 0)).acceleration, Vector(0, 0, 0.5f));
  ExpectVectorNear(Run(v, Vector(1, 2.5f, 0)).acceleration, Vector(0, 0, 0.5f));
  Set<int32_t>(v, 1013, 3);
  ASSERT_NE(FindANIByItem(v, 167), nullptr);
  // Lowering asks; "No" keeps every layer.
  Set<int32_t>(v, 168, 2);
  EXPECT_EQ(Get<int32_t>(v, 168), 4);
  EXPECT_EQ(host_.last_text, "Warning this will cause some lose of data in the upper layers\n Do you wish to continue?");
  EXPECT_EQ(host_.last_style, kIconQuestion | kButtonsYesNo);
  host_.answer = kAnswerYes;
  Set<int32_t>(v, 168, 2);
  EXPECT_EQ(Get<int32_t>(v, 168), 2);
  // Layer 3 was selected and no longer exists, so the selection moves to the top one left.
  EXPECT_EQ(Get<int32_t>(v, 1013), 1);
  ExpectVectorNear(Run(v, Vector(1, 1.5f, 0)).acceleration, Vector());
  // No layers at all is refused.
  Set<int32_t>(v, 168, 0);
  EXPECT_EQ(Get<int32_t>(v, 168), 2);
}

TEST_F(HeaterAndLayers, LayeredRecordHoldsTheArraysInTheirOrder) {
  Daemon* v = Make(kLayeredVortex);
  Set<int32_t>(v, 168, 3);
  Set(v, 170, -2.0f);
  Set<int32_t>(v, 101, 1);
  // The layer is chosen first, since the height, core, bound and strength items below all write to
  // the selected layer. That is why only the third entry of each array differs from its starting
  // value.
  Set<int32_t>(v, 1013, 2);
  Set(v, 169, 0.5f);
  Set<int32_t>(v, 102, 1);
  Set<uint8_t>(v, 455, 1);
  Set(v, 167, 3.0f);
  Set(v, 209, 0.25f);
  Set(v, 210, 4.0f);
  const std::vector<uint8_t> saved = file_->Save(v);
  // The record, then a chunk of the three strengths' curves (29 bytes each
  // without keys).
  const size_t curves = 3 * 29;
  // Version, four common fields, 21 bytes for each of three layers, then the chunk's eight-byte
  // head and its 87 bytes of curves.
  const size_t tail = 4 + 16 + 3 * (4 + 4 + 1 + 4 + 4 + 4) + 8 + curves;
  cv::ByteReader r(saved.data() + saved.size() - tail, tail);
  int32_t i = 0;
  float f = 0;
  uint8_t u = 0;
  r.GetI32(i);
  EXPECT_EQ(i, 1);  // class version, and no curves follow
  r.GetI32(i);
  EXPECT_EQ(i, 3);
  r.GetI32(i);
  EXPECT_EQ(i, 2);
  r.GetF32(f);
  EXPECT_EQ(f, -2.0f);
  r.GetI32(i);
  EXPECT_EQ(i, 1);
  auto floats = [&](std::initializer_list<float> want) {
    for (float w : want) {
      r.GetF32(f);
      EXPECT_EQ(f, w);
    }
  };
  // The record goes array by array, not layer by layer: the heights of all three layers come
  // first, then their kinds, bound switches, strengths, core sizes and bound radii.
  floats({1.0f, 1.0f, 0.5f});
  for (int32_t want : {0, 0, 1}) {
    r.GetI32(i);
    EXPECT_EQ(i, want);
  }
  for (uint8_t want : {0, 0, 1}) {
    r.GetU8(u);
    EXPECT_EQ(u, want);
  }
  floats({1.0f, -1.0f, 3.0f});
  floats({1.0f, 1.0f, 0.25f});
  floats({1.0f, 1.0f, 4.0f});
  uint32_t chunk = 0, length = 0;
  r.GetU32(chunk);
  r.GetU32(length);
  EXPECT_EQ(chunk, 0xFABADAD7u);
  // The length counts the curves alone, without the eight bytes of id and length.
  EXPECT_EQ(length, curves);
  EXPECT_TRUE(r.ok());

  Daemon* loaded = Make(kLayeredVortex);
  file_->Load(saved, loaded, kWorkspaceVersion);
  EXPECT_EQ(file_->Save(loaded), saved);
  // Each loaded layer has its own animated strength.
  Set<int32_t>(loaded, 1013, 2);
  ANIFloat* top = FindANIByItem(loaded, 167);
  ASSERT_NE(top, nullptr);
  auto* copy = static_cast<Daemon*>(v->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(file_->Save(copy).size(), saved.size());
  // The stack starts at -2, so the third layer, 0.5 high, spans 0 to 0.5 and y = 0.3 tests the
  // layer that was edited.
  ExpectVectorNear(Run(copy, Vector(1, 0.3f, 0)).force, Run(v, Vector(1, 0.3f, 0)).force);

  // A layer's animated strength comes back with its curve, and only that
  // layer's.
  auto curve = [](Daemon* d, int32_t layer) {
    // The layer has to be selected before the block is filled, as item 167 is bound to the
    // strength of the selected layer.
    Set<int32_t>(d, 1013, layer);
    d->SetParameterBlock();
    ParamBlock* block = d->descriptor->param_block;
    ANIFloat* a = FindANI(block->Item(block->FindItem(167))->value);
    return a ? a->envelope : nullptr;
  };
  ASSERT_EQ(curve(v, 2), nullptr);
  // This relies on the curve call just before it, which left layer 2 of v bound in the block.
  // Animate is what gives the strength its envelope.
  FindANI(v->descriptor->param_block->Item(v->descriptor->param_block->FindItem(167))->value)->Animate(false);
  ASSERT_NE(curve(v, 2), nullptr);
  Daemon* animated = Make(kLayeredVortex);
  file_->Load(file_->Save(v), animated, kWorkspaceVersion);
  EXPECT_NE(curve(animated, 2), nullptr);
  EXPECT_EQ(curve(animated, 1), nullptr);
  EXPECT_EQ(curve(animated, 0), nullptr);
}

}  // namespace
}  // namespace daemontest

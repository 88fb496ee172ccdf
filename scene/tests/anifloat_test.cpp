/*
 * Checks parameter records that tie a program variable to a curve of keys, from creation to
 * removal. Each test starts with an empty record list, creates records over local variables and
 * usually gives them a curve through Key. UpdateAllANI or GetValue then evaluates the curve at a
 * time in seconds, while keys are placed in frames; at the fixture's 25 frames per second, 0.4 is
 * frame 10. Results are read back from the variables, from the messages a SpyNode owner counts,
 * and from the calls RecordingCallback stores in the fixture.
 */
#include "scene/anifloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "anim_fixture.h"
#include "anim_test_util.h"
#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "scene/envedit.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/timeline.h"

namespace {

// A node that records the messages it receives.
class SpyNode : public Nodo {
 public:
  explicit SpyNode(const char* n = "spy") { std::snprintf(name, sizeof name, "%s", n); }
  void Notify(unsigned message, void* argument) override {
    messages.push_back(message);
    // The base class still handles the message, so recording does not change how the node behaves.
    Nodo::Notify(message, argument);
  }
  int Count(unsigned message) const {
    int n = 0;
    for (unsigned m : messages) n += m == message;
    return n;
  }
  std::vector<unsigned> messages;
};

// The callback of a test block: records each call and stores the value.
struct Calls {
  std::vector<int> ids;
  std::vector<double> values;
};
// A plain function pointer carries no context, so the callback reaches the running test through
// this global. SetUp must have set it before a block calls back, as RecordingCallback does not
// check it for null.
Calls* calls = nullptr;
float bound_float = 0;
uint8_t bound_bool = 0;
double bound_double = 0;

// The value comes untyped, so the id decides how many bytes are copied: 4 for the float, 1 for the
// bool, 8 for the double. The copy into the bound variable happens here. Another id would be
// listed in ids without an entry in values.
bool RecordingCallback(int id, void* value, Nodo*) {
  calls->ids.push_back(id);
  switch (id) {
    case 1: std::memcpy(&bound_float, value, 4); calls->values.push_back(bound_float); break;
    case 2: std::memcpy(&bound_bool, value, 1); calls->values.push_back(bound_bool); break;
    case 3: std::memcpy(&bound_double, value, 8); calls->values.push_back(bound_double); break;
  }
  return true;
}

class AnimatedParameters : public animtest::AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    calls = &recorded;
  }
  void TearDown() override {
    // Records go first, while calls still points at live storage; the texture source is global and
    // would otherwise carry over into the next test.
    AnimationTest::TearDown();
    calls = nullptr;
    cv::SetTextureSource(nullptr);
  }
  // Gives the record an envelope holding the keys (frame, value).
  static void Key(ANIFloat* a, std::initializer_list<std::pair<float, float>> keys) {
    // Animating first supplies a flat curve with keys at frame 0 and at the last frame. A pair at
    // one of those frames therefore only changes a value: {{0, 0}, {100, 10}} leaves two keys,
    // while {{40, 7}} makes three.
    a->Animate(false);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_NE(a->envelope, nullptr);
    for (auto [t, v] : keys) {
      if (Pcontrol* k = a->envelope->FindKey(t))
        k->value = v;
      else
        ASSERT_NE(a->envelope->InsertKey(t, v), nullptr);
    }
    // Values written straight into keys do not reach the stored samples until the curve is sampled
    // again.
    a->Resample();
  }
  Calls recorded;
  // Installed for the whole test, TearDown included, because fixture members are destroyed after
  // it.
  animtest::RecordingHost host;
};

TEST_F(AnimatedParameters, CreationReadsTheVariableByType) {
  float f = 2.5f;
  uint8_t b = 1;
  double d = -4.25;
  int32_t i = 77;
  ANIFloat* af = CreateANI(nullptr, &f, ANI_FLOAT, "F", 0, 10);
  ANIFloat* ab = CreateANI(nullptr, &b, ANI_BOOL, "B", 0, 1);
  ANIFloat* ad = CreateANI(nullptr, &d, ANI_DOUBLE, "D", 666, 666);
  ANIFloat* ai = CreateANI(nullptr, &i, ANI_INT, "I", 0, 100);
  EXPECT_EQ(af->value, 2.5f);
  EXPECT_EQ(ab->value, 1.0f);
  EXPECT_EQ(ad->initial_value, -4.25f);
  EXPECT_EQ(ai->value, 0.0f);  // int variables are not read
  EXPECT_EQ(af->envelope, nullptr);
  EXPECT_FALSE(af->HasExpression());
  EXPECT_EQ(FirstANI(), ai);  // newest first
  EXPECT_NE(af->key, ab->key);
  EXPECT_EQ(FindANIByKey(ad->key), ad);

  // Two records on one address: the newer one is found.
  ANIFloat* again = CreateANI(nullptr, &f, ANI_FLOAT, "F2", 0, 10);
  // The lookup by address has to stay right whichever of the two records is removed first, so both
  // orders are tried.
  EXPECT_EQ(FindANI(&f), again);
  RemANI(again);
  EXPECT_EQ(FindANI(&f), af);
  // The older one removed, the newer one stays found; all gone, none.
  again = CreateANI(nullptr, &f, ANI_FLOAT, "F2", 0, 10);
  RemANI(af);
  EXPECT_EQ(FindANI(&f), again);
  RemANI(again);
  EXPECT_EQ(FindANI(&f), nullptr);
  af = CreateANI(nullptr, &f, ANI_FLOAT, "F", 0, 10);
  EXPECT_EQ(FindANI(&f), af);
  EXPECT_EQ(FindANI(&bound_float), nullptr);
  EXPECT_FALSE(IsANIAnimated(&f));
  af->Animate(false);
  EXPECT_TRUE(IsANIAnimated(&f));
}

// A number field read into a record: within the limits the old value stays
// as the previous one; a clamped entry leaves the limit in both; a text that
// is not a number changes nothing and shows the value again; only 9
// characters are read.
TEST_F(AnimatedParameters, NumberFieldIntoARecord) {
  float f = 2.0f;
  ANIFloat* a = CreateANI(nullptr, &f, ANI_FLOAT, "F", 0, 10);
  // Only a label under which the host keeps field texts; no window exists.
  HWND dialog = reinterpret_cast<HWND>(0x31);
  // Field texts kept as the program keeps them.
  cv::HostServices* previous = cv::SetHostServices(&cv::HeadlessHost());
  struct Case {
    const char* text;
    float value, previous;
  } cases[] = {
      {"4.5", 4.5f, 2.0f}, {"12", 10.0f, 10.0f}, {"-1", 0.0f, 0.0f}, {"abc", 0.0f, 0.0f},
      {"0", 0.0f, 0.0f},   {"3", 3.0f, 0.0f},    {"1.000000005", 1.0f, 3.0f},
  };
  a->value = 2.0f;
  // The cases share one record and depend on their order: "12" is clamped to 10 and leaves 10 in
  // both fields, and "3" expects 0 as its previous value because the entries before it ended at 0.
  for (const Case& c : cases) {
    cv::Host().SetFieldText(dialog, 7, c.text);
    DameANIFloat(dialog, 7, a);
    EXPECT_FLOAT_EQ(a->value, c.value) << c.text;
    EXPECT_FLOAT_EQ(a->initial_value, c.previous) << c.text;
  }
  // The last accepted entry was 1, so the rejected text must be replaced by a number that reads as
  // 1.
  cv::Host().SetFieldText(dialog, 7, "x");
  DameANIFloat(dialog, 7, a);
  char shown[32];
  cv::Host().GetFieldText(dialog, 7, shown, sizeof shown);
  EXPECT_EQ(std::strtod(shown, nullptr), 1.0);
  cv::SetHostServices(previous);
}

TEST_F(AnimatedParameters, AnimateMakesAFlatCurve) {
  float f = 3.0f;
  ANIFloat* a = CreateANI(nullptr, &f, ANI_FLOAT, "Position X", -5, 5);
  f = 4.0f;  // refreshed from the variable when animated
  a->Animate(false);
  ASSERT_NE(a->envelope, nullptr);
  EXPECT_EQ(a->initial_value, 4.0f);
  EXPECT_EQ(a->envelope->Last()->time, 100.0f);
  EXPECT_EQ(a->envelope->min, -5.0f);
  EXPECT_EQ(a->envelope->loop_length, 50.0f);
  EXPECT_EQ(a->envelope->color.x, 0.8f);
  EXPECT_EQ(a->envelope->samples[17].y, 4.0f);
  // A freshly made flat curve counts as untouched, the state in which closing the editor drops the
  // curve again.
  EXPECT_TRUE(cv::IsUntouched(a));

  // Nothing is made animated while a run is active.
  float g = 1.0f;
  ANIFloat* b = CreateANI(nullptr, &g, ANI_FLOAT, "Size", 0, 0);
  sim_state = 2;
  b->Animate(false);
  EXPECT_EQ(b->envelope, nullptr);
  sim_state = 0;
  b->Animate(false);
  EXPECT_EQ(b->envelope->color.z, 1.0f);
}

TEST_F(AnimatedParameters, UpdateWritesEachTypeWithoutItems) {
  SpyNode owner;
  float f = 0;
  uint8_t b = 0;
  double d = 0;
  int32_t i = 5;
  ANIFloat* af = CreateANI(&owner, &f, ANI_FLOAT, "F", 666, 666);
  ANIFloat* ab = CreateANI(&owner, &b, ANI_BOOL, "B", 666, 666);
  ANIFloat* ad = CreateANI(&owner, &d, ANI_DOUBLE, "D", 666, 666);
  ANIFloat* ai = CreateANI(&owner, &i, ANI_INT, "I", 666, 666);
  Key(af, {{0, 0}, {100, 10}});
  Key(ab, {{0, 0}, {10, 1}});
  Key(ad, {{0, 0}, {100, -20}});
  Key(ai, {{0, 0}, {100, 50}});

  // Just short of frame 10: the float line from 0 to 10 over 100 frames gives 0.0999 * 10 = 0.999,
  // the double gives 0.0999 * -20 = -1.998, and the bool has not switched yet.
  UpdateAllANI(9.99f / 25.0f);
  EXPECT_EQ(b, 0);
  EXPECT_NEAR(f, 0.999f, 1e-4);
  EXPECT_NEAR(d, -1.998, 1e-4);
  EXPECT_EQ(i, 5);  // an int variable follows no envelope...
  EXPECT_NEAR(ai->value, 4.995f, 1e-3);  // ...while its value does
  // One message for each of the four records per update, so the count grows by 4 each time.
  EXPECT_EQ(owner.Count(NM_ANIMATED), 4);

  UpdateAllANI(10.0f / 25.0f);
  EXPECT_EQ(b, 1);
  EXPECT_FLOAT_EQ(f, 1.0f);
  EXPECT_EQ(owner.Count(NM_ANIMATED), 8);  // whether or not a value changed
  UpdateAllANI(10.0f / 25.0f);
  EXPECT_EQ(owner.Count(NM_ANIMATED), 12);
}

TEST_F(AnimatedParameters, BoundItemsGoThroughTheCallbackOnChange) {
  ParamBlock block;
  block.AddItem(1, "Speed", PIT_FLOAT, -50, 50, 0.1f);
  block.AddItem(2, "Active", PIT_BOOL, 0, 1, 1);
  block.AddItem(3, "Mass", PIT_DOUBLE, 0, 0, 0.1f);
  block.callback = RecordingCallback;
  bound_float = 0;
  bound_bool = 0;
  bound_double = 0;
  // The block's items and the records below must name the same variables; the update compares
  // against them to decide whether to call back.
  block.SetItem(1, &bound_float, true);
  block.SetItem(2, &bound_bool, true);
  block.SetItem(3, &bound_double, true);
  SpyNode owner;
  // This form takes name, type and limits from the block's item, and yields null when the block
  // has no item with that id.
  ANIFloat* af = CreateANI(&owner, &block, 1, &bound_float);
  ANIFloat* ab = CreateANI(&owner, &block, 2, &bound_bool);
  ANIFloat* ad = CreateANI(&owner, &block, 3, &bound_double);
  ASSERT_TRUE(af && ab && ad);
  EXPECT_STREQ(af->name, "Speed");
  EXPECT_EQ(ab->value_type, ANI_BOOL);
  EXPECT_EQ(af->min, -50.0f);
  EXPECT_EQ(FindANIByItem(&owner, 3), ad);
  EXPECT_EQ(FindANIByItem(&owner, 4), nullptr);
  EXPECT_EQ(CreateANI(&owner, &block, 99, &bound_float), nullptr);

  Key(af, {{0, 0}, {100, 10}});
  Key(ab, {{0, 0}, {10, 1}});
  // Flat at 2 while the variable holds 0, so this is the one record that differs at time 0.
  Key(ad, {{0, 2}, {100, 2}});
  EXPECT_TRUE(block.items[0]->animated);

  UpdateAllANI(0.0f);  // float 0 and bool 0 equal their variables
  EXPECT_EQ(recorded.ids, (std::vector<int>{3}));
  EXPECT_EQ(bound_double, 2.0);
  UpdateAllANI(0.4f);  // frame 10
  EXPECT_EQ(recorded.ids, (std::vector<int>{3, 2, 1}));  // newest record first
  EXPECT_EQ(bound_bool, 1);
  EXPECT_FLOAT_EQ(bound_float, 1.0f);
  UpdateAllANI(0.4f);
  // The same time again changes no value, so no callback runs, yet the owner is still told: 3
  // records over 3 updates make 9 messages.
  EXPECT_EQ(recorded.ids.size(), 3u);
  EXPECT_EQ(owner.Count(NM_ANIMATED), 9);

  af->Clear();
  EXPECT_FALSE(block.items[0]->animated);
  EXPECT_EQ(af->envelope, nullptr);
  EXPECT_EQ(af->value, af->initial_value);
  EXPECT_FLOAT_EQ(bound_float, 1.0f);  // the variable keeps its last value
}

TEST_F(AnimatedParameters, LoopedValues) {
  float f = 0;
  ANIFloat* a = CreateANI(nullptr, &f, ANI_FLOAT, "F", 666, 666);
  // The curve's value equals its frame number, so each result below shows directly which frame was
  // evaluated.
  Key(a, {{0, 0}, {100, 100}});
  EXPECT_FLOAT_EQ(a->GetValue(1.0f), 25.0f);
  a->envelope->loop = true;
  a->envelope->loop_length = 10;
  EXPECT_FLOAT_EQ(a->GetValue(1.0f), 5.0f);   // frame 25 -> 5
  // Wrapping starts only past the loop length: frame 10 gives 10, not 0.
  EXPECT_FLOAT_EQ(a->GetValue(0.4f), 10.0f);  // frame 10 is not beyond the loop
  a->envelope->loop_length = 0;               // no loop of no length
  EXPECT_FLOAT_EQ(a->GetValue(1.0f), 25.0f);
  a->envelope->loop_length = -3;
  EXPECT_FLOAT_EQ(a->GetValue(1.0f), 25.0f);
}

TEST_F(AnimatedParameters, KeyEditingByAddress) {
  float f = 3;
  ANIFloat* a = CreateANI(nullptr, &f, ANI_FLOAT, "F", 666, 666);
  // The record has no curve yet, so adding a key animates it first. That leaves keys at 0, 20 and
  // 100, the new one holding the variable's current value.
  AddKeyANI(20, &f);
  ASSERT_NE(a->envelope, nullptr);
  ASSERT_NE(a->envelope->FindKey(20), nullptr);
  EXPECT_EQ(a->envelope->FindKey(20)->value, 3.0f);
  f = 9;
  AddKeyANI(20, &f);  // a key is already there: unchanged
  EXPECT_EQ(a->envelope->FindKey(20)->value, 3.0f);
  AddKeyANI(500, &f);  // beyond the curve: nothing
  EXPECT_EQ(a->envelope->KeyCount(), 3);
  // Unlike AddKeyANI, this overwrites the key already at the frame.
  SetKeyANI(20, &f, a);
  EXPECT_EQ(a->envelope->FindKey(20)->value, 9.0f);
  // Sample 40 lies at frame 10, between the keys at 0 and 20, so it would be stale if the change
  // had not sampled the curve again.
  EXPECT_FLOAT_EQ(a->envelope->samples[40].y, a->envelope->Evaluate(a->envelope->samples[40].x));
  double dv = 4.5;
  double dvar = 0;
  ANIFloat* d = CreateANI(nullptr, &dvar, ANI_DOUBLE, "D", 666, 666);
  AddKeyANI(30, &dvar);
  // The value may come from an address other than the bound variable; the record's type tells that
  // a double is read there.
  SetKeyANI(30, &dv, d);
  EXPECT_EQ(d->envelope->FindKey(30)->value, 4.5f);
  DelKeyANI(20, &f);
  EXPECT_EQ(a->envelope->FindKey(20), nullptr);
  DelKeyANI(0, &f);  // never the first key
  EXPECT_EQ(a->envelope->KeyCount(), 2);

  // Expression- or texture-driven records take no keys.
  float g = 1;
  ANIFloat* e = CreateANI(nullptr, &g, ANI_FLOAT, "G", 666, 666);
  AddExpressionTerm(e, EXPR_TIME);
  // The expression stops the record from being animated at all, so not even a flat curve appears.
  AddKeyANI(10, &g);
  EXPECT_EQ(e->envelope, nullptr);
}

TEST_F(AnimatedParameters, NextKeyFrameOverTransformChannels) {
  SpyNode node;
  ANIFloat* x = CreateANI(&node, &node.position.x, ANI_FLOAT, "Position X", 666, 666);
  ANIFloat* y = CreateANI(&node, &node.position.y, ANI_FLOAT, "Position Y", 666, 666);
  node.ani[0] = x;
  node.ani[1] = y;
  frame = 1;
  EXPECT_EQ(NextKeyFrame(&node, true), -1);
  // With the end keys, x now has keys at 0, 5 and 100 and y at 0, 3 and 100. The nearest key of
  // either channel wins: from frame 1 forward it is 3, from frame 4 back 3 and forward 5.
  Key(x, {{5, 1}});
  Key(y, {{3, 1}});
  EXPECT_EQ(NextKeyFrame(&node, true), 3);
  EXPECT_EQ(NextKeyFrame(&node, false), 0);
  frame = 4;
  EXPECT_EQ(NextKeyFrame(&node, false), 3);
  EXPECT_EQ(NextKeyFrame(&node, true), 5);
  // The search excludes the current frame, so the last frame has no next key and frame 0 no
  // previous one; both give -1.
  frame = 100;
  EXPECT_EQ(NextKeyFrame(&node, true), -1);
  frame = 0;
  EXPECT_EQ(NextKeyFrame(&node, false), -1);
  // Unhooks the channels before the node leaves scope, so it is destroyed without pointers to the
  // records.
  node.ani[0] = node.ani[1] = nullptr;
}

TEST_F(AnimatedParameters, CopyIsDeep) {
  float f = 1, g = 2;
  ANIFloat* src = CreateANI(nullptr, &f, ANI_FLOAT, "Src", 666, 666);
  ANIFloat* dst = CreateANI(nullptr, &g, ANI_BOOL, "Dst", 0, 1);
  // Copying brings over the name and the curve, while the target stays bound to its own variable
  // and type.
  dst->Copy(src);  // no envelope at the source: the target keeps none
  EXPECT_EQ(dst->envelope, nullptr);
  EXPECT_STREQ(dst->name, "Src");
  Key(src, {{40, 7}});
  dst->Copy(src);
  ASSERT_NE(dst->envelope, nullptr);
  EXPECT_NE(dst->envelope, src->envelope);
  EXPECT_EQ(dst->envelope->KeyCount(), 3);
  EXPECT_EQ(dst->variable, &g);
  EXPECT_EQ(dst->value_type, ANI_BOOL);
  src->envelope->FindKey(40)->value = -1;
  EXPECT_EQ(dst->envelope->FindKey(40)->value, 7.0f);
}

TEST_F(AnimatedParameters, UpdateMaxFramesFollowsTheLastFrame) {
  uint8_t b = 0;
  ANIFloat* a = CreateANI(nullptr, &b, ANI_BOOL, "B", 666, 666);
  Key(a, {{20, 1}, {60, 0}});
  maxframes = 30;
  // Keys beyond frame 30 go, and a new end key takes the curve's value there: still 1, set by the
  // key at 20.
  a->UpdateMaxFrames();
  EXPECT_EQ(a->envelope->Last()->time, 30.0f);
  EXPECT_EQ(a->envelope->Last()->value, 1.0f);
  EXPECT_EQ(a->envelope->SampleCount(), 30);
}

TEST_F(AnimatedParameters, TextureValues) {
  // Three bytes per pixel, of which the first counts; the 9s would expose a read of the wrong
  // byte. Scaled into 1..3, 51 gives 1 + 2 * 51 / 255 = 1.4, 102 gives 1.8 and 255 gives 3.
  static const uint8_t pixels[] = {0, 9, 9, 51, 9, 9,     // row 0
                                   102, 9, 9, 255, 9, 9};  // row 1
  cv::SetTextureSource([](Nodo*, cv::TextureImage* img) {
    img->pixels = pixels;
    img->width = 2;
    img->height = 2;
    return true;
  });
  SpyNode object("object");
  float f = 0;
  ANIFloat* a = CreateANI(nullptr, &f, ANI_FLOAT, "Friction", 666, 666);
  EXPECT_EQ(a->GetTextureValue(0.5f, 0.5f), 0.0f);
  ASSERT_EQ(host.logs.size(), 1u);
  EXPECT_EQ(host.logs[0], "Invalid call GetTextureValue");
  a->texture_node = &object;
  a->texture_min = 1;
  a->texture_max = 3;
  EXPECT_FLOAT_EQ(a->GetTextureValue(0.0f, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(a->GetTextureValue(0.6f, 0.2f), 1.4f);
  EXPECT_FLOAT_EQ(a->GetTextureValue(0.2f, 0.7f), 1.8f);
  // u = 1 or v = 1 reads the last pixel, never past the image.
  EXPECT_FLOAT_EQ(a->GetTextureValue(1.0f, 1.0f), 3.0f);
  // Coordinates outside 0..1 are clamped, not wrapped: this reads the right column of row 0. NaN
  // below counts as 0, giving the left column of row 1.
  EXPECT_FLOAT_EQ(a->GetTextureValue(7.0f, -2.0f), 1.4f);
  EXPECT_FLOAT_EQ(a->GetTextureValue(1e30f, INFINITY), 3.0f);
  EXPECT_FLOAT_EQ(a->GetTextureValue(NAN, 0.9999999f), 1.8f);
  RemNodeANI(&object);  // the object goes: its texture binding with it
  EXPECT_EQ(a->texture_node, nullptr);
}

TEST_F(AnimatedParameters, RecordBlockRoundTrip) {
  animtest::ScratchDir dir;
  float f = 0;
  ANIFloat* a = CreateANI(nullptr, &f, ANI_FLOAT, "Position X", -5, 5);
  a->value = 1.5f;
  a->initial_value = 0.5f;
  const std::string path = dir.Path("rec.bin");

  ASSERT_NE(Open(path.c_str(), "w"), nullptr);
  WriteChunk(1);
  a->Save();
  ASSERT_EQ(Close(), 0);
  std::vector<unsigned char> file = animtest::ReadAll(path);
  // The chunk header takes 8 bytes. The record takes 29: seven 4-byte fields and one single byte.
  ASSERT_EQ(file.size(), 8u + 29u);
  cv::ByteWriter w;
  w.PutI32(1);
  w.PutF32(1.5f);
  w.PutF32(0.5f);
  w.PutF32(-5);
  w.PutF32(5);
  w.PutI32(ANI_FLOAT);
  w.PutU8(0);
  w.PutU32(a->key);
  EXPECT_EQ(std::vector<unsigned char>(file.begin() + 8, file.end()), w.bytes());

  Key(a, {{10, 3}, {50, -2}});
  ASSERT_NE(Open(path.c_str(), "w"), nullptr);
  WriteChunk(1);
  a->Save();
  ASSERT_EQ(Close(), 0);
  file = animtest::ReadAll(path);
  // The curve adds 43 bytes plus 33 for each of its four keys, at 0, 10, 50 and 100.
  EXPECT_EQ(file.size(), 8u + 29u + 43u + 33u * 4u);

  double d = 0;
  ANIFloat* b = CreateANI(nullptr, &d, ANI_DOUBLE, "Position X", 666, 666);
  // Kept before loading, because Load hands this key to b and gives a another.
  const uint32_t saved_key = a->key;
  ASSERT_NE(Open(path.c_str(), "r"), nullptr);
  ASSERT_TRUE(ReadChunk(1));
  ASSERT_TRUE(b->Load());
  Close();
  EXPECT_EQ(b->key, saved_key);
  // The record that held the key before takes a new one: keys stay unique.
  EXPECT_NE(a->key, saved_key);
  EXPECT_EQ(FindANIByKey(saved_key), b);
  EXPECT_EQ(FindANIByKey(a->key), a);
  EXPECT_EQ(b->value_type, ANI_DOUBLE);  // the binding keeps its width
  ASSERT_NE(b->envelope, nullptr);
  EXPECT_EQ(b->envelope->KeyCount(), 4);
  EXPECT_FLOAT_EQ(b->envelope->samples[0].y, a->envelope->samples[0].y);
  EXPECT_EQ(b->envelope->color.x, 0.8f);
  EXPECT_EQ(d, 0.0);  // loading writes no variable

  // Save again: the same bytes.
  const std::string again = dir.Path("again.bin");
  // The type is part of the saved bytes and b kept its own through loading, so it must match the
  // first file's for the comparison to hold.
  b->value_type = ANI_FLOAT;
  ASSERT_NE(Open(again.c_str(), "w"), nullptr);
  WriteChunk(1);
  b->Save();
  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(animtest::ReadAll(again), file);

  // Files before version 67 hold no identity key.
  workspace_version = 66;
  ASSERT_NE(Open(path.c_str(), "w"), nullptr);
  WriteChunk(1);
  a->Save();
  // Follows the record so that the read after Load can tell where it stopped: the saved key must
  // come next, not this marker.
  cv::PutI32(0x5A5A5A5A);
  ASSERT_EQ(Close(), 0);
  ASSERT_NE(Open(path.c_str(), "r"), nullptr);
  ASSERT_TRUE(ReadChunk(1));
  float g = 0;
  ANIFloat* c = CreateANI(nullptr, &g, ANI_FLOAT, "C", 666, 666);
  const uint32_t own_key = c->key;
  ASSERT_TRUE(c->Load());
  int32_t marker = 0;
  ASSERT_TRUE(cv::GetI32(marker));
  EXPECT_EQ(marker, static_cast<int32_t>(a->key));  // the key was left unread
  Close();
  EXPECT_EQ(c->key, own_key);
}

TEST_F(AnimatedParameters, RemovalClearsEditorState) {
  float f = 0;
  ANIFloat* a = CreateANI(nullptr, &f, ANI_FLOAT, "F", 666, 666);
  a->Animate(true);
  EXPECT_EQ(cv::EnvEditor().channel, a);
  EXPECT_EQ(a->shown, 1);
  // Opening another channel clears the untouched one.
  float g = 0;
  ANIFloat* b = CreateANI(nullptr, &g, ANI_FLOAT, "G", 666, 666);
  b->Animate(true);
  EXPECT_EQ(a->envelope, nullptr);
  // The extra key makes the curve count as edited, which is what keeps it when the editor closes.
  Key(b, {{10, 4}});
  cv::CloseEnvelopeEditor();
  EXPECT_NE(b->envelope, nullptr);  // edited: stays animated
  EXPECT_EQ(b->shown, 0);
  RemANI(b);
  EXPECT_EQ(cv::EnvEditor().channel, nullptr);
}

}  // namespace

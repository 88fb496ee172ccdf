/*
 * Checks keyframe curves: values between and beyond the keys, editing of the key list, resampling,
 * and storage in binary and text files. A helper builds the curves by writing key fields directly
 * and calls no resampling, so tests that look at samples first call Resample, ResampleStep or an
 * operation that refreshes the table itself. Evaluate answers for a single time, while samples
 * holds four entries a frame plus a closing one. The file tests use chunk functions that take no
 * file handle, so Open, the writes and Close must follow one another in that order.
 */
#include "scene/envelope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "anim_test_util.h"
#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"

namespace {

// Passed for both the lower and the upper bound to get an unclamped curve; equal bounds switch
// clamping off, whatever their value.
constexpr float kNone = 666.0f;

// One key as the tables below write it: time and value, then type, the three spline parameters,
// and the incoming and outgoing slopes. Left-out fields give a smooth key with zero parameters.
struct KeySpec {
  float t, v;
  int type = PCONTROL_SMOOTH;
  float tension = 0, continuity = 0, bias = 0, tin = 0, tout = 0;
};

// An envelope over `frames` frames holding exactly the given keys.
Envelope Make(const std::vector<KeySpec>& keys, int frames = 100) {
  // The new envelope already has a first and a last key, so keys needs at least two entries, in
  // ascending time order.
  Envelope e(frames, 0.0f, kNone, kNone, frames);
  // Both end keys move to their final times before any insertion, because InsertKey refuses a time
  // outside the span they enclose.
  e.First()->time = keys.front().t;
  e.Last()->time = keys.back().t;
  for (size_t i = 1; i + 1 < keys.size(); ++i) EXPECT_NE(e.InsertKey(keys[i].t, keys[i].v), nullptr);
  // A second pass walks the list and the specs in step. It fills in everything that InsertKey does
  // not take, and also the values of the two end keys.
  Pcontrol* p = e.First();
  for (const KeySpec& k : keys) {
    p->value = k.v;
    p->type = k.type;
    p->tension = k.tension;
    p->continuity = k.continuity;
    p->bias = k.bias;
    p->tangent_in = k.tin;
    p->tangent_out = k.tout;
    p = p->next;
  }
  // Running off the list exactly here shows that it holds as many keys as were asked for.
  EXPECT_EQ(p, nullptr);
  return e;
}

std::vector<float> Times(const Envelope& e) {
  std::vector<float> t;
  for (const Pcontrol* p = e.First(); p; p = p->next) t.push_back(p->time);
  return t;
}

// Links must agree in both directions.
void ExpectLinked(const Envelope& e) {
  const Pcontrol* prev = nullptr;
  for (const Pcontrol* p = e.First(); p; p = p->next) {
    EXPECT_EQ(p->prev, prev);
    prev = p;
  }
}

// The name is printed when a case fails; t is a time in frames.
struct CurveCase {
  const char* name;
  std::vector<KeySpec> keys;
  float t;
  double expected;  // computed in double precision
};

class CurveValues : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveValues, MatchesReference) {
  const CurveCase& c = GetParam();
  Envelope e = Make(c.keys);
  EXPECT_NEAR(e.Evaluate(c.t), c.expected, 1e-4) << c.name;
}

// Uneven spacing makes the spline parameters matter. The incoming tangent at frame 10 is
// (0.5*1.25*1.3*10 - 0.5*0.75*0.7*15)/2 = 2.09375, scaled by 2*10/(10+15) to 1.675. At frame 3 the
// cubic gives 0.216*10 + 0.147*10 - 0.063*1.675 = 3.524475.
const std::vector<KeySpec> kTcb = {
    {0, 0}, {10, 10, PCONTROL_SMOOTH, 0.5f, -0.25f, 0.3f}, {25, -5}, {30, 2}};
// Tangents are slopes per frame. Halfway to frame 10 the value is (1+4)/2 - 0.5*10/8 = 1.875, and
// halfway after it (4+0)/2 - 0.2*10/8 = 1.75, with a zero slope at the far end of both segments.
const std::vector<KeySpec> kTangent = {
    {0, 1}, {10, 4, PCONTROL_TANGENT, 0, 0, 0, 0.5f, -0.2f}, {20, 0}, {30, 6}};
const std::vector<KeySpec> kLinearMiddle = {{0, 0}, {10, 10, PCONTROL_LINEAR}, {20, 0}};

// Times outside the keys continue the cubic of the nearest segment instead of holding the end
// value. Frame -4 lies at -0.4 of the first segment: 0.608*10 - 0.784*10 - 0.224*1.675 = -2.1352.
INSTANTIATE_TEST_SUITE_P(
    Envelope, CurveValues,
    ::testing::Values(
        // Two flat-tension keys give the straight line.
        CurveCase{"line", {{0, 0}, {10, 10}}, 5, 5.0},
        CurveCase{"peak at key", {{0, 0}, {10, 10}, {20, 0}}, 10, 10.0},
        CurveCase{"peak between", {{0, 0}, {10, 10}, {20, 0}}, 5, 6.25},
        CurveCase{"tcb first segment", kTcb, 3, 3.524475},
        CurveCase{"tcb at key", kTcb, 10, 10.0},
        CurveCase{"tcb middle", kTcb, 17.5, 3.1234375},
        CurveCase{"tcb last", kTcb, 27, -3.496},
        CurveCase{"tcb after the keys", kTcb, 35, -9.0},
        CurveCase{"tcb before the keys", kTcb, -4, -2.1352},
        // Both segments touching a tangent key are cubics through its tangents.
        CurveCase{"tangent before", kTangent, 5, 1.875},
        CurveCase{"tangent after", kTangent, 15, 1.75},
        CurveCase{"unaffected segment", kTangent, 25, 2.375},
        // A linear key straightens the segment that ends at it only.
        CurveCase{"linear into key", kLinearMiddle, 5, 5.0},
        CurveCase{"smooth after linear", kLinearMiddle, 15, 6.25}));

TEST(Envelope, TangentCubicHoldsAtLargeFrameNumbers) {
  // The same shape far down the timeline: the curve must not lose precision.
  Envelope e = Make({{10000, 1}, {10010, 4, PCONTROL_TANGENT, 0, 0, 0, 0.5f, 0}}, 20000);
  // Halfway between the keys, so the result is the 1.875 of the "tangent before" case. Only the
  // offset of 10000 frames differs, and the tolerance is ten times wider.
  EXPECT_NEAR(e.Evaluate(10005), 1.875, 1e-3);
}

TEST(Envelope, NewEnvelopeIsFlat) {
  Envelope e(50, 2.5f, kNone, kNone, 500);
  ASSERT_EQ(e.KeyCount(), 2);
  EXPECT_EQ(e.First()->time, 0.0f);
  EXPECT_EQ(e.Last()->time, 50.0f);
  EXPECT_EQ(e.SampleCount(), 50);
  // Four samples a frame plus the closing one: 4*50 + 1.
  EXPECT_EQ(e.samples.size(), 201u);
  EXPECT_EQ(e.sound_curve.size(), 201u);
  // Half of the last constructor argument, 500, and not of the 50 frames.
  EXPECT_EQ(e.loop_length, 250.0f);
  EXPECT_EQ(e.view_x_end, 50.0f);
  // The view reaches twice the value to either side of zero. The 0.5 curve below gets 1.1 instead
  // of its double, 1.0.
  EXPECT_EQ(e.view_y_top, 5.0f);
  EXPECT_EQ(e.view_y_bottom, -5.0f);
  EXPECT_EQ(e.option_word, 1);
  EXPECT_FLOAT_EQ(e.Evaluate(17.3f), 2.5f);
  Envelope small(10, 0.5f, kNone, kNone, 10);
  EXPECT_EQ(small.view_y_top, 1.1f);
  EXPECT_EQ(small.view_y_bottom, -1.1f);
}

TEST(Envelope, ClampingFollowsTheRangeRule) {
  Envelope e = Make({{0, -10}, {10, 10}});
  e.min = 0;
  e.max = kNone;
  // The line is at -8 on frame 1, so the lower bound lifts it to 0.
  EXPECT_EQ(e.Evaluate(1), 0.0f);
  EXPECT_FLOAT_EQ(e.Evaluate(10), 10.0f);
  e.min = e.max = 5;  // equal bounds: no clamping at all
  EXPECT_FLOAT_EQ(e.Evaluate(0), -10.0f);
  EXPECT_FLOAT_EQ(e.Evaluate(10), 10.0f);
  e.Resample();
  EXPECT_FLOAT_EQ(e.samples.front().y, -10.0f);
  e.min = -1;
  e.max = 1;
  // Samples obey the same bounds as Evaluate, but they change only when the curve is resampled
  // after the bounds are set.
  e.Resample();
  for (const Vector& s : e.samples) {
    EXPECT_GE(s.y, -1.0f);
    EXPECT_LE(s.y, 1.0f);
  }
}

TEST(Envelope, ResampleSpansTheKeys) {
  Envelope e = Make({{2, 0}, {12, 10}}, 10);
  e.Resample();
  ASSERT_EQ(e.samples.size(), 41u);
  EXPECT_FLOAT_EQ(e.samples[0].x, 2.0f);
  // The 41 samples are spread from the first key to the last, not from frame 0: sample 20 lies at
  // 2 + 20*0.25 = 7.
  EXPECT_FLOAT_EQ(e.samples[20].x, 7.0f);
  EXPECT_FLOAT_EQ(e.samples[20].y, 5.0f);
  EXPECT_FLOAT_EQ(e.samples[40].x, 12.0f);
}

TEST(Envelope, StepCurve) {
  Envelope e = Make({{0, 0}, {3, 1}}, 3);
  // A step curve holds a key's value until the next key is reached, and the first key's value
  // before the curve begins.
  EXPECT_EQ(e.EvaluateStep(2.9f), 0.0f);
  EXPECT_EQ(e.EvaluateStep(3.0f), 1.0f);
  EXPECT_EQ(e.EvaluateStep(-1.0f), 0.0f);
  e.ResampleStep();
  ASSERT_EQ(e.samples.size(), 13u);
  for (size_t i = 0; i < e.samples.size(); ++i) {
    // Unlike Resample, ResampleStep puts its samples one whole frame apart. The table still has
    // 4*3 + 1 entries, so those past frame 3 repeat the last key's value.
    EXPECT_EQ(e.samples[i].x, static_cast<float>(i));
    EXPECT_EQ(e.samples[i].y, i < 3 ? 0.0f : 1.0f) << i;
  }
  // Values are truncated toward zero.
  Envelope f = Make({{0, -1.7f}, {5, 2.9f}}, 5);
  EXPECT_EQ(f.EvaluateStep(1), -1.0f);
  EXPECT_EQ(f.EvaluateStep(6), 2.0f);
}

TEST(Envelope, KeyListOperations) {
  Envelope e = Make({{0, 0}, {100, 0}});
  // Inserted out of time order on purpose, so that the list itself has to find each place, both
  // before and after an existing inner key.
  Pcontrol* a = e.InsertKey(50, 1);
  Pcontrol* b = e.InsertKey(20, 2);
  Pcontrol* c = e.InsertKey(70, 3);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(Times(e), (std::vector<float>{0, 20, 50, 70, 100}));
  ExpectLinked(e);
  // Keys outside the curve or on an existing key are refused.
  EXPECT_EQ(e.InsertKey(-5, 1), nullptr);
  EXPECT_EQ(e.InsertKey(0, 1), nullptr);
  EXPECT_EQ(e.InsertKey(100, 1), nullptr);
  EXPECT_EQ(e.InsertKey(150, 1), nullptr);
  EXPECT_EQ(e.InsertKey(50, 1), nullptr);
  EXPECT_EQ(e.FindKey(70), c);
  EXPECT_EQ(e.FindKey(71), nullptr);

  // The end keys fix the span of the curve and cannot be removed; a refusal leaves the list
  // unchanged.
  EXPECT_FALSE(e.RemoveKey(e.First()));
  EXPECT_FALSE(e.RemoveKey(e.Last()));
  EXPECT_TRUE(e.RemoveKey(a));
  EXPECT_EQ(Times(e), (std::vector<float>{0, 20, 70, 100}));
  ExpectLinked(e);

  // A dragged key that passes its neighbour changes places with it.
  b->time = 80;
  EXPECT_EQ(e.SwapWithNext(b), b);
  EXPECT_EQ(Times(e), (std::vector<float>{0, 70, 80, 100}));
  ExpectLinked(e);
  b->time = 60;
  EXPECT_EQ(e.SwapWithPrev(b), b);
  EXPECT_EQ(Times(e), (std::vector<float>{0, 60, 70, 100}));
  ExpectLinked(e);
  EXPECT_EQ(e.SwapWithPrev(b), nullptr);  // the first key keeps its place
  EXPECT_EQ(e.SwapWithNext(e.First()), nullptr);
}

TEST(Envelope, ResetKeepsTheFirstValue) {
  Envelope e = Make({{0, 3}, {10, 1}, {20, 5}, {100, 2}});
  // Reset drops the inner keys and gives the last key the first one's value, 3, not its own former
  // 2. The samples are refreshed as well.
  e.Reset(40);
  ASSERT_EQ(e.KeyCount(), 2);
  EXPECT_EQ(e.Last()->time, 40.0f);
  EXPECT_EQ(e.Last()->value, 3.0f);
  EXPECT_EQ(e.SampleCount(), 40);
  EXPECT_EQ(e.samples.size(), 161u);
  // One frame past the end, whereas a newly constructed envelope ends its view on the last frame.
  EXPECT_EQ(e.view_x_end, 41.0f);
  EXPECT_EQ(e.view_y_top, 6.0f);
  EXPECT_EQ(e.view_y_bottom, -6.0f);
  EXPECT_FLOAT_EQ(e.samples[80].y, 3.0f);
  // A curve at 0 keeps a view of some height.
  e.First()->value = 0;
  e.Reset(40);
  EXPECT_EQ(e.view_y_top, 0.001f);
  EXPECT_EQ(e.view_y_bottom, -0.001f);
}

TEST(Envelope, UpdateMaxFramesShortensAndGrows) {
  Envelope e = Make({{0, 0}, {40, 8}, {80, -4}, {100, 2}});
  // Taken before the cut, because shortening removes the keys at 80 and 100 that shape this
  // segment. The new last key must store this value so that the curve still ends where it passed
  // frame 50.
  const float at50 = e.Evaluate(50);
  EXPECT_NEAR(at50, 6.03125, 1e-4);
  e.UpdateMaxFrames(50, false);
  EXPECT_EQ(Times(e), (std::vector<float>{0, 40, 50}));
  EXPECT_EQ(e.Last()->value, at50);
  EXPECT_EQ(e.SampleCount(), 50);
  EXPECT_EQ(e.samples.size(), 201u);
  EXPECT_EQ(e.view_x_end, 50.0f);
  ExpectLinked(e);

  e.UpdateMaxFrames(120, false);
  // Growing keeps the former last key at 50 as an inner key and adds another at 120 with the same
  // value, so the extension starts and ends level.
  EXPECT_EQ(Times(e), (std::vector<float>{0, 40, 50, 120}));
  EXPECT_EQ(e.Last()->value, at50);
  EXPECT_EQ(e.SampleCount(), 120);

  // A yes/no curve cut at 30 takes the step value there.
  Envelope b = Make({{0, 0}, {20, 1}, {60, 0}, {100, 1}});
  // The flag selects the step value: the key at 20 still holds at 30, giving 1, where a smooth
  // curve would already be on its way down to 0.
  b.UpdateMaxFrames(30, true);
  EXPECT_EQ(Times(b), (std::vector<float>{0, 20, 30}));
  EXPECT_EQ(b.Last()->value, 1.0f);
  // A curve whose keys all lie before the new end gets a last key there.
  Envelope c = Make({{0, 0}, {40, 8}, {80, 4}}, 100);
  // The frame count falls from 100 to 90 although the last key is at 80, so nothing is cut and one
  // key is added.
  c.UpdateMaxFrames(90, false);
  EXPECT_EQ(Times(c), (std::vector<float>{0, 40, 80, 90}));
  // Unchanged count and a count below one frame do nothing.
  b.UpdateMaxFrames(30, true);
  b.UpdateMaxFrames(0, true);
  EXPECT_EQ(b.KeyCount(), 3);
}

TEST(Envelope, CopyIsDeepAndLeavesTheSound) {
  Envelope a = Make({{0, 1}, {10, 2, PCONTROL_TANGENT, 0.1f, 0.2f, 0.3f, 4, 5}, {20, 3}});
  a.loop = true;
  a.loop_length = 7;
  a.color = Vector(0.8f, 0, 0);
  Envelope b(a);
  ASSERT_EQ(b.KeyCount(), 3);
  EXPECT_EQ(b.First()->next->tangent_out, 5.0f);
  EXPECT_EQ(b.First()->next->type, PCONTROL_TANGENT);
  EXPECT_TRUE(b.loop);
  EXPECT_EQ(b.color.x, 0.8f);
  ExpectLinked(b);
  // Changing the copy must not reach the original, which shows that the keys are duplicated and
  // not shared.
  b.First()->next->value = 99;
  EXPECT_EQ(a.First()->next->value, 2.0f);
  EXPECT_EQ(b.sound, nullptr);
}

// --- envelope block and files ---------------------------------------------

class EnvelopeFiles : public ::testing::Test {
 protected:
  animtest::ScratchDir dir;
  animtest::RecordingHost host;

  // Gives nearly every stored field a value of its own, so that a swapped or forgotten field shows
  // up in the byte comparison. The option word needs more than one byte, to show what is lost on
  // writing.
  static Envelope Sample() {
    Envelope e = Make({{0, 1.5f}, {12, -3, PCONTROL_TANGENT, 0.25f, 0.5f, -0.5f, 1, 2}, {30, 4}}, 30);
    e.First()->brk = 1;
    e.min = -10;
    e.max = 10;
    e.loop = true;
    e.loop_length = 15;
    e.option_byte = 7;
    e.option_word = 0x1234;
    e.view_x_start = 1;
    e.view_x_end = 29;
    e.view_y_top = 8;
    e.view_y_bottom = -8;
    return e;
  }
};

TEST_F(EnvelopeFiles, BlockLayout) {
  Envelope e = Sample();
  const std::string path = dir.Path("block.bin");
  ASSERT_NE(Open(path.c_str(), "w"), nullptr);
  WriteChunk(0x1234);
  e.WriteBlock();
  ASSERT_EQ(Close(), 0);
  std::vector<unsigned char> file = animtest::ReadAll(path);
  // An 8-byte chunk header, then 43 fixed bytes and 33 a key. The fixed part is two integers (8)
  // before the keys and 35 bytes after them; a key is seven floats, an integer and a byte.
  ASSERT_EQ(file.size(), 8u + 43u + 33u * 3u);
  uint32_t length = 0;
  std::memcpy(&length, &file[4], 4);
  // The stored length leaves out the chunk header: 142 of the 150 bytes in the file.
  EXPECT_EQ(length, 43u + 33u * 3u);
  const std::vector<unsigned char> bytes(file.begin() + 8, file.end());

  cv::ByteWriter w;
  w.PutI32(1);
  w.PutI32(3);
  // On disk the two tangents come before tension, continuity and bias, which is not the order used
  // by KeySpec.
  const float keys[3][7] = {{0, 1.5f, 0, 0, 0, 0, 0}, {12, -3, 1, 2, 0.25f, 0.5f, -0.5f}, {30, 4, 0, 0, 0, 0, 0}};
  const int types[3] = {1, 2, 1};
  const uint8_t brks[3] = {1, 0, 0};
  for (int k = 0; k < 3; ++k) {
    for (float f : keys[k]) w.PutF32(f);
    w.PutI32(types[k]);
    w.PutU8(brks[k]);
  }
  for (float f : {1.0f, 29.0f, 8.0f, -8.0f, -10.0f, 10.0f}) w.PutF32(f);
  w.PutU8(1);
  w.PutI32(30);
  w.PutF32(15);
  w.PutU8(7);
  w.PutU8(0x34);  // only the option word's low byte is kept
  EXPECT_EQ(bytes, w.bytes());
}

TEST_F(EnvelopeFiles, EnvFileRoundTripIsByteIdentical) {
  Envelope e = Sample();
  const std::string a = dir.Path("a.env"), b = dir.Path("b.env");
  ASSERT_TRUE(e.WriteFile(a.c_str()));
  std::vector<unsigned char> first = animtest::ReadAll(a);
  // The envelope file puts a 4-byte version float between the chunk header and the block, 154
  // bytes in total here.
  ASSERT_EQ(first.size(), 8u + 4u + 43u + 33u * 3u);
  const unsigned char head[] = {0xDD, 0xCC, 0xDD, 0xCC};
  EXPECT_EQ(std::memcmp(first.data(), head, 4), 0);

  // Starts with other sizes than the file, so the counts checked below must come from reading.
  Envelope r(100, 0, kNone, kNone, 100);
  ASSERT_TRUE(r.ReadFile(a.c_str()));
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(r.KeyCount(), 3);
  EXPECT_EQ(r.SampleCount(), 30);
  EXPECT_EQ(r.samples.size(), 121u);
  EXPECT_EQ(r.option_word, 0x34);
  ExpectLinked(r);
  // Re-sampled after reading.
  EXPECT_FLOAT_EQ(r.samples[0].y, 1.5f);
  ASSERT_TRUE(r.WriteFile(b.c_str()));
  std::vector<unsigned char> second = animtest::ReadAll(b);
  // Equal even though the option word came back as 0x34 instead of 0x1234, since the first file
  // already held just the low byte.
  EXPECT_EQ(first, second);
}

TEST_F(EnvelopeFiles, EnvReaderRefusals) {
  const std::string good = dir.Path("good.env");
  ASSERT_TRUE(Sample().WriteFile(good.c_str()));
  const std::vector<unsigned char> bytes = animtest::ReadAll(good);
  const size_t block = 12;  // chunk header and version float
  // Skips the block's two integers and three keys, which gives offset 119. The frame count comes
  // 25 bytes later, after six floats and the loop byte.
  const size_t after_keys = block + 8 + 33 * 3;

  struct Case {
    const char* name;
    std::function<void(std::vector<unsigned char>&)> damage;
    const char* message;
  };
  auto put_i32 = [](std::vector<unsigned char>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
  auto put_f32 = [](std::vector<unsigned char>& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); };
  const std::vector<Case> cases = {
      {"wrong chunk", [](auto& b) { b[0] = 0x11; }, "Not a valid envelope file"},
      {"old version", [&](auto& b) { put_f32(b, 8, 1.0f); }, "Old envelope file"},
      {"one key", [&](auto& b) { put_i32(b, block + 4, 1); }, "Not a valid envelope file"},
      {"absurd key count", [&](auto& b) { put_i32(b, block + 4, 0x7FFFFFFF); }, "Not a valid envelope file"},
      {"times descending", [&](auto& b) { put_f32(b, block + 8 + 33, 40.0f); }, "Not a valid envelope file"},
      {"no frames", [&](auto& b) { put_i32(b, after_keys + 25, 0); }, "Not a valid envelope file"},
      {"absurd frames", [&](auto& b) { put_i32(b, after_keys + 25, 0x7FFFFFFF); }, "Not a valid envelope file"},
      // A few bytes asking for a curve sampled over a million frames, far
      // past the scene's: refused before anything is allocated.
      {"a million frames", [&](auto& b) { put_i32(b, after_keys + 25, 1000000); }, "Not a valid envelope file"},
      {"truncated", [](auto& b) { b.resize(b.size() - 5); }, "Not a valid envelope file"},
  };
  for (const Case& c : cases) {
    // Every case damages a fresh copy of the good file, so faults do not add up.
    std::vector<unsigned char> damaged = bytes;
    c.damage(damaged);
    const std::string path = dir.Path("bad.env");
    animtest::WriteAll(path, damaged);
    Envelope e = Make({{0, 0}, {50, 9}}, 50);
    host.boxes.clear();
    EXPECT_FALSE(e.ReadFile(path.c_str())) << c.name;
    ASSERT_EQ(host.boxes.size(), 1u) << c.name;
    EXPECT_EQ(host.boxes[0], c.message) << c.name;
    EXPECT_EQ(host.captions[0], "Corvane");
    EXPECT_EQ(host.icons[0], kIconWarning);
    // The envelope is left as it was.
    EXPECT_EQ(Times(e), (std::vector<float>{0, 50})) << c.name;
    EXPECT_EQ(e.SampleCount(), 50) << c.name;
  }
  // Missing files and unknown extensions change nothing and say nothing.
  Envelope e = Make({{0, 0}, {50, 9}}, 50);
  host.boxes.clear();
  EXPECT_FALSE(e.ReadFile(dir.Path("missing.env").c_str()));
  // Cuts off the four characters of ".env", leaving a path without the extension that selects the
  // format.
  EXPECT_FALSE(e.ReadFile(good.substr(0, good.size() - 4).c_str()));
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(e.KeyCount(), 2);
}

TEST_F(EnvelopeFiles, AnimImport) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<float> times;
    std::vector<float> values;
    std::vector<int> types;
  };
  const std::vector<Case> cases = {
      {"with frame 0",
       "anim x;\nkeys {\n0 1.5\n12 3\n}\n",
       {0, 12, 100},
       {1.5f, 3, 3},
       {1, 1, 3}},
      {"without frame 0", "keys {\r\n12 3\r\n}\r\n", {0, 12, 100}, {3, 3, 3}, {1, 3, 3}},
      {"lines outside the curve are skipped",
       "keys {\n-4 7\n150 7\nnot a key\n12 3\n}\n",
       {0, 12, 100},
       {3, 3, 3},
       {1, 3, 3}},
      {"existing key takes the value", "keys {\n0 1\n100 6\n}\n", {0, 100}, {1, 6}, {1, 1}},
      {"no key block", "12 3\n", {0, 100}, {0, 0}, {1, 1}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Path("curve.anim");
    animtest::WriteText(path, c.text);
    // The import works on an existing curve over frames 0 to 100, whose end keys stay in place. If
    // the text has no line for frame 0, that key takes the first imported value; if it has none
    // for frame 100, that key takes the last. The key closing such a level stretch gets type 3.
    Envelope e = Make({{0, 0}, {100, 0}}, 100);
    // Reading succeeds even when the text has no key block; the curve is then left as it was.
    EXPECT_TRUE(e.ReadFile(path.c_str())) << c.name;
    EXPECT_EQ(Times(e), c.times) << c.name;
    std::vector<float> values;
    std::vector<int> types;
    for (const Pcontrol* p = e.First(); p; p = p->next) {
      values.push_back(p->value);
      types.push_back(p->type);
    }
    EXPECT_EQ(values, c.values) << c.name;
    EXPECT_EQ(types, c.types) << c.name;
    ExpectLinked(e);
  }
}

}  // namespace

// Each class's record in the scene file: its layout after the emitter base
// record, save-load-save identity, and files of older versions.

#include <cstring>

#include "chunkfile/le_io.h"
#include "emitters_fixture.h"
#include "scene/anifloat.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "sf2/sf2.h"

namespace emtest {
namespace {

class Streams : public EmittersTest {
 protected:
  // The class's own part of the record.
  std::vector<uint8_t> OwnPart(Creador* e) {
    const auto all = SaveBytes(e);
    const auto base = BaseBytes(e);
    EXPECT_LE(base.size(), all.size());
    EXPECT_TRUE(std::equal(base.begin(), base.end(), all.begin()));
    return std::vector<uint8_t>(all.begin() + static_cast<long>(base.size()), all.end());
  }
  std::vector<uint8_t> AnimationBytes(Creador* e, int item) {
    ANIFloat* a = FindANI(&F(e, item));
    EXPECT_NE(a, nullptr);
    return Capture([](void* r) { static_cast<ANIFloat*>(r)->Save(); }, a);
  }
};

struct Setting {
  int item;
  float value;
  bool check;
};

struct StreamCase {
  int id;
  std::vector<Setting> settings;
  // The class part before the animation records, as the writer lays it out.
  void (*layout)(cv::ByteWriter&);
  std::vector<int> animated;
};

const StreamCase kCases[] = {
    {kCircle,
     {{433, 0.25f, false}, {114, 0.5f, false}, {131, 0.75f, false}, {486, 1, true}, {432, 3.0f, false}},
     [](cv::ByteWriter& w) {
       w.PutF32(3.0f);   // Speed
       w.PutF32(0.25f);  // V random
       w.PutF32(0.5f);   // H random
       w.PutF32(0.0f);   // Volume
       w.PutI32(1);      // Side emission
       w.PutF32(0.75f);  // Ring ratio
     },
     {432, 433, 114}},
    {kSquare,
     {{433, 0.25f, false}, {114, 0.5f, false}, {412, 0.3f, false}, {486, 1, true}, {120, 1, true}},
     [](cv::ByteWriter& w) {
       w.PutF32(0.0f);  // Speed, zeroed by the Volume
       w.PutF32(0.25f);
       w.PutF32(0.5f);
       w.PutF32(0.0f);  // Volume, cleared by Side emission
       w.PutI32(1);
       w.PutU8(1);  // Assign UVW
     },
     {432, 433, 114}},
    {kTriangle,
     {{433, 0.25f, false}, {114, 0.5f, false}, {412, 0.3f, false}},
     [](cv::ByteWriter& w) {
       w.PutF32(1.0f);  // size
       w.PutF32(0.0f);
       w.PutF32(1.0f);
       w.PutF32(0.0f);  // Speed
       w.PutF32(0.25f);
       w.PutF32(0.5f);
       w.PutF32(0.3f);
       w.PutI32(0);
     },
     {432, 433, 114}},
    {kLinear,
     {{480, 2.5f, false}, {433, 0.25f, false}, {114, 0.5f, false}, {432, 3.0f, false}},
     [](cv::ByteWriter& w) {
       w.PutF32(2.5f);  // Length
       w.PutF32(3.0f);  // Speed
       w.PutF32(0.25f);
       w.PutF32(0.0f);  // Height
       w.PutF32(0.5f);  // H random last
     },
     {432}},
    {kSphere,
     {{433, 0.25f, false}, {236, 1, true}},
     [](cv::ByteWriter& w) {
       w.PutI32(0);  // reserved
       w.PutF32(0.0f);
       w.PutF32(0.25f);
       w.PutU8(1);
     },
     {432}},
    {kCylinder,
     {{433, 0.25f, false}, {114, 0.5f, false}, {432, 3.0f, false}},
     [](cv::ByteWriter& w) {
       w.PutI32(0);
       w.PutI32(0);
       w.PutF32(3.0f);
       w.PutF32(0.25f);
       w.PutF32(0.5f);
     },
     {432, 433, 114}},
};

TEST_F(Streams, EachClassWritesItsMembersThenItsAnimationRecords) {
  for (const StreamCase& c : kCases) {
    SCOPED_TRACE(c.id);
    Creador* e = Make(c.id);
    for (const Setting& s : c.settings) s.check ? SetCheck(e, s.item, s.value != 0) : Set(e, s.item, s.value);
    cv::ByteWriter expected;
    c.layout(expected);
    for (int item : c.animated) {
      const auto record = AnimationBytes(e, item);
      expected.PutBytes(record.data(), record.size());
    }
    EXPECT_EQ(OwnPart(e), expected.bytes());
  }
}

TEST_F(Streams, SaveLoadSaveIsByteIdentical) {
  for (const StreamCase& c : kCases) {
    SCOPED_TRACE(c.id);
    Creador* e = Make(c.id);
    for (const Setting& s : c.settings) s.check ? SetCheck(e, s.item, s.value != 0) : Set(e, s.item, s.value);
    FindANI(&F(e, 432))->Animate(false);
    e->position = Vector(1, 2, 3);
    e->CalculaDependientes();
    const auto first = SaveBytes(e);

    Creador* back = Make(c.id);
    LoadBytes(first, back, kWorkspaceVersion);
    EXPECT_EQ(SaveBytes(back), first);
    back->SetParameterBlock();
    e->SetParameterBlock();
    ParamBlock* block = e->descriptor->param_block;
    for (int i = 0; i < block->count; ++i) {
      const ParamItem* item = block->Item(i);
      if (item->type == PIT_FLOAT) {
        EXPECT_EQ(F(back, item->id), F(e, item->id)) << item->id;
      }
    }
    EXPECT_NE(FindANI(&F(back, 432))->envelope, nullptr);
  }
}

// Old files: a base record in the layout of `v` (a node without transform
// channels), then the class part and animation records of that version.
class OldStreams : public Streams {
 protected:
  void SetUp() override {
    Streams::SetUp();
    // The fluid's own block is not part of what these files test.
    saved_hooks_ = cv::EmitterPanelHooks();
    cv::EmitterPanelHooks().save_fluid = nullptr;
    cv::EmitterPanelHooks().load_fluid = nullptr;
  }
  void TearDown() override {
    cv::EmitterPanelHooks() = saved_hooks_;
    Streams::TearDown();
  }
  // A node as the scene reader makes it before reading.
  Creador* Bare(int id) {
    Descriptor* d = LoadedDescriptor(LoadClassDescriptor(id));
    auto* e = static_cast<Creador*>(static_cast<Nodo*>(d->Create()));
    e->descriptor = d;
    e->AttachToList();
    return e;
  }
  static void Base(cv::ByteWriter& w, int v) {
    w.PutI32(0);
    for (int i = 0; i < 15; ++i) w.PutF32(i >= 6 && i < 9 ? 1.0f : 0.0f);
    w.PutU8(1);
    w.PutText("Old", 256);
    for (int i = 0; i < 6; ++i) w.PutF32(0.5f);
    if (v >= 51) w.PutU32(9);
    if (v >= 60)
      for (int i = 0; i < 16; ++i) w.PutF32(i % 5 == 0 ? 1.0f : 0.0f);
    if (v >= 63) w.PutU8(2);
    if (v >= 65)
      for (int i = 0; i < 28; ++i) w.PutF32(0.0f);
    if (v >= 14) w.PutI32(0);
    w.PutI32(1);     // class version
    w.PutF32(0.0f);  // emit_time
    if (v >= 49) w.PutU8(0);
  }
  static void Animation(cv::ByteWriter& w, int v, float value) {
    w.PutI32(1);
    w.PutF32(value);
    w.PutF32(value);
    w.PutF32(0.0f);
    w.PutF32(3.4028235e38f);
    w.PutI32(2);
    w.PutU8(0);
    if (v > 66) w.PutU32(0);
  }

  cv::EmitterHooks saved_hooks_;
};

struct OldCase {
  int id;
  int version;
  void (*own)(cv::ByteWriter&, int v);
  std::vector<std::pair<int, float>> expected;
};

TEST_F(OldStreams, MembersNewerThanTheFileKeepTheirDefaults) {
  const OldCase cases[] = {
      {kCircle, 61,
       [](cv::ByteWriter& w, int v) {
         for (float f : {3.0f, 0.25f, 0.5f, 0.0f}) w.PutF32(f);
         w.PutI32(1);
         for (int i = 0; i < 3; ++i) Animation(w, v, 1.0f);
       },
       {{432, 3.0f}, {433, 0.25f}, {114, 0.5f}, {131, 0.0f}}},
      {kCircle, 62,
       [](cv::ByteWriter& w, int v) {
         for (float f : {3.0f, 0.25f, 0.5f, 0.0f}) w.PutF32(f);
         w.PutI32(1);
         w.PutF32(0.75f);
         for (int i = 0; i < 3; ++i) Animation(w, v, 1.0f);
       },
       {{432, 3.0f}, {131, 0.75f}}},
      {kSquare, 63,
       [](cv::ByteWriter& w, int v) {
         for (float f : {3.0f, 0.25f, 0.5f, 0.0f}) w.PutF32(f);
         w.PutI32(1);
         for (int i = 0; i < 3; ++i) Animation(w, v, 1.0f);
       },
       {{432, 3.0f}, {433, 0.25f}, {114, 0.5f}}},
      {kSquare, 64,
       [](cv::ByteWriter& w, int v) {
         for (float f : {3.0f, 0.25f, 0.5f, 0.0f}) w.PutF32(f);
         w.PutI32(1);
         w.PutU8(1);
         for (int i = 0; i < 3; ++i) Animation(w, v, 1.0f);
       },
       {{432, 3.0f}, {114, 0.5f}}},
      {kLinear, 18,
       [](cv::ByteWriter& w, int v) {
         for (float f : {2.5f, 3.0f, 0.25f, 0.0f}) w.PutF32(f);
         Animation(w, v, 1.0f);
       },
       {{480, 2.5f}, {432, 3.0f}, {433, 0.25f}, {114, 0.0f}}},
      {kLinear, 19,
       [](cv::ByteWriter& w, int v) {
         for (float f : {2.5f, 3.0f, 0.25f, 0.0f, 0.5f}) w.PutF32(f);
         Animation(w, v, 1.0f);
       },
       {{480, 2.5f}, {114, 0.5f}}},
      {kTriangle, 40,
       [](cv::ByteWriter& w, int v) {
         for (float f : {2.0f, 0.0f, 1.0f, 3.0f, 0.25f, 0.5f, 0.0f}) w.PutF32(f);
         w.PutI32(1);
         for (int i = 0; i < 3; ++i) Animation(w, v, 1.0f);
       },
       {{432, 3.0f}, {433, 0.25f}, {114, 0.5f}}},
      {kSphere, 66,
       [](cv::ByteWriter& w, int v) {
         w.PutI32(77);  // reserved: skipped
         w.PutF32(3.0f);
         w.PutF32(0.25f);
         w.PutU8(0);
         Animation(w, v, 1.0f);
       },
       {{432, 3.0f}, {433, 0.25f}}},
      // The parent velocity of files before 56 is a whole number; jittering
      // and the texture flag came later.
      {kObjectEmitter, 55,
       [](cv::ByteWriter& w, int v) {
         w.PutU8(9), w.PutU8(0), w.PutF32(3.0f), w.PutF32(0.0f), w.PutI32(40), w.PutF32(0.0f);
         w.PutF32(0.2f), w.PutI32(2), w.PutU8(1), w.PutText("Floor", 256);
         Animation(w, v, 1.0f);
       },
       {{432, 3.0f}, {269, 40.0f}, {124, 0.0f}, {271, 0.2f}}},
      // Version 47: no has-object byte, the name comes with the id list;
      // ids carry 12 dropped bytes; no jittering or seed yet.
      {kFillAffect, 47,
       [](cv::ByteWriter& w, int) {
         w.PutU8(1), w.PutText("Box", 256), w.PutI32(2);
         for (int32_t id : {7, 8}) {
           w.PutI32(id);
           for (int k = 0; k < 3; ++k) w.PutI32(-1);
         }
         for (float f : {0.5f, 0.25f, 1.0f}) w.PutF32(f);
         w.PutU8(1), w.PutI32(2);
         for (int32_t n : {3, 4, 5}) w.PutI32(n);
         w.PutF32(0.1f);
         for (int i = 0; i < 9; ++i) w.PutF32(i % 4 == 0 ? 1.0f : 0.0f);
         w.PutU8(1);
       },
       {{176, 0.5f}, {177, 0.25f}, {178, 1.0f}, {124, 0.0f}}},
      // Before 86 four 8-byte values stand where the drying speed is now.
      {114, 85,
       [](cv::ByteWriter& w, int) {
         w.PutI32(0);
         for (float f : {1.0f, 2.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.5f, 0.25f, 0.5f, 0.5f, 0.0f, 0.0f}) w.PutF32(f);
         for (int i = 0; i < 4; ++i) w.PutF64(9.0);
       },
       {{432, 2.0f}, {9, 0.25f}, {14, 0.1f}}},
      {kCylinder, 67,
       [](cv::ByteWriter& w, int v) {
         w.PutI32(5);
         w.PutI32(6);
         for (float f : {3.0f, 0.25f, 0.5f}) w.PutF32(f);
         for (int i = 0; i < 3; ++i) Animation(w, v, 1.0f);
       },
       {{432, 3.0f}, {433, 0.25f}, {114, 0.5f}}},
  };
  for (const OldCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " v" << c.version);
    cv::ByteWriter w;
    Base(w, c.version);
    c.own(w, c.version);
    w.PutI32(0x5A5A5A5A);  // what follows the record
    Creador* e = Bare(c.id);
    int32_t next = 0;
    LoadBytes(w.bytes(), e, c.version, &next);
    EXPECT_STREQ(e->name, "Old");
    for (auto [item, value] : c.expected) EXPECT_EQ(F(e, item), value) << item;
    // The record was read to its end: the reader stands on what follows.
    EXPECT_EQ(next, 0x5A5A5A5A);
    DeleteNodo(e, false);
  }
}

TEST_F(OldStreams, GatedFlagsOfOldFilesStayOff) {
  // Assign UVW is not in a version-63 file; Side emission is.
  cv::ByteWriter w;
  Base(w, 63);
  for (float f : {3.0f, 0.25f, 0.5f, 0.0f}) w.PutF32(f);
  w.PutI32(1);
  for (int i = 0; i < 3; ++i) Animation(w, 63, 1.0f);
  Creador* e = Bare(kSquare);
  LoadBytes(w.bytes(), e, 63);
  EXPECT_EQ(Item<uint8_t>(e, 120), 0);
  EXPECT_EQ(Item<int32_t>(e, 486), 1);
}

// The wave-surface node's record: the surface size came with version 84,
// autogen and the mesh type with 87 and 95, the texture settings with 100;
// the surface block follows the node's own fields.
TEST_F(OldStreams, SurfaceRecordsBeforeTheirGatesKeepDefaults) {
  Creador* e = Bare(113);
  const std::vector<uint8_t> block = Capture([](void*) { SF_Save(); }, nullptr);
  for (int v : {83, 99}) {
    SCOPED_TRACE(v);
    cv::ByteWriter w;
    Base(w, v);
    for (double d : {1.0, 2.0, 3.0, 0.0, 0.0, 0.0}) w.PutF64(d);  // position, rotation
    if (v >= 84)
      for (double d : {8.0, 1.0, 6.0}) w.PutF64(d);
    w.PutF64(0.0), w.PutF64(0.0);
    w.PutF64(0.1);
    w.PutU8(0);
    for (double d : {1.0, 0.5, 2.0, 0.0}) w.PutF64(d);
    w.PutI32(1);
    w.PutU8(0), w.PutU8(0), w.PutF32(0.0f);
    if (v >= 87) w.PutU8(1);
    if (v >= 95) w.PutI32(0);
    w.PutBytes(block.data(), block.size());
    w.PutI32(0x5A5A5A5A);
    int32_t next = 0;
    LoadBytes(w.bytes(), e, v, &next);
    EXPECT_EQ(next, 0x5A5A5A5A);
    // Saved again at today's version: the gated fields keep their defaults.
    const std::vector<uint8_t> all = SaveBytes(e), base = BaseBytes(e);
    cv::ByteReader r(all.data() + base.size(), all.size() - base.size());
    DVector position, rotation, size;
    r.GetF64(position.x), r.GetF64(position.y), r.GetF64(position.z);
    r.GetF64(rotation.x), r.GetF64(rotation.y), r.GetF64(rotation.z);
    r.GetF64(size.x), r.GetF64(size.y), r.GetF64(size.z);
    EXPECT_EQ(position.x, 1.0);
    EXPECT_EQ(SF_GetSurface()->position.z, 3.0);
    EXPECT_EQ(size.x, v >= 84 ? 8.0 : 5.0);
    EXPECT_EQ(size.z, v >= 84 ? 6.0 : 5.0);
    double skip = 0;
    for (int i = 0; i < 7; ++i) r.GetF64(skip);
    uint8_t flag = 0;
    int32_t levels = 0, type = -1, resolution = 0;
    float height = -1, propagation = 0, ageing = 0;
    r.GetU8(flag), r.GetI32(levels), r.GetU8(flag), r.GetU8(flag), r.GetF32(height);
    uint8_t autogen = 9;
    r.GetU8(autogen), r.GetI32(type), r.GetF32(propagation), r.GetF32(ageing), r.GetI32(resolution);
    EXPECT_EQ(autogen, v >= 87 ? 1 : 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(propagation, 0.85f);
    EXPECT_EQ(ageing, 0.01f);
    EXPECT_EQ(resolution, 64);
    EXPECT_TRUE(r.ok());
  }
}

}  // namespace
}  // namespace emtest

// The animated transform channels of nodes and their records in the node's
// base stream.

#include <gtest/gtest.h>

#include <cstring>

#include "anim_fixture.h"
#include "anim_test_util.h"
#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "scene/anifloat.h"
#include "scene/node_channels.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/timeline.h"

namespace {

class TypedNode : public Nodo {
 public:
  explicit TypedNode(uint32_t t) { type = t; }
};

// Stands in for the node panel's change callback: stores transform items.
bool StoreTransformItem(int id, void* value, Nodo* node) {
  float v;
  std::memcpy(&v, value, sizeof v);
  const int axes[3] = {AX, AY, AZ};
  if (id >= 1540 && id <= 1542) node->position[axes[id - 1540]] = v;
  if (id >= 1543 && id <= 1545) node->rotation[axes[id - 1543]] = v;
  if (id >= 5356 && id <= 5358) node->scale[axes[id - 5356]] = v;
  return true;
}

class TransformChannels : public animtest::AnimationTest {
 protected:
  animtest::ScratchDir dir;
};

// Transform channels are bound to the standard items: their values reach the
// node through the block's change callback.
class TransformChannelsWithPanel : public TransformChannels {
 protected:
  void SetUp() override {
    TransformChannels::SetUp();
    own_ = cv::StandardParamBlock(NT_EMITTER)->callback;
    cv::StandardParamBlock(NT_EMITTER)->callback = StoreTransformItem;
  }
  void TearDown() override {
    cv::StandardParamBlock(NT_EMITTER)->callback = own_;
    TransformChannels::TearDown();
  }
  ParamCallback own_ = nullptr;
};

TEST_F(TransformChannels, CreatedPerNodeType) {
  TypedNode emitter(NT_EMITTER);
  CreateTransformANI(&emitter);
  const int ids[9] = {1540, 1541, 1542, 1543, 1544, 1545, 5356, 5357, 5358};
  float* vars[9] = {&emitter.position.x, &emitter.position.y, &emitter.position.z,
                    &emitter.rotation.x, &emitter.rotation.y, &emitter.rotation.z,
                    &emitter.scale.x,    &emitter.scale.y,    &emitter.scale.z};
  for (int i = 0; i < 9; ++i) {
    ASSERT_NE(emitter.ani[i], nullptr) << i;
    EXPECT_EQ(emitter.ani[i]->item_id, ids[i]);
    EXPECT_EQ(emitter.ani[i]->variable, vars[i]);
    EXPECT_EQ(emitter.ani[i]->owner, &emitter);
    EXPECT_EQ(FindANIByItem(&emitter, ids[i]), emitter.ani[i]);
  }
  EXPECT_STREQ(emitter.ani[0]->name, "Position X");
  EXPECT_EQ(emitter.ani[6]->value, 1.0f);  // scale starts at 1
  ANIFloat* enable = FindANI(&emitter.enabled);
  ASSERT_NE(enable, nullptr);
  EXPECT_EQ(enable->value_type, ANI_BOOL);
  EXPECT_STREQ(enable->name, "Enable/Disable");
  EXPECT_EQ(enable->item, nullptr);

  // A second call makes no second set of channels.
  ANIFloat* first = emitter.ani[3];
  CreateTransformANI(&emitter);
  EXPECT_EQ(emitter.ani[3], first);
  int count = 0;
  for (ANIFloat* a = FirstANI(); a; a = a->next) count += a->owner == &emitter;
  EXPECT_EQ(count, 10);

  // Other axis presets bind the items to other components.
  AX = 0;
  AY = 2;
  AZ = 1;
  TypedNode object(NT_OBJECT);
  CreateTransformANI(&object);
  EXPECT_EQ(object.ani[1]->variable, &object.position.z);
  EXPECT_STREQ(object.ani[1]->name, "Position Y");

  // A mesh has only its enable channel.
  TypedNode mesh(NT_MESH);
  CreateTransformANI(&mesh);
  for (ANIFloat* a : mesh.ani) EXPECT_EQ(a, nullptr);
  EXPECT_NE(FindANI(&mesh.enabled), nullptr);

  // Deleting a node removes its channels.
  {
    TypedNode daemon(NT_DAEMON);
    CreateTransformANI(&daemon);
    EXPECT_NE(FindANI(&daemon.enabled), nullptr);
    daemon.Notify(NM_DELETED, nullptr);
    EXPECT_EQ(FindANI(&daemon.enabled), nullptr);
  }
}

TEST_F(TransformChannelsWithPanel, AnimatedNodeRoundTrips) {
  TypedNode a(NT_EMITTER);
  std::snprintf(a.name, sizeof a.name, "Sphere01");
  CreateTransformANI(&a);
  AddKeyANI(0, &a.position.y);
  a.position.y = 4;
  AddKeyANI(40, &a.position.y);
  a.enabled = false;
  AddKeyANI(10, &a.enabled);
  ANIFloat* rz = a.ani[5];
  rz->Animate(false);
  rz->envelope->loop = true;

  const std::string path = dir.Path("node.bin");
  ASSERT_NE(Open(path.c_str(), "w"), nullptr);
  WriteChunk(3);
  a.Save();
  cv::PutI32(0x600DF00D);
  ASSERT_EQ(Close(), 0);
  const std::vector<unsigned char> first = animtest::ReadAll(path);

  TypedNode b(NT_EMITTER);
  CreateTransformANI(&b);
  ASSERT_NE(Open(path.c_str(), "r"), nullptr);
  ASSERT_TRUE(ReadChunk(3));
  b.Load();
  int32_t tail = 0;
  EXPECT_TRUE(cv::GetI32(tail));
  Close();
  EXPECT_EQ(tail, 0x600DF00D);  // every channel record was read, no more
  EXPECT_STREQ(b.name, "Sphere01");
  ASSERT_NE(b.ani[1]->envelope, nullptr);
  EXPECT_EQ(b.ani[1]->envelope->KeyCount(), 3);
  EXPECT_EQ(b.ani[1]->envelope->FindKey(40)->value, 4.0f);
  EXPECT_TRUE(b.ani[5]->envelope->loop);
  EXPECT_EQ(b.ani[0]->envelope, nullptr);
  EXPECT_TRUE(IsANIAnimated(&b.enabled));

  // The loaded node drives its variables at the next update.
  UpdateAllANI(40.0f / 25.0f);
  EXPECT_EQ(b.position.y, 4.0f);
  EXPECT_EQ(b.enabled, false);
  UpdateAllANI(0.0f);
  EXPECT_EQ(b.position.y, 0.0f);

  // Saved again, byte for byte the same.
  std::snprintf(b.name, sizeof b.name, "Sphere01");
  b.id = a.id;
  b.position = Vector(0, 4, 0);  // as `a` was saved
  b.enabled = false;  // the channels' identity keys came back with the records
  const std::string again = dir.Path("again.bin");
  ASSERT_NE(Open(again.c_str(), "w"), nullptr);
  WriteChunk(3);
  b.Save();
  cv::PutI32(0x600DF00D);
  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(animtest::ReadAll(again), first);
}

TEST_F(TransformChannels, CopyAndPanelQueries) {
  TypedNode a(NT_DAEMON), b(NT_DAEMON);
  CreateTransformANI(&a);
  CreateTransformANI(&b);
  AddKeyANI(30, &a.scale.z);
  cv::CopyNodeChannels(&b, &a);
  ASSERT_NE(b.ani[8]->envelope, nullptr);
  EXPECT_NE(b.ani[8]->envelope, a.ani[8]->envelope);
  EXPECT_NE(b.ani[8]->envelope->FindKey(30), nullptr);
  EXPECT_EQ(b.ani[0]->envelope, nullptr);

  EXPECT_TRUE(cv::IsValueAnimated(&a.scale.z));
  EXPECT_FALSE(cv::IsValueAnimated(&a.scale.y));
  frame = 30;
  EXPECT_TRUE(cv::ValueHasKeyAtCurrentFrame(&a.scale.z));
  float v = 2.5f;
  cv::UpdateItemKey(&a, 5358, &v);
  EXPECT_EQ(a.ani[8]->envelope->FindKey(30)->value, 2.5f);
  frame = 31;
  EXPECT_FALSE(cv::ValueHasKeyAtCurrentFrame(&a.scale.z));
  cv::UpdateItemKey(&a, 5358, &v);  // no key here: nothing
  EXPECT_EQ(a.ani[8]->envelope->KeyCount(), 3);
}

}  // namespace

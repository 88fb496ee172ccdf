// The base node record: its layout, its round trip and the fields that older
// files do not hold; a viewport camera's record.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "scene/view_camera.h"
#include "scene_test_util.h"

namespace scenetest {
namespace {

// Written stores the payload under this id and LoadBytes asks ReadChunk for the same id, so both
// helpers must use one constant.
constexpr unsigned kChunk = 0xFABADAB0;

// Save and Load take no buffer and work on the file opened last, so every record in these tests
// travels through a real file at path_.
class NodeRecord : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    path_ = (std::filesystem::temp_directory_path() /
             ("corvane_node_record_" + std::to_string(::getpid()) + ".bin"))
                .string();
  }
  void TearDown() override {
    std::filesystem::remove(path_);
    SceneTest::TearDown();
  }

  // The bytes of one chunk's payload written by `write`.
  std::vector<uint8_t> Written(void (*write)(void*), void* arg) {
    // The callback runs between WriteChunk and Close, so what it writes becomes the payload. The
    // file is closed before a second stream reads it back, so the bytes compared are those of a
    // finished file.
    EXPECT_NE(Open(path_.c_str(), "wb"), nullptr);
    WriteChunk(kChunk);
    write(arg);
    EXPECT_EQ(Close(), 0);
    std::ifstream in(path_, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(bytes.size(), 8u);
    // The first 8 bytes of the file belong to the chunk header and are dropped. Offsets used by
    // the tests therefore count from the start of the record, not of the file.
    return std::vector<uint8_t>(bytes.begin() + 8, bytes.end());
  }

  std::vector<uint8_t> SaveBytes(Nodo* node) {
    // The lambda captures nothing, so that it converts to the plain function pointer Written
    // takes; the node travels through arg. The void* must be cast back to Nodo*, the type that
    // went in.
    return Written([](void* n) { static_cast<Nodo*>(n)->Save(); }, node);
  }

  // Reads `payload` back into `node` at `version`.
  void LoadBytes(const std::vector<uint8_t>& payload, Nodo* node, int version) {
    // Written is used here only for the file it leaves at path_; the bytes it returns are ignored.
    // The const_cast is there because arg is a plain void*, and the callback only reads the
    // vector.
    Written([](void* p) {
      auto* bytes = static_cast<std::vector<uint8_t>*>(p);
      cv::PutBytes(bytes->data(), bytes->size());
    }, const_cast<std::vector<uint8_t>*>(&payload));
    // A failed ASSERT returns from LoadBytes alone, and the calling test goes on. Both asserts
    // come before workspace_version is changed, so such a return leaves the global as it was.
    ASSERT_NE(Open(path_.c_str(), "rb"), nullptr);
    ASSERT_TRUE(ReadChunk(kChunk));
    // Load learns the file's version from this global, not from the record. It is put back at once
    // so that later saves and loads in the same process work at the current version.
    workspace_version = version;
    node->Load();
    workspace_version = kWorkspaceVersion;
    Close();
  }

  std::string path_;
};

// One set of values feeds both Fill and RecordOfVersion, so a node and its expected bytes cannot
// drift apart. Values differ between neighbouring fields, which makes a swapped pair show up in
// the bytes.
struct Fields {
  int32_t stream_kind = 1;
  Vector position{1, 2, 3}, rotation{10, 20, 30}, scale{2, 3, 4}, pivot{0.5f, 0.25f, 0.125f};
  Vector extra{7, 8, 9};
  bool enabled = false;
  std::string name = "Saved01";
  Vector display_color{0.1f, 0.2f, 0.3f}, color{0.4f, 0.5f, 0.6f};
  uint32_t id = 77;
  // The initialiser lists the matrix by rows while the array e runs by columns. The 5 given as
  // fourth value is thus e[12], and the 5 in extra_matrix, the first value of its second row, is
  // e[1].
  Matrix matrix{2, 0, 0, 5, 0, 2, 0, 6, 0, 0, 2, 7, 0, 0, 0, 1};
  uint8_t byte = 4;
  Vector extras[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  Matrix extra_matrix{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<int32_t> subsel{5, 9, 11};
};

void PutVec(cv::ByteWriter& w, const Vector& v) {
  w.PutF32(v.x);
  w.PutF32(v.y);
  w.PutF32(v.z);
}

// The record as a file of `version` holds it, built field by field from the
// documented layout.
std::vector<uint8_t> RecordOfVersion(const Fields& f, int version) {
  // This is a second, independent writer of the layout: comparing it with Save catches a change
  // that Save and Load would make together and a round trip would miss. A new record field needs
  // its own version test here.
  cv::ByteWriter w;
  w.PutI32(f.stream_kind);
  PutVec(w, f.position);
  PutVec(w, f.rotation);
  PutVec(w, f.scale);
  PutVec(w, f.pivot);
  PutVec(w, f.extra);
  w.PutU8(f.enabled);
  // The name takes a fixed 256 bytes whatever its length, so the offsets after it do not depend on
  // the text. It starts at 65: 4 for the kind, 60 for five vectors and 1 for the flag.
  w.PutText(f.name.c_str(), 256);
  PutVec(w, f.display_color);
  PutVec(w, f.color);
  if (version >= 51) w.PutU32(f.id);
  if (version >= 60)
    for (float e : f.matrix.e) w.PutF32(e);
  if (version >= 63) w.PutU8(f.byte);
  if (version >= 65) {
    for (const Vector& v : f.extras) PutVec(w, v);
    for (float e : f.extra_matrix.e) w.PutF32(e);
  }
  // The sub-selection stays last in the record although its version is the lowest tested here. In
  // a version 51 record its count follows the id at offset 349; in a current one it is at 526.
  if (version >= 14) {
    w.PutI32(static_cast<int32_t>(f.subsel.size()));
    for (int32_t s : f.subsel) w.PutI32(s);
  }
  return w.take();
}

void Fill(Nodo* n, const Fields& f) {
  n->stream_kind = f.stream_kind;
  n->position = f.position;
  n->rotation = f.rotation;
  n->scale = f.scale;
  n->pivot = f.pivot;
  n->extra_vector = f.extra;
  n->enabled = f.enabled;
  std::snprintf(n->name, sizeof n->name, "%s", f.name.c_str());
  n->display_color = f.display_color;
  n->color = f.color;
  n->id = f.id;
  n->matrix = f.matrix;
  n->extra_byte = f.byte;
  for (int i = 0; i < 4; ++i) n->extra_vectors[i] = f.extras[i];
  n->extra_matrix = f.extra_matrix;
  n->subsel_count = static_cast<int32_t>(f.subsel.size());
  // The node gets a heap array of its own, because f.subsel keeps its buffer and frees it by
  // itself.
  n->subsel = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * f.subsel.size()));
  for (std::size_t i = 0; i < f.subsel.size(); ++i) n->subsel[i] = f.subsel[i];
}

TEST_F(NodeRecord, LayoutSizeAndRoundTrip) {
  Fields f;
  SpyNode written(NT_EMITTER, "");
  Fill(&written, f);
  std::vector<uint8_t> bytes = SaveBytes(&written);
  // The fixed part is 530 bytes including the sub-selection count, and each entry adds 4, so three
  // entries give 542.
  EXPECT_EQ(bytes.size(), 530u + 4 * f.subsel.size());
  EXPECT_EQ(bytes, RecordOfVersion(f, kWorkspaceVersion));

  SpyNode read(NT_EMITTER, "");
  LoadBytes(bytes, &read, kWorkspaceVersion);
  EXPECT_EQ(read.stream_kind, 1);
  EXPECT_EQ(read.pivot, f.pivot);
  EXPECT_FALSE(read.enabled);
  EXPECT_STREQ(read.name, "Saved01");
  EXPECT_EQ(read.id, 77u);
  EXPECT_EQ(read.extra_byte, 4);
  EXPECT_EQ(read.extra_vectors[3], Vector(1, 1, 1));
  ASSERT_EQ(read.subsel_count, 3);
  EXPECT_EQ(read.subsel[2], 11);
  // Save, load, save: the same bytes.
  EXPECT_EQ(SaveBytes(&read), bytes);
}

TEST_F(NodeRecord, OlderVersionsKeepConstructedValues) {
  Fields f;
  struct Case {
    int version;
    // Each flag tells whether that group comes from the file at this version or keeps the value
    // the constructor gave it. The pairs 13 and 14, 50 and 51, and 59 and 60 sit on either side of
    // a threshold.
    bool id, matrix, byte, extras, subsel;
  } cases[] = {
      {13, false, false, false, false, false}, {14, false, false, false, false, true},
      {50, false, false, false, false, true},  {51, true, false, false, false, true},
      {59, true, false, false, false, true},   {60, true, true, false, false, true},
      {63, true, true, true, false, true},     {65, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SpyNode fresh(NT_DAEMON, "");
    // The id must be noted before loading, since a record older than version 51 has none and the
    // node has to keep this one.
    const uint32_t constructed_id = fresh.id;
    LoadBytes(RecordOfVersion(f, c.version), &fresh, c.version);
    SCOPED_TRACE(c.version);
    EXPECT_EQ(fresh.color, f.color);  // always read
    EXPECT_EQ(fresh.id, c.id ? f.id : constructed_id);
    EXPECT_EQ(fresh.matrix.e[12], c.matrix ? 5.0f : 0.0f);
    // 4 is the value in the file and 2 the one the constructor sets, so a byte that was skipped
    // can be told from one that was read.
    EXPECT_EQ(fresh.extra_byte, c.byte ? 4 : 2);
    EXPECT_EQ(fresh.extra_vectors[2], c.extras ? Vector(0, 0, 1) : Vector());
    EXPECT_EQ(fresh.extra_matrix.e[1], c.extras ? 5.0f : 0.0f);
    EXPECT_EQ(fresh.subsel_count, c.subsel ? 3 : 0);
  }
}

TEST_F(NodeRecord, NameIsTerminatedAndDamagedCountsAreRefused) {
  Fields f;
  std::vector<uint8_t> bytes = RecordOfVersion(f, kWorkspaceVersion);
  const std::size_t name_at = 65;
  // All 256 bytes are overwritten, the terminator included. Load has to end the text itself, which
  // leaves 255 characters.
  for (std::size_t i = 0; i < 256; ++i) bytes[name_at + i] = 'x';  // no terminator in the file
  SpyNode read(NT_DAEMON, "");
  LoadBytes(bytes, &read, kWorkspaceVersion);
  EXPECT_EQ(std::string(read.name), std::string(255, 'x'));

  // A negative sub-selection count reads nothing.
  std::vector<uint8_t> damaged = RecordOfVersion(f, kWorkspaceVersion);
  // The count is the last 4 bytes of the 530-byte fixed part.
  const std::size_t count_at = 526;
  // The count is little-endian, so its fourth byte holds the sign: 03 00 00 00 becomes 03 00 00
  // 80, which is -2147483645.
  damaged[count_at + 3] = 0x80;
  SpyNode other(NT_DAEMON, "");
  LoadBytes(damaged, &other, kWorkspaceVersion);
  EXPECT_EQ(other.subsel_count, 0);
  EXPECT_EQ(other.subsel, nullptr);

  // A record cut short inside the sub-selection keeps what was read.
  std::vector<uint8_t> cut = RecordOfVersion(f, kWorkspaceVersion);
  // Of the 12 bytes of entries 6 remain: the whole first entry and half of the second. The stored
  // count still says 3, so Load must lower it to the one entry it got.
  cut.resize(cut.size() - 6);
  SpyNode partial(NT_DAEMON, "");
  LoadBytes(cut, &partial, kWorkspaceVersion);
  EXPECT_EQ(partial.subsel_count, 1);
  EXPECT_EQ(partial.subsel[0], 5);
}

// Two cameras are the same record exactly when Save writes the same bytes for
// them: a change of every field, stored or derived, is told apart (or not)
// as the file tells it.
TEST_F(NodeRecord, CamerasAreTheSameRecordExactlyWhenTheirBytesAre) {
  using Change = void (*)(ViewCamera&);
  // Each entry alters a single member, and its position is the number SCOPED_TRACE prints on
  // failure. A member added to ViewCamera needs an entry here to be covered.
  const Change changes[] = {
      [](ViewCamera& c) { c.eye.x += 1; },           [](ViewCamera& c) { c.target.y += 1; },
      [](ViewCamera& c) { c.up.z += 1; },            [](ViewCamera& c) { c.camera_eye.x += 1; },
      [](ViewCamera& c) { c.camera_target.y += 1; }, [](ViewCamera& c) { c.camera_up.z += 1; },
      [](ViewCamera& c) { c.saved_target.x += 1; },  [](ViewCamera& c) { c.saved_up.y += 1; },
      [](ViewCamera& c) { c.elevation += 1; },       [](ViewCamera& c) { c.azimuth += 1; },
      [](ViewCamera& c) { c.drag_azimuth += 1; },    [](ViewCamera& c) { c.distance += 1; },
      [](ViewCamera& c) { c.fov += 1; },             [](ViewCamera& c) { c.camera_fov += 1; },
      [](ViewCamera& c) { c.aspect += 1; },          [](ViewCamera& c) { c.pan_factor += 1; },
      [](ViewCamera& c) { c.pixel_width += 1; },     [](ViewCamera& c) { c.pixel_height += 1; },
      [](ViewCamera& c) { c.direction.x += 1; },     [](ViewCamera& c) { c.right.y += 1; },
      [](ViewCamera& c) { c.true_up.z += 1; },       [](ViewCamera& c) { c.extent.x += 1; },
      [](ViewCamera& c) { c.top_centre.x += 1; },    [](ViewCamera& c) { c.side_centre.y += 1; },
      [](ViewCamera& c) { c.front_centre.z += 1; },  [](ViewCamera& c) { c.top_size += 1; },
      [](ViewCamera& c) { c.side_size += 1; },       [](ViewCamera& c) { c.front_size += 1; },
      [](ViewCamera& c) { c.kind = VK_FRONT; },      [](ViewCamera& c) { c.camera_view = true; },
  };
  const auto save = [this](const ViewCamera& c) {
    return Written([](void* p) { static_cast<const ViewCamera*>(p)->Save(); }, const_cast<ViewCamera*>(&c));
  };
  const ViewCamera base;
  const std::vector<uint8_t> base_bytes = save(base);
  int stored = 0;
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    // Every change starts from a fresh copy of base, so that changes do not add up and hide which
    // member made the difference.
    ViewCamera changed = base;
    changes[i](changed);
    SCOPED_TRACE(i);
    const bool same_bytes = save(changed) == base_bytes;
    // The comparison is made both ways round, so a SameRecord that looked at a member on one side
    // only would be found.
    EXPECT_EQ(changed.SameRecord(base), same_bytes);
    EXPECT_EQ(base.SameRecord(changed), same_bytes);
    stored += same_bytes ? 0 : 1;
  }
  // 18 of the 30 changes alter the bytes and the other 12 do not. The fixed count also catches a
  // field dropped from both Save and SameRecord, which the comparisons above would let pass.
  EXPECT_EQ(stored, 18);  // the fields the record holds
}

}  // namespace
}  // namespace scenetest

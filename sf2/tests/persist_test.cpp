/*
 * Saves the scene's surface, waves and bodies as a block, loads it back and checks what the scene
 * then holds. The calls work on process-wide state, so a round trip builds a scene, saves it,
 * empties it with Clear and loads, which leaves the block as the source of what is checked next.
 * Several tests then save again and compare the two files byte for byte. Others cut, patch or
 * reassemble the saved bytes, so their offsets must follow the layout that SF_Save writes. The
 * digest test captures the written bytes in memory instead of a file.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <unistd.h>

#include "chunkfile/chunkfile.h"
#include "sf2_fixture.h"

namespace {

// Open, SF_Save and Close share one current file that no argument names, so they must run in this
// order. A failed ASSERT_NE returns from this helper only; the calling test goes on.
void SaveTo(const std::string& path) {
  ASSERT_NE(Open(path.c_str(), "wb"), nullptr);
  SF_Save();
  Close();
}

void LoadFrom(const std::string& path) {
  ASSERT_NE(Open(path.c_str(), "rb"), nullptr);
  SF_Load();
  Close();
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The chunk file frames what it is given with an id and a length of its own.
std::size_t HeaderSize(const std::string&) { return 8; }

// Makes a flat triangle with legs of 0.3 in the plane y = 0. Init comes last, once the vertices
// and the face are in place.
SfBody* AddBox(const char* name, unsigned owner) {
  SfBody* b = SF_BodyNew(3, 1, owner, name);
  Vector p[3] = {Vector(0, 0, 0), Vector(0.3f, 0, 0), Vector(0, 0, 0.3f)};
  for (int i = 0; i < 3; ++i) b->SetVertex(i, &p[i]);
  int f[3] = {0, 1, 2};
  b->SetFace(0, f);
  b->Init();
  return b;
}

}  // namespace

TEST_F(Sf2Test, SurfaceBlockSavesLoadsAndSavesIdentically) {
  SFMalla* s = SF_GetSurface();
  superpath[0].position = DVector(0.1, 0.2, 0.3);
  superpath[1].position = DVector(-0.4, 0, 0.5);
  superpath[1].link = 0;
  superpath[1].mode = 7;
  // The path entries are plain array elements filled by hand, so the count has to be set to match
  // them.
  npath = 2;
  SF_EnableTexture(true);
  s->gizmo.minimum = Vector(-1, 0, -0.5f);
  s->FitTextureGizmo();
  Wave* fractal = SF_NewWave("Wave");
  fractal->model = 3;
  SF_NewWaveDae("daemon");
  Wave* osc = SF_NewWave("osc");
  osc->AddPoint(s->vertices[100].position, 0.5);
  SfBody* body = AddBox("boat", 77);
  body->staticMode = 2;
  body->mass = 12.5;
  SF_Reset();
  SF_SurfaceGo(0.04, 0.04);
  SF_SurfaceGo(0.04, 0.08);
  s->mask[3][4] = 0.625f;

  const std::string a = TempPath("a.blk"), b = TempPath("b.blk");
  SaveTo(a);
  // The pointer s is used again after the load, so the test counts on the surface object staying
  // in place while its contents are destroyed and read back.
  Clear();
  LoadFrom(a);
  EXPECT_EQ(npath, 2);
  EXPECT_EQ(superpath[1].mode, 7);
  EXPECT_EQ(superpath[1].link, 0);
  EXPECT_EQ(s->mask[3][4], 0.625f);
  ASSERT_NE(SF_GetWave("daemon"), nullptr);
  EXPECT_EQ(SF_GetWave("daemon")->kind, 3);
  // The body was saved under owner 77, yet a lookup by owner 5 finds it and leaves it with owner
  // 5: a loaded body goes to the owner that asks for it by name.
  SfBody* again = SF_BodyFind("boat", 5);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->owner, 5u);
  EXPECT_EQ(again->staticMode, 2);
  EXPECT_EQ(again->mass, 12.5);
  // Puts back the owner the first block was saved with, so that the lookup above cannot make the
  // second block differ.
  again->owner = 77;
  SaveTo(b);
  const auto first = ReadAll(a), second = ReadAll(b);
  // 1067 vertices at 113 bytes each make 120571 bytes, so two equal but nearly empty files cannot
  // pass.
  EXPECT_GT(first.size(), 1067u * 113u);
  EXPECT_EQ(first, second);
  std::remove(a.c_str());
  std::remove(b.c_str());
}

TEST_F(Sf2Test, WaveRecordCostsTwoBytesPerQuietVertex) {
  Wave* w = SF_NewWave("q");
  const std::string a = TempPath("w0.blk"), b = TempPath("w1.blk");
  ASSERT_NE(Open(a.c_str(), "wb"), nullptr);
  w->Save();
  Close();
  // Only this one record changes between the two saves, so the difference in size is the cost of a
  // single moving vertex.
  w->records[10].speed = 1.0;
  ASSERT_NE(Open(b.c_str(), "wb"), nullptr);
  w->Save();
  Close();
  const auto quiet = ReadAll(a), loud = ReadAll(b);
  // The sum is 2564 bytes: 429 that do not depend on the grid, 2 for each of the 1067 vertices,
  // and 1 more.
  EXPECT_EQ(quiet.size() - HeaderSize(a), 4u + 2 + 256 + 4 + 8 * 3 + 4 + 2 + 4 + 8 * 5 + 12 + 16 + 4 + 24 + 32 + 1 + 1067u * 2 + 1);
  // A non-zero speed alone adds 16 bytes, the size of two doubles. Both files carry the same
  // header, so it needs no subtracting here.
  EXPECT_EQ(loud.size(), quiet.size() + 16);
  std::remove(a.c_str());
  std::remove(b.c_str());
}

TEST_F(Sf2Test, OlderBlocksReadOnlyTheSectionsOfTheirVersion) {
  SF_NewWave("only");
  SfBody* boat = SF_BodyNew(3, 1, 8, "boat");
  boat->mass = 42.0;
  boat->wetDecay = 0.5f;
  const std::string a = TempPath("old.blk");
  SaveTo(a);
  const auto whole = ReadAll(a);
  const std::size_t header = HeaderSize(a);
  // The sections follow one another as surface record, mask, gizmo, waves and bodies. The record
  // is 752 bytes of fields plus 113 for each vertex of the default grid, so a field added to the
  // saved record must be added here too.
  const std::size_t record = 4 + 1 + 4 + 8 + 8 + 4 + 8 + 8 + 24 + 4 + 8 + 3 + 612 + 4 + 4 + 4 + 4 + 1 + 4 + 24 + 2 + 4 + 1 +
                             4 + 1067u * 113;
  const std::size_t mask = 1, gizmo = 56, bodies = 4 + 305;
  // The wave section is whatever the other sizes leave over. A wrong size in any of them therefore
  // shifts every slice taken after it.
  const std::size_t waves = whole.size() - header - record - mask - gizmo - bodies;
  auto section = [&](std::size_t from, std::size_t n) {
    return std::vector<unsigned char>(whole.begin() + header + from, whole.begin() + header + from + n);
  };
  struct Case {
    int version;
    std::size_t bodyBytes;  // of the bodies section that a block of this version holds
  };
  // Version 49 ends after the waves, 50 adds bodies without their last 8 bytes, 51 has the whole
  // body record, and 52 also has the mask.
  for (Case c : {Case{49, 0}, Case{50, bodies - 8}, Case{51, bodies}, Case{52, bodies}}) {
    std::vector<unsigned char> block(whole.begin(), whole.begin() + header);
    auto add = [&](const std::vector<unsigned char>& v) { block.insert(block.end(), v.begin(), v.end()); };
    add(section(0, record));
    // Replaces the low byte of the version word that opens the record; the versions tried here all
    // fit in one byte.
    block[header] = static_cast<unsigned char>(c.version);
    if (c.version >= 52) add(section(record, mask));
    // The start skips the gizmo section, which none of the four versions holds.
    add(section(record + mask + gizmo, waves));
    add(section(record + mask + gizmo + waves, c.bodyBytes));
    // The length in the chunk header must match the reassembled block. It sits in bytes 4 to 7,
    // lowest byte first.
    const std::uint32_t framed = static_cast<std::uint32_t>(block.size() - header);
    for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<unsigned char>(framed >> (8 * i));
    std::FILE* f = std::fopen(a.c_str(), "wb");
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    // Drops the wave and the body of the pass before, which would otherwise satisfy the checks
    // below.
    Clear();
    ASSERT_NE(Open(a.c_str(), "rb"), nullptr);
    SF_Load();
    char extra;
    EXPECT_EQ(Read(&extra, 1, 1), 0u) << c.version;  // read to its end, not beyond
    Close();
    EXPECT_EQ(surfaceVersion, c.version);
    EXPECT_NE(SF_GetWave("only"), nullptr) << c.version;
    SfBody* b = SF_BodyFind("boat", 1);
    if (c.version < 50) {
      EXPECT_EQ(b, nullptr);
      continue;
    }
    ASSERT_NE(b, nullptr) << c.version;
    EXPECT_EQ(b->wetDecay, 0.5f);
    // The mass is the last 8 bytes of the body record. A version 50 block lacks it, so the body
    // keeps the value of a newly constructed SfBody, while 51 and 52 give back 42.0.
    EXPECT_EQ(b->mass, c.version >= 51 ? 42.0 : SfBody().mass) << c.version;
  }
  std::remove(a.c_str());
}

namespace {

int g_messages = 0;
void CountMessage(const char*, const char*) { ++g_messages; }

}  // namespace

TEST_F(Sf2Test, CutBlockIsReportedAndLeavesAUsableSurface) {
  SF_NewWave("Wave")->model = 3;
  SF_EnableTexture(true);
  AddBox("boat", 3);
  SF_Reset();
  const std::string a = TempPath("cut.blk");
  SaveTo(a);
  const auto whole = ReadAll(a);
  const std::size_t header = HeaderSize(a);
  const std::size_t body = whole.size() - header;
  // The hook is process-wide; the one it replaces is kept and put back at the end of the test.
  SfMessageHook old = SF_SetMessageHook(CountMessage);
  // Cut inside the surface record, the vertex records, the mask, the waves and the bodies.
  for (std::size_t keep : {std::size_t(10), std::size_t(700), body / 3, body - 2000, body - 10}) {
    std::vector<unsigned char> part(whole.begin(), whole.begin() + header + keep);
    // The header is made to agree with the shortened data, so the shortage shows up while the
    // block's contents are read. For 700 the four bytes become 188, 2, 0, 0.
    const std::uint32_t framed = static_cast<std::uint32_t>(keep);
    for (int i = 0; i < 4; ++i) part[4 + i] = static_cast<unsigned char>(framed >> (8 * i));
    WriteFile(a, part);
    Clear();
    g_messages = 0;
    LoadFrom(a);
    // One message per load, however many sections the cut leaves unread.
    EXPECT_EQ(g_messages, 1) << keep;
    SFMalla* s = SF_GetSurface();
    ASSERT_NE(s->vertices, nullptr) << keep;
    // Resetting and stepping show that the surface left by a cut block can be used, not merely
    // that it exists.
    SF_Reset();
    SF_BodyCalcForces();  // bodies read without their geometry are not stepped
    SF_SurfaceGo(0.04, 0.04);
  }
  SF_SetMessageHook(old);
  std::remove(a.c_str());
}

TEST_F(Sf2Test, BodyCountsBeyondTheBlockMakeNoBody) {
  AddBox("boat", 3);
  SF_Reset();
  const std::string a = TempPath("bodies.blk");
  SaveTo(a);
  const auto whole = ReadAll(a);
  const std::string tag = "boat";
  // The body record is the block's last use of the name (its wake wave has it too).
  const std::size_t name = std::find_end(whole.begin(), whole.end(), tag.begin(), tag.end()) - whole.begin();
  // find_end returns the end when the name does not occur, which fails here too. The bound also
  // keeps both patches below inside the block.
  ASSERT_LT(name + 256 + 8, whole.size());
  // Writes a 32-bit value, lowest byte first, into a copy, so each case starts from the intact
  // block. 1000000 becomes the bytes 64, 66, 15, 0. The body count lies in the 4 bytes before the
  // first body's name.
  auto patched = [&](std::size_t at, std::uint32_t v) {
    auto b = whole;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    return b;
  };
  SfMessageHook old = SF_SetMessageHook(CountMessage);
  const std::pair<const char*, std::vector<unsigned char>> cases[] = {
      {"a million bodies, one record", patched(name - 4, 1000000)},
      {"vertices and faces no surface holds", patched(name + 256 + 4, 1u << 24)},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteFile(a, bytes);
    Clear();
    g_messages = 0;
    LoadFrom(a);
    EXPECT_EQ(g_messages, 1);
    // In the first case one complete record does follow the count, but a count the block cannot
    // hold means that not even this body is made.
    EXPECT_EQ(SF_BodyFind("boat", 3), nullptr);
  }
  SF_SetMessageHook(old);
  std::remove(a.c_str());
}

// The vertex normals are the surface's own state: a surface turned after its
// last step (and a grid built turned) holds normals that are not those of
// its positions, and the next step's coupling reads them. Read back, the
// surface keeps them, and the block saved again is the block read.
TEST_F(Sf2Test, VertexNormalsComeBackAsTheSurfaceHeldThem) {
  SFMalla* s = SF_GetSurface();
  Wave* fractal = SF_NewWave("Wave");
  fractal->model = 3;
  SF_Reset();
  SF_SurfaceGo(0.04, 0.04);
  SF_SurfaceGo(0.04, 0.08);
  DVector turn(20.0, 0.0, 10.0);
  SF_SetSurfaceValue(5, &turn);
  // The normals are copied by value because Clear destroys the vertices that s points to.
  const std::vector<DVector> held = [&] {
    std::vector<DVector> n;
    for (int i = 0; i < s->vertexCount; ++i) n.push_back(s->vertices[i].normal);
    return n;
  }();
  const std::string a = TempPath("n0.blk"), b = TempPath("n1.blk");
  SaveTo(a);
  Clear();
  LoadFrom(a);
  // The same turn is set again before the second save, so both blocks are written under one
  // rotation.
  s->rotation = turn;
  s->UpdateStaticMatrix();
  ASSERT_EQ(s->vertexCount, static_cast<int>(held.size()));
  int tilted = 0;
  for (int i = 0; i < s->vertexCount; ++i) {
    EXPECT_EQ(s->vertices[i].normal.x, held[i].x) << i;
    EXPECT_EQ(s->vertices[i].normal.y, held[i].y) << i;
    EXPECT_EQ(s->vertices[i].normal.z, held[i].z) << i;
    // Adds 1 for each face leaning away from straight up. The index runs over vertices, so of the
    // default grid's 2006 faces only the first 1067 are looked at.
    tilted += s->faces && i < s->faceCount && s->faces[i].normal.y < 0.99;
  }
  EXPECT_GT(tilted, 0);  // the drawn faces follow the turned positions
  SaveTo(b);
  EXPECT_EQ(ReadAll(a), ReadAll(b));
  std::remove(a.c_str());
  std::remove(b.c_str());
}

TEST_F(Sf2Test, UserMeshBlockSavesLoadsAndSavesIdentically) {
  Vector pts[5] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 0, 1), Vector(0, 0, 1), Vector(0.5f, 0.2f, 0.5f)};
  // Four triangles fan around the raised middle vertex 4, which gives it the four corners as
  // neighbours. Face 2 is 2, 4, 3, hence the index 3 expected at its last corner.
  IVector faces[4] = {{{0, 4, 1}}, {{1, 4, 2}}, {{2, 4, 3}}, {{3, 4, 0}}};
  ASSERT_TRUE(SF_BuildMesh(pts, 5, faces, 4));
  SF_GetSurface()->MapTextureCoords();  // a load maps them through the stored gizmo
  Wave* w = SF_NewWave("user");
  w->records[4].height = 0.125;
  const std::string a = TempPath("u0.blk"), b = TempPath("u1.blk");
  SaveTo(a);
  Clear();
  LoadFrom(a);
  SFMalla* s = SF_GetSurface();
  EXPECT_EQ(s->meshType, 3);
  ASSERT_EQ(s->faceCount, 4);
  EXPECT_EQ(s->faces[2].corner[2]->index, 3);
  EXPECT_EQ(s->vertices[4].neighbourCount, 4);
  ASSERT_NE(SF_GetWave("user"), nullptr);
  EXPECT_EQ(SF_GetWave("user")->records[4].height, 0.125);
  SaveTo(b);
  const auto x = ReadAll(a), y = ReadAll(b);
  ASSERT_EQ(x.size(), y.size());
  // Comparing byte by byte names the first offset that differs. The sizes are asserted equal
  // beforehand, so y[i] stays in range.
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(x[i], y[i]) << "byte " << i;
  std::remove(a.c_str());
  std::remove(b.c_str());
}

// The block as a digest of the scene takes it: the per-vertex numbers as a
// digest of a few dozen bytes. Any one of them changed (by the least step a
// number has), on a grid or on a user mesh, gives another digest; the same
// surface gives the same.
TEST_F(Sf2Test, DigestSeesEveryNumberOfEveryVertexWithoutCopyingThem) {
  // The capture lives in an inner scope so that it has ended before the collected bytes are copied
  // out.
  auto digest = [] {
    CapturedBytes bytes;
    {
      const CaptureWrites capture(bytes);
      SF_Save(true);
    }
    return std::vector<char>(bytes.data(), bytes.data() + bytes.size());
  };
  // Gives the next representable number above v, in the type of v; from 0 that is the smallest
  // positive number there is.
  auto next = [](auto v) { return std::nextafter(v, v + 1); };
  for (const bool user_mesh : {false, true}) {
    SCOPED_TRACE(user_mesh ? "user mesh" : "grid");
    if (user_mesh) {
      Vector pts[4] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 0, 1), Vector(0, 0, 1)};
      IVector faces[2] = {{{0, 1, 2}}, {{0, 2, 3}}};
      ASSERT_TRUE(SF_BuildMesh(pts, 4, faces, 2));
    }
    SFMalla* s = SF_GetSurface();
    SF_EnableTexture(true);
    ASSERT_GT(s->maskSize, 0);
    Wave* w = SF_NewWave(user_mesh ? "u" : "g");
    // The last vertex is the one a digest that stops early would miss.
    const int at = s->vertexCount - 1;
    SurfaceVertex& v = s->vertices[at];
    const std::vector<char> first = digest();
    EXPECT_EQ(digest(), first);
    std::vector<unsigned char> whole;
    {
      const std::string path = TempPath("whole.blk");
      SaveTo(path);
      whole = ReadAll(path);
      std::remove(path.c_str());
    }
    EXPECT_LT(first.size() * 4, whole.size());
    struct Change {
      const char* what;
      std::function<void()> act;
    };
    // The changes are made in order and stay in force. The speed of -1e-300 is tiny but not zero,
    // so it must count as a change.
    const Change changes[] = {
        {"position y", [&] { v.position.y = next(v.position.y); }},
        {"rest x", [&] { v.rest.x = next(v.rest.x); }},
        {"normal z", [&] { v.normal.z = next(v.normal.z); }},
        {"texture v", [&] { v.texCoord.z = next(v.texCoord.z); }},
        {"static", [&] { v.isStatic ^= 1; }},
        {"level", [&] { ++v.level; }},
        {"spare", [&] { v.spare = next(v.spare); }},
        {"surface speed", [&] { v.surfaceSpeed = next(v.surfaceSpeed); }},
        {"speed factor", [&] { v.speedFactor = next(v.speedFactor); }},
        {"a wave's height", [&] { w->records[at].height = next(w->records[at].height); }},
        {"a wave's speed", [&] { w->records[0].speed = -1e-300; }},
        {"a mask cell", [&] { s->mask[s->maskSize - 1][s->maskSize - 1] = next(s->mask[s->maskSize - 1][s->maskSize - 1]); }},
        {"a face's corner", [&] {
           // The face keeps its three vertices and only their order changes, so the digest has to
           // take in the corner order.
           if (user_mesh) std::swap(s->faces[1].corner[0], s->faces[1].corner[1]);
           else v.position.x = next(v.position.x);
         }},
    };
    std::vector<char> before = first;
    for (const Change& c : changes) {
      SCOPED_TRACE(c.what);
      c.act();
      const std::vector<char> now = digest();
      EXPECT_NE(now, before);
      // Each digest is compared with the one just before it, so every change must show up by
      // itself.
      before = now;
    }
    Clear();
    SF_Init();
  }
}

// A body's wake is a wake wave of its own: a coupling daemon's wave of the
// same name is neither taken nor freed with the body.
TEST_F(Sf2Test, ABodyAdoptsOnlyItsOwnWake) {
  // The daemon's wave exists before the bodies, so a search for a wake by name alone would find it
  // first.
  Wave* daemon = SF_NewWaveDae("boat");
  SfBody* first = AddBox("boat", 1);
  ASSERT_NE(first->wake, nullptr);
  EXPECT_NE(first->wake, daemon);
  EXPECT_EQ(first->wake->kind, 2);
  // A second body of the name gets a wake of its own as well.
  SfBody* second = AddBox("boat", 2);
  EXPECT_NE(second->wake, first->wake);
  EXPECT_TRUE(SF_BodyRemove(first));
  EXPECT_TRUE(SF_BodyRemove(second));
  EXPECT_EQ(SF_GetWave("boat"), daemon);
  // With no wave after it, the daemon's wave shows that both wakes were freed along with their
  // bodies.
  EXPECT_EQ(daemon->next, nullptr);
}

TEST_F(Sf2Test, BlocksOfAnUnknownMeshTypeAndMaskSizesOutOfRangeAreRefused) {
  SFMalla* s = SF_GetSurface();
  int bad = -4;
  SF_SetSurfaceValue(10, &bad);
  EXPECT_EQ(s->maskSize, 64);
  bad = 1 << 20;
  SF_SetSurfaceValue(10, &bad);
  EXPECT_EQ(s->maskSize, 64);
  int good = 32;
  SF_SetSurfaceValue(10, &good);
  EXPECT_EQ(s->maskSize, 32);

  // Stores a size other than the default 3.0, so that the 3.0 found after the first refused load
  // cannot be the old surface's.
  double size = 2.0;
  SF_SetSurfaceValue(1, &size);
  const std::string a = TempPath("kind.blk");
  SaveTo(a);
  std::vector<unsigned char> bytes = ReadAll(a);
  // The mesh type follows the block's version word.
  ASSERT_GT(bytes.size(), HeaderSize(a) + 4);
  // 2 is the grid and 3 the user mesh, so these values lie on both sides of the known types.
  for (unsigned char kind : {0, 1, 4}) {
    bytes[HeaderSize(a) + 4] = kind;
    {
      std::FILE* f = std::fopen(a.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    LoadFrom(a);
    // Refused: a usable default grid instead of the stored one.
    EXPECT_EQ(s->meshType, 2) << int(kind);
    EXPECT_EQ(s->sizeX, 3.0) << int(kind);
  }
  std::remove(a.c_str());
}

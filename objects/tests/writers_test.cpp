// Object writers: golden bytes of the binary mesh and LWOB files, the OBJ
// text, write failures, and geometry kept through write and read.

#include <cstdio>
#include <cstring>

#include "objects/byte_swap.h"
#include "objects_test_util.h"
#include "platform/tests/file_size_limit.h"

#include <filesystem>

namespace {

using objtest::ObjectsTest;

// Expected bytes, written out independently of the writers.
struct Expected {
  std::vector<uint8_t> b;
  // Takes exactly four characters, so the terminator of the literal stays out.
  Expected& tag(const char* t) {
    b.insert(b.end(), t, t + 4);
    return *this;
  }
  // Lowest byte first, as the binary mesh has it: F1 becomes 00 00 80 3F.
  Expected& le32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // Highest byte first, as LWOB has it: F1 becomes 3F 80 00 00.
  Expected& be32(uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Expected& be16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Expected& raw(std::initializer_list<uint8_t> v) {
    b.insert(b.end(), v);
    return *this;
  }
};

// Bits of the floats used below.
constexpr uint32_t F0 = 0x00000000, F1 = 0x3F800000, F2 = 0x40000000, F5 = 0x40A00000,
                   F50 = 0x42480000;

// One triangle (0,0,0), (1,0,0), (0,2,0) placed by a node transform.
Body* Triangle(float x_scale = 1.0f) {
  // Only the second corner moves with x_scale. The caller deletes the body.
  cv::StagedMesh m;
  m.positions = {{0, 0, 0}, {x_scale, 0, 0}, {0, 2, 0}};
  cv::StagedFace f;
  f.corner[0] = 0; f.corner[1] = 1; f.corner[2] = 2;
  m.faces = {f};
  return objtest::MakeBody(m);
}

TEST_F(ObjectsTest, BinaryMeshGoldenBytes) {
  Body* b = Triangle();
  const std::string path = TempPath("tri.bin");
  ASSERT_TRUE(b->SaveBin(path.c_str()));
  Expected e;
  // Four words come before the vertices, the fourth being the vertex count. After the nine floats
  // follow the face count, three corners counted from zero and the end marker: 16 + 36 + 4 + 12 +
  // 4 = 72 bytes.
  e.le32(0xDADADADA).le32(2).le32(0xCCCCCCCC).le32(3);
  e.le32(F0).le32(F0).le32(F0).le32(F1).le32(F0).le32(F0).le32(F0).le32(F2).le32(F0);
  e.le32(1).le32(0).le32(1).le32(2).le32(0xDEDEDEDE);
  EXPECT_EQ(Bytes(path), e.b);

  // Without faces: 24 bytes plus 12 per vertex.
  const int nf = b->nf;
  // Only the count is changed and the faces stay in place, so it is put back before the body is
  // deleted. The 24 bytes are the four leading words, a face count and the end marker.
  b->nf = 0;
  ASSERT_TRUE(b->SaveBin(path.c_str()));
  EXPECT_EQ(Bytes(path).size(), 24u + 12u * 3u);
  b->nf = nf;
  std::remove(path.c_str());
  delete b;
}

TEST_F(ObjectsTest, ScaleAndAxisOrderOfTheWriters) {
  // World x = 50 under scale 10: 5 in the binary and OBJ files, 50 in LWOB.
  Body* b = Triangle(50.0f);
  scale_scene = 10.0f;
  SetPlatform(2);  // components written in the order 0, 2, 1
  // Set directly in world space, without touching the local position, so the expected numbers
  // below also show that the writers take world positions.
  b->vertices[2].world = Vector(0, 20, 10);
  const std::string bin = TempPath("scaled.bin"), obj = TempPath("scaled.obj"), lwo = TempPath("scaled.lwo");
  ASSERT_TRUE(b->SaveBin(bin.c_str()));
  ASSERT_TRUE(b->SaveOBJ(obj.c_str()));
  ASSERT_TRUE(b->SaveLWO(lwo.c_str(), LwoSurfaceSource{}));
  const auto bin_bytes = Bytes(bin);
  uint32_t x1 = 0, v2[3];
  // The vertices start after 16 bytes and take 12 each, so vertex 1 is at 16 + 12 and vertex 2 at
  // 16 + 24.
  std::memcpy(&x1, &bin_bytes[16 + 12], 4);
  std::memcpy(v2, &bin_bytes[16 + 24], 12);
  EXPECT_EQ(x1, F5);
  EXPECT_EQ(v2[0], F0);
  EXPECT_EQ(v2[1], F1);  // component 2 (z = 10) second
  EXPECT_EQ(v2[2], F2);  // component 1 (y = 20) third
  const auto text = Bytes(obj);
  // The same division by 10 and the same axis order as in the binary file: (0, 20, 10) is written
  // as 0, 1, 2. Corners count from one here.
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "v 0.000000 0.000000 0.000000\nv 5.000000 0.000000 0.000000\nv 0.000000 1.000000 2.000000\n"
            "f 1 2 3\n");
  const auto lw = Bytes(lwo);
  Expected x;
  x.be32(F50);
  // The first 20 bytes are the 12 of the FORM header and the 8 of the PNTS header; vertex 1 starts
  // 12 further on.
  EXPECT_TRUE(std::equal(x.b.begin(), x.b.end(), lw.begin() + 20 + 12));
  for (const std::string& p : {bin, obj, lwo}) std::remove(p.c_str());
  delete b;
}

TEST_F(ObjectsTest, LwobGoldenBytes) {
  Body* b = Triangle();
  const std::string path = TempPath("tri.lwo");
  LwoSurfaceSource s;
  s.surface_name = "abcde";
  ASSERT_TRUE(b->SaveLWO(path.c_str(), s));
  Expected e;
  // The FORM size stays zero until all chunks are in place and is patched below.
  e.tag("FORM").be32(0).tag("LWOB");
  e.tag("PNTS").be32(36).be32(F0).be32(F0).be32(F0).be32(F1).be32(F0).be32(F0).be32(F0).be32(F2).be32(F0);
  e.tag("SRFS").be32(6).raw({'a', 'b', 'c', 'd', 'e', 0});
  // Five 16-bit values make the 10 bytes: the corner count, three corners and the surface number,
  // which counts from one.
  e.tag("POLS").be32(10).be16(3).be16(0).be16(1).be16(2).be16(1);
  // Built on its own because its size has to be written ahead of it. The chunks inside carry
  // 16-bit sizes, unlike the 32-bit ones outside: 6 + 10 + 8 + 8 + 10 = 42 bytes.
  Expected surf;
  surf.raw({'a', 'b', 'c', 'd', 'e', 0});
  surf.tag("COLR").be16(4).raw({200, 200, 200, 0});
  surf.tag("FLAG").be16(2).raw({0, 0});
  surf.tag("DIFF").be16(2).raw({1, 0});
  surf.tag("VDIF").be16(4).be32(F1);
  e.tag("SURF").be32(static_cast<uint32_t>(surf.b.size()));
  e.b.insert(e.b.end(), surf.b.begin(), surf.b.end());
  // The size leaves out the FORM tag and the size field itself: 138 bytes in all give 130.
  const uint32_t form = static_cast<uint32_t>(e.b.size() - 8);
  for (int i = 0; i < 4; ++i) e.b[4 + i] = static_cast<uint8_t>(form >> (8 * (3 - i)));
  EXPECT_EQ(Bytes(path), e.b);

  // A name of even length gets a second zero byte: 4 characters, size 6.
  s.surface_name = "abcd";
  s.shader = true;
  ASSERT_TRUE(b->SaveLWO(path.c_str(), s));
  const auto lw = Bytes(path);
  const uint8_t srfs[] = {'S', 'R', 'F', 'S', 0, 0, 0, 6, 'a', 'b', 'c', 'd', 0, 0};
  // SRFS follows the 12-byte FORM header, the 8-byte PNTS header and 36 bytes of vertices.
  EXPECT_EQ(std::memcmp(&lw[12 + 8 + 36], srfs, sizeof srfs), 0);
  // The 22 bytes are a tag of 4, a size of 2 and 16 of text: 14 characters, the written zero and
  // the literal's own terminator. The literal is split so that the 'C' is not read as part of the
  // hex escape.
  const char shader[] = "SHDR\0\x10" "Corvane_shader\0";
  EXPECT_EQ(std::memcmp(&lw[lw.size() - 22], shader, 22), 0);
  std::remove(path.c_str());
  delete b;
}

TEST_F(ObjectsTest, LwobRefusesMoreVerticesThanSixteenBitsName) {
  cv::StagedMesh m;
  // The highest index would be 65536, one more than 16 bits can hold. The mesh has no faces, so
  // the vertex count alone must bring the refusal.
  m.positions.resize(65537);
  Body* b = objtest::MakeBody(m);
  const std::string path = TempPath("big.lwo");
  EXPECT_FALSE(b->SaveLWO(path.c_str(), LwoSurfaceSource{}));
  EXPECT_TRUE(host.Logged("do not fit a LWOB file"));
  std::remove(path.c_str());
  delete b;
}

TEST_F(ObjectsTest, WritersReportFilesThatCannotBeWrittenWhole) {
  Body* b = Triangle();
  // /dev/full opens but takes no byte; a missing folder does not open.
  for (const char* path : {"/dev/full", "/nonexistent-folder/x"}) {
    SCOPED_TRACE(path);
    // Emptied for each path, so that three boxes below mean one from each writer.
    host.boxes.clear();
    EXPECT_FALSE(b->SaveBin(path));
    EXPECT_FALSE(b->SaveOBJ(path));
    EXPECT_FALSE(b->SaveLWO(path, LwoSurfaceSource{}));
    ASSERT_EQ(host.boxes.size(), 3u);
    for (const std::string& text : host.boxes) EXPECT_EQ(text, "Error writing file");
  }
  // A disk that fills part-way leaves each file as it was saved before.
  for (const char* name : {"keep.bin", "keep.obj", "keep.lwo"}) {
    SCOPED_TRACE(name);
    const std::string path = TempPath(name);
    // Picks the writer by the ending of the name, so the same steps run for all three formats.
    auto save = [&] {
      const std::string n = name;
      if (n.ends_with(".bin")) return b->SaveBin(path.c_str());
      if (n.ends_with(".obj")) return b->SaveOBJ(path.c_str());
      return b->SaveLWO(path.c_str(), LwoSurfaceSource{});
    };
    ASSERT_TRUE(save());
    const auto before = Bytes(path);
    {
      // The limit lives in its own block and is gone before the file is compared with its earlier
      // bytes.
      cv_test::FileSizeLimit full(1);
      EXPECT_FALSE(save());
    }
    EXPECT_EQ(Bytes(path), before);
    // A failed save must not leave its partial file beside the kept one either.
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  }
  delete b;
}

// Positions and corners of two objects agree.
void ExpectSameMesh(const Body& a, const Body& b, bool corners_reversed) {
  // The loops below index both bodies by the counts of the first, so a mismatch has to end the
  // check here.
  ASSERT_EQ(a.nv, b.nv);
  ASSERT_EQ(a.nf, b.nf);
  for (int i = 0; i < a.nv; ++i) {
    EXPECT_NEAR(a.vertices[i].local.x, b.vertices[i].local.x, 1e-6f);
    EXPECT_NEAR(a.vertices[i].local.y, b.vertices[i].local.y, 1e-6f);
    EXPECT_NEAR(a.vertices[i].local.z, b.vertices[i].local.z, 1e-6f);
  }
  // Reversed, corner k is compared with corner 2 - k: 0, 1, 2 matches 2, 1, 0, and the middle
  // corner stays. Equal indices also mean that the vertices kept their order.
  for (int i = 0; i < a.nf; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(a.faces[i].index[k], b.faces[i].index[corners_reversed ? 2 - k : k]);
}

TEST_F(ObjectsTest, ReadWriteReadKeepsTheGeometry) {
  // Both platform settings are tried because the axis order has to be undone on reading, whichever
  // one was used to write.
  for (int p : {1, 2}) {
    SCOPED_TRACE(p);
    SetPlatform(p);
    scale_scene = 2.5f;
    Body a;
    ASSERT_TRUE(a.LoadOBJ(Data("cube.obj").c_str(), ""));
    const std::string obj = TempPath("again.obj"), lwo = TempPath("again.lwo");
    ASSERT_TRUE(a.SaveOBJ(obj.c_str()));
    Body b;
    ASSERT_TRUE(b.LoadOBJ(obj.c_str(), ""));
    // Written and read under the same scale of 2.5, so the two conversions have to cancel out.
    ExpectSameMesh(a, b, false);
    // LWOB is written as it stands and read with its corners reversed; its
    // positions are world positions, unscaled.
    scale_scene = 1.0f;
    ASSERT_TRUE(a.SaveLWO(lwo.c_str(), LwoSurfaceSource{}));
    Body c;
    ASSERT_TRUE(c.LoadLWO(lwo.c_str(), ""));
    ExpectSameMesh(a, c, true);
    std::remove(obj.c_str());
    std::remove(lwo.c_str());
  }
}

TEST(ByteSwap, ReversesEachWordInPlace) {
  uint32_t words[2] = {0x11223344u, 0xA1B2C3D4u};
  // The second argument counts words, not bytes.
  SwapLongs(words, 2);
  EXPECT_EQ(words[0], 0x44332211u);
  EXPECT_EQ(words[1], 0xD4C3B2A1u);
  uint16_t s = 0x1234;
  SwapShort(&s);
  EXPECT_EQ(s, 0x3412);
}

}  // namespace

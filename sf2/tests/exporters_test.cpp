/*
 * Checks the surface's file writers byte by byte. Each test builds a small known mesh with
 * SF_BuildMesh, writes it to a temporary file, reads it back and compares sizes, chunk offsets or
 * whole contents. GrabaLWO2 is tested as a big-endian chunk file, while SaveBin and SaveGeo are
 * compared with buffers put together by a ByteWriter. Offsets are written as sums of the chunks
 * that come before, so a change to one chunk's size moves the offsets of those after it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "chunkfile/le_io.h"
#include "sf2_fixture.h"

namespace {

// Reads four bytes, highest first. The top byte is widened to unsigned before the shift, since a
// value of 128 or more shifted by 24 would not fit a signed int. The caller must make sure that at
// + 3 lies inside b.
std::uint32_t BE32(const std::vector<unsigned char>& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

}  // namespace

TEST_F(Sf2Test, LightwaveObjectOfAnEmptySurface) {
  Vector none[1];
  IVector nofaces[1];
  ASSERT_TRUE(SF_BuildMesh(none, 0, nofaces, 0));
  const std::string p = TempPath("empty.lwo");
  SF_GetSurface()->GrabaLWO2(p.c_str());
  const auto b = ReadAll(p);
  const std::string head(b.begin(), b.begin() + 12);
  EXPECT_EQ(head.substr(0, 4), "FORM");
  EXPECT_EQ(head.substr(8, 4), "LWO2");
  // The FORM length leaves out its own 8-byte header: the file has 168 bytes, so the field holds
  // 160.
  EXPECT_EQ(BE32(b, 4), b.size() - 8);
  // TAGS 8+10, LAYR 8+18, PNTS 8+0, VMAP 8+22, POLS 8+4, PTAG 8+4, SURF 8+42
  EXPECT_EQ(b.size(), 12u + 18 + 26 + 8 + 30 + 12 + 12 + 50);
  EXPECT_EQ(BE32(b, 12 + 18 + 26 + 8 + 4), 16u + 6);  // VMAP size
  std::remove(p.c_str());
}

TEST_F(Sf2Test, LightwaveObjectGoldenBytesOfOneTriangle) {
  Vector pts[3] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 0, 1)};
  IVector tri[1] = {{{0, 1, 2}}};
  ASSERT_TRUE(SF_BuildMesh(pts, 3, tri, 1));
  SFMalla* s = SF_GetSurface();
  // The texture coordinate's x is written as u and its z as v, so the values differ to show a
  // mix-up.
  s->vertices[1].texCoord = Vector(0.25f, 0, 0.75f);
  const std::string p = TempPath("tri.lwo");
  s->GrabaLWO2(p.c_str());
  const auto b = ReadAll(p);
  // PNTS holds 3 points of 12 bytes, 36 in all. The VMAP has an 8-byte header, 4 + 2 + 16 fixed
  // bytes and 3 entries of 14 (a 2-byte index and three floats), which puts POLS at byte 172.
  const std::size_t pols = 12 + 18 + 26 + 8 + 36 + 8 + 4 + 2 + 16 + 3 * 14;
  ASSERT_EQ(std::string(b.begin() + pols, b.begin() + pols + 4), "POLS");
  const std::vector<unsigned char> polsBody(b.begin() + pols + 4, b.begin() + pols + 4 + 4 + 4 + 8);
  // The length 12 is 4 for FACE, 2 for the corner count and 3 indices of 2 bytes. The corners come
  // out as 0, 2, 1, the reverse of the winding in the mesh.
  EXPECT_EQ(polsBody, (std::vector<unsigned char>{0, 0, 0, 12, 'F', 'A', 'C', 'E', 0, 3, 0, 0, 0, 2, 0, 1}));
  // The second VMAP entry: index 1, then u 0.25, v 0.75, 0.
  const std::size_t entry = 12 + 18 + 26 + 8 + 36 + 8 + 4 + 2 + 16 + 14;
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + entry, b.begin() + entry + 14),
            (std::vector<unsigned char>{0, 1, 0x3E, 0x80, 0, 0, 0x3F, 0x40, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<unsigned char>(b.end() - 4, b.end()), (std::vector<unsigned char>{0x3F, 0xC8, 0, 0}));
  std::remove(p.c_str());
}

TEST_F(Sf2Test, PositionsAndGeometryFilesDivideByTheScale) {
  Vector pts[3] = {Vector(2, 4, 6), Vector(1, 0, 0), Vector(0, 0, 1)};
  IVector tri[1] = {{{0, 1, 2}}};
  ASSERT_TRUE(SF_BuildMesh(pts, 3, tri, 1));
  SFMalla* s = SF_GetSurface();
  // Gives the gizmo a known state, because the geometry file ends with values taken from it.
  s->gizmo.Reset();
  s->gizmo.centre = DVector();
  surfaceTime = 0.5;
  const std::string bin = TempPath("pos.bin"), geo = TempPath("pos.geo");
  s->SaveBin(bin.c_str(), 2.0f);
  s->SaveGeo(geo.c_str(), 2.0f);
  cv::ByteWriter w;
  w.PutI32(1000);
  w.PutF32(0.5f);
  w.PutI32(3);
  // Scale 2 turns (2, 4, 6) into (1, 2, 3).
  for (float v : {1.0f, 2.0f, 3.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f}) w.PutF32(v);
  EXPECT_EQ(ReadAll(bin), w.bytes());
  cv::ByteWriter g;
  g.PutI32(1000);
  g.PutF32(0.5f);
  g.PutI32(3);
  g.PutI32(1);
  for (float v : {1.0f, 2.0f, 3.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f}) g.PutF32(v);
  // Here the corners keep the mesh's order, unlike in the Lightwave file.
  for (int i : {0, 1, 2}) g.PutI32(i);
  // The gizmo's extent is divided by the scale as well: -1.5 and 1.5 become -0.75 and 0.75.
  for (float v : {-0.75f, 0.0f, -0.75f, 0.75f, 0.0f, 0.75f, 0.0f, 0.0f, 0.0f}) g.PutF32(v);
  EXPECT_EQ(ReadAll(geo), g.bytes());
  std::remove(bin.c_str());
  std::remove(geo.c_str());
}

TEST_F(Sf2Test, LongReferencesTakeFourBytes) {
  // One more than 65280 (0xFF00), the first index that needs the four-byte form. The face count is
  // the same, so the polygon numbers in PTAG cross that limit too.
  const int n = 65281;
  std::vector<Vector> pts(n);
  for (int i = 0; i < n; ++i) pts[i] = Vector(static_cast<float>(i % 256), 0, static_cast<float>(i / 256));
  std::vector<IVector> faces(65281, IVector{{0, 1, 256}});
  // Puts the last short index, 65279, and the first long one, 65280, in a single face.
  faces[0] = IVector{{65279, 65280, 0}};
  ASSERT_TRUE(SF_BuildMesh(pts.data(), n, faces.data(), static_cast<int>(faces.size())));
  const std::string p = TempPath("long.lwo");
  SF_GetSurface()->GrabaLWO2(p.c_str());
  const auto b = ReadAll(p);
  EXPECT_EQ(BE32(b, 4), b.size() - 8);
  // POLS: the first face written as 65279, 0, 65280 (corners 0, 2, 1).
  const std::size_t vmap = 12 + 18 + 26 + 8 + 12u * n;
  // The length is read from the file, since VMAP entries differ in size once an index takes four
  // bytes.
  const std::size_t pols = vmap + 8 + BE32(b, vmap + 4);
  ASSERT_EQ(std::string(b.begin() + pols, b.begin() + pols + 4), "POLS");
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + pols + 12, b.begin() + pols + 22),
            (std::vector<unsigned char>{0, 3, 0xFE, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0}));
  // PTAG: 4 + 4 x 65280 + 6 for the face beyond.
  const std::size_t ptag = pols + 8 + BE32(b, pols + 4);
  ASSERT_EQ(std::string(b.begin() + ptag, b.begin() + ptag + 4), "PTAG");
  EXPECT_EQ(BE32(b, ptag + 4), 4u + 4u * 65280u + 6u);
  // The next chunk has to start right where the PTAG length says it ends, which ties the length
  // field to the bytes written.
  EXPECT_EQ(std::string(b.begin() + ptag + 8 + BE32(b, ptag + 4), b.begin() + ptag + 12 + BE32(b, ptag + 4)), "SURF");
  std::remove(p.c_str());
}

// A surface file that cannot be written (its name taken by a folder) is a
// failure the caller reports; nothing reaches standard output, which holds
// the program's log lines alone.
TEST_F(Sf2Test, UnwritableSurfaceFilesFailWithoutAWordOnStandardOutput) {
  Vector pts[3] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 0, 1)};
  IVector tri[1] = {{{0, 1, 2}}};
  ASSERT_TRUE(SF_BuildMesh(pts, 3, tri, 1));
  const std::string folder = TempPath("taken");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ::testing::internal::CaptureStdout();
  // The result is kept and checked after the capture has ended, so a failure message cannot land
  // in the captured text.
  const bool lwo = SF_GetSurface()->GrabaLWO2(folder.c_str());
  SF_GetSurface()->SaveBin(folder.c_str(), 1.0f);
  SF_GetSurface()->SaveGeo(folder.c_str(), 1.0f);
  // Pushes out text still held in the stdio buffer, which the capture would otherwise miss.
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(lwo);
  ::rmdir(folder.c_str());
}

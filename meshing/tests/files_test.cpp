// Mesh sequence files (golden bytes of the binary file, the OBJ text, the
// Lightwave chunks, per-frame names) and the mesh node's scene record.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <random>
#include <set>
#include <filesystem>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chunkfile/chunkfile.h"
#include "meshing/mesh_frame_file.h"
#include "meshing/mesh_file_names.h"
#include "chunkfile/le_io.h"
#include "mesh_test_util.h"
#include "objects/platform.h"
#include "fluid/sim_globals.h"
#include "scene/anifloat.h"
#include "scene/timeline.h"
#include "scene/workspace.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MeshFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("cv_meshing_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "meshes");
    saved_scale_ = scale_scene;
  }
  void TearDown() override {
    scale_scene = saved_scale_;
    fs::remove_all(dir_);
  }
  // A mesh of one triangle (0, 1, 2).
  void OneTriangle(Malla& m) {
    const float c[3] = {0, 0, 0};
    m.AddVertex(Vector(1, 2, 3), c);
    m.AddVertex(Vector(4, 5, 6), c);
    m.AddVertex(Vector(7, 8, 9), c);
    m.AddFace(0, 1, 2);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
  float saved_scale_ = 1.0f;
};

TEST_F(MeshFiles, BinaryFileWithoutTexturesHasTheGoldenBytes) {
  Malla m;
  OneTriangle(m);
  scale_scene = 2.0f;
  ASSERT_TRUE(m.SaveBin(Path("a.bin").c_str()));
  const std::vector<uint8_t> expected = {
      0xDA, 0xDA, 0xDA, 0xDA, 3, 0, 0, 0, 0xCC, 0xCC, 0xCC, 0xCC, 3, 0, 0, 0,
      // positions / 2
      0, 0, 0x00, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0xC0, 0x3F,
      0, 0, 0x00, 0x40, 0, 0, 0x20, 0x40, 0, 0, 0x40, 0x40,
      0, 0, 0x60, 0x40, 0, 0, 0x80, 0x40, 0, 0, 0x90, 0x40,
      // one face: second, first, third
      1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
      0xDE, 0xDE, 0xDE, 0xDE};
  EXPECT_EQ(ReadAll(Path("a.bin")), expected);
}

TEST_F(MeshFiles, BinaryFileCarriesWeightsTexturesAndVelocities) {
  meshtest::Scene s;
  s.AddEmitter({});
  s.AddEmitter({});
  Malla& m = *s.mesh;
  OneTriangle(m);
  m.uvw = static_cast<Vector*>(std::calloc(3, sizeof(Vector)));
  m.fluid_weights = static_cast<float*>(std::calloc(3, sizeof(float)));
  m.velocities = static_cast<Vector*>(std::calloc(3, sizeof(Vector)));
  m.fluid_weights[1] = 0.25f;
  m.uvw[2] = Vector(0.5f, 0.25f, 3.0f);  // w above 1 with tiling off: u and v become 2
  m.tiling = 0;
  m.velocities[0] = Vector(2, 0, 0);
  scale_scene = 1.0f;
  ASSERT_TRUE(m.SaveBin(Path("b.bin").c_str()));
  const auto bytes = ReadAll(Path("b.bin"));
  cv::ByteReader r(bytes);
  uint32_t tag = 0;
  int32_t n = 0;
  float f = 0;
  r.Skip(16 + 36 + 4 + 12);
  ASSERT_TRUE(r.GetU32(tag) && tag == 0xCCCCCC00u);
  ASSERT_TRUE(r.GetI32(n) && n == 2);
  std::vector<float> per_vertex;
  for (int i = 0; i < 3 * 4; ++i) {
    r.GetF32(f);
    per_vertex.push_back(f);
  }
  EXPECT_EQ(per_vertex[4], 0.25f);
  EXPECT_EQ((std::vector<float>(per_vertex.begin() + 9, per_vertex.end())), (std::vector<float>{2.0f, 2.0f, 3.0f}));
  ASSERT_TRUE(r.GetU32(tag) && tag == 0xCCCCCC11u);
  r.GetF32(f);
  EXPECT_EQ(f, 2.0f);
  EXPECT_EQ(bytes.size(), 16u + 36 + 4 + 12 + 8 + 48 + 4 + 36 + 4);
}

// A mesh large enough to be written in several runs on the kept threads:
// the file is the same for any number of workers, every record where one
// walk of the arrays puts it.
TEST_F(MeshFiles, LargeBinaryFileIsTheSameForAnyWorkerCount) {
  meshtest::Scene s;
  s.AddEmitter({});
  s.AddEmitter({});
  Malla& m = *s.mesh;
  constexpr int32_t n = 40000;  // more than one thread's share
  const float c[3] = {0, 0, 0};
  for (int32_t i = 0; i < n; ++i) m.AddVertex(Vector(0.5f * i, -0.25f * i, 0.125f * i + 1.0f), c);
  for (int32_t i = 0; i + 2 < n; ++i) m.AddFace(i, i + 1, i + 2);
  ASSERT_EQ(m.nv, n);
  ASSERT_EQ(m.nf, n - 2);
  m.uvw = static_cast<Vector*>(std::calloc(n, sizeof(Vector)));
  m.fluid_weights = static_cast<float*>(std::calloc(n, sizeof(float)));
  m.velocities = static_cast<Vector*>(std::calloc(n, sizeof(Vector)));
  for (int32_t i = 0; i < n; ++i) {
    m.uvw[i] = Vector(1e-4f * i, 0.5f, i % 3 == 0 ? 2.0f : 0.5f);
    m.fluid_weights[i] = 1e-5f * i;
    m.velocities[i] = Vector(i, 2.0f * i, 3.0f * i);
  }
  m.tiling = 0;
  scale_scene = 2.0f;
  const int saved_threads = num_threads;
  std::vector<uint8_t> first;
  for (int threads : {1, 3, 8}) {
    num_threads = threads;
    ASSERT_TRUE(m.SaveBin(Path("big.bin").c_str())) << threads;
    const std::vector<uint8_t> bytes = ReadAll(Path("big.bin"));
    if (first.empty()) first = bytes;
    else EXPECT_TRUE(bytes == first) << threads << " workers";
  }
  num_threads = saved_threads;
  const std::size_t un = n, faces = n - 2;
  ASSERT_EQ(first.size(), 16 + un * 12 + 4 + faces * 12 + 8 + un * 16 + 4 + un * 12 + 4);
  cv::ByteReader r(first);
  float x = 0, y = 0, z = 0;
  int32_t a = 0, b = 0, d = 0;
  uint32_t tag = 0;
  r.Skip(16 + (un - 1) * 12);
  ASSERT_TRUE(r.GetF32(x) && r.GetF32(y) && r.GetF32(z));
  EXPECT_EQ(x, 0.5f * (n - 1) / 2.0f);
  ASSERT_TRUE(r.GetI32(a));
  EXPECT_EQ(a, n - 2);  // the face count
  r.Skip((faces - 1) * 12);
  ASSERT_TRUE(r.GetI32(a) && r.GetI32(b) && r.GetI32(d));
  EXPECT_EQ((std::array<int32_t, 3>{a, b, d}), (std::array<int32_t, 3>{n - 2, n - 3, n - 1}));
  ASSERT_TRUE(r.GetU32(tag) && tag == 0xCCCCCC00u);
  // The last two vertices: the weight, then u, v and w, on the tile and off it.
  r.Skip(4 + (un - 2) * 16);
  std::array<float, 8> last{};
  for (float& f : last) ASSERT_TRUE(r.GetF32(f));
  EXPECT_EQ(last, (std::array<float, 8>{1e-5f * (n - 2), 1e-4f * (n - 2), 0.5f, 0.5f, 1e-5f * (n - 1), 2.0f, 2.0f,
                                       2.0f}));
  ASSERT_TRUE(r.GetU32(tag) && tag == 0xCCCCCC11u);
  r.Skip((un - 1) * 12);
  ASSERT_TRUE(r.GetF32(x) && r.GetF32(y));
  EXPECT_EQ(y, 2.0f * (n - 1) / 2.0f);
  r.Skip(4);
  ASSERT_TRUE(r.GetU32(tag) && tag == 0xDEDEDEDEu);
}

TEST_F(MeshFiles, ObjListsFacesSecondFirstThirdOneBased) {
  Malla m;
  OneTriangle(m);
  scale_scene = 2.0f;
  ASSERT_TRUE(m.SaveOBJ(Path("a.obj").c_str()));
  const auto bytes = ReadAll(Path("a.obj"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "s 1\nv 0.500000 1.000000 1.500000\nv 2.000000 2.500000 3.000000\n"
            "v 3.500000 4.000000 4.500000\nf 2 1 3\n");
}

TEST_F(MeshFiles, LwobHasPaddedNamesFacesInOrderAndTheShaderChunk) {
  Malla m;
  OneTriangle(m);
  scale_scene = 2.0f;  // Lightwave files are not scaled
  ASSERT_TRUE(m.SaveLWO(Path("a.lwo").c_str()));
  const auto bytes = ReadAll(Path("a.lwo"));
  cv::ByteWriter w;
  auto tag = [&](const char* t) { w.PutBytes(t, 4); };
  tag("FORM");
  w.PutU32BE(0);
  tag("LWOB");
  tag("PNTS");
  w.PutU32BE(36);
  for (float v = 1; v <= 9; ++v) w.PutF32BE(v);
  tag("SRFS");
  w.PutU32BE(10);
  w.PutBytes("Meshsurf\0\0", 10);
  tag("POLS");
  w.PutU32BE(10);
  for (uint16_t v : {3, 0, 1, 2, 1}) w.PutU16BE(v);
  tag("SURF");
  w.PutU32BE(10 + 36 + 22);
  w.PutBytes("Meshsurf\0\0", 10);
  tag("COLR");
  w.PutU16BE(4);
  w.PutBytes("\xC8\xC8\xC8\0", 4);
  tag("FLAG");
  w.PutU16BE(2);
  w.PutU16BE(0);
  tag("DIFF");
  w.PutU16BE(2);
  w.PutU16BE(256);
  tag("VDIF");
  w.PutU16BE(4);
  w.PutF32BE(1.0f);
  tag("SHDR");
  w.PutU16BE(16);
  w.PutBytes("Corvane_shader\0\0", 16);
  std::vector<uint8_t> expected = w.take();
  const uint32_t form = static_cast<uint32_t>(expected.size() - 8);
  for (int i = 0; i < 4; ++i) expected[4 + i] = static_cast<uint8_t>(form >> (24 - 8 * i));
  EXPECT_EQ(bytes, expected);
}

TEST_F(MeshFiles, Lwo2StoresTheLastFluidsShareAsTheRest) {
  meshtest::Scene s;
  Creador* a = s.AddEmitter({});
  Creador* b = s.AddEmitter({});
  std::strcpy(a->name, "Water");
  std::strcpy(b->name, "Oil");
  Malla& m = *s.mesh;
  OneTriangle(m);
  m.uvw = static_cast<Vector*>(std::calloc(3, sizeof(Vector)));
  m.fluid_weights = static_cast<float*>(std::calloc(3, sizeof(float)));
  m.fluid_weights[0] = 0.25f;
  ASSERT_TRUE(m.SaveLWO2(Path("b.lwo").c_str()));
  const auto bytes = ReadAll(Path("b.lwo"));
  const std::string text(bytes.begin(), bytes.end());
  auto weight_after = [&](const std::string& name) {
    const size_t at = text.find(name + std::string(1, '\0'));
    EXPECT_NE(at, std::string::npos) << name;
    const size_t padded = (name.size() + 1 + 1) & ~size_t{1};
    cv::ByteReader r(bytes.data() + at + padded + 2, 4);  // vertex 0's index, then its weight
    float f = 0;
    r.GetF32BE(f);
    return f;
  };
  EXPECT_EQ(weight_after("Water"), 0.25f);
  EXPECT_EQ(weight_after("Oil"), 0.75f);
  // The FORM size counts every byte after it.
  EXPECT_EQ((uint32_t{bytes[4]} << 24 | uint32_t{bytes[5]} << 16 | uint32_t{bytes[6]} << 8 | bytes[7]),
            bytes.size() - 8);
  EXPECT_EQ(text.substr(12, 4), "TAGS");
}

TEST_F(MeshFiles, FrameFilesAreNamedWithTheOffsetFrame) {
  Malla m;
  OneTriangle(m);
  std::strcpy(m.file_prefix, "water");
  m.frame_offset = 3;
  m.outputs[OUT_LWOB] = m.outputs[OUT_BIN] = m.outputs[OUT_OBJ] = 1;
  const int saved_frame = frame;
  char saved_dir[256];
  std::memcpy(saved_dir, scene_dir, sizeof saved_dir);
  std::snprintf(scene_dir, sizeof scene_dir, "%s", dir_.string().c_str());
  frame = 7;
  m.SaveFrame();
  frame = saved_frame;
  std::memcpy(scene_dir, saved_dir, sizeof saved_dir);
  for (const char* name : {"water00010.bin", "water00010.obj", "water010.lwo"})
    EXPECT_TRUE(fs::exists(dir_ / "meshes" / name)) << name;
}

// A frame shows the mesh its binary file holds, with the file's scale and
// corner order undone; a frame without a file, or with a damaged one, shows
// no mesh at all.
TEST_F(MeshFiles, FrameShowsTheMeshItsFileHoldsOrNone) {
  Malla written;
  OneTriangle(written);
  written.AddVertex(Vector(-1, 0, 2), std::array<float, 3>{}.data());
  written.AddFace(3, 2, 1);
  std::strcpy(written.file_prefix, "water");
  written.outputs[OUT_BIN] = 1;
  const int saved_frame = frame;
  char saved_dir[256];
  std::memcpy(saved_dir, scene_dir, sizeof saved_dir);
  std::snprintf(scene_dir, sizeof scene_dir, "%s", dir_.string().c_str());
  scale_scene = 2.0f;
  frame = 4;
  written.SaveFrame();

  Malla shown;
  std::strcpy(shown.file_prefix, "water");
  ASSERT_TRUE(ShowMeshFrameFile(shown));
  ASSERT_EQ(shown.ShownCounts(), std::make_pair(4, 2));
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(shown.display_vertices[i][k], written.vertices[i][k]) << i;
  for (int f = 0; f < 2; ++f)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(shown.display_faces[f].v[k], written.faces[f].v[k]) << f;
  EXPECT_FLOAT_EQ(shown.display_bbox_min.x, -1.0f);
  EXPECT_FLOAT_EQ(shown.display_bbox_max.z, 9.0f);
  EXPECT_GT(shown.display_face_normals[1].Modulo(), 0.99f);  // the first is a line

  frame = 5;  // nothing written here
  EXPECT_FALSE(ShowMeshFrameFile(shown));
  EXPECT_EQ(shown.ShownCounts(), std::make_pair(0, 0));

  frame = 4;  // cut short: a face names a vertex the file does not reach
  const fs::path file = dir_ / "meshes" / "water00004.bin";
  fs::resize_file(file, fs::file_size(file) - 20);
  EXPECT_FALSE(ShowMeshFrameFile(shown));
  EXPECT_EQ(shown.ShownCounts(), std::make_pair(0, 0));
  frame = saved_frame;
  std::memcpy(scene_dir, saved_dir, sizeof saved_dir);
}

TEST_F(MeshFiles, SurfaceFileChunkIsStoredAndRenamed) {
  {
    std::ofstream out(Path("s.srf"), std::ios::binary);
    out.write("LWOBxxxxSURF\0\0\0\x0A" "Glassy\0\0" "COLR", 24);
  }
  Malla m;
  std::snprintf(m.surface_path, sizeof m.surface_path, "%s", Path("s.srf").c_str());
  ASSERT_TRUE(m.LoadSurface());
  EXPECT_STREQ(m.surface_name, "Glassy");
  EXPECT_EQ(m.use_surface_file, 1);
  EXPECT_EQ(m.surface_chunk_length, 16);
  std::strcpy(m.surface_name, "Glass");  // odd length: one zero, no pad
  ASSERT_TRUE(m.SetSurfaceName());
  ASSERT_EQ(m.surface_chunk_length, 14);
  EXPECT_EQ(std::memcmp(m.surface_chunk, "SURF\0\0\0\x08Glass\0COLR", 14), 0);
}

TEST_F(MeshFiles, SurfaceFileWithoutSurfIsRefused) {
  {
    std::ofstream out(Path("bad.srf"), std::ios::binary);
    out << "LWOBnothinghere!";
  }
  Malla m;
  std::snprintf(m.surface_path, sizeof m.surface_path, "%s", Path("bad.srf").c_str());
  EXPECT_FALSE(m.LoadSurface());
  EXPECT_EQ(m.use_surface_file, 0);
  std::snprintf(m.surface_path, sizeof m.surface_path, "%s", dir_.c_str());  // a folder
  EXPECT_FALSE(m.LoadSurface());
  EXPECT_EQ(m.use_surface_file, 0);
}

TEST_F(MeshFiles, SurfaceNameRunningToTheEndOfTheFileStaysInside) {
  // "SURF", a length and one byte of name with no terminating zero: the name
  // is read up to the end of the chunk and no further.
  {
    std::ofstream out(Path("short.srf"), std::ios::binary);
    out.write("SURF\0\0\0\x01" "F", 9);
  }
  Malla m;
  std::snprintf(m.surface_path, sizeof m.surface_path, "%s", Path("short.srf").c_str());
  ASSERT_TRUE(m.LoadSurface());
  EXPECT_STREQ(m.surface_name, "F");
  EXPECT_EQ(m.surface_chunk_length, 9);
}

// ---- the scene record ----

std::vector<uint8_t> SaveRecord(Malla& m, MallaData* d, const std::string& path) {
  Open(path.c_str(), "wb");
  m.Save();
  if (d) d->Save();
  Close();
  return ReadAll(path);
}

TEST_F(MeshFiles, MeshRecordSurvivesSaveLoadSave) {
  Malla a;
  std::strcpy(a.name, "Splash");
  std::strcpy(a.file_prefix, "splash_");
  std::strcpy(a.surface_name, "Foam");
  a.polygon_size = 0.07f;
  a.outputs[OUT_BIN] = 1;
  a.filter_method = 2;
  a.inout_clipping = 0;
  a.optimise_mode = 1;
  a.lod = 1;
  a.near_distance = 10.0f;
  a.far_polygon_size = 0.5f;
  a.full_sequence = 0;
  a.begin_frame = 10;
  a.end_frame = 20;
  a.camera_clipping = 1;
  a.seaform_clipping = 1;
  a.transparency = 0.25f;
  FindANI(&a.polygon_size)->Animate(false);
  MallaData da(&a);
  da.blend = 50.0f;
  da.UpdateBlend();
  da.radius = 0.2f;
  da.speed_flattening = 1;
  da.flatten_max = 1.5f;
  da.octaves = 3;

  const auto first = SaveRecord(a, &da, Path("m1.rec"));
  Malla b;
  MallaData db(&b);
  Open(Path("m1.rec").c_str(), "rb");
  b.Load();
  db.Load();
  Close();
  b.PostLoad();
  EXPECT_STREQ(b.file_prefix, "splash_");
  EXPECT_EQ(b.begin_frame, 10);
  EXPECT_EQ(db.octaves, 3);
  EXPECT_TRUE(FindANI(&b.polygon_size)->envelope != nullptr);
  EXPECT_EQ(SaveRecord(b, &db, Path("m2.rec")), first);
}

TEST(MeshNode, FreshMeshHasTheDocumentedDefaults) {
  Malla m;
  EXPECT_STREQ(m.name, "Mesh");
  EXPECT_EQ(m.type, static_cast<uint32_t>(NT_MESH));
  EXPECT_STREQ(m.file_prefix, "");
  EXPECT_STREQ(m.surface_name, "Meshsurf");
  EXPECT_FALSE(m.WritesFiles());
  EXPECT_EQ(m.inout_clipping, 1);
  EXPECT_EQ(m.full_sequence, 1);
  EXPECT_EQ(m.uvw_mapping, 1);
  EXPECT_EQ(m.polygon_size, 0.0f);
  EXPECT_EQ(m.display_color, Vector(0.5f, 0.5f, 1.0f));
}

TEST(MeshNode, DeletedObjectsLeaveTheClippingLists) {
  Malla m;
  Body a, b;
  a.type = b.type = NT_OBJECT;
  m.clip_objects = static_cast<Body**>(std::calloc(2, sizeof(Body*)));
  m.clip_objects[0] = &a;
  m.clip_objects[1] = &b;
  m.clip_object_count = 2;
  m.clip_box = &b;
  m.Notify(NM_DELETED, &a);
  ASSERT_EQ(m.clip_object_count, 1);
  EXPECT_EQ(m.clip_objects[0], &b);
  EXPECT_EQ(m.clip_box, &b);
  m.Notify(NM_DELETED, &b);
  EXPECT_EQ(m.clip_object_count, 0);
  EXPECT_EQ(m.clip_objects, nullptr);
  EXPECT_EQ(m.clip_box, nullptr);
}

TEST(MeshNode, HandOverSharesTheBlocksAndAResetFreesThemOnce) {
  Malla m;
  const float c[3] = {1, 1, 1};
  m.AddVertex(Vector(1, 0, 0), c);
  m.AddFace(0, 0, 0);
  Vector* work = m.vertices;
  m.PublishBuffers();
  EXPECT_EQ(m.display_vertices, work);
  EXPECT_EQ(m.display_nv, 1);
  EXPECT_EQ(m.display_nf, 1);
  m.PublishBuffers();  // the same blocks again: nothing is freed twice
  EXPECT_EQ(m.display_vertices, work);
  m.ResetBuffers();
  EXPECT_EQ(m.display_vertices, work) << "the display keeps its mesh";
  EXPECT_NE(m.vertices, work);
  EXPECT_EQ(m.nv, 0);
  EXPECT_EQ(m.previous_faces, 1);
  m.FreeDisplayBuffers();
  EXPECT_EQ(m.display_vertices, nullptr);
  EXPECT_EQ(m.display_nv, 0);
}

// Names of mesh files per kind: three digits at least for Lightwave, five
// for the others, a sign within the width.
TEST(MeshFileNames, NumbersArePaddedPerKind) {
  using cv::MeshFileKind;
  EXPECT_EQ(cv::MeshFileName("water", MeshFileKind::Binary, 10), "water00010.bin");
  EXPECT_EQ(cv::MeshFileName("water", MeshFileKind::Obj, 10), "water00010.obj");
  EXPECT_EQ(cv::MeshFileName("water", MeshFileKind::Lightwave, 10), "water010.lwo");
  EXPECT_EQ(cv::MeshFileName("a", MeshFileKind::Lightwave, 1001), "a1001.lwo");
  EXPECT_EQ(cv::MeshFileName("a", MeshFileKind::Binary, -5), "a-0005.bin");
  EXPECT_EQ(cv::MeshFileName("", MeshFileKind::Binary, 123456), "123456.bin");
}

// Every file name a set writes, by brute force.
std::set<std::string> AllNames(const cv::MeshFileSet& s) {
  std::set<std::string> out;
  for (int k = 0; k < 3; ++k)
    if (s.kinds[k])
      for (int64_t f = s.first_frame; f <= s.last_frame; ++f)
        out.insert(cv::MeshFileName(s.prefix, static_cast<cv::MeshFileKind>(k), f + s.offset));
  return out;
}

// Over random meshes (prefixes that begin one another, with digits and
// signs; every kind; offsets about the powers of ten where the numbers grow
// a digit; short frame ranges), the check finds a shared name exactly when
// two meshes' names coincide, and the name it gives is one both write.
// CV_MESH_NAME_SEEDS runs more seeds.
TEST(MeshFileNames, AClashIsFoundExactlyWhenTwoNamesCoincide) {
  const char* more = std::getenv("CV_MESH_NAME_SEEDS");
  const int seeds = more ? std::max(1, std::atoi(more)) : 3;
  const std::vector<std::string> prefixes = {"a", "a1", "a10", "a0", "a-", "a-1", "a1-", "", "1", "-", "-1", "b"};
  const int64_t bases[] = {0, 1, 10, 100, 1000, 10000, 100000, 1000000, -1, -10, -100, -1000, -10000, -100000};
  int clashes = 0, apart = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int trial = 0; trial < 3000; ++trial) {
      std::vector<cv::MeshFileSet> sets(2 + static_cast<std::size_t>(pick(2)));
      for (cv::MeshFileSet& s : sets) {
        s.prefix = prefixes[static_cast<std::size_t>(pick(static_cast<int>(prefixes.size())))];
        for (bool& kind : s.kinds) kind = pick(3) == 0;
        s.kinds[pick(3)] = true;
        // Half of them about 0, where the others' powers of ten meet them.
        s.offset = (pick(2) ? 0 : bases[pick(static_cast<int>(std::size(bases)))]) + pick(21) - 10;
        s.first_frame = pick(30);
        s.last_frame = s.first_frame + pick(25) - 2;  // now and then none
      }
      bool coincide = false;
      for (std::size_t i = 0; i < sets.size() && !coincide; ++i)
        for (std::size_t j = i + 1; j < sets.size() && !coincide; ++j) {
          const std::set<std::string> a = AllNames(sets[i]), b = AllNames(sets[j]);
          for (const std::string& name : a) coincide = coincide || b.count(name) > 0;
        }
      const cv::SharedMeshFile shared = cv::FirstSharedMeshFile(sets);
      std::string what;
      for (const cv::MeshFileSet& s : sets)
        what += "[" + s.prefix + " " + std::to_string(s.kinds[0]) + std::to_string(s.kinds[1]) +
                std::to_string(s.kinds[2]) + " +" + std::to_string(s.offset) + " " + std::to_string(s.first_frame) +
                ".." + std::to_string(s.last_frame) + "] ";
      ASSERT_EQ(shared.a >= 0, coincide) << what;
      if (!coincide) {
        ++apart;
        continue;
      }
      ++clashes;
      const cv::MeshFileSet& a = sets[static_cast<std::size_t>(shared.a)];
      const cv::MeshFileSet& b = sets[static_cast<std::size_t>(shared.b)];
      ASSERT_NE(shared.a, shared.b);
      EXPECT_TRUE(AllNames(a).count(shared.name) && AllNames(b).count(shared.name)) << what << shared.name;
      EXPECT_TRUE(shared.frame_a >= a.first_frame && shared.frame_a <= a.last_frame) << what;
      EXPECT_TRUE(shared.frame_b >= b.first_frame && shared.frame_b <= b.last_frame) << what;
    }
  }
  // The space holds both outcomes often.
  EXPECT_GT(clashes, 100);
  EXPECT_GT(apart, 100);
}

// The scene's meshes: a mesh numbering its Lightwave files past a thousand
// writes the files of a mesh whose prefix carries that digit, and only over
// the frames both build; meshes switched off or writing no file never clash.
TEST(MeshFileNames, SceneMeshesClashOverTheFramesTheyBuild) {
  DeleteNodos(NT_ALL);
  auto make = [](const char* name, const char* prefix, int output, int32_t offset) {
    auto* m = new Malla;
    m->AttachToList();
    std::snprintf(m->name, sizeof m->name, "%s", name);
    std::snprintf(m->file_prefix, sizeof m->file_prefix, "%s", prefix);
    m->outputs[output] = 1;
    m->frame_offset = offset;
    return m;
  };
  Malla* a = make("Water", "a", OUT_LWO2, 1000);
  Malla* a1 = make("Foam", "a1", OUT_LWOB, 0);
  EXPECT_EQ(cv::MeshFileClash(0, 10),
            "Meshes \"Water\" and \"Foam\" would write the same files: meshes/a1000.lwo is frame 0 of \"Water\" "
            "and frame 0 of \"Foam\". Give each its own file prefix");
  // Foam builds from frame 5 on only: the first name both write is frame 5's.
  a1->full_sequence = 0;
  a1->begin_frame = 5;
  a1->end_frame = 8;
  EXPECT_NE(cv::MeshFileClash(0, 10).find("meshes/a1005.lwo"), std::string::npos);
  EXPECT_EQ(cv::MeshFileClash(0, 4), "");
  EXPECT_EQ(cv::MeshFileClash(9, 10), "");
  // A run writes Foam's files at every frame, empty outside its range: the
  // names meet from frame 0 on, and from a later start as well.
  maxframes = 10;
  frame = 0;
  EXPECT_EQ(cv::RunOutputFileClash(),
            "Meshes \"Water\" and \"Foam\" would write the same files: meshes/a1000.lwo is frame 0 of \"Water\" "
            "and frame 0 of \"Foam\". Give each its own file prefix");
  frame = 9;
  EXPECT_NE(cv::RunOutputFileClash().find("meshes/a1010.lwo"), std::string::npos);
  frame = 0;
  // Binary files of the two are five digits wide: "a01000" and "a100000" differ.
  a->outputs[OUT_LWO2] = 0;
  a->outputs[OUT_BIN] = 1;
  a1->outputs[OUT_LWOB] = 0;
  a1->outputs[OUT_BIN] = 1;
  EXPECT_EQ(cv::MeshFileClash(0, 10), "");
  a->frame_offset = 100000;
  EXPECT_NE(cv::MeshFileClash(0, 10).find("meshes/a100005.bin"), std::string::npos);
  a1->enabled = false;
  EXPECT_EQ(cv::MeshFileClash(0, 10), "");
  a1->enabled = true;
  a1->outputs[OUT_BIN] = 0;
  EXPECT_EQ(cv::MeshFileClash(0, 10), "");
  EXPECT_EQ(cv::RunOutputFileClash(), "");
  DeleteNodos(NT_ALL);
}

// Series of any writer: one file against a numbered series, which it meets
// only when its name is one the series writes; other folders, extensions or
// widths never meet.
TEST(MeshFileNames, SeriesMeetOnlyInOneFolderUnderOneName) {
  auto series = [](const char* prefix, const char* ext, int width, int64_t first = 0, int64_t last = 5,
                   const char* folder = "/p/particles") {
    cv::FileSeries s;
    s.node = prefix;
    s.kind = "emitter";
    s.folder = folder;
    s.shown = "particles";
    s.prefix = prefix;
    s.ext = ext;
    s.width = width;
    s.first_frame = first;
    s.last_frame = last;
    return s;
  };
  struct Case {
    cv::FileSeries a, b;
    const char* shared;  // empty: none
  };
  const Case cases[] = {
      {series("Soft", ".sd", 0), series("Soft", ".sd", 0), "Soft.sd"},
      {series("Soft", ".sd", 0), series("Soft", ".sd", 0, 0, 5, "/p/objects"), ""},
      {series("Soft", ".sd", 0), series("Soft", ".bin", 0), ""},
      // A file a node lists whole, extension and all, against the same name.
      {series("Soft.sd", "", 0), series("Soft", ".sd", 0), "Soft.sd"},
      {series("Sea00003.tga", "", 0), series("Sea", ".tga", 5), "Sea00003.tga"},
      {series("Sea00003.tga", "", 0), series("Sea", ".bin", 5), ""},
      {series("a00002", ".bin", 0), series("a", ".bin", 5), "a00002.bin"},
      {series("a", ".bin", 5), series("a00007", ".bin", 0), ""},
      {series("a2", ".bin", 0), series("a", ".bin", 5), ""},
      {series("a", ".bin", 5, 0, 2), series("a", ".bin", 5, 3, 5), ""},
      {series("a", ".bin", 5, 0, 2), series("a", ".bin", 5, 2, 5), "a00002.bin"},
      {series("a", ".lwo", 3, 998, 1000), series("a1", ".lwo", 3), "a1000.lwo"},
      // Any width a node numbers with: four digits.
      {series("a", ".x", 4, 9998, 10000), series("a1", ".x", 4), "a10000.x"},
      {series("a", ".x", 4, 998, 1000), series("a1", ".x", 4), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.prefix + c.a.ext + " / " + c.b.prefix + c.b.ext);
    const cv::SharedMeshFile shared = cv::FirstSharedFile({c.a, c.b});
    EXPECT_EQ(shared.a >= 0 ? shared.name : std::string(), c.shared);
  }
}

}  // namespace

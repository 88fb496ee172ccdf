// Object file readers over the fixture files: corner order, axis presets,
// scale, index widths, odd lines and damaged files.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "objects_test_util.h"

namespace {

using objtest::ObjectsTest;

enum class Reader { Obj, Asc, Dxf, Lwo };

struct ReaderCase {
  const char* file;
  Reader reader;
  int preset;
  float scale;
  bool ok;
  int nv, nf;
  int face0[3];         // vertex indices of the first face's corners
  uint8_t edges0[3];    // its edge flags
  int probe;            // a vertex whose local position is checked
  Vector probe_local;
  bool closed_cube;     // every front side must face out of the cube
  const char* log;      // a text that must have been logged ("" none)
};

const ReaderCase kCases[] = {
    {"cube.obj", Reader::Obj, 1, 1.0f, true, 8, 12, {0, 1, 2}, {1, 1, 1}, 6, {1, 1, 1}, true, ""},
    {"cube.obj", Reader::Obj, 1, 2.0f, true, 8, 12, {0, 1, 2}, {1, 1, 1}, 6, {2, 2, 2}, true, ""},
    // Cinema4D: Z negated and the first and third corners exchanged.
    {"cube.obj", Reader::Obj, 6, 1.0f, true, 8, 12, {2, 1, 0}, {1, 1, 1}, 6, {1, 1, -1}, false, ""},
    // 3ds max axis order: file coordinates go to components 0, 2, 1.
    {"cube.obj", Reader::Obj, 2, 1.0f, true, 8, 12, {0, 1, 2}, {1, 1, 1}, 2, {1, 0, 1}, false, ""},
    // A quad becomes two triangles; the diagonal between them is hidden.
    {"quad.obj", Reader::Obj, 1, 1.0f, true, 4, 2, {0, 1, 2}, {1, 1, 0}, 3, {0, 1, 0}, false, ""},
    {"quad.obj", Reader::Obj, 6, 1.0f, true, 4, 2, {2, 1, 0}, {1, 1, 0}, 3, {0, 1, 0}, false, ""},
    {"bad_index.obj", Reader::Obj, 1, 1.0f, false, 0, 0, {}, {}, 0, {}, false, "refers to vertex 8"},
    {"cube.asc", Reader::Asc, 1, 1.0f, true, 8, 12, {0, 1, 2}, {0, 1, 1}, 6, {1, 1, 1}, true, ""},
    {"cube.asc", Reader::Asc, 2, 3.0f, true, 8, 12, {0, 1, 2}, {0, 1, 1}, 6, {3, 3, 3}, true, ""},
    {"comma.asc", Reader::Asc, 1, 2.0f, true, 3, 1, {0, 1, 2}, {1, 0, 1}, 0, {3, 6, 4}, false, ""},
    {"short.asc", Reader::Asc, 1, 1.0f, false, 0, 0, {}, {}, 0, {}, false, "Error reading ASC file"},
    {"huge_corner.asc", Reader::Asc, 1, 1.0f, false, 0, 0, {}, {}, 0, {}, false, "Error reading ASC file"},
    {"cube.dxf", Reader::Dxf, 1, 1.0f, true, 8, 12, {0, 1, 2}, {0, 1, 1}, 6, {1, 1, 1}, true, ""},
    {"short.dxf", Reader::Dxf, 1, 1.0f, false, 0, 0, {}, {}, 0, {}, false, "fewer vertices or faces"},
    {"cube_lwob.lwo", Reader::Lwo, 1, 1.0f, true, 8, 12, {0, 1, 2}, {1, 1, 1}, 6, {1, 1, 1}, true,
     "1 no-triangular polygons were ignored"},
    // Lightwave files keep their component order under every preset.
    {"cube_lwob.lwo", Reader::Lwo, 2, 1.0f, true, 8, 12, {0, 1, 2}, {1, 1, 1}, 2, {1, 1, 0}, true, ""},
    {"cube_lwo2.lwo", Reader::Lwo, 1, 1.0f, true, 8, 12, {0, 1, 2}, {1, 1, 1}, 6, {1, 1, 1}, true, ""},
    {"quads_only.lwo", Reader::Lwo, 1, 1.0f, false, 0, 0, {}, {}, 0, {}, false,
     "No triangular faces found in LW object"},
    // FF 01 11 70 is vertex 70000 of a file with three.
    {"index_70000.lwo", Reader::Lwo, 1, 1.0f, false, 0, 0, {}, {}, 0, {}, false, "refers to vertex 70000"},
    {"truncated.lwo", Reader::Lwo, 1, 1.0f, false, 0, 0, {}, {}, 0, {}, false, "Error parsing LWO file 'POLS'"},
    {"missing.obj", Reader::Obj, 1, 1.0f, false, 0, 0, {}, {}, 0, {}, false, ""},
};

bool Read(Body* b, Reader r, const std::string& path) {
  switch (r) {
    case Reader::Obj: return b->LoadOBJ(path.c_str(), "");
    case Reader::Asc: return b->LoadASC(path.c_str(), "");
    case Reader::Dxf: return b->LoadDXF(path.c_str(), "");
    case Reader::Lwo: return b->LoadLWO(path.c_str(), "");
  }
  return false;
}

uint8_t FormatOf(Reader r) {
  switch (r) {
    case Reader::Obj: return OF_OBJ;
    case Reader::Asc: return OF_ASC;
    case Reader::Dxf: return OF_DXF;
    case Reader::Lwo: return OF_LWO;
  }
  return 0;
}

TEST_F(ObjectsTest, ReadersFollowEachFormatsRules) {
  for (const ReaderCase& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " preset " + std::to_string(c.preset) + " scale " +
                 std::to_string(c.scale));
    SetPlatform(c.preset);
    scale_scene = c.scale;
    host.logs.clear();
    Body b;
    const std::string path = Data(c.file);
    ASSERT_EQ(Read(&b, c.reader, path), c.ok);
    if (c.log[0]) {
      EXPECT_TRUE(host.Logged(c.log)) << (host.logs.empty() ? "" : host.logs.back());
    }
    if (!c.ok) {
      // A refused file builds nothing.
      EXPECT_EQ(b.nv, 0);
      EXPECT_EQ(b.nf, 0);
      EXPECT_EQ(b.vertices, nullptr);
      continue;
    }
    EXPECT_EQ(b.format, FormatOf(c.reader));
    EXPECT_EQ(b.source, OS_FILE);
    EXPECT_STREQ(b.source_path, path.c_str());
    ASSERT_EQ(b.nv, c.nv);
    ASSERT_EQ(b.nf, c.nf);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(b.faces[0].index[k], c.face0[k]);
      EXPECT_EQ(b.faces[0].v[k], &b.vertices[c.face0[k]]);
      EXPECT_EQ(b.faces[0].edge[k], c.edges0[k]);
    }
    for (int i = 0; i < b.nv; ++i) EXPECT_EQ(b.vertices[i].index, i);
    for (int i = 0; i < b.nf; ++i) EXPECT_EQ(b.faces[i].number, i);
    const Vector p = b.vertices[c.probe].local;
    EXPECT_FLOAT_EQ(p.x, c.probe_local.x);
    EXPECT_FLOAT_EQ(p.y, c.probe_local.y);
    EXPECT_FLOAT_EQ(p.z, c.probe_local.z);
    if (c.closed_cube) {
      const Vector centre = Vector(0.5f, 0.5f, 0.5f) * c.scale;
      for (int i = 0; i < b.nf; ++i) EXPECT_GT(b.faces[i].normal * (b.faces[i].centroid - centre), 0.0f) << i;
      EXPECT_FLOAT_EQ(b.collision_distance, 0.02f * c.scale);
    }
  }
}

// An object file with zeros after its text (a hole of a sparse file reads
// as zeros) or a size no object file has is refused at once, not read
// through: the OBJ reader takes no NUL byte for text, and a Lightwave file
// is never larger than its form's 32-bit size allows.
TEST_F(ObjectsTest, ObjectFilesWithHolesOrImpossibleSizesAreRefusedAtOnce) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("cv_readers_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* what;
    const char* file;
    Reader reader;
    std::uintmax_t grow;  // bytes added as a hole after the file's own
    const char* log;
  };
  const Case cases[] = {
      {"an OBJ file with zeros after it", "cube.obj", Reader::Obj, 1 << 16, "OBJ: damaged file"},
      {"an OBJ file of 64 GB", "cube.obj", Reader::Obj, std::uintmax_t{64} << 30, "OBJ: damaged file"},
      {"a Lightwave file of 64 GB", "cube_lwo2.lwo", Reader::Lwo, std::uintmax_t{64} << 30, "is not a Lightwave object"},
  };
  SetPlatform(1);
  scale_scene = 1.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir / c.file;
    fs::remove(path);
    fs::copy_file(Data(c.file), path);
    fs::resize_file(path, fs::file_size(path) + c.grow);
    host.logs.clear();
    Body b;
    EXPECT_FALSE(Read(&b, c.reader, path.string()));
    EXPECT_TRUE(host.Logged(c.log)) << (host.logs.empty() ? "" : host.logs.back());
    EXPECT_EQ(b.nv, 0);
    EXPECT_EQ(b.vertices, nullptr);
  }
  fs::remove_all(dir);
}

TEST_F(ObjectsTest, AseReadsEveryObjectWithItsNameColourAndMaxAxes) {
  Body* last = LoadASE(Data("two.ase").c_str(), nullptr);
  ASSERT_NE(last, nullptr);
  // An ASE file read into a scene without objects switches to the 3ds max preset.
  EXPECT_EQ(preset, 2);
  EXPECT_EQ(GetNumberOfNodes(NT_OBJECT), 2);
  auto* box = static_cast<Body*>(GetNode("Box01"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(last, GetNode("Tri01"));
  EXPECT_STREQ(box->source_name, "Box01");
  EXPECT_EQ(box->format, OF_ASE);
  EXPECT_EQ(box->source, OS_FILE);
  ASSERT_EQ(box->nv, 8);
  ASSERT_EQ(box->nf, 12);
  EXPECT_FLOAT_EQ(box->vertices[6].local.y, 1.0f);
  const Vector centre(0.5f, 0.5f, 0.5f);
  for (int i = 0; i < box->nf; ++i)
    EXPECT_GT(box->faces[i].normal * (box->faces[i].centroid - centre), 0.0f) << i;
  // AB to edge 0-1, CA to edge 1-2, BC to edge 2-0.
  EXPECT_EQ(box->faces[0].edge[0], 1);
  EXPECT_EQ(box->faces[0].edge[1], 1);
  EXPECT_EQ(box->faces[0].edge[2], 0);
  EXPECT_FLOAT_EQ(box->color.y, 0.25f);
  EXPECT_EQ(box->faces[0].owner, box);
}

TEST_F(ObjectsTest, AseReadsOnlyTheObjectAskedFor) {
  Body* b = LoadASE(Data("two.ase").c_str(), "TRI01");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetNumberOfNodes(NT_OBJECT), 1);
  EXPECT_STREQ(b->name, "Tri01");
  EXPECT_EQ(b->nf, 1);
  EXPECT_EQ(LoadASE(Data("cube.obj").c_str(), nullptr), nullptr);
  EXPECT_TRUE(host.Logged("This is not a valid ASE file"));
  EXPECT_EQ(LoadASE(Data("none.ase").c_str(), nullptr), nullptr);
  EXPECT_TRUE(host.Logged("Error reading file"));
}

TEST_F(ObjectsTest, ImportDispatchesByExtensionWithoutCase) {
  const std::string upper = TempPath("CUBE.OBJ");
  std::filesystem::copy_file(Data("cube.obj"), upper, std::filesystem::copy_options::overwrite_existing);
  ImportObject(upper.c_str());
  std::remove(upper.c_str());
  auto* b = static_cast<Body*>(GetNode(NT_OBJECT, 0));
  ASSERT_NE(b, nullptr);
  EXPECT_NE(std::string(b->name).find("CUBE"), std::string::npos);
  EXPECT_EQ(selnodo, b);
  EXPECT_EQ(b->nf, 12);
  EXPECT_TRUE(host.Logged("loaded"));

  ImportObject("scene.3ds");
  EXPECT_TRUE(host.Logged("Unknown object format"));
  EXPECT_EQ(GetNumberOfNodes(NT_OBJECT), 1);

  // The scene-data file's objects follow its animation; an object of an
  // OBJ file keeps its own lock.
  static std::string sd_path;
  cv::ObjectHooks().sd_import = [](const char* path, bool) {
    sd_path = path;
    auto* made = new Body();
    made->source = OS_SD;
    std::snprintf(made->name, sizeof made->name, "take");
    made->AttachToList();
  };
  ImportObject("take.sd");
  cv::ObjectHooks().sd_import = nullptr;
  EXPECT_EQ(sd_path, "take.sd");
  auto* take = static_cast<Body*>(GetNode("take"));
  ASSERT_NE(take, nullptr);
  EXPECT_TRUE(take->lock_animation);
  EXPECT_FALSE(b->lock_animation);
}

TEST_F(ObjectsTest, MissingFileOffersSkipAndCreatesNothing) {
  ImportObject(Data("nowhere.dxf").c_str());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].rfind("File not found: ", 0), 0u);
  EXPECT_EQ(GetNumberOfNodes(NT_OBJECT), 0);
}

TEST_F(ObjectsTest, ImportRefusesVerticesWithoutFaces) {
  const std::string path = TempPath("points.obj");
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("v 0 0 0\nv 1 0 0\n", f);
  std::fclose(f);
  ImportObject(path.c_str());
  std::remove(path.c_str());
  EXPECT_EQ(GetNumberOfNodes(NT_OBJECT), 0);
}

// Polygons of more than three corners (OBJ faces of any size, DXF quads):
// the triangles cover the polygon's whole area, all face the same side, and
// only its sides can be visible edges.
TEST_F(ObjectsTest, PolygonsAreSplitIntoTrianglesCoveringTheirArea) {
  struct PolygonCase {
    const char* text;
    Reader reader;
    int preset;
    int triangles;
    float area;
    float normal_y;  // every face normal's Y component
    int visible;     // visible edges in all
  };
  const char* const kDxfQuad =
      "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n66\n1\n70\n64\n71\n4\n72\n1\n"
      "0\nVERTEX\n10\n0\n20\n0\n30\n0\n70\n192\n0\nVERTEX\n10\n1\n20\n0\n30\n0\n70\n192\n"
      "0\nVERTEX\n10\n1\n20\n0\n30\n1\n70\n192\n0\nVERTEX\n10\n0\n20\n0\n30\n1\n70\n192\n"
      "0\nVERTEX\n10\n0\n20\n0\n30\n0\n70\n128\n71\n1\n72\n2\n73\n3\n74\n-4\n"
      "0\nSEQEND\n0\nENDSEC\n0\nEOF\n";
  const PolygonCase cases[] = {
      // Unit square in the XZ plane.
      {"v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\nf 1 2 3 4\n", Reader::Obj, 1, 2, 1.0f, 1.0f, 4},
      // The same square, mirrored in Z by the Cinema4D preset.
      {"v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\nf 1 2 3 4\n", Reader::Obj, 6, 2, 1.0f, 1.0f, 4},
      // Regular hexagon of side 1 in slash-form corners, with a trailing comment.
      {"v 1 0 0\nv 0.5 0 0.8660254\nv -0.5 0 0.8660254\nv -1 0 0\nv -0.5 0 -0.8660254\n"
       "v 0.5 0 -0.8660254\nf 6//1 5//1 4//1 3//1 2//1 1//1 # hexagon\n",
       Reader::Obj, 1, 4, 2.598076f, -1.0f, 6},
      // A pentagon whose corners continue on the next line.
      {"v 0 0 0\nv 2 0 0\nv 2 0 1\nv 1 0 2\nv 0 0 1\nf \\\n1 2 3 4 5\n", Reader::Obj, 1, 3, 3.0f,
       1.0f, 5},
      // A DXF quad whose side from its fourth corner is hidden.
      {kDxfQuad, Reader::Dxf, 1, 2, 1.0f, 1.0f, 3},
  };
  for (const PolygonCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " preset " + std::to_string(c.preset));
    SetPlatform(c.preset);
    scale_scene = 1.0f;
    const std::string path = TempPath(c.reader == Reader::Obj ? "polygon.obj" : "polygon.dxf");
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(c.text, f);
    std::fclose(f);
    Body b;
    const bool read = Read(&b, c.reader, path);
    std::remove(path.c_str());
    ASSERT_TRUE(read);
    ASSERT_EQ(b.nf, c.triangles);
    float area = 0.0f;
    int visible = 0;
    for (int i = 0; i < b.nf; ++i) {
      const Face& face = b.faces[i];
      area += face.area;
      EXPECT_EQ(face.degenerate, 0) << i;
      EXPECT_NEAR(face.normal.y, c.normal_y, 1e-5f) << i;
      for (int k = 0; k < 3; ++k) {
        if (!face.edge[k]) continue;
        ++visible;
        // A visible edge joins neighbouring corners of the polygon.
        const int gap = std::abs(face.index[k] - face.index[(k + 1) % 3]);
        EXPECT_TRUE(gap == 1 || gap == b.nv - 1) << i << " edge " << k;
      }
    }
    EXPECT_EQ(visible, c.visible);
    EXPECT_NEAR(area, c.area, 1e-5f);
  }
}

TEST_F(ObjectsTest, WorkspaceFactoryAndReload) {
  Body* empty = CreateBodyFromFile("ignored", OF_EMPTY);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->nv, 0);
  EXPECT_EQ(empty->format, OF_EMPTY);
  delete empty;
  EXPECT_EQ(CreateBodyFromFile(Data("cube.obj").c_str(), 5), nullptr);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "Unknown object globalfile format");
  EXPECT_EQ(CreateBodyFromFile(Data("bad_index.obj").c_str(), OF_OBJ), nullptr);

  Body* b = CreateBodyFromFile(Data("quad.obj").c_str(), OF_OBJ);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->nf, 2);
  b->ReloadGeometry(Data("cube.dxf").c_str());
  EXPECT_EQ(b->nf, 12);
  EXPECT_EQ(b->format, OF_DXF);
  EXPECT_EQ(b->faces[11].owner, b);
  b->ReloadGeometry(Data("short.dxf").c_str());
  EXPECT_EQ(b->nv, 0);
  EXPECT_EQ(b->nf, 0);
  delete b;
}

TEST_F(ObjectsTest, DegenerateFacesAreFlaggedAndCounted) {
  cv::StagedMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  cv::StagedFace good, flat;
  good.corner[0] = 0; good.corner[1] = 1; good.corner[2] = 2;
  flat.corner[0] = 0; flat.corner[1] = 1; flat.corner[2] = 1;
  m.faces = {good, flat};
  Body* b = objtest::MakeBody(m);
  EXPECT_EQ(b->faces[0].degenerate, 0);
  EXPECT_EQ(b->faces[1].degenerate, 1);
  EXPECT_EQ(b->faces[1].area, 0.0);
  EXPECT_TRUE(host.Logged("object contains 1 degenerated faces"));
  // The flat sheet has no smallest extent to scale by.
  EXPECT_FLOAT_EQ(b->collision_distance, 0.02f);
  for (int i = 0; i < b->nv; ++i) EXPECT_TRUE(std::isfinite(b->vertices[i].normal.x));
  delete b;
}

}  // namespace

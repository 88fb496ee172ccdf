// The mesh node in the scene file: a whole scene round trip, and records of
// older versions.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "scene/record_io.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "host/host.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const std::string& p) {
  // A file that cannot be opened yields an empty vector, so two missing files would compare equal;
  // callers must check that the save succeeded first.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Temp(const char* name) {
  // The process id keeps test runs going on at the same time apart; within one process the same
  // name gives the same path.
  return (fs::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
}

// Takes the place of the host services for its own lifetime and puts the former ones back when
// destroyed, so nested spies must end in reverse order. Message boxes are answered with 1 at once,
// so nothing waits for a user.
class LogSpy : public cv::HostServices {
 public:
  LogSpy() { previous_ = cv::SetHostServices(this); }
  ~LogSpy() override { cv::SetHostServices(previous_); }
  void ShowLog(cv::LogKind, const char* message, const char*) override { logs.emplace_back(message); }
  int MessageBox(const char*, const char*, int) override { return 1; }
  std::vector<std::string> logs;

 private:
  cv::HostServices* previous_ = nullptr;
};

TEST(MeshScene, SceneWithAMeshComesBackByteForByte) {
  cv::WireMeshingIntoWorkspace();
  SetSimDefaults();
  UpdateTimeSteps();
  auto* m = new Malla;
  m->AttachToList();
  std::strcpy(m->file_prefix, "wave");
  m->polygon_size = 0.04f;
  m->outputs[OUT_LWO2] = 1;
  m->optimise_mode = 2;
  m->merge_iterations = 5;
  m->uvw_mapping = 3;
  const std::string first = Temp("mesh_scene1.cvn"), second = Temp("mesh_scene2.cvn");
  ASSERT_TRUE(SaveWorkspace(first.c_str()));
  // Empties the scene, so the mesh counted below can only come from the file. `m` must not be used
  // from here on.
  DeleteNodos(NT_ALL);
  ASSERT_TRUE(LoadWorkspace(first.c_str()));
  ASSERT_EQ(GetNumberOfNodes(NT_MESH), 1);
  auto* back = static_cast<Malla*>(GetNode(NT_MESH, 0));
  EXPECT_STREQ(back->file_prefix, "wave");
  EXPECT_EQ(back->merge_iterations, 5);
  ASSERT_TRUE(SaveWorkspace(second.c_str()));
  // A value that is saved but not read back would return as its default and change the second
  // file. One that is never saved would be missing from both and pass here, which is why fields
  // are also compared directly above.
  EXPECT_EQ(Bytes(first), Bytes(second));
  DeleteNodos(NT_ALL);
  std::remove(first.c_str());
  std::remove(second.c_str());
}

// A mesh record as files of an older version hold it.
void WriteOldRecord(int32_t version, const char* clip_name, uint8_t old_clip_byte) {
  // Base node block of that version.
  cv::PutI32(0);
  for (int i = 0; i < 5; ++i) cv::PutVector(Vector());
  cv::PutU8(1);
  cv::PutText("Tank", 256);
  cv::PutVector(Vector());
  cv::PutVector(Vector());
  if (version >= 14) cv::PutI32(0);  // no sub-selection
  // Mesh fields 1 to 19.
  cv::PutF32(0.1f);
  cv::PutI32(0);
  cv::PutF32(1.0e6f);
  cv::PutF32(0.1f);
  cv::PutI32(0);
  cv::PutI32(0);
  cv::PutI32(0);
  cv::PutText("Tank", 256);
  // Differs from the "Tank" texts before it, so the prefix read back shows whether this field was
  // used: the version 10 case expects "Tank", the later ones this text.
  cv::PutText("stored_prefix", 256);
  cv::PutText("Meshsurf", 50);
  for (int i = 0; i < 4; ++i) cv::PutI32(0);
  cv::PutU8(0);
  cv::PutVector(Vector(0.5f, 0.5f, 1));
  cv::PutU8(0);
  cv::PutText("", 256);
  cv::PutU8(1);
  cv::PutI32(0);
  cv::PutU8(2);
  cv::PutI32(1);
  cv::PutU8(0);  // in/out clipping as one byte (below 37)
  cv::PutI32(0);
  cv::PutU8(old_clip_byte);
  cv::PutVector(Vector(-1, -1, -1));
  cv::PutVector(Vector(1, 1, 1));
  cv::PutI32(64);
  cv::PutU32(0);
  cv::PutI32(0);
  cv::PutText("", 256);
  cv::PutI32(1);
  cv::PutU8(1);
  cv::PutU8(1);  // optimise mode as one byte (below 44)
  cv::PutU8(0);
  cv::PutU8(0);
  cv::PutI32(12);
  cv::PutI32(65536);
  cv::PutF32(6.0f);
  if (version >= 9) cv::PutF32(0.0f);
  // From 35 on a 32-bit count leads the names, from 6 to 34 a one-byte flag leads a single name,
  // and below 6 there is nothing. Version 34 with "Wall" writes the byte 1 and then the name;
  // version 10 with null writes only the byte 0.
  if (version >= 35) {
    cv::PutI32(clip_name ? 1 : 0);
    if (clip_name) cv::PutText(clip_name, 256);
  } else if (version >= 6) {
    cv::PutU8(clip_name ? 1 : 0);
    if (clip_name) cv::PutText(clip_name, 256);
  }
  if (version >= 36) cv::PutU8(0);
}

// The first three fields shape the record written, the last three are what reading it must give.
struct OldCase {
  int32_t version;
  const char* clip_name;
  uint8_t old_clip_byte;
  const char* prefix;
  int clip_objects;
  bool logged;
};

TEST(MeshScene, OlderRecordsReadTheirOwnLayout) {
  auto* box = new Body;
  box->AttachToList();
  std::strcpy(box->name, "Wall");  // the list gives new nodes serial names
  // "Wall" must resolve to the box above, while "Nobody" matches no object and leaves the clip
  // list empty. Only the version 36 row sets the old clip byte, and only it expects the log
  // message.
  const OldCase cases[] = {
      {10, nullptr, 0, "Tank", 0, false},
      {34, "Wall", 0, "stored_prefix", 1, false},
      {34, "", 0, "stored_prefix", 0, false},
      {34, "Nobody", 0, "stored_prefix", 0, false},
      {36, nullptr, 1, "stored_prefix", 0, true},
  };
  const std::string path = Temp("old_mesh.rec");
  for (const OldCase& c : cases) {
    Open(path.c_str(), "wb");
    WriteOldRecord(c.version, c.version >= 35 ? nullptr : c.clip_name, c.old_clip_byte);
    Close();
    // Made anew for each case, so a message logged by one cannot satisfy the next.
    LogSpy spy;
    Malla m;
    // The record is read by this global version, so it is set before Load and put back only after
    // PostLoad; left changed, it would affect whatever is read next.
    workspace_version = c.version;
    Open(path.c_str(), "rb");
    m.Load();
    Close();
    m.PostLoad();
    workspace_version = kWorkspaceVersion;
    EXPECT_STREQ(m.file_prefix, c.prefix) << c.version;
    EXPECT_EQ(m.inout_clipping, 0) << c.version;
    EXPECT_EQ(m.optimise_mode, 1) << c.version;
    EXPECT_EQ(m.clip_object_count, c.clip_objects) << c.version;
    if (c.clip_objects) {
      EXPECT_EQ(m.clip_objects[0], box);
    }
    bool logged = false;
    for (const auto& l : spy.logs) logged = logged || l == "Mesh Tank: clipping box feature has changed";
    EXPECT_EQ(logged, c.logged) << c.version;
  }
  std::remove(path.c_str());
  DeleteNodos(NT_ALL);
}

}  // namespace

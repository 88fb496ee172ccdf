// Files written at older versions by a writer of their own layout: every
// field a version predates keeps the value the scene had.

#include "workspace_test_util.h"

namespace wstest {
namespace {

// Values the old files hold, all different from a new scene's.
constexpr float kTime = 2.0f;
constexpr int32_t kFrame = 7;
constexpr double kMinutes = 3.5;

void Text(const char* s, size_t width = 256) { cv::PutText(s, width); }

// Writes a scene of two nodes of the lite class (LiteA, then LiteB, whose
// parent is LiteA; LiteA links LiteB) in the layout of `v`.
void WriteOldScene(const std::string& path, int32_t v, int32_t first_class = kLiteClass) {
  ASSERT_NE(Open(path.c_str(), "wb"), nullptr);
  WriteChunk(WS_HEADER);
  cv::PutI32(v);
  cv::PutF32(kTime);
  cv::PutF32(0.0f);
  cv::PutF32(kTime);
  cv::PutI32(kFrame);
  cv::PutF64(kMinutes);
  cv::PutI32(2);
  cv::PutF32(1.5f);
  if (v >= 41) {
    cv::PutU8(0);
    cv::PutU8(0);
  }

  WriteChunk(WS_NODES);
  cv::PutI32(0);
  cv::PutI32(2);
  const char* names[2] = {"LiteA", "LiteB"};
  for (int i = 0; i < 2; ++i) {
    WriteChunk(WS_NODE);
    cv::PutI32(i == 0 ? first_class : kLiteClass);
    cv::PutI32(NT_DAEMON);
    Text(names[i]);
    cv::PutI32(10 + i);
  }

  WriteChunk(WS_CAMERAS);
  cv::PutI32(3);
  cv::PutI32(4);
  cv::PutI32(2);
  cv::PutI32(1);
  cv::PutI32(20);  // elevation
  cv::PutI32(90);  // azimuth
  cv::PutF32(6.0f);
  for (int i = 0; i < 6; ++i) cv::PutF32(1.0f);  // eye, target
  cv::PutI32(VK_PERSPECTIVE);
  for (int i = 0; i < 9; ++i) cv::PutF32(0.5f);  // centres
  for (int i = 0; i < 3; ++i) cv::PutF32(2.0f);  // sizes
  if (v >= 33) {
    for (int i = 0; i < 15; ++i) cv::PutF32(8.0f);
    cv::PutU8(1);
  }

  WriteChunk(WS_LINKS);
  for (int i = 0; i < 2; ++i) {
    WriteChunk(WS_LINK);
    if (v >= 34) Text(names[i]);
    cv::PutU8(i == 1 ? 1 : 0);
    if (i == 1) {
      cv::PutI32(NT_DAEMON);
      Text("LiteA");
    }
    cv::PutI32(i == 0 ? 1 : 0);
    if (i == 0) {
      cv::PutI32(NT_DAEMON);
      cv::PutI32(1);
      Text("LiteB");
      cv::PutU8(0);
    }
  }

  if (v >= 34) WriteChunk(WS_PARTICLES);
  if (v >= 101) cv::PutI32(0);  // groups
  if (v >= 67) cv::PutI32(0);   // expressions
  cv::PutI32(1);
  Text("LiteB");
  Text("LiteB");
  for (int i = 0; i < 4; ++i) cv::PutU8(0);

  WriteChunk(WS_OPTIONS);
  cv::PutI32(24);
  cv::PutF32(1.0f / 24);
  cv::PutF32(0.02f);
  cv::PutF32(0.001f);
  cv::PutI32(5000);
  cv::PutU8(1);
  cv::PutI32(0);
  cv::PutI32(300);
  cv::PutI32(12);
  Text("/old/seq/");
  if (v >= 76) Text("take");
  cv::PutI32(18);
  cv::PutU8(1);
  cv::PutI32(0);
  cv::PutU8(1);
  cv::PutI32(5);
  cv::PutI32(4);
  if (v >= 6) cv::PutI32(2);
  cv::PutI32(50);
  cv::PutF32(80.0f);
  if (v >= 9) cv::PutU8(0);
  if (v >= 31) cv::PutI32(1);
  if (v >= 17) {
    cv::PutI32(1);
    Text("farm");
  }
  if (v >= 66) {
    Text("smtp.old");
    Text("me@old");
  }
  if (v >= 38) cv::PutI32(6);
  if (v >= 75) {
    cv::PutU8(1);
    cv::PutI32(10);
    cv::PutI32(90);
  }
  if (v >= 32) {
    cv::PutU8(0);
    cv::PutI32(2);
    cv::PutI32(100);
    cv::PutI32(5);
  }
  if (v >= 75) cv::PutI32(40);
  cv::PutF32(0.002f);
  cv::PutF32(0.25f);

  WriteChunk(WS_VIEWS);
  cv::PutI32(20);
  cv::PutF32(0.5f);
  for (int i = 0; i < 3; ++i) cv::PutI32(0);
  cv::PutU8(0);
  cv::PutI32(0);
  cv::PutI32(0);
  cv::PutU8(0);
  if (v >= 42) cv::PutU8(1);
  Text("old summary", 2048);
  for (int i = 0; i < 6; ++i) cv::PutI32(0);
  if (v >= 91) {
    cv::PutU8(1);
    Text("/old/bg.tga");
  }
  ASSERT_EQ(Close(), 0);
}

class OldVersions : public WorkspaceTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(OldVersions, FieldsAreReadFromTheVersionThatHasThem) {
  const int32_t v = GetParam();
  const std::string path = Path("old.cvn");
  WriteOldScene(path, v);
  ASSERT_TRUE(LoadWorkspace(path.c_str()));
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
  // A file that predates a section is whole without it.
  EXPECT_EQ(cv::WorkspaceReadFault(), "");
  EXPECT_EQ(workspace_version, kWorkspaceVersion);  // back to the newest after reading

  // Header.
  EXPECT_EQ(tuniversal, kTime);
  EXPECT_EQ(frame, kFrame);
  EXPECT_EQ(elapsed_minutes, v >= 12 ? kMinutes : 0.0);
  EXPECT_EQ(flag_fullsim, v < 41);  // an older file leaves the switches as they were
  EXPECT_EQ(fullsim_latched, v < 41);
  EXPECT_EQ(cv::ScenePreset(), 2);

  // Nodes and links: named from 34 on, in list order before.
  Nodo* a = GetNode("LiteA");
  Nodo* b = GetNode("LiteB");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(P(b)->payload, 11);
  EXPECT_EQ(b->link, a);
  ASSERT_EQ(a->ref_count, 1);
  EXPECT_EQ(a->refs[0], b);
  EXPECT_EQ(selnodo, b);
  EXPECT_EQ(GetNumberOfSelected(), 1);

  // Cameras: 88 bytes per record before 33, 149 from 33 on.
  const ViewCamera& cam = view_settings.cameras[0];
  EXPECT_EQ(view_settings.layout_mode, 2);
  EXPECT_EQ(cam.elevation, 20);
  EXPECT_EQ(cam.front_size, 2.0f);
  EXPECT_EQ(cam.camera_eye.x, v >= 33 ? 8.0f : 0.0f);
  EXPECT_EQ(cam.camera_view, v >= 33);
  EXPECT_EQ(view_settings.cameras[1].kind, VK_TOP);  // no record: as it was

  // Options.
  const SimulationOptions& o = sim_options;
  EXPECT_EQ(FPS, 24);
  EXPECT_EQ(maxframes, 300);
  EXPECT_STREQ(o.sequence_dir, "/old/seq/");
  EXPECT_STREQ(o.sequence_name, v >= 76 ? "take" : "");
  EXPECT_EQ(o.image_kind, 18);
  EXPECT_EQ(o.backup_mode, v >= 6 ? 2 : 1);
  EXPECT_EQ(o.particle_detail, 50);
  EXPECT_EQ(display_info, v >= 31 ? 1 : 0);
  EXPECT_EQ(o.notify_mode, v >= 17 ? 1 : 0);
  EXPECT_STREQ(o.notify_host, v >= 17 ? "farm" : "localhost");
  EXPECT_STREQ(o.smtp_server, v >= 66 ? "smtp.old" : "");
  EXPECT_EQ(o.backup_count, v >= 38 ? 6 : 0);
  EXPECT_EQ(o.snapshot_quality, v >= 75 ? 90 : 80);
  EXPECT_EQ(o.substeps_max, v >= 32 ? 100 : 333);
  EXPECT_EQ(o.file_cache_mb, v >= 75 ? 40 : 20);
  EXPECT_EQ(o.energy_threshold, 0.002f);
  // From 32 on the step bounds follow from the substeps; before, as stored.
  EXPECT_EQ(inct_max, v >= 32 ? (1.0f / 24) / 2 : 0.02f);
  EXPECT_EQ(inct_min, v >= 32 ? (1.0f / 24) / 100 : 0.001f);

  // Views.
  EXPECT_EQ(view_settings.grid_lines, 20);
  EXPECT_STREQ(view_settings.summary, "old summary");
  EXPECT_EQ(follow_selection, v >= 42);
  EXPECT_STREQ(view_settings.screen_texture, v >= 91 ? "/old/bg.tga" : "");
}

// Before version 34 link records have no name: each belongs to the node of
// the record in the same place, also when an earlier record was skipped. The
// particle data follows the last link record in place, so a skipped node's
// unread link record hides it: the section is passed over, the sections
// after it still load.
TEST_F(WorkspaceTest, OldFileWithASkippedNodeKeepsEachLinkRecordOnItsNode) {
  const std::string path = Path("old.cvn");
  WriteOldScene(path, 33, 999);
  ASSERT_TRUE(LoadWorkspace(path.c_str()));
  EXPECT_EQ(Names(), std::vector<std::string>{"LiteB"});
  auto logged = [&](const char* text) {
    for (const std::string& line : host.logs)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  // LiteB's own record names its parent LiteA, which was skipped.
  EXPECT_TRUE(logged("Warning: Link to object missing"));
  EXPECT_EQ(GetNode("LiteB")->link, nullptr);
  EXPECT_TRUE(logged("Particle data not read"));
  EXPECT_EQ(cv::WorkspaceReadFault(), "Plugin module not found (class id 999)");
  EXPECT_EQ(FPS, 24);
  EXPECT_EQ(view_settings.grid_lines, 20);
}

INSTANTIATE_TEST_SUITE_P(Versions, OldVersions,
                         ::testing::Values(5, 6, 11, 12, 17, 32, 33, 34, 41, 42, 66, 67, 75, 76, 91, 100, 101,
                                           107));

}  // namespace
}  // namespace wstest

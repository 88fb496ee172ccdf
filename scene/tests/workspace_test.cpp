// The scene file: round trip byte for byte, section layouts, files of older
// versions, missing plug-ins and refused files.

#include <algorithm>
#include <cstring>

#include "fluid/solver.h"
#include "host/scene_lock.h"
#include "scene/expression.h"
#include "workspace_test_util.h"

namespace wstest {
namespace {

// A scene that touches every section: emitters, a daemon and a mesh with
// links, link data and a parent; selection; cameras; options; views; header.
struct Scene {
  Nodo* fountain;
  Nodo* jet;
  Nodo* gravity;
  Nodo* mesh;
};

// Build gives the scene values that differ from what ResetScene leaves, such as frame 45 against 0
// and a scene scale of 2.5 against 1. A field the reader passes over then shows up as a mismatch
// after a load. A new field in the file should get such a value here too.
class RoundTrip : public WorkspaceTest {
 protected:
  // The returned pointers are good only until ResetScene, which deletes all nodes. Tests that load
  // the scene again look the nodes up by name instead.
  Scene Build() {
    Scene s;
    s.fountain = Make(kEmitterClass);
    P(s.fountain)->payload = 7;
    P(s.fountain)->level = 0.25f;
    s.fountain->position = Vector(1.0f, 2.0f, 3.0f);
    s.jet = Make(kEmitterClass);
    P(s.jet)->payload = 9;
    s.gravity = Make(kDaemonClass);
    s.gravity->rotation = Vector(0.0f, 90.0f, 0.0f);
    s.mesh = new TestMesh();
    std::snprintf(s.mesh->name, sizeof s.mesh->name, "Surface");  // listed as Surface01
    s.mesh->AttachToList();

    // The jet refers to gravity while gravity has the jet as its parent, so no order of nodes
    // would let each link point back to a node already read. The file therefore needs all nodes
    // before the first link record.
    s.fountain->AddRefNode(s.gravity);
    s.jet->AddRefNode(s.gravity);
    auto* data = new TestLinkData();
    data->a = 3;
    data->b = 0.5f;
    s.mesh->AddRefNode(s.fountain, data);
    // This link carries no data, so after a load its slot in ref_data must be null while the slot
    // before it holds a record.
    s.mesh->AddRefNode(s.jet);
    s.gravity->SetLink(s.jet);
    AddExpressionTerm(s.fountain->ani[1], EXPR_TIME);

    // The order counts: the round trip expects the jet in mulnodo[0] and gravity in mulnodo[1].
    s.jet->AddToSelection(false);
    s.gravity->AddToSelection(true);
    selnodo = s.gravity;
    // The selection per kind is kept apart from selnodo. Nothing is set for NT_DAEMON, so it must
    // read back as null even though the selected node is a daemon.
    cv::SelectOfKind(NT_EMITTER, s.fountain);
    cv::SelectOfKind(NT_MESH, s.mesh);

    tuniversal = 1.5f;
    tframe = 0.01f;
    tbuzz = 1.625f;
    inct = 0.0125f;
    frame = 45;
    elapsed_minutes = 12.25;
    cv::ScenePreset() = 4;
    cv::SceneScale() = 2.5f;
    // Only this one of the two switches is cleared; flag_fullsim stays true from ResetScene.
    fullsim_latched = false;

    ViewSettings& v = view_settings;
    v.layout_mode = 5;
    v.splitter_x = -20;
    v.splitter_y = 14;
    v.cameras[1].elevation = 30;
    v.cameras[1].distance = 3.5f;
    v.cameras[0].camera_view = true;
    v.cameras[0].camera_eye = Vector(4.0f, 5.0f, 6.0f);
    v.grid_lines = 50;
    v.display_switches[1] = 0;
    std::snprintf(v.summary, sizeof v.summary, "A test scene");
    // A background path adds 256 bytes to the views section and makes the load call
    // show_background.
    std::snprintf(v.screen_texture, sizeof v.screen_texture, "/tmp/background.jpg");
    follow_selection = true;

    FPS = 25;
    frame_length = 0.04f;
    sim_options.timestep_fixed = true;
    sim_options.substeps = 8;
    // This must follow the frame rate, frame length and substeps, because it derives the step
    // bounds from them. With a fixed step of 8 substeps in a frame of 0.04 the minimum becomes
    // 0.04 / 8 = 0.005.
    UpdateTimeSteps();
    maxframes = 240;
    std::snprintf(sim_options.sequence_dir, sizeof sim_options.sequence_dir, "/tmp/seq/");
    std::snprintf(sim_options.sequence_name, sizeof sim_options.sequence_name, "shot");
    sim_options.backup_on = true;
    sim_options.backup_mode = 2;
    std::snprintf(sim_options.smtp_server, sizeof sim_options.smtp_server, "mail.example");
    sim_options.file_cache_mb = 64;
    sim_options.energy_threshold = 0.001f;
    display_info = 2;
    return s;
  }
};

// The scene is saved, cleared, loaded and saved again. The expectations in between check single
// values, and the final comparison of the two files also covers stored fields that no expectation
// names.
TEST_F(RoundTrip, SaveLoadSaveIsByteIdenticalAndRestoresTheScene) {
  Build();
  const std::string a = Path("a.cvn"), b = Path("b.cvn");
  ASSERT_TRUE(SaveWorkspace(a.c_str()));
  EXPECT_STREQ(scene_file, a.c_str());
  const std::vector<std::string> names = Names();
  ResetScene();
  // Cleared by hand, so that the 0.0125 expected below can come only from the file.
  inct = 0.0f;

  // These are static because the hook's lambda captures nothing and still has to write to them.
  static std::string background;
  static bool views_kept_out;
  cv::Workspace().show_background = [](const char* path) {
    background = path;
    views_kept_out = cv::SceneHeldForChange();
  };
  ASSERT_TRUE(LoadWorkspace(a.c_str()));
  cv::Workspace().show_background = nullptr;
  EXPECT_EQ(background, "/tmp/background.jpg") << "the scene's background image is shown";
  EXPECT_TRUE(views_kept_out) << "the views draw no scene half read";
  EXPECT_FALSE(cv::SceneHeld());
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
  EXPECT_EQ(Names(), names);
  EXPECT_STREQ(scene_file, a.c_str());
  EXPECT_FALSE(loading_workspace);

  Nodo* fountain = GetNode("Fountain01");
  Nodo* jet = GetNode("Fountain02");
  Nodo* gravity = GetNode("Gravity01");
  Nodo* mesh = GetNode("Surface01");
  ASSERT_TRUE(fountain && jet && gravity && mesh);
  EXPECT_EQ(P(fountain)->payload, 7);
  EXPECT_EQ(P(fountain)->level, 0.25f);
  // particle_block is filled by the load hook alone, from the payload that the save hook wrote.
  // The values 7 and 9 show that each emitter got its own block back, not its neighbour's.
  EXPECT_EQ(P(fountain)->particle_block, 7);
  EXPECT_EQ(P(jet)->particle_block, 9);
  EXPECT_EQ(fountain->descriptor->class_id, kEmitterClass);
  EXPECT_EQ(gravity->link, jet);
  ASSERT_EQ(mesh->ref_count, 2);
  EXPECT_EQ(mesh->refs[0], fountain);
  EXPECT_EQ(mesh->refs[1], jet);
  auto* data = static_cast<TestLinkData*>(mesh->ref_data[0]);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->a, 3);
  EXPECT_EQ(data->b, 0.5f);
  EXPECT_EQ(mesh->ref_data[1], nullptr);
  EXPECT_EQ(fountain->ani[1]->FirstTerm() != nullptr, true);

  ASSERT_EQ(GetNumberOfSelected(), 2);
  EXPECT_EQ(mulnodo[0], jet);
  EXPECT_EQ(mulnodo[1], gravity);
  EXPECT_EQ(selnodo, gravity);
  EXPECT_EQ(cv::SelectedOfKind(NT_EMITTER), fountain);
  EXPECT_EQ(cv::SelectedOfKind(NT_DAEMON), nullptr);
  EXPECT_EQ(cv::SelectedOfKind(NT_MESH), mesh);

  EXPECT_EQ(frame, 45);
  EXPECT_EQ(inct, 0.0125f);
  EXPECT_EQ(elapsed_minutes, 12.25);
  EXPECT_EQ(cv::ScenePreset(), 4);
  EXPECT_FALSE(fullsim_latched);
  EXPECT_EQ(view_settings.cameras[1].distance, 3.5f);
  EXPECT_TRUE(view_settings.cameras[0].camera_view);
  EXPECT_EQ(view_settings.layout_mode, 5);
  EXPECT_STREQ(view_settings.summary, "A test scene");
  EXPECT_TRUE(follow_selection);
  EXPECT_EQ(FPS, 25);
  // The bound is not read from the file at this version; the reader derives it again from the
  // frame length and the substeps. The comparison is exact, so the expected value uses the same
  // float division.
  EXPECT_EQ(inct_min, 0.04f / 8);
  EXPECT_STREQ(sim_options.sequence_name, "shot");
  EXPECT_EQ(sim_options.file_cache_mb, 64);
  EXPECT_EQ(display_info, 2);
  // Both counters must be exactly 1: a node that is skipped or finished twice during the load
  // fails here.
  for (Nodo* n = root; n; n = n->next) {
    EXPECT_EQ(P(n)->post_loads, 1) << n->name;
    EXPECT_EQ(P(n)->dependants_runs, 1) << n->name;
  }
  // ResetScene emptied the list, so it holds just the hooks run by this load. Particle groups must
  // be resolved before the scene is announced as loaded.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"resolve groups", "scene loaded"}));

  ASSERT_TRUE(SaveWorkspace(b.c_str()));
  EXPECT_EQ(ReadBytes(a), ReadBytes(b));
}

TEST_F(RoundTrip, SectionsInOrderWithTheirFixedSizes) {
  Build();
  const std::string a = Path("a.cvn");
  ASSERT_TRUE(SaveWorkspace(a.c_str()));
  const std::vector<uint8_t> bytes = ReadBytes(a);

  std::vector<uint32_t> ids;
  for (const Chunk& c : Chunks(bytes)) ids.push_back(c.id);
  // Each WS_NODES and WS_LINKS chunk is followed by its records as chunks of their own, not nested
  // inside it. This is why Chunks can walk the file by adding up payload lengths.
  const std::vector<uint32_t> expected = {WS_HEADER, WS_STEP, WS_RUN_DRAWS, WS_NOISE_RESEEDED, WS_NODES, WS_NODE, WS_NODE, WS_NODE, WS_NODE,
                                          WS_CAMERAS, WS_LINKS, WS_LINK, WS_LINK, WS_LINK, WS_LINK,
                                          WS_PARTICLES, WS_OPTIONS, WS_VIEWS};
  EXPECT_EQ(ids, expected);

  // The 38 bytes are the version (4), three clock floats (12), the frame (4), the minutes as a
  // double (8), the preset (4), the scale (4) and two one-byte switches (2).
  EXPECT_EQ(LengthsOf(bytes, WS_HEADER), std::vector<uint32_t>{38});
  EXPECT_EQ(LengthsOf(bytes, WS_STEP), std::vector<uint32_t>{4});  // the step last taken
  EXPECT_EQ(LengthsOf(bytes, WS_RUN_DRAWS), std::vector<uint32_t>{4});  // the run's random state
  EXPECT_EQ(LengthsOf(bytes, WS_NOISE_RESEEDED), std::vector<uint32_t>{1});  // its noise reseed made
  EXPECT_EQ(LengthsOf(bytes, WS_NODES), std::vector<uint32_t>{8});  // no SD file, the count
  // Four 32-bit numbers, the last of them the camera count, come before four records of 149 bytes:
  // 16 + 596 = 612.
  EXPECT_EQ(LengthsOf(bytes, WS_CAMERAS), std::vector<uint32_t>{16 + 4 * 149});
  EXPECT_EQ(LengthsOf(bytes, WS_LINKS), std::vector<uint32_t>{0});
  // Five texts take 256 bytes each however short they are, 1280 in all; the numbers and flags make
  // up the other 110. A new option changes this total and needs a new file version.
  EXPECT_EQ(LengthsOf(bytes, WS_OPTIONS), std::vector<uint32_t>{1390});
  // The fixed part holds a summary of 2048 bytes and 56 bytes of numbers and flags. The 256 extra
  // bytes are the background path, written only when there is one.
  EXPECT_EQ(LengthsOf(bytes, WS_VIEWS), std::vector<uint32_t>{2104 + 256});
  // In list order: the mesh, two links, the first with a kind-1 record of 8
  // bytes; the daemon a parent; each emitter one link without data.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Surface01", "Gravity01", "Fountain01", "Fountain02"}));
  // A link entry has two 32-bit numbers, the linked node's name in 256 bytes and a flag telling
  // whether data follows: 265 bytes.
  const uint32_t entry = 4 + 4 + 256 + 1;
  // Each record starts with 261 bytes: the node's name, a parent flag and the link count. The mesh
  // adds two entries and 4 + 8 bytes for the data's kind and content, which gives 803. Gravity
  // adds its parent's name and type for 521, and each emitter one entry for 526.
  EXPECT_EQ(LengthsOf(bytes, WS_LINK),
            (std::vector<uint32_t>{256 + 1 + 4 + 2 * entry + 4 + 8, 256 + 1 + 4 + 256 + 4, 256 + 1 + 4 + entry,
                                   256 + 1 + 4 + entry}));

  // Header: version 107 first, then the clock, preset and scale.
  cv::ByteReader h(bytes.data() + Chunks(bytes)[0].offset, 38);
  int32_t version = 0, saved_frame = 0, saved_preset = 0;
  float t = 0;
  double minutes = 0;
  h.GetI32(version);
  h.GetF32(t);
  EXPECT_EQ(t, 1.5f);
  // Two reads in a row pass over the middle clock value and leave the third one in t.
  h.GetF32(t);
  h.GetF32(t);
  EXPECT_EQ(t, 1.625f);
  h.GetI32(saved_frame);
  h.GetF64(minutes);
  h.GetI32(saved_preset);
  EXPECT_EQ(version, 107);
  EXPECT_EQ(saved_frame, 45);
  EXPECT_EQ(minutes, 12.25);
  EXPECT_EQ(saved_preset, 4);
}

TEST_F(RoundTrip, EmptySceneRoundTripsAndViewsWithoutBackgroundAreShorter) {
  const std::string a = Path("a.cvn"), b = Path("b.cvn");
  // The reader derives the step bounds from the substeps; the defaults' own
  // minimum step (0.0001) is not derived, so derive it first.
  UpdateTimeSteps();
  ASSERT_TRUE(SaveWorkspace(a.c_str()));
  ASSERT_TRUE(LoadWorkspace(a.c_str()));
  EXPECT_EQ(root, nullptr);
  ASSERT_TRUE(SaveWorkspace(b.c_str()));
  const std::vector<uint8_t> bytes = ReadBytes(a);
  EXPECT_EQ(bytes, ReadBytes(b));
  EXPECT_EQ(LengthsOf(bytes, WS_VIEWS), std::vector<uint32_t>{2104});
  // No emitter, no group, no expression, no selection: 4 + 4 + 4 + 4 bytes.
  EXPECT_EQ(LengthsOf(bytes, WS_PARTICLES), std::vector<uint32_t>{16});
}

TEST_F(RoundTrip, MissingPluginClassSkipsItsRecordAndTheRestLoads) {
  Build();
  const std::string a = Path("a.cvn");
  ASSERT_TRUE(SaveWorkspace(a.c_str()));
  ResetScene();

  // The daemon's class is gone: its record, its links and its selection go.
  UseClassLibrary(CV_SCENE_FILE_PLUGIN_WITHOUT_DAEMON);
  // The load must succeed although a class is missing; the loss is reported in message boxes only.
  const bool loaded = LoadWorkspace(a.c_str());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(host.boxes, (std::vector<std::string>{kHostMissing, kReaderMissing}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Surface01", "Fountain01", "Fountain02"}));
  Nodo* fountain = GetNode("Fountain01");
  // The fountain's only link went to the daemon, so none is left. The mesh below keeps both of its
  // links, which go to emitters.
  EXPECT_EQ(fountain->ref_count, 0);
  EXPECT_EQ(GetNode("Surface01")->ref_count, 2);
  EXPECT_EQ(P(fountain)->particle_block, 7);  // no emitter was skipped
  // The jet remains from the two selected nodes. selnodo pointed at the skipped daemon and must be
  // null, not moved to another node.
  EXPECT_EQ(GetNumberOfSelected(), 1);
  EXPECT_EQ(selnodo, nullptr);
  EXPECT_EQ(view_settings.grid_lines, 50);
  EXPECT_EQ(sim_options.file_cache_mb, 64);
}

TEST_F(RoundTrip, MissingEmitterClassSkipsTheParticleDataNotTheSectionsAfterIt) {
  Build();
  const std::string a = Path("a.cvn");
  ASSERT_TRUE(SaveWorkspace(a.c_str()));
  ResetScene();

  UseClassLibrary(CV_SCENE_FILE_PLUGIN_WITHOUT_EMITTER);
  const bool loaded = LoadWorkspace(a.c_str());
  ASSERT_TRUE(loaded);
  // The scene has two emitters, and each skipped record brings one message from the plug-in host
  // and one from the reader, hence four boxes.
  EXPECT_EQ(host.boxes, (std::vector<std::string>{kHostMissing, kReaderMissing, kHostMissing, kReaderMissing}));
  EXPECT_EQ(GetNumberOfNodes(NT_ALL), 2);
  bool logged = false;
  for (const std::string& line : host.logs) logged |= line.find("Particle data not read") != std::string::npos;
  EXPECT_TRUE(logged);
  // The selection lives in the skipped section; options and views do not.
  EXPECT_EQ(GetNumberOfSelected(), 0);
  EXPECT_EQ(FPS, 25);
  EXPECT_TRUE(follow_selection);
}

TEST_F(WorkspaceTest, UnusableFilesAreRefusedWithTheirMessages) {
  // This node stands for the user's open scene: a refused file must leave it in place.
  Make(kDaemonClass);
  const std::vector<std::string> before = Names();
  const std::string foreign = Path("foreign.cvn");
  ASSERT_NE(Open(foreign.c_str(), "wb"), nullptr);
  // The file opens with a chunk id other than WS_HEADER. The 107 after it looks like a current
  // version number, but must not be enough to get the file accepted.
  WriteChunk(0xCCDDCCDD);
  cv::PutI32(107);
  ASSERT_EQ(Close(), 0);
  const std::string no_nodes = Path("no_nodes.cvn");
  ASSERT_NE(Open(no_nodes.c_str(), "wb"), nullptr);
  WriteChunk(WS_HEADER);
  // Four numbers make a header of 16 bytes, which ends before the minutes, the preset and the
  // scale. The load stops there, so the message is about the header and not about the absent
  // nodes.
  for (int i = 0; i < 4; ++i) cv::PutI32(0);
  ASSERT_EQ(Close(), 0);

  struct Case {
    std::string path;
    std::string box;
  };
  const std::string missing = Path("missing.cvn");
  const Case cases[] = {
      {"", "Invalid name"},
      {missing, "Error reading workspace: " + missing},
      {foreign, "This is not a valid Corvane2 file"},
      {no_nodes, "Error reading workspace: damaged header section"},
  };
  for (const Case& c : cases) {
    host.boxes.clear();
    EXPECT_FALSE(LoadWorkspace(c.path.c_str())) << c.path;
    EXPECT_EQ(host.boxes, std::vector<std::string>{c.box}) << c.path;
    EXPECT_EQ(Names(), before);
    EXPECT_FALSE(loading_workspace);
  }
  EXPECT_EQ(frame, 0);
  EXPECT_EQ(scene_file[0], '\0');
}

TEST_F(WorkspaceTest, ANodeMayReadRecordsAfterTheLastSectionInPostLoad) {
  P(Make(kDaemonClass))->payload = 1;
  const std::string a = Path("a.cvn");
  ASSERT_TRUE(SaveWorkspace(a.c_str()));
  // Append a chunk of the node's own after the view settings.
  std::vector<uint8_t> bytes = ReadBytes(a);
  // The chunk is built by hand in the file's encoding: the id, a payload length of 4, then the
  // payload itself.
  cv::ByteWriter extra;
  extra.PutU32(0xC0FFEE01);
  extra.PutU32(4);
  extra.PutI32(4242);
  bytes.insert(bytes.end(), extra.bytes().begin(), extra.bytes().end());
  WriteBytes(a, bytes);
  ResetScene();

  static int32_t seen = 0;
  // The static keeps its value if the test runs more than once in a process, so it is cleared each
  // time.
  seen = 0;
  // The probe has to be set after ResetScene, which clears it. It finds the chunk only if the file
  // is still open when the nodes run their post-load step.
  Probe::post_load_probe = [](Nodo*) {
    if (FindChunk(0xC0FFEE01)) cv::GetI32(seen);
  };
  ASSERT_TRUE(LoadWorkspace(a.c_str()));
  EXPECT_EQ(seen, 4242);
  // The file is closed afterwards.
  EXPECT_FALSE(FindChunk(0xC0FFEE01));
}

TEST_F(WorkspaceTest, WriterLeavesThePreviousFileWhenItCannotWrite) {
  const std::string a = Path("a.cvn");
  ASSERT_TRUE(SaveWorkspace(a.c_str()));
  const std::vector<uint8_t> good = ReadBytes(a);
  // The folder does not exist, so nothing can be created there. The scene must go on belonging to
  // the last file written, with scene_file and that file's bytes unchanged.
  EXPECT_FALSE(SaveWorkspace(Path("no_such_folder/b.cvn").c_str()));
  // The box says which file and why.
  EXPECT_EQ(host.boxes, std::vector<std::string>{"Error writing workspace\n" + Path("no_such_folder/b.cvn") +
                                                  ": No such file or directory"});
  EXPECT_STREQ(scene_file, a.c_str());
  EXPECT_EQ(ReadBytes(a), good);
  EXPECT_FALSE(std::filesystem::exists(a + ".part"));
}

TEST_F(WorkspaceTest, SavingOverALinkWritesItsTargetAndClearsALeftoverPart) {
  namespace fs = std::filesystem;
  const std::string real = Path("real.cvn"), link = Path("link.cvn");
  ASSERT_TRUE(SaveWorkspace(real.c_str()));
  const std::vector<uint8_t> good = ReadBytes(real);
  // The target is replaced by an empty file. Since the scene has not changed, its bytes can equal
  // the first save again only if the second save wrote through the link.
  std::remove(real.c_str());
  std::FILE* junk = std::fopen(real.c_str(), "wb");
  ASSERT_NE(junk, nullptr);
  std::fclose(junk);
  fs::create_symlink(real, link);
  // Leftovers are placed beside both the link and its target, so the check at the end holds
  // whichever of the two names the writer builds its temporary name from.
  for (const std::string& leftover : {link + ".part", real + ".part"}) {
    std::FILE* f = std::fopen(leftover.c_str(), "wb");  // a crash's leftovers
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  ASSERT_TRUE(SaveWorkspace(link.c_str()));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), good);
  EXPECT_FALSE(fs::exists(link + ".part"));
  EXPECT_FALSE(fs::exists(real + ".part"));
  // The scene remembers the path it was given, not the target that the link leads to.
  EXPECT_STREQ(scene_file, link.c_str());
}

}  // namespace
}  // namespace wstest

namespace wstest {
namespace {

// Objects come from their own subsystem; this one remembers its source.
class TestObject : public ProbeNode<Nodo> {
 public:
  TestObject() { type = NT_OBJECT; }
  // Objects of a scene-data file keep the names the file gives them.
  bool KeepsNameOnAttach() const override { return source.source == 2; }
  // The object_record hook copies this out when the scene is saved; it tells the reader how to
  // make the object again.
  cv::ObjectRecord source;
};

class Objects : public WorkspaceTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first: it replaces the whole hook table, and would wipe out the
    // hooks set below.
    WorkspaceTest::SetUp();
    cv::WorkspaceHooks& h = cv::Workspace();
    // The cast holds because the objects in these tests are made as TestObject only.
    h.object_record = [](Nodo* n, cv::ObjectRecord& r) { r = static_cast<TestObject*>(n)->source; };
    h.create_object_from_file = [](const char* path, int format) -> Nodo* {
      Calls().push_back("file " + std::to_string(format) + " " + path);
      // The object is returned unlisted and the reader attaches it, unlike the import below, which
      // lists its objects itself.
      return new TestObject();
    };
    h.import_sd_scene = [](const char* path) {
      Calls().push_back(std::string("sd ") + path);
      // The import lists the objects of the scene-data file itself.
      auto* crate = new TestObject();
      std::snprintf(crate->name, sizeof crate->name, "Crate");
      // This must be set before AttachToList, which asks KeepsNameOnAttach. With 2 the name stays
      // "Crate"; otherwise it would be numbered, and the file's record for "Crate" would not match
      // it.
      crate->source.source = 2;
      crate->AttachToList();
      return true;
    };
  }

  // A source of 1 means an object made from its own file through create_object_from_file, with
  // `format` passed along; 2 means one that comes from importing the scene-data file.
  TestObject* Add(const char* name, uint8_t source, uint8_t format, const char* path) {
    auto* o = new TestObject();
    std::snprintf(o->name, sizeof o->name, "%s", name);
    o->source.source = source;
    o->source.format = format;
    std::snprintf(o->source.source_path, sizeof o->source.source_path, "%s", path);
    o->AttachToList();
    return o;
  }
};

TEST_F(Objects, ObjectsAreMadeFromTheirSourcesAndSceneDataObjectsTakeTheirState) {
  const std::string sd = Path("scene.sd");
  // Only the file's existence matters, since the import hook does not read the content.
  WriteBytes(sd, {1, 2, 3});
  std::snprintf(sd_scene_path, sizeof sd_scene_path, "%s", sd.c_str());
  sd_scene_open = true;
  P(Add("Rock", 1, 10, "/models/rock.obj"))->payload = 5;
  Add("Old", 1, 16, "/models/old.mdl");           // a format the reader skips
  P(Add("Crate", 2, 0, sd.c_str()))->payload = 6;  // driven by the SD file
  P(Add("Tree", 1, 14, "/models/tree.dxf"))->payload = 8;
  const std::string a = Path("a.cvn");
  ASSERT_TRUE(SaveWorkspace(a.c_str()));
  ResetScene();

  ASSERT_TRUE(LoadWorkspace(a.c_str()));
  // The import happens when the reader reaches Crate, between Rock and Tree, and not up front. Old
  // leaves no call at all, because its format is skipped before the hook is asked.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"file 10 /models/rock.obj", "sd " + sd, "file 14 /models/tree.dxf",
                                              "resolve groups", "scene loaded"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rock01", "Crate", "Tree01"}));
  EXPECT_EQ(P(GetNode("Rock01"))->payload, 5);
  // The import made the object, but the payload of 6 comes from the scene file's own node record.
  EXPECT_EQ(P(GetNode("Crate"))->payload, 6);
  EXPECT_EQ(P(GetNode("Tree01"))->payload, 8);
  EXPECT_TRUE(sd_scene_open);
  EXPECT_STREQ(sd_scene_path, sd.c_str());
}

// A relative source path belongs to the scene's folder. A project copied
// elsewhere keeps its object files in its objects folder: a stored path that
// is gone (written on another system, too) is looked for there by its file
// name. An object that cannot be made leaves the read not whole.
TEST_F(Objects, ObjectFilesAreFoundInTheProjectsObjectsFolderOrTheReadIsNotWhole) {
  std::filesystem::create_directories(dir_ / "objects");
  const std::string beside = (dir_ / "objects" / "rock.obj").string();
  WriteBytes(beside, {1});
  const std::string here = Path("tree.dxf");
  WriteBytes(here, {1});
  // Unlike the fixture's hook, this one returns null for a path that is not a file, so an object
  // can fail to be made.
  cv::Workspace().create_object_from_file = [](const char* path, int format) -> Nodo* {
    Calls().push_back("file " + std::to_string(format) + " " + path);
    return std::filesystem::is_regular_file(path) ? new TestObject() : nullptr;
  };
  // The backslashes are not separators on this system, so the reader must split the path itself to
  // get rock.obj and find it in the objects folder.
  Add("Rock", 1, 10, "C:\\models\\rock.obj");
  Add("Tree", 1, 14, "tree.dxf");
  Add("Lost", 1, 10, "/nowhere/lost.obj");
  const std::string a = Path("a.cvn");
  ASSERT_TRUE(SaveWorkspace(a.c_str()));
  ResetScene();

  // One lost object does not refuse the file: the load returns true, and the loss shows only in
  // WorkspaceReadFault.
  ASSERT_TRUE(LoadWorkspace(a.c_str()));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"file 10 " + beside, "file 14 " + here, "file 10 /nowhere/lost.obj",
                                              "resolve groups", "scene loaded"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rock01", "Tree01"}));
  EXPECT_EQ(cv::WorkspaceReadFault(), "Object not read: /nowhere/lost.obj");
}

TEST_F(Objects, ARefusedFileClosesTheSceneDataFileItOpened) {
  const std::string sd = Path("scene.sd");
  WriteBytes(sd, {1, 2, 3});
  std::snprintf(sd_scene_path, sizeof sd_scene_path, "%s", sd.c_str());
  sd_scene_open = true;
  Add("Crate", 2, 0, sd.c_str());
  const std::string a = Path("a.cvn");
  ASSERT_TRUE(SaveWorkspace(a.c_str()));
  ResetScene();
  cv::Workspace().clear_sd_scene = [] { Calls().push_back("clear sd"); };

  // A camera count below zero damages the section after the nodes.
  std::vector<uint8_t> bytes = ReadBytes(a);
  // Three 32-bit numbers come before the camera count, so it sits 12 bytes into the payload. Four
  // bytes of 0xFF make it -1.
  for (const Chunk& c : Chunks(bytes))
    if (c.id == WS_CAMERAS) std::fill_n(bytes.begin() + static_cast<long>(c.offset) + 12, 4, 0xFF);
  WriteBytes(a, bytes);
  EXPECT_FALSE(LoadWorkspace(a.c_str()));
  // The nodes come before the cameras, so the import has already run when the damage is found and
  // must be undone. Neither group resolving nor the loaded notice may follow.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"sd " + sd, "clear sd"}));
  EXPECT_EQ(root, nullptr);
  EXPECT_FALSE(sd_scene_open);
  EXPECT_STREQ(sd_scene_path, "");
}

TEST_F(Objects, SceneDataFileIsFoundBesideTheObjectsOrNotAtAll) {
  std::filesystem::create_directories(dir_ / "Objects");
  const std::string beside = (dir_ / "Objects" / "moved.sd").string();
  WriteBytes(beside, {1});
  std::snprintf(objects_dir, sizeof objects_dir, "%s", (dir_ / "Objects").string().c_str());

  std::snprintf(sd_scene_path, sizeof sd_scene_path, "/nowhere/moved.sd");
  // The stored path is gone, but objects_dir holds a file of the same name. The call must also
  // rewrite sd_scene_path to the place where it was found.
  EXPECT_TRUE(OpenWorkspaceSD());
  EXPECT_STREQ(sd_scene_path, beside.c_str());
  EXPECT_TRUE(host.boxes.empty());

  // Not found: the user is asked to locate it; a cancelled dialog fails.
  std::snprintf(sd_scene_path, sizeof sd_scene_path, "/nowhere/lost.sd");
  sd_scene_open = false;
  EXPECT_FALSE(OpenWorkspaceSD());
  EXPECT_EQ(host.boxes, std::vector<std::string>{"File not found: /nowhere/lost.sd"});
  EXPECT_STREQ(sd_scene_path, "");
  EXPECT_FALSE(sd_scene_open);
}

}  // namespace
}  // namespace wstest

namespace wstest {
namespace {

TEST_F(WorkspaceTest, StepBoundsFollowTheSubsteps) {
  struct Case {
    bool fixed;
    int32_t fps, substeps, substeps_min, substeps_max;
    float min_step, max_step;
  };
  // The bounds run opposite to the substeps: the most substeps give the smallest step. At 25 FPS
  // with 4 to 50 substeps, the step lies between 0.04 / 50 = 0.0008 and 0.04 / 4 = 0.01.
  const Case cases[] = {
      {true, 30, 10, 1, 333, (1.0f / 30) / 10, (1.0f / 30) / 10},  // fixed 10 at 30 FPS: 1/300 both
      {false, 30, 10, 1, 333, (1.0f / 30) / 333, 1.0f / 30},
      {false, 25, 10, 4, 50, (1.0f / 25) / 50, (1.0f / 25) / 4},
  };
  for (const Case& c : cases) {
    FPS = c.fps;
    frame_length = 1.0f / static_cast<float>(c.fps);
    sim_options.timestep_fixed = c.fixed;
    sim_options.substeps = c.substeps;
    sim_options.substeps_min = c.substeps_min;
    sim_options.substeps_max = c.substeps_max;
    UpdateTimeSteps();
    // The comparison is exact, so the table divides in two stages, first by the frame rate and
    // then by the substeps. Writing 1.0f / 300 instead could round differently.
    EXPECT_EQ(inct_min, c.min_step);
    EXPECT_EQ(inct_max, c.max_step);
  }
  // A new scene's bounds follow its substeps, as reading its file gives them.
  inct_force = 1.0f;
  SetSimDefaults();
  // inct_force was set to 1 just before, so this value must come from SetSimDefaults. It is the
  // rounded 0.03333, not 1.0f / 30 as the maximum step is.
  EXPECT_EQ(inct_force, 0.03333f);
  EXPECT_EQ(inct_min, (1.0f / 30) / 333);
  EXPECT_EQ(inct_max, 1.0f / 30);
  EXPECT_FALSE(sim_options.timestep_fixed);
  EXPECT_EQ(sim_options.substeps, 10);
}

}  // namespace
}  // namespace wstest

// Damaged scene files: a section that cannot be read refuses the file and
// leaves the scene as it was; bounded counts; random damage never crashes.

#include <algorithm>
#include <random>

#include "scene/plugin_host.h"
#include "workspace_test_util.h"

namespace wstest {
namespace {

class Damage : public WorkspaceTest {
 protected:
  // A saved scene of two emitters, a daemon and a mesh, with links, link
  // data, a parent and a selection; the scene is emptied afterwards.
  std::vector<uint8_t> SavedScene() {
    Nodo* fountain = Make(kEmitterClass);
    P(fountain)->payload = 7;
    Nodo* jet = Make(kEmitterClass);
    Nodo* gravity = Make(kDaemonClass);
    Nodo* mesh = new TestMesh();
    std::snprintf(mesh->name, sizeof mesh->name, "Surface");
    mesh->AttachToList();
    fountain->AddRefNode(gravity);
    auto* data = new TestLinkData();
    data->a = 4;
    mesh->AddRefNode(gravity, data);
    mesh->AddRefNode(fountain, new TestLinkData());
    mesh->AddRefNode(jet);
    gravity->SetLink(jet);
    jet->AddToSelection(false);
    selnodo = jet;
    FPS = 25;
    view_settings.grid_lines = 50;
    const std::string path = Path("good.cvn");
    EXPECT_TRUE(SaveWorkspace(path.c_str()));
    ResetScene();
    return ReadBytes(path);
  }

  // The scene a refused file must leave: empty, with a new scene's settings.
  void ExpectUntouched(const std::string& what) {
    EXPECT_EQ(root, nullptr) << what;
    EXPECT_EQ(FirstANI(), nullptr) << what;
    EXPECT_EQ(GetNumberOfSelected(), 0) << what;
    EXPECT_EQ(selnodo, nullptr) << what;
    EXPECT_EQ(selcrea, nullptr) << what;
    EXPECT_EQ(seldaemon, nullptr) << what;
    EXPECT_EQ(FPS, 30) << what;
    EXPECT_EQ(frame, 0) << what;
    EXPECT_EQ(view_settings.grid_lines, 100) << what;
    EXPECT_EQ(view_settings.cameras[1].kind, VK_TOP) << what;
    EXPECT_EQ(scene_file[0], '\0') << what;
    EXPECT_FALSE(loading_workspace) << what;
  }

  static bool Listed(const Nodo* node) {
    for (Nodo* n = root; n; n = n->next)
      if (n == node) return true;
    return false;
  }

  void ExpectConsistent(const std::string& what) {
    for (Nodo* n = root; n; n = n->next) {
      EXPECT_TRUE(!n->link || Listed(n->link)) << what;
      for (int i = 0; i < n->ref_count; ++i) EXPECT_TRUE(Listed(n->refs[i])) << what;
    }
    for (int i = 0; i < mulnodo_count; ++i) EXPECT_TRUE(Listed(mulnodo[i])) << what;
    EXPECT_TRUE(!selnodo || Listed(selnodo)) << what;
    EXPECT_TRUE(!selcrea || Listed(selcrea)) << what;
    EXPECT_TRUE(!seldaemon || Listed(seldaemon)) << what;
    EXPECT_FALSE(loading_workspace) << what;
  }

  bool LoadBytes(const std::vector<uint8_t>& bytes) {
    const std::string path = Path("damaged.cvn");
    WriteBytes(path, bytes);
    return LoadWorkspace(path.c_str());
  }

  static const Chunk& First(const std::vector<uint8_t>& bytes, uint32_t id) {
    static Chunk found;
    for (const Chunk& c : Chunks(bytes))
      if (c.id == id) return found = c;
    ADD_FAILURE() << "no chunk " << std::hex << id;
    return found = Chunk{0, 0, 0};
  }

  static void PutI32At(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  }
};

TEST_F(Damage, ADamagedSectionRefusesTheFileAndNamesIt) {
  const std::vector<uint8_t> good = SavedScene();
  struct Case {
    const char* section;
    void (*damage)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"camera", [](std::vector<uint8_t>& b) { PutI32At(b, First(b, WS_CAMERAS).offset + 12, -1); }},
      // The mesh's link record comes first: no parent, then its link count.
      {"link", [](std::vector<uint8_t>& b) { PutI32At(b, First(b, WS_LINK).offset + 257, -3); }},
      // The first emitter's particle block opens with its mark.
      {"particle data", [](std::vector<uint8_t>& b) { PutI32At(b, First(b, WS_PARTICLES).offset, 0); }},
      // The options become the last chunk and end after 100 bytes.
      {"options", [](std::vector<uint8_t>& b) {
         const Chunk options = First(b, WS_OPTIONS);
         b.resize(options.offset + 100);
         PutI32At(b, options.offset - 4, 100);
       }},
      {"node", [](std::vector<uint8_t>& b) {
         // The last chunk of the file becomes a node record of two bytes.
         const Chunk nodes = First(b, WS_NODES);
         PutI32At(b, nodes.offset + 4, 5);  // a fifth record
         cv::ByteWriter w;
         w.PutU32(WS_NODE);
         w.PutU32(2);
         w.PutU16(1);
         const Chunk cameras = First(b, WS_CAMERAS);
         b.resize(cameras.offset - 8);
         b.insert(b.end(), w.bytes().begin(), w.bytes().end());
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    host.boxes.clear();
    EXPECT_FALSE(LoadBytes(bytes)) << c.section;
    ASSERT_FALSE(host.boxes.empty()) << c.section;
    EXPECT_EQ(host.boxes.back(), std::string("Error reading workspace: damaged ") + c.section + " section");
    EXPECT_EQ(cv::WorkspaceReadFault(), host.boxes.back());
    ExpectUntouched(c.section);
  }
  // The same bytes undamaged load whole.
  EXPECT_TRUE(LoadBytes(good));
  EXPECT_EQ(GetNumberOfNodes(NT_ALL), 4);
  EXPECT_EQ(cv::WorkspaceReadFault(), "");
}

// A section that the file's version holds but that is not there refuses the
// file before any node is set up (a damaged file could ask the set-up for
// anything), and says which section it missed.
TEST_F(Damage, AMissingSectionRefusesTheFileBeforeAnyNodeIsSetUp) {
  const std::vector<uint8_t> good = SavedScene();
  struct Case {
    uint32_t chunk;
    const char* message;
    const char* section;
  };
  const Case cases[] = {
      {WS_NODE, "I/O error in node data section.", "damaged node"},
      {WS_CAMERAS, "Error reading camera data chunk", "missing camera"},
      {WS_LINK, "I/O error in reference load", "missing link"},
      {WS_PARTICLES, "I/O error in particle data section", "missing particle data"},
      {WS_OPTIONS, "I/O error in options data section", "missing options"},
      {WS_VIEWS, "I/O error in view data section", "missing view"},
  };
  static int set_up = 0;
  auto count_set_up = [](Nodo*) { ++set_up; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<uint8_t> bytes = good;
    // The last chunk of the kind loses its mark.
    const std::vector<Chunk> chunks = Chunks(bytes);
    const auto last = std::find_if(chunks.rbegin(), chunks.rend(), [&](const Chunk& k) { return k.id == c.chunk; });
    ASSERT_NE(last, chunks.rend());
    PutI32At(bytes, last->offset - 8, 0x0BADC0DE);
    host.boxes.clear();
    ResetScene();
    Probe::post_load_probe = count_set_up;
    set_up = 0;
    EXPECT_FALSE(LoadBytes(bytes));
    EXPECT_EQ(set_up, 0);
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(host.boxes.front(), c.message);
    EXPECT_EQ(host.boxes.back(), std::string("Error reading workspace: ") + c.section + " section");
    EXPECT_EQ(cv::WorkspaceReadFault(), c.message);
    ExpectUntouched(c.message);
  }
  // Whole, the same scene is set up.
  ResetScene();
  Probe::post_load_probe = count_set_up;
  EXPECT_TRUE(LoadBytes(good));
  EXPECT_EQ(set_up, 4);
}

TEST_F(Damage, CameraRecordsBeyondTheViewportsArePassedOver) {
  std::vector<uint8_t> bytes = SavedScene();
  const Chunk cameras = First(bytes, WS_CAMERAS);
  // Twelve records: the four written, then eight copies of the first with
  // its elevation changed to the record's number.
  std::vector<uint8_t> record(bytes.begin() + cameras.offset + 16, bytes.begin() + cameras.offset + 16 + 149);
  std::vector<uint8_t> extra;
  for (int32_t i = 4; i < 12; ++i) {
    PutI32At(record, 0, i);
    extra.insert(extra.end(), record.begin(), record.end());
  }
  bytes.insert(bytes.begin() + cameras.offset + cameras.length, extra.begin(), extra.end());
  PutI32At(bytes, cameras.offset - 4, static_cast<int32_t>(cameras.length + extra.size()));
  PutI32At(bytes, cameras.offset + 12, 12);

  ASSERT_TRUE(LoadBytes(bytes));
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(view_settings.cameras[3].elevation, 45);
  for (int i = 4; i < kViewportCount; ++i) EXPECT_EQ(view_settings.cameras[i].elevation, i);
  // The sections after it are read in step.
  EXPECT_EQ(GetNode("Surface01")->ref_count, 3);
  EXPECT_EQ(FPS, 25);
  EXPECT_EQ(view_settings.grid_lines, 50);
}

// A view of a kind no view has shows the perspective (it drew nothing at
// all), and the log says so; the other views keep their kinds.
TEST_F(Damage, AViewOfAnUnknownKindShowsThePerspective) {
  std::vector<uint8_t> bytes = SavedScene();
  const Chunk cameras = First(bytes, WS_CAMERAS);
  constexpr std::size_t kHeader = 16, kRecord = 149, kKindAt = 36;
  for (int32_t bad : {4, -1}) {
    SCOPED_TRACE(bad);
    PutI32At(bytes, cameras.offset + kHeader + 2 * kRecord + kKindAt, bad);
    host.logs.clear();
    ResetScene();
    ASSERT_TRUE(LoadBytes(bytes));
    EXPECT_EQ(view_settings.cameras[2].kind, VK_PERSPECTIVE);
    EXPECT_EQ(view_settings.cameras[1].kind, VK_TOP);
    EXPECT_EQ(view_settings.cameras[3].kind, VK_SIDE);
    const std::string expected = "View 3: unknown view kind " + std::to_string(bad) + ", shown in perspective";
    EXPECT_NE(std::find(host.logs.begin(), host.logs.end(), expected), host.logs.end());
  }
}

TEST_F(Damage, LinkDataOfAnUnknownKindDropsOnlyThatNodesLaterLinks) {
  const std::vector<uint8_t> bytes = SavedScene();
  cv::Workspace().create_link_data = [](int32_t, Nodo*) -> Data* { return nullptr; };
  ASSERT_TRUE(LoadBytes(bytes));
  EXPECT_EQ(GetNode("Surface01")->ref_count, 0);
  EXPECT_EQ(GetNode("Fountain01")->ref_count, 1);
  EXPECT_EQ(GetNode("Gravity01")->link, GetNode("Fountain02"));
  EXPECT_EQ(selnodo, GetNode("Fountain02"));
}

TEST_F(Damage, ALinkRecordToASkippedNodeIsReadAndDropped) {
  const std::vector<uint8_t> bytes = SavedScene();
  UseClassLibrary(CV_SCENE_FILE_PLUGIN_WITHOUT_DAEMON);
  const bool loaded = LoadBytes(bytes);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(host.boxes, (std::vector<std::string>{kHostMissing, kReaderMissing}));
  EXPECT_EQ(cv::WorkspaceReadFault(), "Plugin module not found (class id 102)");
  // The mesh's first link, with its record, went to the daemon: the record
  // is read and dropped, and the links after it stay in step.
  Nodo* mesh = GetNode("Surface01");
  ASSERT_EQ(mesh->ref_count, 2);
  EXPECT_EQ(mesh->refs[0], GetNode("Fountain01"));
  EXPECT_NE(mesh->ref_data[0], nullptr);
  EXPECT_EQ(mesh->refs[1], GetNode("Fountain02"));
  EXPECT_EQ(GetNode("Fountain01")->ref_count, 0);
  EXPECT_EQ(P(GetNode("Fountain01"))->particle_block, 7);
  EXPECT_EQ(selnodo, GetNode("Fountain02"));
}

// A file whose parent links go round (a node its own parent, or two nodes
// each other's) would make the first transform broadcast recurse without
// end: those links are refused with the picker's messages, the rest loads.
TEST_F(Damage, ParentLinksThatCloseACycleAreRefused) {
  Nodo* a = Make(kDaemonClass);
  Nodo* b = Make(kDaemonClass);
  Nodo* self = Make(kDaemonClass);
  Nodo* follower = Make(kEmitterClass);
  // Written as a damaged file holds them, past the checks of SetLink.
  a->link = b;
  b->link = a;
  self->link = self;
  follower->link = a;
  const std::string path = Path("cycle.cvn");
  ASSERT_TRUE(SaveWorkspace(path.c_str()));
  a->link = b->link = self->link = nullptr;
  ResetScene();

  host.logs.clear();
  ASSERT_TRUE(LoadWorkspace(path.c_str()));
  Nodo* ra = GetNode("Gravity01");
  Nodo* rb = GetNode("Gravity02");
  Nodo* rself = GetNode("Gravity03");
  Nodo* rfollower = GetNode("Fountain01");
  ASSERT_TRUE(ra && rb && rself && rfollower);
  // The first record read keeps its parent; the one closing the loop not.
  EXPECT_EQ(ra->link, rb);
  EXPECT_EQ(rb->link, nullptr);
  EXPECT_EQ(rself->link, nullptr);
  EXPECT_EQ(rfollower->link, ra);
  ASSERT_GE(host.logs.size(), 2u);
  EXPECT_EQ(host.logs[0], "Indirect self-link not permitted!");
  EXPECT_EQ(host.logs[1], "Direct self-link not permitted!");
  // Moving the head of the chain reaches its followers and ends.
  rb->position = Vector(1, 2, 3);
  rb->UpdateStaticMatrix();
  rb->BroadCast(NM_MOVED);
  EXPECT_FLOAT_EQ(rfollower->world.GetTranslation().x, 1.0f);
}

TEST_F(Damage, RandomFlipsAndCutsNeverCrashAndNeverHalfLoad) {
  const std::vector<uint8_t> good = SavedScene();
  std::mt19937 random(20261212);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = good;
    if (round % 3 == 0) {
      bytes.resize(std::uniform_int_distribution<size_t>(0, good.size() - 1)(random));
    } else {
      const int flips = 1 + round % 4;
      for (int f = 0; f < flips; ++f) {
        const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random);
        bytes[at] ^= static_cast<uint8_t>(1 + std::uniform_int_distribution<int>(0, 254)(random));
      }
    }
    if (!LoadBytes(bytes)) {
      ++refused;
      ExpectUntouched("round " + std::to_string(round));
    } else {
      // An accepted file (missing sections are reported and passed over)
      // leaves no reference to a node outside the list.
      ExpectConsistent("round " + std::to_string(round));
    }
    ResetScene();
  }
  EXPECT_GT(refused, 0);
}

// The plug-in host makes the nodes of a scene by class id.
class ThroughThePluginHost : public Damage {
 protected:
  void SetUp() override {
    Damage::SetUp();
    // The good library's classes are not the test classes: particle blocks
    // of a mark only.
    cv::Workspace().save_emitter_particles = [](Nodo*) { cv::PutI32(kParticleMagic); };
    cv::Workspace().load_emitter_particles = [](Nodo*) {
      int32_t mark = 0;
      return cv::GetI32(mark) && mark == kParticleMagic;
    };
    UseClassLibrary(CV_GOOD_PLUGIN);
  }
  void TearDown() override {
    DeleteNodos(NT_ALL);
    FreeAllPlugins();
    Damage::TearDown();
  }
};

constexpr int32_t kGoodDaemon = 201;
constexpr int32_t kGoodEmitter = 202;

TEST_F(ThroughThePluginHost, PluginNodesRoundTripAndAMissingClassGivesBothMessages) {
  ASSERT_NE(Make(kGoodEmitter), nullptr);
  ASSERT_NE(Make(kGoodDaemon), nullptr);
  const std::vector<std::string> names = Names();
  const std::string a = Path("a.cvn"), b = Path("b.cvn");
  UpdateTimeSteps();  // the reader derives the step bounds
  ASSERT_TRUE(SaveWorkspace(a.c_str()));
  DeleteNodos(NT_ALL);
  ASSERT_TRUE(LoadWorkspace(a.c_str()));
  EXPECT_EQ(Names(), names);
  ASSERT_NE(GetNode(NT_EMITTER, 0), nullptr);
  EXPECT_EQ(GetNode(NT_EMITTER, 0)->descriptor->class_id, kGoodEmitter);
  ASSERT_TRUE(SaveWorkspace(b.c_str()));
  EXPECT_EQ(ReadBytes(a), ReadBytes(b));
  DeleteNodos(NT_ALL);

  // A class no scanned library offers gives the host's message, then the
  // reader's; a tool class (no node class) only the reader's. Either way the
  // record is skipped and the next one loads.
  const struct {
    int32_t class_id;
    std::vector<std::string> boxes;
  } cases[] = {
      {101, {kHostMissing, kReaderMissing}},
      {203, {kReaderMissing}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = ReadBytes(a);
    PutI32At(bytes, First(bytes, WS_NODE).offset, c.class_id);
    host.boxes.clear();
    ASSERT_TRUE(LoadBytes(bytes)) << c.class_id;
    EXPECT_EQ(host.boxes, c.boxes) << c.class_id;
    EXPECT_EQ(Names(), std::vector<std::string>{names[1]}) << c.class_id;
    DeleteNodos(NT_ALL);
  }
}

}  // namespace
}  // namespace wstest

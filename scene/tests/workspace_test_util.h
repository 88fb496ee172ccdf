#pragma once
// Shared pieces of the scene file tests: node classes made through a
// stand-in plug-in host, a link record of kind 1, emitter particle blocks,
// a scene that leaves every setting at its default, and file helpers.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/descriptor.h"
#include "scene/simulation_options.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "scene_test_util.h"

namespace wstest {

constexpr int32_t kEmitterClass = 101;
constexpr int32_t kDaemonClass = 102;
constexpr int32_t kLiteClass = 103;  // a record of its own: a name and a number

// What a node of a test class records about its reading.
struct Probe {
  virtual ~Probe() = default;
  int32_t payload = 0;
  float level = 0.0f;
  int post_loads = 0;
  int dependants_runs = 0;
  int32_t particle_block = -1;  // what the particle data section gave it
  static inline void (*post_load_probe)(Nodo*) = nullptr;
};

// A node of a test class: its base class's record, then two fields of its own.
template <class Base>
class ProbeNode : public Base, public Probe {
 public:
  void Save() override {
    Base::Save();
    cv::PutI32(payload);
    cv::PutF32(level);
  }
  void Load() override {
    Base::Load();
    cv::GetI32(payload);
    cv::GetF32(level);
  }
  void PostLoad() override {
    ++post_loads;
    if (post_load_probe) post_load_probe(this);
  }
  void CalculaDependientes() override { ++dependants_runs; }
};

class TestEmitter : public ProbeNode<Creador> {};

class TestDaemon : public ProbeNode<Daemon> {
 public:
  int GetLinkTypes() override { return NT_EMITTER | NT_OBJECT | NT_MESH; }
};

// Meshes come from their own subsystem; a plain node stands in.
class TestMesh : public ProbeNode<Nodo> {
 public:
  TestMesh() { type = NT_MESH; }
};

// A node whose record does not start with the base record, so that files of
// any version can be written by hand: its name and a number.
class LiteNode : public TestDaemon {
 public:
  int GetLinkTypes() override { return NT_ALL; }
  void Save() override {
    cv::PutText(name, sizeof name);
    cv::PutI32(payload);
  }
  void Load() override {
    cv::GetText(name, sizeof name);
    cv::GetI32(payload);
  }
};

class TestDescriptor : public Descriptor {
 public:
  TestDescriptor(int32_t id, int32_t node_type, const char* class_name) {
    category = node_type;
    class_id = id;
    std::snprintf(name, sizeof name, "%s", class_name);
  }
  void* Create() override {
    if (class_id == kLiteClass) return static_cast<Nodo*>(new LiteNode());
    if (category == NT_EMITTER) return static_cast<Nodo*>(new TestEmitter());
    return static_cast<Nodo*>(new TestDaemon());
  }
};

inline Probe* P(Nodo* n) { return dynamic_cast<Probe*>(n); }

// The mesh's per-fluid record stands in for every kind-1 link record.
class TestLinkData : public Data {
 public:
  TestLinkData() { kind = 1; }
  void Save() override {
    cv::PutI32(a);
    cv::PutF32(b);
  }
  void Load() override {
    cv::GetI32(a);
    cv::GetF32(b);
  }
  int32_t a = 0;
  float b = 0.0f;
};

constexpr int32_t kParticleMagic = 0x5EED;

// The plug-in classes the stand-in host offers; a test removes one to play
// a missing plug-in.
inline std::map<int32_t, TestDescriptor*>& Classes() {
  static TestDescriptor emitter(kEmitterClass, NT_EMITTER, "Fountain");
  static TestDescriptor daemon(kDaemonClass, NT_DAEMON, "Gravity");
  static TestDescriptor lite(kLiteClass, NT_DAEMON, "Lite");
  static std::map<int32_t, TestDescriptor*> classes;
  if (classes.empty()) classes = {{kEmitterClass, &emitter}, {kDaemonClass, &daemon}, {kLiteClass, &lite}};
  return classes;
}

inline std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

inline void WireHooks() {
  cv::WorkspaceHooks& h = cv::Workspace();
  h = cv::WorkspaceHooks();
  h.create_plugin_node = [](int32_t id) -> Nodo* {
    auto it = Classes().find(id);
    return it == Classes().end() ? nullptr : CreaNodo(it->second);
  };
  h.create_mesh_node = []() -> Nodo* { return new TestMesh(); };
  h.create_link_data = [](int32_t kind, Nodo*) -> Data* { return kind == 1 ? new TestLinkData() : nullptr; };
  h.save_emitter_particles = [](Nodo* e) {
    cv::PutI32(kParticleMagic);
    cv::PutI32(P(e)->payload);
  };
  h.load_emitter_particles = [](Nodo* e) {
    int32_t magic = 0, value = 0;
    if (!cv::GetI32(magic) || magic != kParticleMagic || !cv::GetI32(value)) return false;
    P(e)->particle_block = value;
    return true;
  };
  h.resolve_particle_groups = [] { Calls().push_back("resolve groups"); };
  h.scene_loaded = [] { Calls().push_back("scene loaded"); };
}

// The state a new scene leaves.
inline void ResetScene() {
  DeleteNodos(NT_ALL);
  ClearSelection();
  RemAllANI();
  sim_options = SimulationOptions();
  SetSimDefaults();
  std::snprintf(sim_options.notify_host, sizeof sim_options.notify_host, "%s", "localhost");
  view_settings = ViewSettings();
  view_settings.ResetCameras();
  follow_selection = false;
  tuniversal = tframe = tbuzz = 0.0f;
  frame = 0;
  elapsed_minutes = 0.0;
  flag_fullsim = fullsim_latched = true;
  last_output_frame = 0;
  cv::ScenePreset() = 1;
  cv::SceneScale() = 1.0f;
  for (int t : {NT_EMITTER, NT_DAEMON, NT_OBJECT, NT_MESH}) cv::SelectOfKind(t, nullptr);
  scene_file[0] = sd_scene_path[0] = '\0';
  sd_scene_open = false;
  workspace_version = kWorkspaceVersion;
  loading_workspace = false;
  Probe::post_load_probe = nullptr;
  Calls().clear();
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One chunk of a file in the chunk library's encoding (id, payload length,
// payload), as its header documents it.
struct Chunk {
  uint32_t id;
  size_t offset;  // of the payload
  uint32_t length;
};

inline std::vector<Chunk> Chunks(const std::vector<uint8_t>& bytes) {
  std::vector<Chunk> chunks;
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    cv::ByteReader r(bytes.data() + at, 8);
    uint32_t id = 0, length = 0;
    r.GetU32(id);
    r.GetU32(length);
    chunks.push_back({id, at + 8, length});
    at += 8 + static_cast<size_t>(length);
  }
  return chunks;
}

inline std::vector<uint32_t> LengthsOf(const std::vector<uint8_t>& bytes, uint32_t id) {
  std::vector<uint32_t> lengths;
  for (const Chunk& c : Chunks(bytes))
    if (c.id == id) lengths.push_back(c.length);
  return lengths;
}

class WorkspaceTest : public scenetest::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    wired_ = cv::Workspace();  // what other subsystems wired at start-up
    WireHooks();
    ResetScene();
    dir_ = std::filesystem::temp_directory_path() / ("corvane_ws_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    ResetScene();
    cv::Workspace() = wired_;
    std::filesystem::remove_all(dir_);
    SceneTest::TearDown();
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  Nodo* Make(int32_t class_id) {
    Nodo* n = CreaNodo(Classes().at(class_id));
    n->AttachToList();
    return n;
  }

  std::filesystem::path dir_;
  cv::WorkspaceHooks wired_;
};

}  // namespace wstest

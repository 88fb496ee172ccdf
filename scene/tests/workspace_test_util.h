#pragma once
// Shared pieces of the scene file tests: node classes read through the
// plug-in host from the tests' own library, a link record of kind 1, emitter
// particle blocks, a scene that leaves every setting at its default, and
// file helpers.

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
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "scene_file_classes.h"
#include "scene_test_util.h"

namespace wstest {

// A class no library offers: the plug-in host says so, then the reader.
inline const std::string kHostMissing = "Error. Descriptor not found in DLL list";
inline const std::string kReaderMissing = "Plugin module not found";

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

inline std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

inline void WireHooks() {
  cv::WorkspaceHooks& h = cv::Workspace();
  h = cv::WorkspaceHooks();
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
    UseClassLibrary(CV_SCENE_FILE_PLUGIN);
  }
  void TearDown() override {
    ResetScene();
    FreeAllPlugins();
    cv::Workspace() = wired_;
    std::filesystem::remove_all(dir_);
    SceneTest::TearDown();
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  Nodo* Make(int32_t class_id) {
    Nodo* n = CreaNodo(LoadedDescriptor(LoadClassDescriptor(class_id)));
    if (n) n->AttachToList();
    return n;
  }

  // Makes `library` the only one in the plug-ins folder and scans it; the
  // scene must hold no node of a plug-in class.
  void UseClassLibrary(const char* library) {
    const std::filesystem::path folder = dir_ / "plugins";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(library, folder / "scene_file_classes.so");
    SetPluginsFolder(folder.c_str());
    ASSERT_TRUE(ScanPlugins());
  }

  std::filesystem::path dir_;
  cv::WorkspaceHooks wired_;
};

}  // namespace wstest

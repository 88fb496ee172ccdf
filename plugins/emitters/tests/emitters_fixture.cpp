#include "emitters_fixture.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "cvmath/random.h"
#include "fluid/sim_globals.h"
#include "scene/anifloat.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"

namespace emtest {

namespace {
constexpr unsigned kChunk = 0xE1E1E1E1;
}

RecordingHost::RecordingHost() { previous_ = cv::SetHostServices(this); }
RecordingHost::~RecordingHost() { cv::SetHostServices(previous_); }

void EmittersTest::SetUp() {
  const std::string folder = std::filesystem::path(CV_EMITTERS_PLUGIN).parent_path().string();
  SetPluginsFolder(folder.c_str());
  ASSERT_TRUE(ScanPlugins());
  tbuzz = 0.0f;
  inct = 0.01f;
  workspace_version = kWorkspaceVersion;
  RandomSeed(1);
  path_ = (std::filesystem::temp_directory_path() /
           ("corvane_emitters_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin"))
              .string();
}

void EmittersTest::TearDown() {
  DeleteNodos(NT_ALL);
  ClearSelection();
  FreeAllPlugins();
  std::filesystem::remove(path_);
  tbuzz = 0.0f;
  workspace_version = kWorkspaceVersion;
}

Creador* EmittersTest::Make(int class_id) {
  Nodo* node = CreaNodo(LoadedDescriptor(LoadClassDescriptor(class_id)));
  EXPECT_NE(node, nullptr) << "class " << class_id;
  if (!node) return nullptr;
  node->AttachToList();
  auto* e = static_cast<Creador*>(node);
  e->fluid->Regenera();
  return e;
}

void EmittersTest::Set(Creador* e, int item, float value) {
  EXPECT_TRUE(e->descriptor->param_callback(item, &value, e));
}

void EmittersTest::SetCheck(Creador* e, int item, bool on) {
  uint8_t v = on ? 1 : 0;
  EXPECT_TRUE(e->descriptor->param_callback(item, &v, e));
}

std::vector<Particula*> EmittersTest::Particles(const Creador* e) {
  std::vector<Particula*> out;
  for (Particula* p = e->fluid->First(); p; p = p->next) out.push_back(p);
  return std::vector<Particula*>(out.rbegin(), out.rend());
}

namespace {

std::vector<uint8_t> Written(const std::string& path, void (*write)(void*), void* arg) {
  EXPECT_NE(Open(path.c_str(), "wb"), nullptr);
  WriteChunk(kChunk);
  write(arg);
  EXPECT_EQ(Close(), 0);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GE(bytes.size(), 8u);
  return std::vector<uint8_t>(bytes.begin() + 8, bytes.end());
}

}  // namespace

std::vector<uint8_t> EmittersTest::Capture(void (*write)(void*), void* arg) { return Written(path_, write, arg); }

std::vector<uint8_t> EmittersTest::SaveBytes(Nodo* node) {
  return Written(path_, [](void* n) { static_cast<Nodo*>(n)->Save(); }, node);
}

std::vector<uint8_t> EmittersTest::BaseBytes(Creador* node) {
  return Written(path_, [](void* n) { static_cast<Creador*>(n)->Creador::Save(); }, node);
}

void EmittersTest::LoadBytes(const std::vector<uint8_t>& payload, Nodo* node, int version, int32_t* next) {
  Written(path_, [](void* p) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(p);
    cv::PutBytes(bytes->data(), bytes->size());
  }, const_cast<std::vector<uint8_t>*>(&payload));
  ASSERT_NE(Open(path_.c_str(), "rb"), nullptr);
  ASSERT_TRUE(ReadChunk(kChunk));
  workspace_version = version;
  node->Load();
  if (next) cv::GetI32(*next);
  workspace_version = kWorkspaceVersion;
  Close();
}

bool Near(const Vector& a, const Vector& b, float eps) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

}  // namespace emtest

/*
 * Sets up a fresh plug-in host for each test and gives the tests their building blocks: emitters,
 * mesh objects, item changes and saved records. SetUp loads the plug-ins and resets the simulation
 * globals, and TearDown deletes the nodes before it frees the plug-ins. Item changes go through
 * the class descriptor's callback, as a user's would. Records pass through one temporary file per
 * test: Written saves a chunk and returns its payload, SaveBytes also remembers the whole file,
 * and LoadBytes replays that file or wraps foreign bytes in a new chunk.
 */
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
#include "objects/body.h"
#include "scene/anifloat.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"

namespace emtest {

namespace {
// Written puts this id at the head of the file and LoadBytes requires it when reading, so both
// must use the same value.
constexpr unsigned kChunk = 0xE1E1E1E1;
}

// The host it replaces is kept and put back by the destructor. Hosts may therefore nest, as long
// as they are destroyed in reverse order, which members of a fixture are.
RecordingHost::RecordingHost() { previous_ = cv::SetHostServices(this); }
RecordingHost::~RecordingHost() { cv::SetHostServices(previous_); }

// As the real dialog answered with OK: the picked nodes replace the given ones.
bool RecordingHost::OpenSelectNodoMultiple(HWND, std::vector<Nodo*>& chosen, int, const std::vector<Nodo*>&) {
  chosen = picks;
  return true;
}

Body* EmittersTest::MakeObject(const char* name, const std::vector<Vector>& places,
                               const std::vector<std::array<int, 3>>& faces) {
  auto* b = new Body();
  b->AttachToList();
  std::snprintf(b->name, sizeof b->name, "%s", name);
  b->nv = static_cast<int32_t>(places.size());
  b->nf = static_cast<int32_t>(faces.size());
  b->vertices = new Vertex[places.size()];
  b->faces = new Face[faces.size()];
  for (int i = 0; i < b->nv; ++i) {
    b->vertices[i].local = places[i];
    b->vertices[i].index = i;
  }
  for (int f = 0; f < b->nf; ++f)
    for (int k = 0; k < 3; ++k) {
      b->faces[f].index[k] = faces[f][k];
      // A face refers to its corners by index and by pointer. The pointers lead into b->vertices,
      // so that array must not be replaced while the faces are in use.
      b->faces[f].v[k] = &b->vertices[faces[f][k]];
    }
  b->SetFaceOwner();
  b->SetupGeometry();
  b->CalculateFaceGlobalNormals();
  b->CalculateVertexNormals();
  b->CalculateCG();
  return b;
}

Body* EmittersTest::MakeBox(const char* name, Vector c, Vector h) {
  std::vector<Vector> v;
  // The bits of the corner number choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner
  // 5 is thus (+x, -y, +z).
  for (int i = 0; i < 8; ++i)
    v.push_back(Vector(c.x + (i & 1 ? h.x : -h.x), c.y + (i & 2 ? h.y : -h.y), c.z + (i & 4 ? h.z : -h.z)));
  // Corners go round the rim of each side, so the cut from the first to the third is a diagonal.
  // In plain order 0, 1, 2, 3 the two triangles would overlap.
  const int quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  std::vector<std::array<int, 3>> f;
  for (const auto& q : quads)
    for (const std::array<int, 3> t : {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}}) {
      // The front faces outwards: (c2 - c0) x (c1 - c0) points away from the centre.
      const Vector n = CrossProduct(v[t[2]] - v[t[0]], v[t[1]] - v[t[0]]);
      const Vector out = (v[t[0]] + v[t[1]] + v[t[2]]) * (1.0f / 3.0f) - c;
      // n * out is the dot product; when it is not positive, swapping the last two corners turns
      // the face round. Triangle 0, 1, 3 on the -z side has n along -z and is kept, while 4, 5, 7
      // on the +z side has the same n and is swapped.
      f.push_back(n * out > 0.0f ? t : std::array<int, 3>{t[0], t[2], t[1]});
    }
  return MakeObject(name, v, f);
}

void EmittersTest::SetUp() {
  const std::string folder = std::filesystem::path(CV_EMITTERS_PLUGIN).parent_path().string();
  SetPluginsFolder(folder.c_str());
  ASSERT_TRUE(ScanPlugins());
  tbuzz = 0.0f;
  inct = 0.01f;
  workspace_version = kWorkspaceVersion;
  // A fixed seed makes the draws of a test independent of the tests that ran before it.
  RandomSeed(1);
  // The process id and the test name keep test processes that run at the same time from sharing a
  // file.
  path_ = (std::filesystem::temp_directory_path() /
           ("corvane_emitters_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin"))
              .string();
}

void EmittersTest::TearDown() {
  // Nodes go first because their methods live in the plug-in; once it is freed, their destructors
  // could no longer run.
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
  // EXPECT_NE records the failure but does not leave the function, so null has to be caught before
  // the node is used.
  if (!node) return nullptr;
  node->AttachToList();
  auto* e = static_cast<Creador*>(node);
  e->fluid->Regenera();
  return e;
}

void EmittersTest::Set(Creador* e, int item, float value) {
  EXPECT_TRUE(e->descriptor->param_callback(item, &value, e));
}

// The callback gets an untyped address, so the type behind it must match the item: one byte for a
// check box, where Set passes a float.
void EmittersTest::SetCheck(Creador* e, int item, bool on) {
  uint8_t v = on ? 1 : 0;
  EXPECT_TRUE(e->descriptor->param_callback(item, &v, e));
}

std::vector<Particula*> EmittersTest::Particles(const Creador* e) {
  std::vector<Particula*> out;
  for (Particula* p = e->fluid->First(); p; p = p->next) out.push_back(p);
  // The fluid's list starts with the newest particle, so it is reversed.
  return std::vector<Particula*>(out.rbegin(), out.rend());
}

namespace {

std::vector<uint8_t> Written(const std::string& path, void (*write)(void*), void* arg,
                             std::vector<uint8_t>* whole = nullptr) {
  EXPECT_NE(Open(path.c_str(), "wb"), nullptr);
  WriteChunk(kChunk);
  write(arg);
  // The file must be closed before it is read back, so that buffered bytes have reached it.
  EXPECT_EQ(Close(), 0);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GE(bytes.size(), 8u);
  if (whole) *whole = bytes;
  // Drops the 8 bytes that WriteChunk put ahead of the payload.
  return std::vector<uint8_t>(bytes.begin() + 8, bytes.end());
}

}  // namespace

std::vector<uint8_t> EmittersTest::Capture(void (*write)(void*), void* arg) { return Written(path_, write, arg); }

std::vector<uint8_t> EmittersTest::SaveBytes(Nodo* node) {
  std::vector<uint8_t> whole;
  std::vector<uint8_t> payload = Written(path_, [](void* n) { static_cast<Nodo*>(n)->Save(); }, node, &whole);
  // The payload is the key, so two saves with equal payloads share an entry and the later file
  // replaces the earlier.
  saved_files_[payload] = whole;
  return payload;
}

std::vector<uint8_t> EmittersTest::BaseBytes(Creador* node) {
  // The qualified call bypasses virtual dispatch, so a derived class's own fields are not written.
  // Tests use the size of this result to find where those fields begin in a full record.
  return Written(path_, [](void* n) { static_cast<Creador*>(n)->Creador::Save(); }, node);
}

void EmittersTest::LoadBytes(const std::vector<uint8_t>& payload, Nodo* node, int version, int32_t* next) {
  // Bytes a save gave are read from the file it wrote, with the chunks the
  // class writes after its record; other bytes are one record.
  if (auto saved = saved_files_.find(payload); saved != saved_files_.end()) {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->second.data()), static_cast<std::streamsize>(saved->second.size()));
  } else {
    Written(path_, [](void* p) {
      auto* bytes = static_cast<std::vector<uint8_t>*>(p);
      cv::PutBytes(bytes->data(), bytes->size());
    }, const_cast<std::vector<uint8_t>*>(&payload));
  }
  ASSERT_NE(Open(path_.c_str(), "rb"), nullptr);
  ASSERT_TRUE(ReadChunk(kChunk));
  // Load takes no version argument; the global carries it, so it is set before the call and
  // restored afterwards.
  workspace_version = version;
  node->Load();
  // Must come straight after Load, while the file is still positioned at the end of what the node
  // read.
  if (next) cv::GetI32(*next);
  workspace_version = kWorkspaceVersion;
  Close();
}

bool Near(const Vector& a, const Vector& b, float eps) {
  // Compares axis by axis with the limit included, so the distance between the points may slightly
  // exceed eps. A NaN component makes the result false.
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

}  // namespace emtest

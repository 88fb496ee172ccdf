#pragma once
// Tests of the emitters plug-in run the real emitters.so through the plug-in
// host: classes are loaded by id, nodes made by the host's factory, items
// changed through each class's own callback and read through its bindings.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cvmath/cvmath.h"
#include "fluid/fluido.h"
#include "scene/creador.h"
#include "scene/descriptor.h"
#include "scene/paramblock.h"
#include "scene/anifloat.h"
#include <algorithm>
#include "host/host.h"

class Body;

namespace emtest {

constexpr int kCircle = 103, kSquare = 101, kTriangle = 102, kLinear = 105, kSphere = 104, kCylinder = 107;
constexpr int kBitmap = 112, kObjectEmitter = 108, kFillAffect = 106, kBinaryLoader = 109, kNBinaryLoader = 110;

// Message boxes and log lines the plug-in raised.
class RecordingHost : public cv::HostServices {
 public:
  RecordingHost();
  ~RecordingHost() override;
  void ShowLog(cv::LogKind, const char* message, const char*) override { logs.push_back(message); }
  int MessageBox(const char* text, const char* caption, int) override {
    boxes.push_back(text);
    captions.push_back(caption);
    return 1;
  }
  // What the file dialogs answer (empty: cancelled), and the kinds asked.
  STR_File Abre(HWND, char kind) override { return Answer(kind); }
  STR_File Graba(HWND, char kind) override { return Answer(kind); }
  // What the node pickers answer.
  Nodo* OpenSelectNodoWindow(HWND, Nodo*, int) override { return pick; }
  bool OpenSelectNodoMultiple(HWND, std::vector<Nodo*>& chosen, int, const std::vector<Nodo*>&) override;
  Nodo* pick = nullptr;
  std::vector<Nodo*> picks;
  std::vector<std::string> logs, boxes, captions;
  std::string picked;
  std::vector<int> dialog_kinds;

 private:
  STR_File Answer(char kind) {
    dialog_kinds.push_back(kind);
    answer_ = picked;
    STR_File f;
    f.path = answer_.data();
    f.kind = kind;
    return f;
  }
  std::string answer_;
  cv::HostServices* previous_;
};

class EmittersTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A node of the class, in the node list, its fluid reset (which places
  // it and sizes it for the fluid's particle spacing).
  Creador* Make(int class_id);
  // The user changes an item.
  void Set(Creador* e, int item, float value);
  void SetCheck(Creador* e, int item, bool on);
  // The member bound to an item.
  template <class T>
  T& Item(Creador* e, int item) {
    e->SetParameterBlock();
    void* bound = e->descriptor->param_block->GetItem(item);
    EXPECT_NE(bound, nullptr) << "item " << item;
    return *static_cast<T*>(bound);
  }
  float& F(Creador* e, int item) { return Item<float>(e, item); }

  // Particles in creation order.
  static std::vector<Particula*> Particles(const Creador* e);

  // ---- streams ----
  // The bytes that `write` puts into a chunk.
  std::vector<uint8_t> Capture(void (*write)(void*), void* arg);
  std::vector<uint8_t> SaveBytes(Nodo* node);
  // Bytes of the emitter base record alone.
  std::vector<uint8_t> BaseBytes(Creador* node);
  // Reads `payload` into `node` as a file of `version`; `next` takes the
  // 32-bit word that follows the node's record.
  void LoadBytes(const std::vector<uint8_t>& payload, Nodo* node, int version, int32_t* next = nullptr);

  // An object of the node list named `name` with vertices at `places`
  // (object space = world) and faces of the corner triples; normals, boxes
  // and areas set up as an import does.
  Body* MakeObject(const char* name, const std::vector<Vector>& places, const std::vector<std::array<int, 3>>& faces);
  // A closed box of 12 triangles facing outwards.
  Body* MakeBox(const char* name, Vector centre, Vector half);

  RecordingHost host_;
  std::string path_;
  // The whole file of each record SaveBytes gave.
  std::map<std::vector<uint8_t>, std::vector<uint8_t>> saved_files_;
};

bool Near(const Vector& a, const Vector& b, float eps = 1e-4f);

}  // namespace emtest

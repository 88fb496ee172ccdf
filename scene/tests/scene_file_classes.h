#pragma once
// The scene-file tests' node classes. The test library scene_file_plugin
// offers them through the plug-in host, so the tests read scenes exactly as
// the program does; the tests look into the nodes through Probe.

#include <cstdio>

#include "chunkfile/le_io.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/descriptor.h"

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

}  // namespace wstest

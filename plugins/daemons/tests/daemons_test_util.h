#pragma once
// Shared pieces of the daemons tests: the real daemons.so loaded through the
// plug-in host from a folder of its own, daemons made by class id and set
// through their change callback, their fields read through the items they
// bind, one-particle fluids, and objects with a rigid body.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chunkfile/le_io.h"
#include "fluid/fluido.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "scene/anifloat.h"
#include "scene/daemon.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/plugin_host.h"
#include "solidsim/rigid_body.h"

namespace daemontest {

enum ClassId {
  kVortex = 1,
  kAttractor = 2,
  kGravity = 3,
  kCoriolis = 4,
  kMagic = 5,
  kNoiseField = 6,
  kDragForce = 7,
  kLimbo = 8,
  kWind = 9,
  kHeater = 10,
  kTextureGizmo = 13,
  kSurfaceTension = 14,
  kColorPlane = 15,
  kObjectField = 16,
  kLayeredVortex = 17,
  kSpline = 18,
  kAudio = 19,
  kTractor = 20,
  kKillVolume = 21,
  kKillAge = 22,
  kKillSpeed = 23,
  kKillIsolated = 24,
  kKillCollision = 25,
  kKillSphere = 26,
  kEllipsoidForce = 27,
  kSfSurface = 28,
};

inline void ExpectVectorNear(const Vector& got, const Vector& want, float tol = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

inline bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Whether the item is enabled once the node has bound its items.
inline bool ItemEnabled(Nodo* node, int id) {
  node->SetParameterBlock();
  for (auto& item : node->descriptor->param_block->items)
    if (item->id == id) return item->enabled;
  ADD_FAILURE() << "no item " << id;
  return false;
}

// Gives the object one triangle in the XZ plane with corners (0,0,0),
// (1,0,0), (0,0,1), and a name.
inline void MakeTriangle(Body* b, const char* name) {
  b->nv = 3;
  b->vertices = new Vertex[3];
  b->vertices[0].world = Vector(0, 0, 0);
  b->vertices[1].world = Vector(1, 0, 0);
  b->vertices[2].world = Vector(0, 0, 1);
  b->nf = 1;
  b->faces = new Face[1];
  for (int i = 0; i < 3; ++i) b->faces[0].v[i] = &b->vertices[i];
  b->CalculateFaceBBoxes();
  b->CalculateFaceGlobalNormals();
  std::snprintf(b->name, sizeof b->name, "%s", name);
}

// Turns an object with its geometry in place into a dynamic one as the
// objects page does: the dynamics settings, then its rigid body built and
// put in the program's world.
inline void MakeDynamic(Body* b, int type, float mass, bool locked) {
  b->mass = mass;
  b->dynamics = true;
  b->dynamics_type = type;
  b->lock_animation = locked;
  b->object_friction = 0.6f;
  b->elasticity = 0.2f;
  BuildAndInsertRigidBody(b);
}

// A rigid body with no shape of its own: enough for loads and activation.
class LoadProbe : public rigid_body {
 public:
  void SetConfiguration(configurationInfo*) override {}
  void ComputeInertia() override {}
  bool CheckOverlap(rigid_body*) override { return false; }
  bool ComputeContacts(rigid_body*, DVector*, DVector*, double*, unsigned* count, double*) override {
    *count = 0;
    return false;
  }
  void FitToPoly3D(poly3D*) override {}
  double ComputeCollisionScale() override { return 1.0; }
};

// A node base record as files before version 60 hold it: no matrices, no
// extra fields, no keys in the channel records; the id since 51, the
// sub-selection since 14.
inline void PutVec(cv::ByteWriter& w, const Vector& v);
inline void PutOldAni(cv::ByteWriter& w, float value);
inline void PutOldBase(cv::ByteWriter& w, Nodo* node, int version) {
  w.PutI32(node->stream_kind);
  for (const Vector* v : {&node->position, &node->rotation, &node->scale, &node->pivot, &node->extra_vector}) PutVec(w, *v);
  w.PutU8(1);
  w.PutText("Loaded", 256);
  PutVec(w, Vector(0.1f, 0.2f, 0.3f));
  PutVec(w, Vector(0.4f, 0.5f, 0.6f));
  if (version >= 51) w.PutU32(77);
  if (version >= 14) w.PutI32(0);  // sub-selection
  for (int i = 0; i < 10; ++i) PutOldAni(w, 0.0f);
}
inline void PutVec(cv::ByteWriter& w, const Vector& v) {
  w.PutF32(v.x);
  w.PutF32(v.y);
  w.PutF32(v.z);
}
inline void PutOldAni(cv::ByteWriter& w, float value) {
  w.PutI32(1);
  w.PutF32(value);
  w.PutF32(value);
  w.PutF32(-3.4028235e38f);
  w.PutF32(3.4028235e38f);
  w.PutI32(2);
  w.PutU8(0);
}

class DaemonsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::filesystem::temp_directory_path() / ("corvane_daemons_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(CV_DAEMONS_MODULE, folder_ / "daemons.so",
                               std::filesystem::copy_options::overwrite_existing);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

  void SetUp() override {
    SetPluginsFolder(folder_.c_str());
    ASSERT_TRUE(ScanPlugins());
  }
  void TearDown() override {
    // The listed nodes hear of each unlisted object's end, as of a deleted
    // node's: a daemon naming one lets it go (deleting a node reads the scene).
    for (Body* b : bodies_) {
      b->BroadCast(NM_DELETED);
      delete b->rigid;
      b->rigid = nullptr;
      delete b;
    }
    DeleteNodos(NT_ALL);
    ClearSelection();
    FreeAllPlugins();
  }

  // A new daemon of the class, in the node list, its matrix built.
  Daemon* Make(int class_id) {
    Descriptor* d = LoadedDescriptor(LoadClassDescriptor(class_id));
    EXPECT_NE(d, nullptr) << "class " << class_id;
    if (!d) return nullptr;
    auto* daemon = static_cast<Daemon*>(CreaNodo(d));
    EXPECT_NE(daemon, nullptr);
    if (!daemon) return nullptr;
    daemon->AttachToList();
    daemon->UpdateStaticMatrix();
    return daemon;
  }

  // The user changes an item: the class's change callback stores it.
  template <class T>
  static void Set(Nodo* node, int id, T value) {
    EXPECT_TRUE(node->descriptor->param_callback(id, &value, node));
  }

  // The field an item is bound to, read through the binding.
  template <class T>
  static T Get(Nodo* node, int id) {
    node->SetParameterBlock();
    ParamBlock* block = node->descriptor->param_block;
    for (auto& item : block->items)
      if (item->id == id && item->value) {
        T v;
        std::memcpy(&v, item->value, sizeof v);
        return v;
      }
    ADD_FAILURE() << "item " << id << " not bound";
    return T();
  }

  // public: helpers outside the fixture use it too.
 public:
  static void Place(Nodo* node, Vector position, Vector rotation = Vector(), Vector scale = Vector(1, 1, 1)) {
    node->position = position;
    node->rotation = rotation;
    node->scale = scale;
    node->UpdateStaticMatrix();
  }

 protected:
  // What one daemon call did to one particle.
  struct Outcome {
    Vector acceleration;  // the force channel of the particle
    Vector force;         // its extra-velocity term
    Vector velocity;
  };
  Outcome Run(Daemon* daemon, Vector position, Vector velocity = Vector(), Vector acceleration = Vector()) {
    Particula* p = fluid_.First() ? fluid_.First() : fluid_.CreaParticula(Vector(), Vector());
    p->position = position;
    p->velocity = velocity;
    p->acceleration = acceleration;
    p->force = Vector();
    daemon->Affect(&fluid_);
    return {p->acceleration, p->force, p->velocity};
  }

  // A one-triangle object in the node list (MakeTriangle), deleted with
  // the scene or by the test.
  static Body* ListedTriangle(const char* name) {
    auto* b = new Body();
    MakeTriangle(b, name);
    b->AttachToList();
    return b;
  }

  // An object with a rigid body at the origin.
  Body* MakeObject(float mass, Vector centre, Vector velocity = Vector()) {
    auto* body = new Body();
    body->rigid = new LoadProbe();
    body->rigid->active = false;
    body->mass = mass;
    body->cg = centre;
    body->velocity = velocity;
    bodies_.push_back(body);
    return body;
  }
  static Vector Force(Body* b) {
    const DVector f = b->rigid->GetExternalForces();
    return Vector(static_cast<float>(f.x), static_cast<float>(f.y), static_cast<float>(f.z));
  }
  static Vector Torque(Body* b) {
    const DVector t = b->rigid->GetExternalTorques();
    return Vector(static_cast<float>(t.x), static_cast<float>(t.y), static_cast<float>(t.z));
  }

  Fluido fluid_{nullptr};
  std::vector<Body*> bodies_;
  static inline std::filesystem::path folder_;
};

}  // namespace daemontest

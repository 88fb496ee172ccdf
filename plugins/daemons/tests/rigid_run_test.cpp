// Rigid bodies as the program runs them: objects with dynamics, weighed by a
// Gravity daemon (the world's own gravity is off), stepped by the simulation
// thread's own step and put back by the run control's reset.

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "daemons_test_util.h"
#include "fluid/run_control.h"
#include "fluid/sim_globals.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "meshing/malla.h"
#include "objects/dynamics_setup.h"
#include "objects/rigid_world.h"
#include "scene/simulation_options.h"
#include "solidsim/simulation_world.h"

namespace daemontest {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kG = 9.8f;  // the Gravity daemon's default pull, down the scene's -Y

class RigidRun : public DaemonsTest {
 protected:
  void SetUp() override {
    DaemonsTest::SetUp();
    saved_sim_ = cv::SimHooks();
    saved_run_ = cv::RunHooks();
    SetSimDefaults();
    num_threads = 1;
    graphics_ = flag_graphics;
    flag_graphics = false;  // a batch run: no viewports to wait for
    cv::InstallSimulationHooks();
    cv::SetFullSim(true);
    fullsim_latched = true;
    gravity_ = Make(kGravity);
  }
  void TearDown() override {
    for (Nodo* n = root; n; n = n->next)
      if (n->type & NT_OBJECT) static_cast<Body*>(n)->DestroyRigidBody();
    cv::SetRunState(0);
    sim_active = false;
    flag_graphics = graphics_;
    cv::SimHooks() = saved_sim_;
    cv::RunHooks() = saved_run_;
    cv::NodeHooks() = cv::NodeListHooks();
    cv::Meshing() = cv::MeshingHooks();
    cv::SimOptionsHooks() = cv::SimOptionHooks();
    DaemonsTest::TearDown();
  }

  // A dynamic object: a prism of `corners` corners on a circle of `radius`
  // about the vertical through `centre`, `height` tall, turned by `turn` about
  // the vertical and tilted by `tilt` about X; built as a mesh import builds
  // an object, its rigid body made and put in the world as the objects page
  // does, and weighed by the scene's Gravity daemon unless it is locked.
  Body* Prism(const char* name, Vector centre, int corners, float radius, float height, int type,
              double turn = 0.0, double tilt = 0.0, bool locked = false) {
    auto* b = new Body();
    b->AttachToList();
    std::snprintf(b->name, sizeof b->name, "%s", name);
    std::vector<Vector> v;
    const double ct = std::cos(tilt), st = std::sin(tilt);
    for (int cap = 0; cap < 2; ++cap)
      for (int i = 0; i < corners; ++i) {
        const double a = turn + 2.0 * kPi * i / corners;
        const double x = radius * std::cos(a), z = radius * std::sin(a), y = (cap ? 0.5 : -0.5) * height;
        v.push_back(centre + Vector(static_cast<float>(x), static_cast<float>(ct * y - st * z),
                                    static_cast<float>(st * y + ct * z)));
      }
    std::vector<std::array<int, 3>> f;
    for (int i = 1; i + 1 < corners; ++i) {
      f.push_back({0, i, i + 1});
      f.push_back({corners, corners + i, corners + i + 1});
    }
    for (int i = 0; i < corners; ++i) {
      const int j = (i + 1) % corners;
      f.push_back({i, j, corners + j});
      f.push_back({i, corners + j, corners + i});
    }
    b->nv = static_cast<int32_t>(v.size());
    b->nf = static_cast<int32_t>(f.size());
    b->vertices = new Vertex[v.size()];
    b->faces = new Face[f.size()];
    for (int i = 0; i < b->nv; ++i) {
      b->vertices[i].local = v[i];
      b->vertices[i].index = i;
    }
    for (int k = 0; k < b->nf; ++k) {
      std::array<int, 3> t = f[k];
      // Faces outwards: (c2 - c0) x (c1 - c0) points away from the centre.
      const Vector n = CrossProduct(v[t[2]] - v[t[0]], v[t[1]] - v[t[0]]);
      const Vector out = (v[t[0]] + v[t[1]] + v[t[2]]) * (1.0f / 3.0f) - centre;
      if (n * out < 0.0f) std::swap(t[1], t[2]);
      for (int c = 0; c < 3; ++c) {
        b->faces[k].index[c] = t[c];
        b->faces[k].v[c] = &b->vertices[t[c]];
      }
    }
    b->SetFaceOwner();
    b->SetupGeometry();
    b->CalculateFaceGlobalNormals();
    b->CalculateVertexNormals();
    b->CalculateCG();
    MakeDynamic(b, type, 1.0f, locked);
    EXPECT_NE(b->rigid, nullptr);
    if (!locked) b->AddRefNode(gravity_);
    return b;
  }
  Body* Box(const char* name, Vector centre, float side, double turn = 0.0, double tilt = 0.0) {
    return Prism(name, centre, 4, side * static_cast<float>(std::sqrt(0.5)), side, DT_BOX, turn + kPi / 4, tilt);
  }
  Body* Floor() { return Prism("floor", Vector(0, -0.5f, 0), 4, 30.0f, 1.0f, DT_BOX, kPi / 4, 0.0, true); }

  // Starts a run as the Start button does after a reset.
  void Start() {
    ResetSimulation();
    cv::SetRunState(2);
    sim_active = true;
    run_start_time = std::time(nullptr);
  }
  // Steps the run until `seconds` of scene time have passed; `each` sees
  // every step.
  template <class Each>
  void RunFor(float seconds, Each each) {
    const float end = tuniversal + seconds;
    for (int i = 0; i < 200000 && tuniversal < end; ++i) {
      SimulationStep();
      each();
    }
  }
  void RunFor(float seconds) {
    RunFor(seconds, [] {});
  }

  // Kinetic energy plus the daemon's potential, over the dynamic objects.
  static double Energy(const std::vector<Body*>& bodies) {
    double e = 0.0;
    for (Body* b : bodies) {
      rigid_body* r = b->rigid;
      e += 0.5 * r->GetEnergy() + r->GetMass() * kG * r->GetStatus(1)->position.y;
    }
    return e;
  }
  // How far the object's rigid body can drop before it touches another body
  // of the world (0 when it touches one already), up to 0.1.
  static double DropToSupport(Body* b) {
    rigid_body* r = b->rigid;
    statusInfo& s = *r->GetStatus(1);
    const DVector at = s.position;
    auto touches = [&](double drop) {
      s.position = at - DVector(0, drop, 0);
      bool hit = false;
      for (List<rigid_body*>* list : {&RigidWorld().movable, &RigidWorld().immovable})
        for (ListItr<rigid_body*> it = list->first(); !it.isPastEnd() && !hit; it.advance())
          hit = it.retrieve() != r && r->CheckOverlap(it.retrieve());
      return hit;
    };
    double lo = 0.0, hi = 0.1;
    if (touches(0.0)) hi = 0.0;
    for (int i = 0; i < 20 && hi > 0.0; ++i) (touches(0.5 * (lo + hi)) ? hi : lo) = 0.5 * (lo + hi);
    s.position = at;
    r->Compute_WCenter();
    return hi;
  }
  static int Asleep(const std::vector<Body*>& bodies) {
    return static_cast<int>(std::count_if(bodies.begin(), bodies.end(), [](Body* b) { return !b->rigid->IsActive(); }));
  }

  Daemon* gravity_ = nullptr;

 private:
  cv::SimThreadHooks saved_sim_;
  cv::RunControlHooks saved_run_;
  bool graphics_ = false;
};

// A stack standing still and a pile dropped in a heap: both come to rest
// under the daemon's weight and fall asleep, their energy never rising, and
// every sleeper lies on something. The pile is chaotic: how long its last
// boxes rock before they sleep depends on the compiler's rounding (under 24 s
// in the GCC build, about 50 s in the clang one, where a few boxes on the
// floor under another are woken and rock again for a while); it is given 60.
TEST_F(RigidRun, AStackAndAPileWeighedByAGravityDaemonComeToRestAndSleep) {
  struct Case {
    const char* name;
    bool pile;
    float seconds;
  };
  for (const Case c : {Case{"stack of 10", false, 6.0f}, Case{"pile of 100", true, 60.0f}}) {
    SCOPED_TRACE(c.name);
    Floor();
    std::vector<Body*> bodies;
    uint32_t seed = 11;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) * (1.0 / 16777216.0);
    };
    for (int i = 0; i < (c.pile ? 100 : 10); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "box%d", i);
      if (c.pile) {
        const Vector at(1.8f * (i % 5) - 3.6f, 1.0f + 1.8f * (i / 25), 1.8f * ((i / 5) % 5) - 3.6f);
        bodies.push_back(Box(name, at, 1.0f, 2 * kPi * next(), 0.6 * next()));
      } else {
        bodies.push_back(Box(name, Vector(0, 0.5f + i, 0), 1.0f));
      }
    }
    Start();
    const double start = Energy(bodies);
    double highest = start;
    RunFor(c.seconds, [&] { highest = std::max(highest, Energy(bodies)); });
    EXPECT_LE(highest, start + 1e-3 * std::fabs(start) + 1e-3);
    EXPECT_EQ(Asleep(bodies), static_cast<int>(bodies.size()));
    for (size_t i = 0; i < bodies.size(); ++i) {
      if (!c.pile) {
        EXPECT_NEAR(bodies[i]->rigid->GetStatus(1)->position.y, 0.5 + i, 0.01) << i;
      }
      EXPECT_LT(DropToSupport(bodies[i]), 0.002) << i;
    }
    cv::SetRunState(0);
    sim_active = false;
    for (Nodo* n = root; n; n = n->next)
      if (n->type & NT_OBJECT) static_cast<Body*>(n)->DestroyRigidBody();
    DeleteNodos(NT_OBJECT);
  }
}

// Reset puts every dynamic object's rigid body back where the object starts,
// at rest: a second run from there is the first one again.
TEST_F(RigidRun, ResetThenStartBeginsFromTheStoredStartPositions) {
  Floor();
  Body* box = Box("box", Vector(0.3f, 2.0f, -0.2f), 1.0f, 0.4, 0.5);
  const DVector start = box->rigid->GetStatus(1)->position;
  const DMatrix3 turn = box->rigid->GetStatus(1)->orientation;
  Start();
  RunFor(1.0f);
  const DVector first_end = box->rigid->GetStatus(1)->position;
  ASSERT_GT((first_end - start).Modulo(), 0.5) << "the box did not fall";
  cv::SetRunState(0);
  sim_active = false;

  ResetSimulation();
  const statusInfo& s = *box->rigid->GetStatus(1);
  EXPECT_EQ((s.position - start).Modulo(), 0.0);
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 3; ++j) EXPECT_NEAR(s.orientation(i, j), turn(i, j), 1e-6);
  EXPECT_EQ(s.velocity.Modulo(), 0.0);
  EXPECT_EQ(s.angular_velocity.Modulo(), 0.0);
  EXPECT_TRUE(box->rigid->IsActive());
  EXPECT_NEAR(box->cg.y, 2.0f, 1e-5f);

  Start();
  RunFor(1.0f);
  EXPECT_NEAR((box->rigid->GetStatus(1)->position - first_end).Modulo(), 0.0, 1e-9);
}

// Prisms of many corners, fitted as convex hulls, dropped flat: they rest
// flat on their cap at their half height, and sleep. A cap of more than 16
// corners is held by the hull as several coplanar faces.
TEST_F(RigidRun, ManyCorneredPrismsRestFlatAndSleep) {
  for (const int corners : {8, 20, 32}) {
    SCOPED_TRACE(corners);
    Floor();
    Body* prism = Prism("prism", Vector(0, 0.6f, 0), corners, 0.5f, 0.4f, DT_CONVEX_HULL);
    Start();
    RunFor(8.0f);
    const statusInfo& s = *prism->rigid->GetStatus(1);
    // The body's up axis stays up.
    const DVector up = s.orientation * DVector(0, 1, 0);
    EXPECT_GT(up.y, std::cos(0.05 * kPi / 180));
    EXPECT_NEAR(s.position.y, 0.2, 5e-4);
    EXPECT_FALSE(prism->rigid->IsActive());
    cv::SetRunState(0);
    sim_active = false;
    prism->DestroyRigidBody();
    DeleteNodos(NT_OBJECT);
  }
}

}  // namespace
}  // namespace daemontest

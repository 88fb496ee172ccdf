// The set of bodies the library simulates: movable bodies (integrated every
// sub-step), immovable bodies (walls and animated obstacles), the global
// settings and the per-step collision bookkeeping.
#pragma once

#include <memory>
#include <vector>

#include "cvmath/cvmath.h"
#include "solidsim/heap.h"
#include "solidsim/limits.h"
#include "solidsim/list.h"
#include "solidsim/rigid_body.h"

namespace cv {
class ContactCache;
class ContactPatches;
class ContactSolver;
struct PlaneFront;
}  // namespace cv

class simulation_world {
 public:
  // Room kept for the collisions of one sub-step across the whole world.
  struct globalCollisionInfo {
    DVector normal[cv::kMaxContactPoints];
    DVector point[cv::kMaxContactPoints];
  };

  simulation_world();
  // Deletes every body still in the lists.
  ~simulation_world();
  // The world owns its bodies; a copy would delete them twice.
  simulation_world(const simulation_world&) = delete;
  simulation_world& operator=(const simulation_world&) = delete;

  void Init() {}

  // ---- bodies ----
  // Into the immovable list when flagged immovable or when the movable list
  // is full; false for null or when the immovable list is full. A body
  // already in the world is left where it is (true).
  bool InsertBody(rigid_body* body);
  bool RemoveBody(rigid_body* body);
  // Stores the flag, then moves the body to the matching list.
  void SetMovility(rigid_body* body, bool inmovable);
  // Movable list first; null when none matches.
  rigid_body* GetBody(const char* name);
  rigid_body* GetBody(unsigned index);
  void RemoveFreeBodies();
  void DeleteFreeBodies();
  void RemoveAllBodies();
  void DeleteAllBodies();
  int GetNumberActiveBodies();

  // ---- settings ----
  DVector GetGravity() const { return gravity; }
  void SetGravity(DVector g) { gravity = g; }
  double GetMinEnergy() const { return MinEnergy; }
  void SetMinEnergy(double e) { MinEnergy = e; }
  double GetMaxTimeStatic() const { return MaxTimeStatic; }
  void SetMaxTimeStatic(double t) { MaxTimeStatic = t; }
  void EnableAirFriction() { air_friction_switch = 1; }
  void DisableAirFriction() { air_friction_switch = 0; }
  void EnableFriction() { friction_switch = 1; }
  void DisableFriction() { friction_switch = 0; }
  void EnableGravity() { gravity_switch = 1; }
  void DisableGravity() { gravity_switch = 0; }
  void EnableAdaptativeTime() { adaptive_time_switch = 1; }
  void DisableAdaptativeTime() { adaptive_time_switch = 0; }

  // ---- queries ----
  // Momenta and energies (m v.v + L.w, twice the kinetic energy) of the
  // movable bodies, sleeping ones included; returns the total energy.
  double CalculateMomentun();
  DVector GetMomentumLineal() const { return momentum_lineal; }
  DVector GetMomentumAngular() const { return momentum_angular; }
  double GetEnergy() const { return energy; }

  // ---- per-step bookkeeping ----
  // Clears every body's contacts, stores the step length with them and
  // opens a new sub-step.
  void ResetCollisions(double step_length);
  // Back to the start of a run (Reset, a rewind to the first frame): the
  // world keeps its bodies and settings but forgets what its steps learnt of
  // them (the contacts' impulses and patches, the last sub-step's length), as
  // a world read fresh from the scene knows nothing of them.
  void ForgetRun();
  // An impulse a resting contact took in the last sub-step, kept to start
  // the next sub-step's solve of its pair from (matched by place). A run
  // goes on from them, so a scene saved mid-run carries them.
  struct KeptImpulse {
    rigid_body* a = nullptr;  // the pair's first body, as its solve took it
    rigid_body* b = nullptr;
    DVector local;            // the contact point in a's body frame
    double normal = 0.0;      // normal impulse, pushing the bodies apart
    DVector friction;         // friction impulse on a (b took its opposite)
  };
  // Every kept impulse, a pair's together in the order they are matched;
  // one by one, without a copy of them all.
  std::vector<KeptImpulse> KeptImpulses() const;
  size_t KeptImpulseCount() const;
  KeptImpulse KeptImpulseAt(size_t k) const;
  // Adds to the kept impulses (a scene read gives back what its run kept),
  // a pair's together in the order they are matched; those naming a body
  // not in the world, or a body paired with itself, are left out.
  void KeepImpulses(const std::vector<KeptImpulse>& more);
  // Notes the first body of a recorded pair; false (nothing written) once
  // the sub-step already holds the maximum number of pairs.
  bool RecordContactBody(rigid_body* body);

  // ---- stepping ----
  // Advances the world by dt in one sub-step, or in several when the
  // adaptive switch lets contacts ahead shorten them; returns the time
  // advanced (0 for dt <= 0).
  double Simulate(double dt);
  // The largest step in which no active movable body travels further than
  // half its thinnest extent (its world radius at most; a plane body's
  // radius): a thin box stepped by its radius passed through a plane body
  // between two checks. A carried wall (rigid_body::carried) counts alike,
  // by the speed of its fastest point. Never below 0.001, the largest float
  // with nothing moving.
  // A carried wall that turns turns no further than cv::kMaxCarriedTurn in
  // it while a body lies within its reach.
  double ComputeSafeSimulationTime();
  // A movable body lies within reach of the wall (their bounding spheres
  // meet): what may ride it, judged from the poses alone.
  bool AnyWithinReach(rigid_body& wall);
  void ComputeForces(double dt);
  // Moves every awake movable body over dt (after its sleep test). One that
  // rides a carried wall which turns (rigid_body::rides) goes round with the
  // wall's turn about the wall's centre, and across it at its velocity less
  // that of the wall where it lies.
  void Integrate(double dt);
  void AddCollision() {}
  bool UpdateGlobalPositions() { return false; }
  bool UpdateGlobalMomentums() { return false; }

  // ---- collision checks ----
  // Finds the touching pairs of the sub-step, pushes interpenetrating bodies
  // apart, corrects resting pairs at once and records every touching pair on
  // both bodies. 1 when any pair collides, else 0.
  collision_state CheckForCollisions(check_mode mode);
  // The movable pairs whose bounding boxes overlap, found by sorting the
  // boxes along the axis the bodies spread most on, each checked once.
  collision_state SweepAndPrune(check_mode mode);
  // The same pairs found by splitting the set recursively.
  collision_state SceneTree(rigid_body** bodies, int n);
  collision_state CheckForInterCollisions(check_mode mode);
  collision_state CheckForWallCollisions(check_mode mode);
  // wall_front: b's front, when b is a plane placed once for a row of
  // checks (and not moved since).
  collision_state CheckBodiesCollision(rigid_body* a, rigid_body* b, check_mode mode,
                                       const cv::PlaneFront* wall_front = nullptr);

  // ---- responses ----
  void ResolveCollisions(double step_length);
  void ResolveContacts();
  void ResolveCollisionsBody2Body(rigid_body* a, int k);
  void ResolveCollisionsBody2InmovableBody(rigid_body* a, int k);
  void ResolveContactBody2Body(rigid_body* a, int k);
  void ResolveContactBody2InmovableBody(rigid_body* a, int k);
  // gaps: each point's gap (cv::ContactGap), or null where all touch;
  // closing: the speed the pair's loads brought it together by in the
  // sub-step just taken (a pair approaching faster takes its friction with
  // the push).
  void FixContactVelocities(rigid_body* a, rigid_body* b, DVector* points, DVector* normals, const double* gaps,
                            int n, double closing = 0.0);
  // gaps: each point's gap (cv::ContactGap), or null where all touch.
  void ResolveExtractionBody2Body(rigid_body* a, rigid_body* b, DVector* points, DVector* normals,
                                  double* depths, int n, const double* gaps = nullptr);
  void ComputeFriction(rigid_body*, double) {}

  // ---- fields, in interface order ----
  heap_t<rigid_body*> pool;
  DVector momentum_lineal;
  DVector momentum_angular;
  double energy = 0.0;
  double linear_energy = 0.0;
  double angular_energy = 0.0;
  DVector gravity{0.0, 0.0, -10.0};  // Z is up
  double step = 0.0;                 // current sub-step; the remaining time while stepping
  double next = cv::kLargestFloat;   // adaptive bound for the next sub-step
  double MinEnergy = 0.0005;
  double MaxTimeStatic = 1.0;
  short air_friction_switch = 1;
  short friction_switch = 1;
  short gravity_switch = 1;
  short adaptive_time_switch = 0;
  double collision_scale = 1.0;  // largest asked for by the bodies in the world
  globalCollisionInfo global_collisions;
  int movable_count = 0;
  int immovable_count = 0;
  int total_count = 0;
  List<rigid_body*> movable;    // newest first
  List<rigid_body*> immovable;  // newest first
  int contact_count = 0;
  rigid_body* contact_bodies[cv::kMaxContactBodies] = {};

 private:
  void SettleCollisionScale(rigid_body* body);
  // The scale again from the bodies still in the world, after some left.
  void LowerCollisionScale();
  // What each body in the world asked for when it came in.
  std::vector<std::pair<const rigid_body*, double>> wanted_scales_;
  // Takes the earliest time to contact of a, with its trial forces applied,
  // against each of its recorded partners as the bound of the next sub-step.
  void LowerNextByPartners(rigid_body* a);
  // A trial step of both bodies: when they would overlap after it, the time
  // to their first contact lowers the bound of the next sub-step.
  void LookAhead(rigid_body* a, rigid_body* b);
  // The check of one pair (CheckBodiesCollision without the wake of a
  // sleeper the pair has left).
  collision_state CheckPair(rigid_body* a, rigid_body* b, check_mode mode, const cv::PlaneFront* wall_front);
  // Wakes a sleeper that other, which it slept against, has left.
  void WakeIfLeft(rigid_body* sleeper, rigid_body* other);
  // Whether mover, awake, lies on sleeper (touching it at points between
  // their centres along its load, across it) though sleeper fell asleep
  // without it: a load new to the sleeper.
  bool LiesOnAnew(rigid_body* mover, rigid_body* sleeper, const DVector* points, const DVector* normals,
                  unsigned count) const;
  // How fast the forces of the sub-step can bring a and b together at most.
  double ClosingSpeed(rigid_body* a, rigid_body* b) const;
  // 1 over the sub-step's length (0 before any step): a contact with a gap
  // may approach at its gap times this.
  double InverseStep() const { return step > 0.0 ? 1.0 / step : 0.0; }
  // Shared by the four velocity resolvers: the pair of a's entry k solved
  // on its own.
  void ResolveEntry(rigid_body* a, int k, bool restitution, bool mark_handled);
  // Hands the pair of a's entry k to the solver, with the pair's restitution
  // (or none) and its friction when asked and the friction switch is on.
  void AddToSolver(cv::ContactSolver& solver, rigid_body* a, int k, bool restitution, bool friction);
  // The extraction proper: takes back, along the contact normals, the
  // motion of this sub-step that brought the pair into each other, and
  // writes in left what each contact still overlaps by after the moves.
  void ExtractPair(rigid_body* a, rigid_body* b, DVector* points, const DVector* normals, const double* depths,
                   int n, double* left);
  // Notes what a pair still overlaps by after the extraction (its deepest
  // contact), when that is beyond the allowance.
  void NoteSunk(rigid_body* a, rigid_body* b, const DVector* normals, const double* depths, int n);
  // Takes out a share of every overlap noted in the sub-step, moving the
  // awake bodies of each pair apart.
  void PushOutSunk();
  // Marks a resolved pair as a resting contact on both bodies.
  static void MarkResting(rigid_body* a, int k, rigid_body* b);
  // Folds one pair's state into a loop's result: 1 wins over 2, 2 over 0.
  static collision_state Combine(collision_state result, collision_state b);
  static void DeleteBodiesOf(List<rigid_body*>& list);
  // Calls fn(a, k, b) once for every pair recorded in the sub-step whose
  // entry k of a's record still holds the state; a is the pair's first body.
  template <class Fn>
  void ForEachRecordedPair(collision_state state, Fn fn) {
    for (int c = 0; c < contact_count; ++c) {
      rigid_body* a = contact_bodies[c];
      const int k = contact_entry_[c];
      rigid_body::collisionInfo& record = *a->GetColiStatus();
      if (k < record.count && record.state[k] == state && record.partner[k]) fn(a, k, record.partner[k]);
    }
  }

  // For contact_bodies[c], the index of the pair's entry in its record.
  int contact_entry_[cv::kMaxContactBodies] = {};
  // The solver of the world's passes, the one of a single pair (used while
  // the world's holds a pass), and the impulses the resting contacts took in
  // the last sub-step.
  std::unique_ptr<cv::ContactSolver> solver_;
  std::unique_ptr<cv::ContactSolver> pair_solver_;
  std::unique_ptr<cv::ContactCache> warm_start_;
  // The contacts of the pairs' last checks.
  std::unique_ptr<cv::ContactPatches> patches_;
  // The pairs of the sub-step that overlap by more than the allowance:
  // room for as many as the sub-step records.
  struct Sunk {
    rigid_body* a;
    rigid_body* b;
    DVector normal;  // from b towards a
    double depth;    // negative
  };
  std::vector<Sunk> sunk_;
  // The length of the sub-step this Simulate call took last (0 before its
  // first): what a resting pair's load brought in, where `step` still holds
  // the time left until the adaptive bound shortens the sub-step.
  double last_sub_step_ = 0.0;
  // The bodies PushOutSunk moves (each body sums its own pushes), kept for
  // its room.
  std::vector<rigid_body*> pushes_;
  // Bodies that PushOutSunk may not move against a direction (the normal
  // of what holds them, towards them): lying on an immovable body, or on
  // one that lies on one, kept for its room.
  std::vector<std::pair<const rigid_body*, DVector>> pins_;
  // Bodies whose sleep test waits for what holds them to fall asleep.
  std::vector<rigid_body*> waiting_;
  // Marks what rides each carried wall that turns, by the contacts of the
  // sub-step: what touches it, and what touches a body that rides it (the
  // first such wall found for a body). The sub-step clears the marks once it
  // has moved the bodies.
  void FindRiders();
  // The bodies FindRiders marked, kept for its room.
  std::vector<rigid_body*> riders_;
  // Whether a movable partner found so far in this sub-step presses body
  // along its load (its weight and the external forces on it): it carries
  // another.
  bool Carries(rigid_body* body) const;
};

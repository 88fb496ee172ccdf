// Advancing the world in time: sub-steps, force accumulation, integration
// and the adaptive shortening of a sub-step before contacts ahead.
#include <cmath>
#include <cstring>
#include <limits>

#include "axis_angle.h"
#include "body_lists.h"
#include "solidsim/simulation_world.h"

namespace {

// A time to contact never shortens a sub-step below the floor: touching
// bodies would otherwise stall the world.
double FlooredTime(double t) { return t > cv::kMinAdaptiveStep ? t : cv::kMinAdaptiveStep; }

// How far a body may travel in a sub-step: half its thinnest extent, so that
// no face passes a thin partner (a plane body) between two checks; the
// radius of a body without thickness (a plane).
double SafeReach(const rigid_body& b) {
  const DVector e = b.GetSize();
  const DVector s = b.GetScale();
  const double thinnest = 0.5 * std::fmin(e.x * s.x, std::fmin(e.y * s.y, e.z * s.z));
  return thinnest > 0.0 ? std::fmin(thinnest, b.GetWRadio()) : b.GetWRadio();
}

// Whether a wall is one the world carries along and turns while it does.
bool TurnsCarried(const rigid_body* wall) {
  return wall && wall->carried && wall->IsInmovable() && wall->status[1].angular_velocity.CuadModulo() > 0.0;
}

// The move of a body that rides a turning wall, from `from` over dt: its
// motion across the wall taken straight, at its velocity less that of the
// wall's point under it, and the wall's own turn about its centre taken as
// a turn. Taken straight at the wall's velocity there, what friction holds
// on a turntable went off along the tangent at every sub-step and ended it
// off the circle it rides, outwards, and crates crept off a turntable by
// centimetres a second. Its velocity is left as the sub-step made it: the
// pull that takes it round is friction's, which meets it at the next
// sub-step as the wall's point under it turned away, and may not hold it.
void GoRound(rigid_body& body, const rigid_body& wall, const DVector& from, double dt) {
  const statusInfo& w = wall.status[1];
  const double m = w.angular_velocity.Modulo();
  DMatrix3 turn;
  cv::AxisAngleRotation(turn, w.angular_velocity / m, dt * m);
  const DVector arm = from - w.position;
  statusInfo& s = body.status[1];
  s.position = from + s.velocity * dt + (turn * arm - arm) - CrossProduct(w.angular_velocity, arm) * dt;
}

}  // namespace

double simulation_world::Simulate(double dt) {
  step = dt;
  double elapsed = 0.0;
  if (dt <= 0.0) return 0.0;
  double remaining = dt;
  last_sub_step_ = 0.0;
  cv::ForEachBody(movable, [](rigid_body* b) {
    if (b->LoadChangedSinceSleep()) b->WakeToSettle();
  });
  do {
    ResetCollisions(step);
    if (CheckForCollisions(CHECK_CONTACTS) == COLLISION) ResolveCollisions(step);

    if (adaptive_time_switch != 0) {
      cv::ForEachBody(movable, [this](rigid_body* a) {
        if (a->GetColiStatus()->count != 0) LowerNextByPartners(a);
      });
      step = std::fmin(next, remaining);
    } else {
      step = remaining;
    }

    ComputeForces(step);
    ResolveContacts();
    FindRiders();
    Integrate(step);
    for (rigid_body* b : riders_) b->rides = nullptr;
    riders_.clear();
    PushOutSunk();
    // The walls their host moves go along with what they carry: met where
    // the call began for all its sub-steps, a sinking platform dropped a
    // call's travel from under its crates, and a rising one held them that
    // far inside it.
    cv::ForEachBody(immovable, [this](rigid_body* wall) {
      if (wall->carried) wall->CarryAlong(step);
    });

    last_sub_step_ = step;
    elapsed += step;
    remaining = dt - elapsed;
    step = remaining;
  } while (elapsed < dt);
  return elapsed;
}

void simulation_world::LowerNextByPartners(rigid_body* a) {
  a->SaveStatus();
  a->ApplyForces(std::fmin(step, next), air_friction_switch);
  rigid_body::collisionInfo& record = *a->GetColiStatus();
  for (int k = 0; k < record.count; ++k) {
    rigid_body* partner = record.partner[k];
    // A wall the world carries along moves what rests on it with it: they
    // touch, and their faces, pressed together by the load, would give no
    // time at all to contact, the sub-step's floor for as long as the wall
    // moves (a body at rest on a still floor sleeps and is not asked). Its
    // motion bounds the world's step instead (ComputeSafeSimulationTime).
    if (!partner || (partner->carried && partner->IsInmovable())) continue;
    partner->SaveStatus();
    // The bound may already have come down for an earlier partner.
    partner->ApplyForces(std::fmin(step, next), air_friction_switch);
    DVector point;
    const double t = a->EstimateNextCollindingPointWithBody(partner, point);
    if (t < next) next = FlooredTime(t);
    partner->UndoMove();
  }
  a->UndoMove();
}

void simulation_world::FindRiders() {
  bool any = false;
  cv::ForEachBody(immovable, [&any](rigid_body* wall) { any = any || TurnsCarried(wall); });
  if (!any) return;
  // What touches a turning wall rides it; then, pass by pass, what touches
  // a rider (a crate on a crate) rides the wall its partner rides.
  cv::ForEachBody(movable, [this](rigid_body* b) {
    const rigid_body::collisionInfo& record = b->collisions;
    for (int k = 0; k < record.count; ++k) {
      if (TurnsCarried(record.partner[k])) {
        b->rides = record.partner[k];
        riders_.push_back(b);
        return;
      }
    }
  });
  for (size_t found = 0; found < riders_.size();) {
    const size_t pass_end = riders_.size();
    for (; found < pass_end; ++found) {
      const rigid_body::collisionInfo& record = riders_[found]->collisions;
      for (int k = 0; k < record.count; ++k) {
        rigid_body* p = record.partner[k];
        if (!p || p->IsInmovable() || p->rides) continue;
        p->rides = riders_[found]->rides;
        riders_.push_back(p);
      }
    }
  }
}

bool simulation_world::AnyWithinReach(rigid_body& wall) {
  const DVector centre = wall.GetWCenter();
  bool any = false;
  cv::ForEachBody(movable, [&](rigid_body* b) {
    if (any) return;
    const double reach = wall.GetWRadio() + b->GetWRadio() + cv::kTolerance;
    any = (b->GetWCenter() - centre).CuadModulo() <= reach * reach;
  });
  return any;
}

double simulation_world::ComputeSafeSimulationTime() {
  double t = cv::kLargestFloat;
  // A body by the speed of its fastest point: a thin tile turning as it
  // rocks on a step's corner brings its rim down several times faster than
  // its middle, and timed by its middle alone it passed the corner within a
  // sub-step and fell through the step.
  cv::ForEachBody(movable, [&t](rigid_body* b) {
    if (!b->IsActive()) return;
    const statusInfo& s = *b->GetStatus(1);
    const double speed = s.velocity.Modulo() + s.angular_velocity.Modulo() * b->GetWRadio();
    if (speed * speed >= cv::kTolerance) t = std::fmin(t, SafeReach(*b) / speed);
  });
  // A carried wall, by the speed of its fastest point, and turning no more
  // than what rides on it follows closely. What may ride it is judged by
  // the poses alone (a body within reach of it), not by the contacts the
  // last call found: those are not kept with a saved scene, and a run read
  // back mid-ride would take its first step in other sub-steps than the
  // session that saved it.
  cv::ForEachBody(immovable, [this, &t](rigid_body* b) {
    if (!b->carried) return;
    const statusInfo& s = *b->GetStatus(1);
    const double spin = s.angular_velocity.Modulo();
    const double speed = s.velocity.Modulo() + spin * b->GetWRadio();
    if (speed * speed >= cv::kTolerance) t = std::fmin(t, SafeReach(*b) / speed);
    if (spin > 0.0 && t > cv::kMaxCarriedTurn / spin && AnyWithinReach(*b)) t = cv::kMaxCarriedTurn / spin;
  });
  return t > cv::kMinSafeStep ? t : cv::kMinSafeStep;
}

void simulation_world::ComputeForces(double dt) {
  // The bodies mostly share one air friction coefficient: its factor for
  // this step is found once. The coefficient known starts as NaN, which
  // equals none.
  double known_k = std::numeric_limits<double>::quiet_NaN(), air = 1.0;
  // Most bodies carry their weight alone, and a pile's share one mass: the
  // snapped force of the last body is kept for the next whose sum has the
  // same bits (a zero's sign included, which the snap keeps).
  bool snapped_known = false;
  DVector last_sum, last_snapped;
  cv::ForEachBody(movable, [&, this, dt](rigid_body* b) {
    if (!b->IsActive()) return;
    statusInfo& cur = *b->GetStatus(1);
    cur.torque = b->GetExternalTorques();
    DVector sum = b->GetExternalForces();
    if (gravity_switch != 0) sum += gravity * b->GetMass();
    // Resting bodies must not creep through rounding noise in the sum.
    if (!snapped_known || std::memcmp(&sum, &last_sum, sizeof sum) != 0) {
      last_sum = sum;
      sum.Adjust(cv::kTolerance);
      last_snapped = sum;
      snapped_known = true;
    }
    cur.force = last_snapped;
    if (air_friction_switch != 0 && !(known_k == b->air_friction)) {
      air = rigid_body::AirFrictionFactor(b->air_friction, dt);
      known_k = b->air_friction;
    }
    b->ApplyForces(dt, air_friction_switch, air_friction_switch != 0 ? air : 1.0);
  });
}

// No snapshot is kept for an undo: a trial move saves its own start before
// it moves, and copying both snapshots of every body each sub-step cost as
// much as the body's sleep test.
void simulation_world::Integrate(double dt) {
  waiting_.clear();
  cv::ForEachBody(movable, [this, dt](rigid_body* b) {
    if (!b->IsActive()) return;
    b->waits_for_hold = false;
    b->ApplyEnergyThreshold(dt, MinEnergy, MaxTimeStatic, friction_switch != 0);
    if (!b->IsActive()) return;
    if (b->waits_for_hold && waiting_.size() < waiting_.capacity()) waiting_.push_back(b);
    if (b->rides) {
      const DVector from = b->status[1].position;
      b->Move(dt);
      GoRound(*b, *b->rides, from, dt);
    } else {
      b->Move(dt);
    }
  });
  // A body ready to sleep but held by one tested after it: once that one
  // sleeps, so does the body, and so on up a stack in the same sub-step.
  for (bool slept_none = waiting_.empty(); !slept_none;) {
    slept_none = true;
    for (rigid_body* b : waiting_) {
      if (b->IsActive() && b->waits_for_hold && b->HeldByStill()) {
        b->waits_for_hold = false;
        if (!b->HeldAtRest(friction_switch != 0)) continue;
        b->FallAsleep();
        slept_none = false;
      }
    }
  }
}

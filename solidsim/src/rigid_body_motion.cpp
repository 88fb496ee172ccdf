// Motion of one body through a sub-step, trial moves, and the sleep test.
#include <algorithm>
#include <cmath>

#include "axis_angle.h"
#include "solidsim/orientation.h"
#include "solidsim/rigid_body.h"
#include "solidsim/shape_util.h"
#include "wide_lanes.h"
#include "wide_matrix.h"

namespace {

// How far off flat on a face a body carrying another may rest, as the
// cosine of the lean: some 2 degrees.
constexpr double kLoadedRestCos = 0.99939;
// Normals within this of one another (the cosine of some 10 degrees) face
// the same way: a body held up by points that all push along them lies on
// them as on one face, however many bodies they belong to.
constexpr double kOneFaceCos = 0.985;

[[gnu::always_inline]] inline DMatrix3 ToWorld(const DMatrix3& r, const DMatrix3& body) { return r * body * r.Transpose(); }

// The bodies of a world mostly share one coefficient and every one takes
// the same step: the last power found is kept for the next body.
double KeptAirFrictionFactor(double k, double dt) {
  thread_local struct {
    double k = 0.0, dt = 0.0, factor = 1.0;
    bool known = false;
  } last;
  if (!last.known || !(last.k == k && last.dt == dt)) {
    last.factor = rigid_body::AirFrictionFactor(k, dt);
    last.k = k;
    last.dt = dt;
    last.known = true;
  }
  return last.factor;
}

}  // namespace

double rigid_body::AirFrictionFactor(double k, double dt) { return std::pow(1.0 - k, dt * 100.0); }

void rigid_body::ApplyForces(double dt, short air_friction_on) {
  ApplyForces(dt, air_friction_on, air_friction_on != 0 ? KeptAirFrictionFactor(air_friction, dt) : 1.0);
}

void rigid_body::ApplyForces(double dt, short air_friction_on, double air) {
  CopyStatus(&status[0], &status[1], 1);
  statusInfo& cur = status[1];
  cur.velocity += cur.force * (dt * inverse_mass);
  if (air_friction_on != 0) cur.velocity *= air;
  cur.angular_momentum += cur.torque * dt;
  if (air_friction_on != 0) cur.angular_momentum *= air;
  cur.angular_velocity = cur.inverse_inertia * cur.angular_momentum;
}

namespace {

// The move of one body, built into a form for each processor (as the
// contact solver's loops are): its turn and inertia are some three hundred
// products and sums, whose register copies the three-operand AVX forms
// spare.
template <bool Wide>
[[gnu::always_inline]] inline void MoveBody(rigid_body& body, double dt) {
  const statusInfo& prev = body.status[0];
  statusInfo& cur = body.status[1];
  // The rotational energy the body enters the move with: the previous
  // snapshot's, unless contact impulses have changed the momentum since.
  // Measuring against the previous snapshot then would hand a body back the
  // spin its contacts just took away, and a pile would never come to rest.
  const DVector entry_momentum = cur.angular_momentum;
  const bool struck = !(cur.angular_momentum == prev.angular_momentum);
  const double entry_energy = struck ? DotProduct(cur.angular_velocity, cur.angular_momentum)
                                     : DotProduct(prev.angular_velocity, prev.angular_momentum);

  cur.position += (prev.velocity + cur.velocity) * (dt * 0.5);

  const DVector w = (cur.angular_velocity + prev.angular_velocity) * 0.5;
  const double m = w.Modulo();
  if (m > cv::kTolerance) {
    DMatrix3 turn = cur.orientation;  // every element is written: no identity built first
    cv::AxisAngleRotation(turn, w / m, dt * m);
    if constexpr (Wide) {
      cv::ColumnLanes t, r;
      cv::LoadColumns(turn, t);
      cv::Times(t, cur.orientation, r);
      cv::Store(r, cur.orientation);
    } else {
      cur.orientation = turn * cur.orientation;
    }
    Ortonormaliza(cur.orientation);
  }

  if constexpr (Wide) {
    cv::ColumnLanes r;
    cv::LoadColumns(cur.orientation, r);
    cv::WorldInertia(r, cur.orientation, body.inverse_body_inertia, cur.angular_momentum, cur.inverse_inertia,
                     cur.angular_velocity);
  } else {
    cur.inverse_inertia = ToWorld(cur.orientation, body.inverse_body_inertia);
    cur.angular_velocity = cur.inverse_inertia * cur.angular_momentum;
  }

  // Without torque the rotational energy must not drift through the
  // integration: rescale to the value the move started with.
  if (entry_momentum.CuadModulo() > cv::kTolerance && cur.angular_momentum.CuadModulo() > cv::kTolerance &&
      cur.torque.CuadModulo() < cv::kTolerance) {
    const double c = std::sqrt(entry_energy) / std::sqrt(DotProduct(cur.angular_velocity, cur.angular_momentum));
    // Both scaled alike, the velocity stays the momentum's through the
    // inertia, and their product is the energy the move started with.
    cur.angular_velocity *= c;
    cur.angular_momentum *= c;
  }
}

__attribute__((flatten)) void MoveNarrow(rigid_body& body, double dt) { MoveBody<false>(body, dt); }
__attribute__((target("avx2"), flatten)) void MoveWide(rigid_body& body, double dt) { MoveBody<true>(body, dt); }

}  // namespace

void rigid_body::Move(double dt) {
  if (cv::WideLanes())
    MoveWide(*this, dt);
  else
    MoveNarrow(*this, dt);
}

void rigid_body::CarryAlong(double dt) {
  statusInfo& cur = status[1];
  cur.position += cur.velocity * dt;
  const double m = cur.angular_velocity.Modulo();
  if (m > 0.0) {
    DMatrix3 turn;
    cv::AxisAngleRotation(turn, cur.angular_velocity / m, dt * m);
    cur.orientation = turn * cur.orientation;
    Ortonormaliza(cur.orientation);
  }
  // The spin's momentum and world inertia turn with the body.
  SetAngularVelocity(cur.angular_velocity);
  SetAllStatusTo(1);
  Compute_WCenter();
  if (type == PLANE_BODY) {
    Compute_WNormal();
  } else if (type == CONVEX_HULL_BODY || type == MESH_BODY) {
    UpdateWorldMesh();
  }
}

void rigid_body::UndoMove() {
  CopyStatus(&status[0], &status[2], 2);
}

bool rigid_body::IsMoving() {
  const statusInfo& prev = status[0];
  const statusInfo& cur = status[1];
  if ((cur.position - prev.position).CuadModulo() > cv::kTolerance) return true;
  const DMatrix3 m = prev.orientation * cur.orientation.Transpose();
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      const double expected = i == j ? 1.0 : 0.0;
      if (std::fabs(m(i, j) - expected) >= cv::kTolerance) return true;
    }
  }
  return false;
}

void rigid_body::SetAngularVelocity(DVector w) {
  statusInfo& cur = status[1];
  cur.angular_velocity = w;
  cur.inverse_inertia = ToWorld(cur.orientation, inverse_body_inertia);
  cur.angular_momentum = ToWorld(cur.orientation, body_inertia) * w;
}

double rigid_body::GetEnergy() {
  const statusInfo& cur = status[1];
  linear_energy = DotProduct(cur.velocity, cur.velocity) / inverse_mass;
  angular_energy = DotProduct(cur.angular_momentum, cur.angular_velocity);
  return linear_energy + angular_energy;
}

double rigid_body::GetEnergyVariation(double dt) {
  const statusInfo& prev = status[0];
  const double previous = DotProduct(prev.angular_momentum, prev.angular_velocity) +
                          DotProduct(prev.velocity, prev.velocity) / inverse_mass;
  return (GetEnergy() - previous) / dt;
}

void rigid_body::ApplyEnergyThreshold(double dt, double world_min_energy, double max_time_static, bool friction_on) {
  const double min_energy = RestingEnergy(world_min_energy);
  const double e = GetEnergy();
  rest_energy += e;
  rest_time += dt;
  window_peak = std::fmax(window_peak, e);

  // A body touching nothing is in flight, however slowly it moves at the top
  // of a bounce: only a supported body may rest.
  // Nor may a body still being pushed out of another: asleep, it would stay
  // sunk in it for good.
  const bool supported = collisions.count > 0 && !sunk;
  sunk = false;
  // A body that lost a support gains speed from rest: its energy is as low
  // as at rest for the first few milliseconds of its fall, in which short
  // sub-steps would put it back to sleep where it hangs. A tenth of a window
  // later it has either landed or moves too fast to pass for resting.
  if (falling_free) {
    fall_time += dt;
    if (fall_time >= 0.1 * max_time_static) falling_free = false;
  }
  bool sleep = false;
  // Held at rest, not balanced: a body rocking on an edge or a corner is
  // still at the top of each rock, and would sleep there with a face up;
  // nor on a slope steeper than its friction allows, where it starts its
  // slide from rest, as slowly as a body coming to rest. Asked last, for a
  // body otherwise ready to sleep.
  // Coming to rest: it has moved since it was set where it is, and its
  // energy fell over the last sub-step. A body set at rest has not moved; one
  // starting to tip or to slide gains energy in its first sub-steps, and
  // more than the threshold soon after, however slowly it starts; one coming
  // to rest loses it.
  const statusInfo& prev = status[0];
  const double before =
      DotProduct(prev.angular_momentum, prev.angular_velocity) + DotProduct(prev.velocity, prev.velocity) / inverse_mass;
  if (!(e < min_energy)) has_moved = true;
  const bool calming = has_moved && e < before;
  auto rests = [this, friction_on, calming] { return HeldAtRest(friction_on, calming); };
  if (settling) {
    // Woken by a new load, a body is still at the start of its move: its
    // energy is low in the first short sub-steps whatever the load does, so
    // neither test above says it rests. It rests when its energy stayed low
    // over a whole window.
    settle_peak = std::fmax(settle_peak, e);
    if (rest_time >= max_time_static) {
      sleep = supported && settle_peak < min_energy && rests();
      settle_peak = 0.0;
    }
  } else if (supported && rest_time >= max_time_static &&
             ((50.0 * min_energy > dt * (rest_energy / rest_time) && rests()) ||
              (window_peak < min_energy && (!OnImmovableAlone() || FrictionHoldsLoad(friction_on))))) {
    // Low mean energy over a whole window, where the body is held; or quiet
    // all through the window, however it is held (a body pinched between
    // others off its own support). But a body on immovable bodies alone (a
    // slope) steeper than its friction allows slides: one of a gram sliding
    // at 0.8 m/s has less energy than that, and it slept as it slid.
    sleep = true;
  } else if (supported && !falling_free && e < min_energy && min_energy / dt > std::fabs(GetEnergyVariation(dt))) {
    // Low and not changing, and held by what stays put: bodies touching in
    // mid-air are at rest together in the first short sub-steps of their
    // fall, and held only by each other. One held by a body that has not
    // had its own test yet waits for it (the world asks again).
    waits_for_hold = !HeldByStill();
    sleep = !waits_for_hold && rests();
  }

  // Still against a wall that moves, it is carried along, not at rest; so
  // is one lying on what rides a turning wall (a crate stacked on a crate
  // on a turntable), which slept as it went round, at speed, and was left
  // behind to fall off.
  if (sleep && !OnMovingWall() && !rides) {
    FallAsleep();
    return;
  }
  if (rest_time >= max_time_static) {
    rest_time = 0.0;
    rest_energy = 0.0;
    window_peak = 0.0;
  }
}

void rigid_body::FallAsleep() {
  waits_for_hold = false;
  statusInfo& cur = status[1];
  cur.velocity = DVector();
  cur.angular_momentum = DVector();
  cur.angular_velocity = DVector();
  rest_energy = 0.0;
  window_peak = 0.0;
  rest_force = external_force;
  rest_torque = external_torque;
  DeActivate();
  for (int k = 0; k < collisions.count && rest_partner_count < kRestPartners; ++k) {
    if (!collisions.partner[k]) continue;
    DVector n;
    for (int i = 0; i < collisions.ncontacts[k]; ++i) n += collisions.normal[collisions.start[k] + i];
    rest_normals[rest_partner_count] = n.CuadModulo() > 0.0 ? n / n.Modulo() : n;
    rest_partners[rest_partner_count++] = collisions.partner[k];
  }
}

bool rigid_body::OnImmovableAlone() const {
  for (int k = 0; k < collisions.count; ++k) {
    const rigid_body* p = collisions.partner[k];
    if (p && collisions.ncontacts[k] > 0 && !p->inmovable) return false;
  }
  return true;
}

bool rigid_body::OnMovingWall() const {
  for (int k = 0; k < collisions.count; ++k) {
    const rigid_body* p = collisions.partner[k];
    if (p && p->inmovable && collisions.ncontacts[k] > 0 && p->MovesAsWall()) return true;
  }
  return false;
}

bool rigid_body::MovesAsWall() const {
  // How fast its points go, not its energy: an obstacle's mass is only what
  // its owner typed, and has no part in how it moves what it meets. Measured
  // by its energy, a shelf of a few grams keyed to slide, sink or turn at a
  // few centimetres a second counted as still, and left its sleepers behind
  // or hanging where it had been.
  const statusInfo& s = status[1];
  const double reach = wradius * wradius * DotProduct(s.angular_velocity, s.angular_velocity);
  return DotProduct(s.velocity, s.velocity) + reach >= kWallSpeed * kWallSpeed;
}

bool rigid_body::HeldByStill() const {
  for (int k = 0; k < collisions.count; ++k) {
    const rigid_body* p = collisions.partner[k];
    if (p && collisions.ncontacts[k] > 0 && (p->inmovable || !p->active)) return true;
  }
  return false;
}

bool rigid_body::PressedByHeld(const rigid_body* partner, const DVector& u) const {
  if (partner->active) {
    const collisionInfo& pc = partner->collisions;
    for (int q = 0; q < pc.count; ++q) {
      if (pc.partner[q] == this) continue;
      const int first = pc.start[q], last = first + pc.ncontacts[q];
      for (int at = first; at < last; ++at)
        if (!(pc.gap[at] > 0.0) && DotProduct(pc.normal[at], u) < 0.0) return true;
    }
    return false;
  }
  // Asleep, it names what it rested on when it fell asleep.
  for (int q = 0; q < partner->rest_partner_count; ++q)
    if (partner->rest_partners[q] != this && DotProduct(partner->rest_normals[q], u) < 0.0) return true;
  return false;
}

namespace {

// How fast (m/s) a point of a body may move for the body to count as at
// rest where it stands: a stack set at rest or come to rest, not one landing
// or rocking, whose contacts the pass in order of support steadies.
constexpr double kStandingSpeed = 0.05;

// Whether the contacts of `record` push their body along its load u alone,
// as bodies lying on it do; contacts with `under`, and with what holds
// still where `still_holds`, are passed by.
bool OnlyPressed(const rigid_body::collisionInfo& record, const rigid_body* under, const DVector& u, bool still_holds) {
  for (int k = 0; k < record.count; ++k) {
    const rigid_body* p = record.partner[k];
    if (!p || p == under) continue;
    if (still_holds && (p->IsInmovable() || !p->IsActive())) continue;
    const int first = record.start[k], last = first + record.ncontacts[k];
    for (int at = first; at < last; ++at)
      if (!(record.gap[at] > 0.0) && !(DotProduct(record.normal[at], u) > 0.5)) return false;
  }
  return true;
}

// Whether a body lies on immovable bodies by a face, not on an edge or a
// corner: the points it touches there span an area, a tenth of its radius
// across at least. One on an edge is rocking, not lying where it stands;
// one on sleepers is one of a settled pile.
bool LiesOnStill(const rigid_body& body) {
  constexpr int kMost = 16;
  DVector at[kMost];
  int n = 0;
  const rigid_body::collisionInfo& record = body.collisions;
  for (int k = 0; k < record.count && n < kMost; ++k) {
    const rigid_body* p = record.partner[k];
    if (p && !p->IsInmovable()) continue;
    const int first = record.start[k], last = first + record.ncontacts[k];
    for (int i = first; i < last && n < kMost; ++i)
      if (!(record.gap[i] > 0.0)) at[n++] = record.point[i];
  }
  if (n < 3) return false;
  int a = 0, b = 1;
  double far = -1.0;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double d = (at[j] - at[i]).CuadModulo();
      if (d > far) {
        far = d;
        a = i;
        b = j;
      }
    }
  const DVector line = at[b] - at[a];
  const double across = 0.1 * body.GetWRadio();
  for (int i = 0; i < n; ++i)
    if (CrossProduct(at[i] - at[a], line).CuadModulo() > across * across * far) return true;
  return false;
}

}  // namespace

bool rigid_body::StandsApartAtRest() const {
  const statusInfo& s = status[1];
  if (s.velocity.Modulo() + s.angular_velocity.Modulo() * wradius > kStandingSpeed) return false;
  const double load = s.force.Modulo();
  if (!(load > 0.0)) return false;
  const DVector u = s.force / load;
  const collisionInfo& record = collisions;
  if (!OnlyPressed(record, nullptr, u, true) || !LiesOnStill(*this)) return false;
  for (int k = 0; k < record.count; ++k) {
    const rigid_body* p = record.partner[k];
    if (!p || p->IsInmovable() || !p->IsActive() || record.ncontacts[k] == 0) continue;
    if (!OnlyPressed(p->collisions, this, u, false)) return false;
  }
  return true;
}

bool rigid_body::CarriesResting() const {
  const collisionInfo& record = collisions;
  for (int k = 0; k < record.count; ++k) {
    const rigid_body* p = record.partner[k];
    if (!p || p->IsInmovable() || !p->IsActive() || record.ncontacts[k] == 0) continue;
    if (!p->LoadMeetsSupport()) return false;
  }
  return true;
}

namespace {

// How far past upright (the sine of the angle) a face may lean over a body
// and still be taken as a wall it may lean on: rounding in a normal.
constexpr double kOverhangSlack = 1e-3;

// Whether a body has a round side: a ball, or a can.
bool IsRound(const rigid_body* body) { return body->GetType() == SPHERE_BODY || body->GetType() == CILINDER_BODY; }

// Whether the n points (x, y) all lie within `width` of one line: those of
// one edge, or one corner.
bool AlongOneLine(const double* x, const double* y, int n, double width) {
  int a = 0, b = 0;
  double widest = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double d = (x[i] - x[j]) * (x[i] - x[j]) + (y[i] - y[j]) * (y[i] - y[j]);
      if (d > widest) {
        widest = d;
        a = i;
        b = j;
      }
    }
  const double length = std::sqrt(widest);
  if (length <= width) return true;
  const double ux = (x[b] - x[a]) / length, uy = (y[b] - y[a]) / length;
  for (int i = 0; i < n; ++i)
    if (std::fabs((x[i] - x[a]) * uy - (y[i] - y[a]) * ux) > width) return false;
  return true;
}

}  // namespace

bool rigid_body::LoadMeetsSupport(bool calming) const {
  const statusInfo& cur = status[1];
  const double load = cur.force.Modulo();
  // No load: nothing to fall by.
  if (!(load > cv::kTolerance)) return true;
  const DVector u = cur.force / load;
  // Two directions across the load.
  const DVector helper = std::fabs(u.x) < 0.9 ? DVector(1, 0, 0) : DVector(0, 1, 0);
  const DVector e1 = Normaliza(CrossProduct(u, helper));
  const DVector e2 = CrossProduct(u, e1);
  // A body carries what lies on it: the weight of a body pressed on it
  // along the load joins its own, through that body's centre of mass (which
  // rests on this one alone: one held up by something besides wedges it),
  // and the sum's line must meet what holds the two up. (Placed at the
  // points where it presses, a load lying out beyond an edge was taken as
  // lying over the support.) Taken as wedged
  // instead, a body rocking on one edge of its floor under another fell
  // asleep at the top of a rock, tilted by degrees (the lower of a stack
  // on a rock, a block under another). Only what does not give wedges it.
  double carried = 0.0;  // the load carried, in own loads
  double cx = 0.0, cy = 0.0;  // where it bears, its moments
  // The contact points seen along the load, from the centre of mass.
  constexpr int kMost = 24;
  double px[kMost], py[kMost];
  int n = 0;
  // Whether it stands on something that does not give, on how many movable
  // bodies it stands, and the sum of its supports' normals.
  bool on_fixed = false;
  int on_movable = 0;
  DVector support;
  // Whether the normals it is held up by spread (it leans on them from
  // several sides) or all lie along the first one.
  DVector first_support;
  bool supports_spread = false;
  // Pressed along its load by what does not give (a fixed body over it), and
  // pushed back against the load by anything: wedged between the two. Pressed
  // alone, it is a body thrown up against a ceiling, which falls from it.
  bool pressed_by_fixed = false, pushed_back = false;
  // Whether anything it touches could hold it up: a point that pushes it
  // along its load, however little (an overhang, a wall leaning over it),
  // cannot; an upright wall, to within rounding, may with another.
  bool held_up = false;
  // Whether it lies on a round side (a ball, a can), which holds it on one
  // point or one line.
  bool on_round = false;
  for (int k = 0; k < collisions.count && n < kMost; ++k) {
    const rigid_body* partner = collisions.partner[k];
    // The points one partner presses this body along its load at.
    int pressing = 0;
    const int first = collisions.start[k], last = first + collisions.ncontacts[k];
    const int held_before = n;
    bool fixed_presses = false;
    for (int at = first; at < last; ++at) {
      // A point standing clear of what it leans on holds nothing up yet.
      if (collisions.gap[at] > 0.0) continue;
      const double along = DotProduct(collisions.normal[at], u);
      if (along < 0.0) pushed_back = true;
      if (along <= kOverhangSlack) held_up = true;
      // Pressed along its load by what lies on it: carried, or wedged by
      // what does not give (a wall, a fixed body).
      if (along > 0.5) {
        if (!partner || partner->inmovable) fixed_presses = true;
        ++pressing;
      }
    }
    if (fixed_presses) {
      pressed_by_fixed = true;
      continue;
    }
    // A movable body lying on this one holds none of it up, wherever else
    // it touches it: its load is carried below, through its centre of
    // mass. (A deformable pair also touches along the sides of a face:
    // taken as supports, those points of a block on a board's outer part
    // held the board, asleep, over a table's edge.)
    for (int at = first; pressing == 0 && at < last && n < kMost; ++at) {
      if (collisions.gap[at] > 0.0) continue;
      const DVector d = collisions.point[at] - cur.position;
      const double x = DotProduct(d, e1), y = DotProduct(d, e2);
      on_fixed |= !partner || partner->inmovable;
      on_round |= partner && IsRound(partner);
      if (n == 0)
        first_support = collisions.normal[at];
      else if (DotProduct(collisions.normal[at], first_support) < kOneFaceCos)
        supports_spread = true;
      support += collisions.normal[at];
      px[n] = x;
      py[n++] = y;
    }
    if (n > held_before && partner && !partner->inmovable) ++on_movable;
    if (pressing > 0 && PressedByHeld(partner, u)) return true;
    if (pressing > 0) {
      // The partner's weight, as this body's load is its own weight: in the
      // ratio of their masses.
      const double share = inverse_mass / partner->inverse_mass;
      const DVector d = partner->status[1].position - cur.position;
      carried += share;
      cx += share * DotProduct(d, e1);
      cy += share * DotProduct(d, e2);
    }
  }
  if (pressed_by_fixed) return pushed_back;
  // Only pushed along its load, as a thin plate flat against an overhang
  // whose centre lies over the points it touches at: it falls from there.
  if (n == 0 || !held_up) return false;
  if (carried > 0.0) {
    // The line of the whole load, own and carried, seen from there.
    const double ox = cx / (1.0 + carried), oy = cy / (1.0 + carried);
    for (int i = 0; i < n; ++i) {
      px[i] -= ox;
      py[i] -= oy;
    }
  }
  // The centre lies outside the points' outline by more than the margin
  // when a line clears it with every point on its far side. The line that
  // clears it most runs across the nearest point of the outline, a corner
  // or a point on an edge: those lines are all tried.
  const double margin = 1e-3 * wradius + cv::kTolerance;
  auto clears = [&](double dx, double dy) {
    // The margin along (dx, dy), found once the first point lies beyond
    // the line through the centre (mostly it does not).
    double reach = -1.0;
    for (int i = 0; i < n; ++i) {
      const double along = px[i] * dx + py[i] * dy;
      if (!(along > 0.0)) return false;
      if (reach < 0.0) reach = margin * std::sqrt(dx * dx + dy * dy);
      if (along <= reach) return false;
    }
    return true;
  };
  auto meets = [&] {
    for (int i = 0; i < n; ++i) {
      if (clears(px[i], py[i])) return false;
      for (int j = i + 1; j < n; ++j) {
        // Across the edge from point i to point j, on the far side.
        double dx = py[j] - py[i], dy = px[i] - px[j];
        if (dx * px[i] + dy * py[i] < 0.0) {
          dx = -dx;
          dy = -dy;
        }
        if (clears(dx, dy)) return false;
      }
    }
    return true;
  };
  if (meets() && (on_round || IsRound(this) || !AlongOneLine(px, py, n, margin))) return true;
  // The line of the load misses what holds the body up, or a body of flat
  // faces stands on one edge or one corner of flat faces, its centre over
  // it: balanced, not held (a block tips from an edge). A ball rests on a
  // point and a can on its side along a line, and a board lies on a ball or
  // a log: a round side rolls the touch back under the centre. Two kinds of
  // body are held all the same, but only while motion seen says they come to
  // rest (`calming`: it has moved since it was set where it is, and its
  // energy fell over the last sub-step), never at the start of a move: a
  // body set at rest whose load lies out beyond its support has not moved
  // yet, and then gains energy from its first sub-step on. (Asked regardless, each
  // held a body set at rest over an edge, carrying or carried, in the air.)
  if (!calming) return false;
  // Nor is a stack standing apart on a floor or a table: its statics is
  // the load line's alone. (Held as one of a pile, a light board on a table
  // under a heavy crate out beyond the edge slept at once, the solve's
  // first push on it taken for a move come to rest.)
  if (StandsApartAtRest()) return false;
  // Standing on movable bodies alone, a rigid body pressed from above or
  // leaning on two or more of them from different sides is one of a pile:
  // what presses it and what it leans on hold it by friction as well, and
  // what share of the load each bears is not known here. (Held to the line
  // of its load, and to carry the whole of what presses it, bodies of a
  // settling pile leaning on each other were kept awake for good.) Held up
  // by points that all push one way, it lies on them as on a floor, and the
  // line of its load tells: a plank that landed on two light cubes under
  // its middle line and rocked onto an edge of their tops slept there, 2
  // degrees off flat, its weight turning it back. A deformable body gives
  // under what it carries, and carries it wherever it stands.
  if (!on_fixed && type != DEFORMABLE_BODY && (carried > 0.0 || (on_movable >= 2 && supports_spread))) return true;
  // A box carrying another on a face that leans by less than a loaded
  // body's rest tilt lies on it: it has come down as flat as a loaded pair
  // settles. (Held to the edge it touches along, it crept down the last
  // degree for hundreds of steps under its load, a pile's boxes awake
  // meanwhile.)
  if (carried > 0.0 && type == BOX_BODY && support.CuadModulo() > 0.0) {
    const DVector normal = support / support.Modulo();
    for (int axis = 0; axis < 3; ++axis)
      if (std::fabs(DotProduct(GetMatrixColumn(cur.orientation, axis), normal)) >= kLoadedRestCos) return true;
  }
  return false;
}

namespace {

// How far a single support may lean past its friction angle and still
// count as holding: rounding in a normal or a load, and a world without
// friction, where only a support square to the load holds (within this).
// Several supports together are taken as they are: with this slack, two
// walls pinching a body without friction would hold it.
constexpr double kHoldSlack = 1e-3;
// Directions taken round each friction cone when several supports share a
// load; the cone's edge nearest the load is always one of them.
constexpr int kConeEdges = 8;
// Supports with distinct normals looked at together.
constexpr int kMostSupports = 8;

// Whether the unit normal n holds the load's opposite d within a cone of
// tangent mu: tan(angle) <= mu, for a normal leaning towards d.
inline bool WithinCone(double along, double mu) { return along > 0.0 && 1.0 - along * along <= mu * mu * along * along; }

}  // namespace

bool rigid_body::FrictionHoldsLoad(bool friction_on) const {
  const statusInfo& cur = status[1];
  const double load = cur.force.Modulo();
  if (!(load > cv::kTolerance)) return true;
  const DVector d = cur.force / -load;  // the way the supports must push
  DVector normals[kMostSupports];
  double mus[kMostSupports];
  int m = 0;
  bool supported = false;
  for (int k = 0; k < collisions.count; ++k) {
    const rigid_body* partner = collisions.partner[k];
    if (!partner) continue;
    // Coulomb's coefficient of the pair, as the contact solve takes it.
    const double mu = friction_on ? std::fmax(friction, partner->friction) : 0.0;
    for (int i = 0; i < collisions.ncontacts[k]; ++i) {
      const int at = collisions.start[k] + i;
      // Standing clear of what it leans on, a point holds nothing yet.
      if (collisions.gap[at] > 0.0) continue;
      const DVector& n = collisions.normal[at];
      const double along = DotProduct(n, d);
      // One support alone holds it: the common case, a body on a face.
      if (WithinCone(along, mu + kHoldSlack)) return true;
      // Pressing along the load, a body lying on this one is no support.
      if (along < 0.0) continue;
      supported = true;
      bool known = false;
      for (int j = 0; j < m && !known; ++j) known = mus[j] == mu && DotProduct(normals[j], n) > 1.0 - 1e-9;
      if (known || m == kMostSupports) continue;
      normals[m] = n;
      mus[m++] = mu;
    }
  }
  // Nothing under it but what presses it down: a body wedged under others
  // in a pile, held (or not) by what lies on it, which the load line's test
  // asks.
  if (!supported) return true;
  // Two or more supports together (a body wedged in a groove, pinched
  // between walls): d is a sum of forces, each within its own cone, when it
  // lies within the cone spanned by the cones' edges. Seen through the
  // plane square to d at unit distance, each edge leaning towards d is a
  // point, and d is inside their cone when the points surround d's own
  // foot: no gap of half a turn or more between their bearings.
  if (m < 2) return false;
  const DVector b1 = Normaliza(CrossProduct(d, std::fabs(d.x) < 0.9 ? DVector(1, 0, 0) : DVector(0, 1, 0)));
  const DVector b2 = CrossProduct(d, b1);
  double bearings[kMostSupports * kConeEdges];
  int count = 0;
  for (int j = 0; j < m; ++j) {
    const DVector& n = normals[j];
    // The cone's edges, the first in the plane of n and d (the one nearest
    // d): what holds exactly for one support holds with the others too.
    const DVector e1 = Normaliza(d - n * DotProduct(d, n));
    const DVector e2 = CrossProduct(n, e1);
    for (int e = 0; e < kConeEdges; ++e) {
      const double turn = 2.0 * 3.141592653589793 * e / kConeEdges;
      const DVector g = n + (e1 * std::cos(turn) + e2 * std::sin(turn)) * mus[j];
      const double toward = DotProduct(g, d);
      if (!(toward > 1e-9)) continue;
      const DVector p = g / toward - d;
      const double x = DotProduct(p, b1), y = DotProduct(p, b2);
      if (x * x + y * y < 1e-18) return true;
      bearings[count++] = std::atan2(y, x);
    }
  }
  if (count < 3) return false;
  std::sort(bearings, bearings + count);
  double widest = 2.0 * 3.141592653589793 - (bearings[count - 1] - bearings[0]);
  for (int i = 1; i < count; ++i) widest = std::fmax(widest, bearings[i] - bearings[i - 1]);
  return widest < 3.141592653589793 - 1e-9;
}

bool rigid_body::LoadChangedSinceSleep() const {
  if (active) return false;
  auto differs = [](const DVector& now, const DVector& then) {
    return (now - then).CuadModulo() > cv::kTolerance * cv::kTolerance * (1.0 + then.CuadModulo());
  };
  return differs(external_force, rest_force) || differs(external_torque, rest_torque);
}

void rigid_body::WakeUnsupported() {
  Activate();
  falling_free = true;
  fall_time = 0.0;
}

void rigid_body::WakeToSettle() {
  Activate();
  settling = true;
  settle_peak = 0.0;
  rest_time = 0.0;
  rest_energy = 0.0;
  window_peak = 0.0;
}

const DVector* rigid_body::RestNormal(const rigid_body* other) const {
  for (int k = 0; k < rest_partner_count; ++k) {
    if (rest_partners[k] == other) return &rest_normals[k];
  }
  return nullptr;
}

void rigid_body::Activate() {
  // A body already awake keeps the snapshots it saved: the contact passes
  // wake both bodies of every colliding pair, most of them awake, and the
  // saved pair is only read back by a trial move, which saves it first.
  if (!active) {
    SaveStatus();
    // What it rested on counts only while it sleeps: awake, it would keep
    // naming bodies that may since have gone.
    rest_partner_count = 0;
  }
  Compute_WCenter();
  if (type == PLANE_BODY) {
    Compute_WNormal();
  } else if (type == CONVEX_HULL_BODY || type == MESH_BODY) {
    UpdateWorldMesh();
  }
  active = true;
}

void rigid_body::Restart(const DVector& position, const DMatrix3& orientation, const DVector& velocity,
                         const DVector& angular_velocity) {
  statusInfo& cur = status[1];
  cur.orientation = orientation;
  cur.position = position;
  cur.velocity = velocity;
  cur.force = cur.torque = DVector();
  SetAngularVelocity(angular_velocity);
  ResetExternalForces();
  rest_time = rest_energy = window_peak = 0.0;
  waits_for_hold = false;
  rest_force = rest_torque = DVector();
  settling = false;
  settle_peak = 0.0;
  falling_free = false;
  fall_time = 0.0;
  has_moved = false;
  carried = false;
  rest_partner_count = 0;
  sunk = false;
  sink_push = DVector();
  push_listed = false;
  collisions.count = 0;
  SetAllStatusTo(1);
  // Woken from scratch: the saved snapshots are the start's as well.
  active = false;
  Activate();
}

namespace {

bool UsableMass(double m) { return std::isfinite(m) && m > 0.0; }

// Mass after a change of scale, keeping the density. A zero extent (a flat
// plane, an unfitted body) would make the volume ratio 0/0; such an axis
// does not carry volume, so it is left out of the ratio.
double RescaledMass(double mass, const DVector& size, const DVector& old_scale, const DVector& s) {
  if (!UsableMass(mass)) return mass;  // unconfigured or infinitely heavy: nothing to scale
  const double volume_old = size.x * size.y * size.z * old_scale.x * old_scale.y * old_scale.z;
  const double volume_new = size.x * size.y * size.z * s.x * s.y * s.z;
  const double direct = mass * volume_new / volume_old;
  if (UsableMass(direct)) return direct;

  double ratio = 1.0;
  for (int i = 0; i < 3; ++i) {
    if (size[i] != 0.0) ratio *= s[i] / old_scale[i];
  }
  const double fallback = mass * ratio;
  return UsableMass(fallback) ? fallback : mass;
}

}  // namespace

void rigid_body::ReScale(DVector s) {
  const double mass = 1.0 / inverse_mass;
  const double new_mass = RescaledMass(mass, size, scale, s);
  scale = s;
  inverse_mass = 1.0 / new_mass;
  ComputeInertia();

  const double span = 0.5 * std::sqrt((size.x * s.x) * (size.x * s.x) + (size.y * s.y) * (size.y * s.y) +
                                      (size.z * s.z) * (size.z * s.z));
  switch (type) {
    case NONE_BODY:
      break;
    case SPHERE_BODY:
      wradius = radius * std::fmax(s.x, std::fmax(s.y, s.z));
      break;
    case CILINDER_BODY:
      wradius = 0.5 * std::sqrt((size.x * s.x) * (size.x * s.x) + (size.z * s.z) * (size.z * s.z));
      break;
    case CONVEX_HULL_BODY:
    case MESH_BODY:
      wradius = span;
      UpdateWorldMesh();
      break;
    default:
      wradius = span;
      break;
  }
}

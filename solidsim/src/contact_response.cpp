// Turning recorded contacts into motion: impulses for collisions and resting
// contacts, the immediate correction of a resting pair, and the extraction
// that pushes interpenetrating bodies apart. The velocity responses run
// through one contact solver (sequential impulses, see contact_solver.h):
// the contacts of all pairs share the load, no contact pulls, and friction
// stays within Coulomb's cone at every point. The extraction solves one small
// dense system over the pair's contact points.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "axis_angle.h"
#include "contact_solver.h"
#include "min_max.h"
#include "solidsim/contact_system.h"
#include "solidsim/orientation.h"
#include "solidsim/simulation_world.h"
#include "wide_lanes.h"
#include "wide_matrix.h"

namespace {

// An awake movable body takes impulses. An immovable one is a wall whose
// motion counts; so is a sleeper that the pair check left asleep: the body
// resting on it has not moved enough to stir it, and it holds that body as
// its own support holds it.
bool Sleeps(const rigid_body* body) { return !body->IsInmovable() && !body->IsActive(); }
bool TakesImpulses(const rigid_body* body) { return !body->IsInmovable() && body->IsActive(); }

// Sweeps of the world's solve per pass; with the impulses of the sub-step
// before applied first, a pile needs few.
constexpr int kWorldSweeps = 10;
// Sweeps per level of the pass in order of support. A level that has not
// come within the tolerance by then rarely gets there in more: dropped
// piles sleep as soon and sink no deeper with 12 as with 20. Fewer save
// little (a tumbling pile of a thousand boxes does about 1% less work while
// it moves, and more in all when it settles later) and let a lid on two
// stacked cans sink more than 5 mm with 8 or 6.
constexpr int kSettleSweeps = 12;
// A single pair is solved until it agrees with every contact.
constexpr int kPairSweeps = 100;
// So are the collisions of a sub-step when they are few (a body landing):
// cut off at ten sweeps, a box landing flat on a slope was left with its
// four corners' normal impulses uneven; their friction, each within its own
// corner's cone, set it spinning about the slope's normal, and it kept some
// 4 cm/s along the slope beyond what the impact's friction leaves it. The
// sweeps over many collisions pushing on one another at once (a pile
// tumbling) are held to the work of that many sweeps over a few pairs, and
// never fewer than the world's: a thousand boxes tumbling into a pile did a
// quarter more work in all with a hundred sweeps for every solve of its
// collisions. Each group of bodies pushing on one another is budgeted by its
// own corners: crates landing apart in one sub-step each take what one
// alone takes (counted over all of them, two dozen crates landing on a
// slope each kept 1 cm/s too much). Among several groups, one whose
// sweeps go round in a cycle stops there (see SolveGroups).
constexpr int kCollisionSweeps = 100;
constexpr int kCollisionSweepRows = kCollisionSweeps * 4 * 4;
// The immediate correction of a resting pair during the pair check only
// stops the worst of the approach; the solve after the forces finishes it.
constexpr int kFixSweeps = 8;
// Below this share of the speed a sub-step's load gives, the correction's
// push goes without friction.
constexpr double kFrictionlessFix = 0.25;

// The angle of P Cᵀ for a turn of a third of a revolution or more: kept
// apart, so that the usual short turn below runs without its registers.
[[gnu::noinline]] double WideTurn(const DMatrix3& p, const DMatrix3& c) {
  const DMatrix3 turn = p * c.Transpose();
  DVector axis;
  double angle = 0.0;
  MatrixToAxisAngle(axis, angle, turn);
  return angle;
}

// The trace of P Cᵀ (P, C the body's previous and current orientations),
// each element of its diagonal summed as the matrix product sums it.
[[gnu::always_inline]] inline double TraceSincePrevious(rigid_body* body) {
  const DMatrix3& p = body->GetStatus(0)->orientation;
  const DMatrix3& c = body->GetStatus(1)->orientation;
  auto diagonal = [&p, &c](unsigned i) { return (p(i, 0) * c(i, 0) + p(i, 1) * c(i, 1)) + p(i, 2) * c(i, 2); };
  return diagonal(2) + diagonal(1) + diagonal(0);
}

// The rotation angle of body since its previous snapshot: the angle of
// P Cᵀ. A turn of less than a third of a revolution has a positive trace,
// and its angle follows from the trace alone, as MatrixToAxisAngle gives
// it, without the product and the axis: the body keeps the last one found,
// with its trace.
[[gnu::always_inline]] inline double TurnSincePrevious(rigid_body* body) {
  const double trace = TraceSincePrevious(body);
  if (trace > 0.0) {
    if (trace == body->turn_trace) return body->turn_angle;
    double w = std::sqrt(trace + 1.0) / 2.0;
    if (w > 1.0) w = 1.0;
    body->turn_trace = trace;
    body->turn_angle = 2.0 * std::acos(w);
    return body->turn_angle;
  }
  return WideTurn(body->GetStatus(0)->orientation, body->GetStatus(1)->orientation);
}

// 1 where the body turned since its previous snapshot by the tolerance or
// more, else 0: what Normalise makes of its angle against a partner that
// did not turn.
[[gnu::always_inline]] inline double TurnedAtAll(rigid_body* body) {
  if (body->IsInmovable() || Sleeps(body)) return 0.0;
  // The cosine of half the turn, w: below 1 - 1e-9 the turn exceeds 8e-5,
  // far past the tolerance.
  const double trace = TraceSincePrevious(body);
  if (trace > 0.0 && std::sqrt(trace + 1.0) / 2.0 > 1.0 - 1e-9)
    return TurnSincePrevious(body) < cv::kTolerance ? 0.0 : 1.0;
  return 1.0;
}

// Room for N vectors left unset. A pair has a few contacts, and zeroing a
// whole array of DVector for them cost more than the work on them.
template <int N>
class VectorRoom {
 public:
  DVector* data() { return std::launder(reinterpret_cast<DVector*>(bytes_)); }

 private:
  alignas(DVector) unsigned char bytes_[N * sizeof(DVector)];
};

// Normalises the pair of weights by their maximum; both 0 when neither moved.
void Normalise(double& wa, double& wb) {
  const double m = cv::Fmax(wa, wb);
  if (m < cv::kTolerance) {
    wa = wb = 0.0;
  } else {
    wa /= m;
    wb /= m;
  }
}

// How an extraction moved one body: its shift, and its turn about its
// position when it turned. The turn is left unset (no identity built, a
// call into the maths library) until the body turns.
struct BodyMove {
  BodyMove() {}
  DVector shift;
  bool turned = false;
  union {
    DMatrix3 turn;
  };
};

// Moves one body of an extracted pair: translation by `shift`, never beyond
// its previous position, and the turn k (capped at max_angle) about its
// position. Returns the move made. Inline: its arguments and the move went
// through memory.
template <bool Wide>
[[gnu::always_inline]] inline BodyMove ExtractBody(rigid_body* body, DVector shift, DVector k, double max_angle) {
  statusInfo& cur = *body->GetStatus(1);
  const DVector x = cur.position;
  cur.position = cv::ClampToBox(x + shift, x, body->GetStatus(0)->position);
  BodyMove move;
  move.shift = cur.position - x;
  // A turn capped at nothing (the partner did not turn: a wall, a sleeper)
  // leaves the pose, its inertia and its angular velocity as they are.
  const double km = k.Modulo();
  const double angle = cv::Fmin(km, max_angle);
  if (km > cv::kTolerance && angle > 0.0) {
    move.turned = true;
    cv::AxisAngleRotation(move.turn, k / km, angle);
    // A turn leaves an orthonormal pose orthonormal but for rounding, and
    // the move that ends the sub-step checks the pose: no check here.
    // The world inertia follows the turn; the momentum is kept, so the
    // next velocity update does not read the inertia of the old pose.
    if constexpr (Wide) {
      cv::ColumnLanes t, r;
      cv::LoadColumns(move.turn, t);
      cv::Times(t, cur.orientation, r);
      cv::Store(r, cur.orientation);
      cv::WorldInertia(r, cur.orientation, body->inverse_body_inertia, cur.angular_momentum, cur.inverse_inertia,
                       cur.angular_velocity);
    } else {
      cur.orientation = move.turn * cur.orientation;
      cur.inverse_inertia = cur.orientation * body->inverse_body_inertia * cur.orientation.Transpose();
      cur.angular_velocity = cur.inverse_inertia * cur.angular_momentum;
    }
  }
  return move;
}

}  // namespace

// Inline in its three loops: a pass hands the solver several hundred pairs.
[[gnu::always_inline]] inline void simulation_world::AddToSolver(cv::ContactSolver& solver, rigid_body* a, int k,
                                                                  bool restitution, bool friction) {
  rigid_body::collisionInfo& record = *a->GetColiStatus();
  rigid_body* b = record.partner[k];
  const int n = record.ncontacts[k];
  if (n <= 0 || n > cv::kMaxPairContacts) return;
  cv::ContactSolver::Pair pair;
  pair.a = a;
  pair.b = b;
  pair.points = &record.point[record.start[k]];
  pair.normals = &record.normal[record.start[k]];
  pair.gaps = &record.gap[record.start[k]];
  pair.inverse_step = InverseStep();
  pair.n = n;
  pair.a_takes_impulses = TakesImpulses(a);
  pair.b_takes_impulses = TakesImpulses(b);
  // The inline forms give the library's results to the bit, without its calls.
  pair.restitution =
      restitution ? cv::Fmin(a->GetCoefficientOfRestitution(), b->GetCoefficientOfRestitution()) : 0.0;
  pair.friction = friction && friction_switch != 0
                      ? cv::Fmax(a->GetCoefficientOfFriction(), b->GetCoefficientOfFriction())
                      : -1.0;
  solver.Add(pair);
}

void simulation_world::ResolveCollisions(double /*step_length*/) {
  cv::ContactSolver& solver = *solver_;
  solver.Clear();
  // An obstacle, moving or not, hands its motion on through the relative
  // velocity and takes no impulse itself.
  ForEachRecordedPair(COLLISION, [this, &solver](rigid_body* a, int k, rigid_body* b) {
    for (rigid_body* body : {a, b}) {
      if (!body->IsInmovable()) body->Activate();
    }
    AddToSolver(solver, a, k, true, true);
  });
  if (solver.Size() == 0) return;
  solver.SolveGroups(kCollisionSweepRows, kWorldSweeps, kCollisionSweeps);
  solver.Finish();
  ForEachRecordedPair(COLLISION, [](rigid_body* a, int k, rigid_body* b) { MarkResting(a, k, b); });
}

void simulation_world::ResolveContacts() {
  cv::ContactSolver& solver = *solver_;
  solver.Clear();
  // Each recorded pair once, from its first body's record (the mirrored
  // entry on the partner is the same pair), when either body is awake; a
  // sleeping partner is woken by the impulses it takes.
  ForEachRecordedPair(RESTING_CONTACT, [this, &solver](rigid_body* a, int k, rigid_body* b) {
    if (!a->IsActive() && !b->IsActive()) return;
    AddToSolver(solver, a, k, false, true);
  });
  solver.WarmStart(*warm_start_);
  solver.Solve(kWorldSweeps);
  // Sweeps leave a tall stack approaching by a little at every level, and it
  // would sink by that much every step: the last pass settles it in order of
  // support.
  solver.SettleBySupport(kSettleSweeps);
  solver.Finish();
  solver.Store(*warm_start_);
}

// A resolved collision stays a contact for the rest of the sub-step: the
// resting solve after the force update keeps the pair from approaching
// again. Dropping it instead leaves a body in a chain of collisions (a box
// landing on a stack) approaching its neighbours, and the pair collides again
// every step without ever coming to rest.
void simulation_world::MarkResting(rigid_body* a, int k, rigid_body* b) {
  a->GetColiStatus()->state[k] = RESTING_CONTACT;
  rigid_body::collisionInfo& other = *b->GetColiStatus();
  for (int j = 0; j < other.count; ++j) {
    if (other.partner[j] == a) {
      other.state[j] = RESTING_CONTACT;
      break;
    }
  }
}

void simulation_world::ResolveCollisionsBody2Body(rigid_body* a, int k) { ResolveEntry(a, k, true, true); }
void simulation_world::ResolveCollisionsBody2InmovableBody(rigid_body* a, int k) { ResolveEntry(a, k, true, true); }
void simulation_world::ResolveContactBody2Body(rigid_body* a, int k) { ResolveEntry(a, k, false, false); }
void simulation_world::ResolveContactBody2InmovableBody(rigid_body* a, int k) { ResolveEntry(a, k, false, false); }

void simulation_world::ResolveEntry(rigid_body* a, int k, bool restitution, bool mark_handled) {
  rigid_body::collisionInfo& record = *a->GetColiStatus();
  if (k < 0 || k >= record.count || !record.partner[k]) return;
  rigid_body* b = record.partner[k];
  // No room for this many points: the entry stays as it is.
  if (record.ncontacts[k] > cv::kMaxSolvedContacts) return;
  cv::ContactSolver& solver = *pair_solver_;
  solver.Clear();
  AddToSolver(solver, a, k, restitution, true);
  solver.Solve(kPairSweeps);
  solver.Finish();
  if (mark_handled) MarkResting(a, k, b);
}

void simulation_world::FixContactVelocities(rigid_body* a, rigid_body* b, DVector* points,
                                            DVector* normals, const double* gaps, int n, double closing) {
  if (!a || !b || n <= 0 || n > cv::kMaxSolvedContacts) return;
  // The pair's friction comes with the push: a body that lands on a slope
  // (found resting since it had not moved before this sub-step) loses as
  // much of its speed along the slope as the push allows, as it would in a
  // collision, instead of keeping it all and sliding farther than friction
  // lets it. A pair at rest approaches by far less than its load brings in
  // a sub-step (what the turns of its bodies leave of the last solve): its
  // push is corrected alone, friction being the solve's after the forces.
  const cv::ContactSolver::Pair pair{
      .a = a,
      .b = b,
      .points = points,
      .normals = normals,
      .n = n,
      .a_takes_impulses = TakesImpulses(a),
      .b_takes_impulses = TakesImpulses(b),
      .restitution = 0.0,
      .friction = friction_switch != 0 ? cv::Fmax(a->GetCoefficientOfFriction(), b->GetCoefficientOfFriction()) : -1.0,
      .gaps = gaps,
      .inverse_step = InverseStep()};
  cv::ContactSolver::SolvePair(pair, kFixSweeps, kFrictionlessFix * closing);
}

void simulation_world::ResolveExtractionBody2Body(rigid_body* a, rigid_body* b, DVector* points,
                                                  DVector* normals, double* depths, int n, const double* gaps) {
  if (!a || !b || n < 0 || n > cv::kMaxSolvedContacts) return;
  // A point with a gap stands clear by it (beyond the pair's depth, where
  // the pair is apart): it is not pushed out (held as sunk, it would turn a
  // face coming down to land flat back up every sub-step).
  double own[cv::kMaxPairContacts];
  if (gaps) {
    for (int i = 0; i < n; ++i) own[i] = gaps[i] > 0.0 ? cv::Fmax(depths[i], 0.0) + gaps[i] : depths[i];
    depths = own;
  }
  // The extraction only takes back this sub-step's motion; what it leaves
  // of the overlap is pushed out after it.
  double left[cv::kMaxPairContacts];
  ExtractPair(a, b, points, normals, depths, n, left);
  NoteSunk(a, b, normals, left, n);
}

// A body pressed into its support by a heavy load sinks a little every
// sub-step, by what the impulses leave of the approach, and the extraction,
// which never moves a body beyond where it was, keeps every bit of it: over
// a few thousand steps a box under a pile ends centimetres deep in the floor.
// What a pair overlaps by beyond a small allowance is therefore taken out a
// fraction at a time, once the sub-step has moved the bodies: the awake
// bodies of the pair move apart along the deepest contact's normal, each by
// its share of the inverse mass. Both snapshots move, so the correction is
// no motion of the sub-step: it gives the bodies no velocity (no energy but
// the height they had lost) and the next extraction does not take it back.
// A sleeper and an immovable body hold as walls. The contacts of a mesh or
// deformable body are found face by face, and a face pair's depth may be
// measured across the whole body, along a normal of its own (a side face
// against the other's top, decimetres "deep" sideways): such a pair is
// pushed by its deepest contact along the normal most of its contacts
// share.
void simulation_world::NoteSunk(rigid_body* a, rigid_body* b, const DVector* normals, const double* depths,
                                int n) {
  // Within some 25 degrees.
  constexpr double kSameNormalCosine = 0.9;
  auto face_by_face = [](const rigid_body* body) {
    return body->GetType() == MESH_BODY || body->GetType() == DEFORMABLE_BODY;
  };
  // Most pairs overlap by less than the allowance: their depths are looked
  // at first.
  int deepest = -1;
  if (face_by_face(a) || face_by_face(b)) {
    // The normal most of the contacts share (of equals, the shallowest
    // one's): a patch of a face lying on a face shares one.
    int shared = -1, most = 0;
    for (int i = 0; i < n; ++i) {
      int alike = 0;
      for (int j = 0; j < n; ++j) alike += DotProduct(normals[i], normals[j]) > kSameNormalCosine ? 1 : 0;
      if (alike > most || (alike == most && depths[i] > depths[shared])) {
        most = alike;
        shared = i;
      }
    }
    for (int i = 0; i < n; ++i) {
      if (depths[i] < -cv::kSinkAllowance && DotProduct(normals[i], normals[shared]) > kSameNormalCosine &&
          (deepest < 0 || depths[i] < depths[deepest]))
        deepest = i;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      if (depths[i] < -cv::kSinkAllowance && (deepest < 0 || depths[i] < depths[deepest])) deepest = i;
    }
  }
  if (deepest < 0) return;
  if (sunk_.size() >= sunk_.capacity()) return;
  sunk_.push_back({a, b, normals[deepest], depths[deepest]});
  const double depth = -depths[deepest];
  for (rigid_body* body : {a, b}) {
    if (depth > cv::kSleepSinkDepth) body->sunk = true;
    // Held as a wall, a sleeper would keep the pair sunk for good (a stack
    // pressed between the floor and a sleeper on top can be pushed out of
    // neither): it wakes and takes its share of the push.
    // It takes that share only if it does not fall straight back asleep.
    if (depth > cv::kWakeSinkDepth && Sleeps(body)) {
      body->Activate();
      body->sunk = true;
    }
  }
}

namespace {

// Whether a push along `push` drives a body against `normal` (the normal of
// what holds it, towards it): by more than about 60 degrees.
bool Against(const DVector& push, const DVector& normal) { return DotProduct(push, normal) < -0.5 * push.Modulo(); }

// Whether moving body along `push` drives it into an immovable body it
// touches that moves (a wall its keys move). On a still floor the solve
// leaves a pile's overlaps shallow, and its push-out stays as it was.
bool PressedIntoWall(const rigid_body& body, const DVector& push) {
  const rigid_body::collisionInfo& record = body.collisions;
  for (int k = 0; k < record.count; ++k) {
    const rigid_body* partner = record.partner[k];
    if (!partner || !partner->IsInmovable() || !partner->MovesAsWall()) continue;
    for (int i = 0; i < record.ncontacts[k]; ++i) {
      if (Against(push, record.normal[record.start[k] + i])) return true;
    }
  }
  return false;
}

}  // namespace

void simulation_world::PushOutSunk() {
  if (sunk_.empty()) return;
  // Each body's pushes are summed over its pairs first: the bound and the
  // walls below apply to where the body goes, not to each pair's share.
  pushes_.clear();
  auto add = [this](rigid_body* body, const DVector& d) {
    if (d.CuadModulo() == 0.0) return;
    if (!body->push_listed) {
      body->push_listed = true;
      body->sink_push = DVector();
      pushes_.push_back(body);
    }
    body->sink_push += d;
  };
  // A body a pair would push into an immovable body it lies on cannot give
  // way, nor can one it would push into such a body, and so on up a column:
  // its share of the push, taken off below, was lost, and a light crate
  // under heavier ones on a rising lift held them sunk in it for good (each
  // crate pushed down by the one above as hard as up by the one below).
  // The other body of such a pair takes the whole push.
  pins_.clear();
  auto pinned = [this](const rigid_body* body, const DVector& push) {
    for (const auto& [held, normal] : pins_)
      if (held == body && Against(push, normal)) return true;
    return PressedIntoWall(*body, push);
  };
  // Up a column of a few bodies each sub-step; a taller one is held up over
  // the next.
  for (int round = 0; round < 4; ++round) {
    const size_t known = pins_.size();
    for (const Sunk& s : sunk_) {
      if (!TakesImpulses(s.a) || !TakesImpulses(s.b)) continue;
      const bool a_held = pinned(s.a, s.normal), b_held = pinned(s.b, -s.normal);
      if (b_held && !pinned(s.a, -s.normal)) pins_.emplace_back(s.a, s.normal);
      if (a_held && !pinned(s.b, s.normal)) pins_.emplace_back(s.b, -s.normal);
    }
    if (pins_.size() == known) break;
  }
  for (const Sunk& s : sunk_) {
    double ima = TakesImpulses(s.a) ? s.a->inverse_mass : 0.0;
    double imb = TakesImpulses(s.b) ? s.b->inverse_mass : 0.0;
    const bool a_pinned = ima > 0.0 && pinned(s.a, s.normal);
    const bool b_pinned = imb > 0.0 && pinned(s.b, -s.normal);
    if (a_pinned && !b_pinned) ima = 0.0;
    if (b_pinned && !a_pinned) imb = 0.0;
    if (ima + imb <= 0.0) continue;
    const DVector push = s.normal * (cv::kSinkCorrection * (-s.depth - cv::kSinkAllowance) / (ima + imb));
    add(s.a, push * ima);
    add(s.b, push * -imb);
  }
  for (rigid_body* body : pushes_) {
    body->push_listed = false;
    DVector d = body->sink_push;
    // Never into an immovable body behind it: the part of the push into one
    // it touches is taken off (twice round, as taking it off one contact may
    // turn it into another's). A sleeper pushed into wakes and takes its
    // share of the push at the next check.
    const rigid_body::collisionInfo& record = *body->GetColiStatus();
    for (int round = 0; round < 2; ++round) {
      for (int k = 0; k < record.count; ++k) {
        const rigid_body* partner = record.partner[k];
        if (!partner || !partner->IsInmovable()) continue;
        for (int i = 0; i < record.ncontacts[k]; ++i) {
          const DVector& n = record.normal[record.start[k] + i];  // from the partner towards the body
          const double into = DotProduct(d, n);
          if (into < 0.0) d -= n * into;
        }
      }
    }
    // However deep a pair is found, a sub-step moves a body by a share of
    // its own size at most: the rest waits for the next sub-steps, which
    // look again.
    const double most = cv::kSinkStepShare * body->GetWRadio();
    const double length = d.Modulo();
    if (length > most) d = d * (most / length);
    if (d.CuadModulo() == 0.0) continue;
    body->GetStatus(0)->position += d;
    body->GetStatus(1)->position += d;
  }
  sunk_.clear();
}

namespace {

// The extraction of one pair, built into a plain form and an AVX2 form (see
// wide_lanes.h): the same products and sums, with the three-operand forms
// sparing most of the register copies of its some thousand operations.
template <bool Wide>
[[gnu::always_inline]] inline void ExtractPairBody(rigid_body* a, rigid_body* b, DVector* points,
                                                   const DVector* normals, const double* depths, int n,
                                                   double* left) {
  for (int i = 0; i < n; ++i) left[i] = depths[i];
  if (n <= 0 || n > cv::kMaxSolvedContacts) return;
  // Only overlapping points take part; with none the solution is zero and
  // nothing moves.
  bool in[cv::kMaxPairContacts];
  bool any_in = false;
  for (int i = 0; i < n; ++i) {
    in[i] = -depths[i] >= cv::kTolerance;
    any_in = any_in || in[i];
  }
  if (!any_in) return;

  const statusInfo& a_cur = *a->GetStatus(1);
  const statusInfo& b_cur = *b->GetStatus(1);
  VectorRoom<cv::kMaxPairContacts + 1> room_a, room_b;
  DVector* const ra = room_a.data();
  DVector* const rb = room_b.data();
  for (int i = 0; i < n; ++i) {
    ra[i] = points[i] - a_cur.position;
    rb[i] = points[i] - b_cur.position;
  }

  // The body that moved more in this sub-step is pushed back the more.
  // A sleeper is a wall to the pair: moved while asleep, it would sink into
  // the sleepers and the floor under it, whose pairs are not checked.
  auto moved = [](rigid_body* body, const statusInfo& cur) {
    return Sleeps(body) ? 0.0 : (cur.position - body->GetStatus(0)->position).Modulo();
  };
  auto turned = [](rigid_body* body) { return body->IsInmovable() || Sleeps(body) ? 0.0 : TurnSincePrevious(body); };
  double wa = moved(a, a_cur);
  double wb = moved(b, b_cur);
  Normalise(wa, wb);
  double tb = turned(b);
  const double tb_raw = tb;
  // Against a partner that did not turn (a wall, a sleeper) only whether
  // the body turned counts: the weights come out 1 and 0 whatever its angle,
  // and the turn is capped at nothing. A turn whose rotation's half-angle
  // cosine lies clearly below 1 is far past the tolerance: its angle (a
  // call into the maths library at every such pair) is not needed.
  double ta = tb_raw == 0.0 ? TurnedAtAll(a) : turned(a);
  Normalise(ta, tb);
  // Neither moved: nothing says which one to push back.
  if (wa < cv::kTolerance && wb < cv::kTolerance && ta < cv::kTolerance && tb < cv::kTolerance) return;

  // Element (i, j) of the system: how far point i moves along its normal
  // for a unit push along normal j.
  auto row_of = [&](int i) {
    const DVector turn_a = CrossProduct(a_cur.inverse_inertia * CrossProduct(ra[i], normals[i]), ra[i]);
    const DVector turn_b = CrossProduct(b_cur.inverse_inertia * CrossProduct(rb[i], normals[i]), rb[i]);
    return [&normals, i, turn_a, turn_b, w = wa + wb, ta, tb](const DVector& nj) {
      return w * DotProduct(normals[i], nj) + ta * DotProduct(turn_a, nj) + tb * DotProduct(turn_b, nj);
    };
  };
  double x[cv::kMaxPairContacts];
  for (int i = 0; i < n; ++i) x[i] = 0.0;
  // The points of a face pair share one normal (the same bits in every
  // entry): every element of a row is then one number, the system has rank
  // one, and its solution needs no matrix.
  bool one_normal = true;
  for (int i = 1; i < n && one_normal; ++i) one_normal = std::memcmp(&normals[i], &normals[0], sizeof(DVector)) == 0;
  if (one_normal) {
    double r[cv::kMaxPairContacts], d[cv::kMaxPairContacts];
    int at[cv::kMaxPairContacts];
    int m = 0;
    for (int i = 0; i < n; ++i) {
      if (!in[i]) continue;
      r[m] = row_of(i)(normals[0]);
      d[m] = -depths[i];
      at[m++] = i;
    }
    int row;
    double value;
    if (!cv::SolveRankOneActiveSet(m, r, d, &row, &value) || row < 0) return;
    x[at[row]] = value;
  } else {
    cv::DenseMatrix* A;
    cv::DenseVector *xv, *rhs, *y;
    if (!GetContactSystem(n, &A, &xv, &rhs, &y)) return;
    for (int i = 0; i < n; ++i) {
      if (!in[i]) continue;
      (*rhs)[i] = -depths[i];
      const auto element = row_of(i);
      for (int j = 0; j < n; ++j) {
        if (in[j]) (*A)(i, j) = element(normals[j]);
      }
    }
    if (!cv::SolveActiveSet(*A, *xv, *rhs, *y)) return;
    for (int i = 0; i < n; ++i) x[i] = (*xv)[i];
  }

  // Points whose solution is zero add nothing.
  DVector push, lever_a, lever_b;
  for (int i = 0; i < n; ++i) {
    if (x[i] == 0.0) continue;
    const DVector dn = normals[i] * x[i];
    push += dn;
    lever_a += CrossProduct(ra[i], dn);
    lever_b += CrossProduct(rb[i], dn);
  }
  const DVector shift_a = push * wa;
  const DVector ka = a_cur.inverse_inertia * (lever_a * ta);
  const DVector kb = b_cur.inverse_inertia * (lever_b * -tb);
  const BodyMove move_a = ExtractBody<Wide>(a, shift_a, ka, tb_raw);
  const BodyMove move_b = ExtractBody<Wide>(b, push * -wb, kb, tb_raw);
  // The contact follows a by the shift asked for; what is left of the
  // overlap counts the moves made, each body's point carried by its own.
  if constexpr (Wide) {
    // On lanes: the same products and sums.
    cv::ColumnLanes turn_a{}, turn_b{};
    if (move_a.turned) cv::LoadColumns(move_a.turn, turn_a);
    if (move_b.turned) cv::LoadColumns(move_b.turn, turn_b);
    cv::MatrixLanes shift, moved_a, moved_b;
    cv::LoadVector(shift_a, shift);
    cv::LoadVector(move_a.shift, moved_a);
    cv::LoadVector(move_b.shift, moved_b);
    for (int i = 0; i < n; ++i) {
      cv::MatrixLanes ta{}, tb{}, r, p, normal;
      if (move_a.turned) {
        cv::TimesColumn(turn_a, ra[i].x, ra[i].y, ra[i].z, ta);
        cv::LoadVector(ra[i], r);
        ta = ta - r;
      }
      if (move_b.turned) {
        cv::TimesColumn(turn_b, rb[i].x, rb[i].y, rb[i].z, tb);
        cv::LoadVector(rb[i], r);
        tb = tb - r;
      }
      cv::LoadVector(points[i], p);
      cv::Store(p + (shift + ta), points[i]);
      cv::LoadVector(normals[i], normal);
      left[i] = depths[i] + cv::Dot(normal, (moved_a + ta) - (moved_b + tb));
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const DVector turn_a = move_a.turned ? move_a.turn * ra[i] - ra[i] : DVector();
      const DVector turn_b = move_b.turned ? move_b.turn * rb[i] - rb[i] : DVector();
      points[i] += shift_a + turn_a;
      left[i] = depths[i] + DotProduct(normals[i], (move_a.shift + turn_a) - (move_b.shift + turn_b));
    }
  }
}

__attribute__((flatten)) void ExtractPairNarrow(rigid_body* a, rigid_body* b, DVector* points, const DVector* normals,
                                                const double* depths, int n, double* left) {
  ExtractPairBody<false>(a, b, points, normals, depths, n, left);
}
__attribute__((target("avx2"), flatten)) void ExtractPairWide(rigid_body* a, rigid_body* b, DVector* points,
                                                              const DVector* normals, const double* depths, int n,
                                                              double* left) {
  ExtractPairBody<true>(a, b, points, normals, depths, n, left);
}

}  // namespace

void simulation_world::ExtractPair(rigid_body* a, rigid_body* b, DVector* points, const DVector* normals,
                                   const double* depths, int n, double* left) {
  if (cv::WideLanes())
    ExtractPairWide(a, b, points, normals, depths, n, left);
  else
    ExtractPairNarrow(a, b, points, normals, depths, n, left);
}

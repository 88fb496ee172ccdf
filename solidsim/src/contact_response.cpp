// Turning recorded contacts into motion: impulses for collisions and resting
// contacts, the immediate correction of a resting pair, and the extraction
// that pushes interpenetrating bodies apart. Every response solves one small
// dense system over the pair's contact points, so simultaneous contacts share
// the load and no contact pulls.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "solidsim/contact_system.h"
#include "solidsim/orientation.h"
#include "solidsim/simulation_world.h"

namespace {

// An immovable but moving partner weighs as much as the largest float.
constexpr double kImmovableInverseMass = 1.0 / cv::kLargestFloat;

using PartnerMode = simulation_world::PartnerMode;

// The contacts of one pair as the resolvers see them: lever arms and masses
// of the owner a and, for a movable partner, of b.
struct PairFrame {
  rigid_body* a = nullptr;
  rigid_body* b = nullptr;
  bool two_bodies = true;  // false: b's inertia is left out and b takes no impulse
  bool b_moves = true;     // b's motion counts in the relative velocity
  const DVector* points = nullptr;
  const DVector* normals = nullptr;
  int n = 0;
  double ma = 0.0, mb = 0.0;
  DVector ra[cv::kMaxPairContacts + 1];
  DVector rb[cv::kMaxPairContacts + 1];

  PairFrame(rigid_body* a_, rigid_body* b_, PartnerMode mode, const DVector* p, const DVector* nrm, int count)
      : a(a_),
        b(b_),
        two_bodies(mode == PartnerMode::kMovable),
        b_moves(mode != PartnerMode::kImmovable),
        points(p),
        normals(nrm),
        n(count) {
    ma = a->GetMass();
    mb = two_bodies ? b->GetMass() : 0.0;
    for (int i = 0; i < n; ++i) {
      ra[i] = points[i] - a->GetStatus(1)->position;
      rb[i] = points[i] - b->GetStatus(1)->position;
    }
  }

  // Factor of every right-hand side: the matrix is scaled by the masses.
  double Scale() const { return two_bodies ? ma * mb : ma; }

  // Relative velocity at contact i, a's point against b's.
  DVector Relative(int i) const {
    const statusInfo& sa = *a->GetStatus(1);
    DVector u = sa.velocity + CrossProduct(sa.angular_velocity, ra[i]);
    if (b_moves) {
      const statusInfo& sb = *b->GetStatus(1);
      u -= sb.velocity + CrossProduct(sb.angular_velocity, rb[i]);
    }
    return u;
  }

  // Velocity change along d[i] at contact i per unit impulse along d[j] at
  // contact j, times the mass factor.
  double Coupling(const DVector* d, int i, int j) const { return Coupling(d[i], i, d[j], j); }
  // The same for direction di at contact i and dj at contact j.
  double Coupling(const DVector& di, int i, const DVector& dj, int j) const {
    const DVector wa = a->GetStatus(1)->inverse_inertia * CrossProduct(ra[j], dj);
    const double turn_a = DotProduct(CrossProduct(wa, ra[i]), di);
    if (!two_bodies) return ma * turn_a + DotProduct(di, dj);
    const DVector wb = b->GetStatus(1)->inverse_inertia * CrossProduct(rb[j], dj);
    const double turn_b = DotProduct(CrossProduct(wb, rb[i]), di);
    return ma * mb * (turn_a + turn_b) + (ma + mb) * DotProduct(di, dj);
  }

  void Push(int i, DVector impulse) const {
    a->ApplyImpulse(impulse, points[i]);
    if (two_bodies) b->ApplyImpulse(-impulse, points[i]);
  }
};

// Solves for impulses along d with right-hand sides rhs: contacts below the
// tolerance take no part. x receives one value per contact (0 when left out).
// False when the pair has no work objects.
bool SolveAlong(const PairFrame& f, const DVector* d, const double* rhs, double* x) {
  cv::DenseMatrix* A;
  cv::DenseVector *xs, *b, *y;
  if (!GetContactSystem(f.n, &A, &xs, &b, &y)) return false;
  bool in[cv::kMaxPairContacts] = {};
  for (int i = 0; i < f.n; ++i) in[i] = rhs[i] >= cv::kTolerance;
  for (int i = 0; i < f.n; ++i) {
    if (!in[i]) continue;
    (*b)[i] = rhs[i];
    for (int j = 0; j < f.n; ++j) {
      if (in[j]) (*A)(i, j) = f.Coupling(d, i, j);
    }
  }
  cv::SolveActiveSet(*A, *xs, *b, *y);
  for (int i = 0; i < f.n; ++i) x[i] = (*xs)[i];
  return true;
}

// mu times the normal impulses that would cancel the approach and reverse
// it by the restitution e: the friction the pair may take.
// loaded[i] tells which contacts would be pushed. (Bounding by the impulse
// of a full reversal whatever e is would let a resting contact hold twice
// the load Coulomb's law allows: a box would stay on a slope up to twice
// its friction angle.)
double FrictionBudget(const PairFrame& f, double mu, double e, bool* loaded) {
  double rhs[cv::kMaxPairContacts] = {};
  double bound[cv::kMaxPairContacts] = {};
  for (int i = 0; i < f.n; ++i) rhs[i] = -(1.0 + e) * DotProduct(f.Relative(i), f.normals[i]) * f.Scale();
  if (!SolveAlong(f, f.normals, rhs, bound)) return 0.0;
  double budget = 0.0;
  for (int i = 0; i < f.n; ++i) {
    loaded[i] = bound[i] > cv::kTolerance;
    if (loaded[i]) budget += mu * bound[i];
  }
  return budget;
}

// The friction pass: impulses against the sliding at every loaded contact,
// together at most `budget`. Coulomb's bound holds for the pair as a whole:
// the contacts of one patch share their load unevenly (the solve drops the
// dependent ones), so a bound per contact would let the patch hold only a
// part of its load.
void ApplyFriction(const PairFrame& f, const bool* loaded, double budget) {
  double rhs[cv::kMaxPairContacts] = {};
  double fric[cv::kMaxPairContacts] = {};
  DVector tangent[cv::kMaxPairContacts];
  const double scale = f.Scale();
  for (int i = 0; i < f.n; ++i) {
    if (!loaded[i]) continue;
    const DVector u = f.Relative(i);
    const DVector t = u - f.normals[i] * DotProduct(u, f.normals[i]);
    if (t.CuadModulo() > cv::kTolerance) {
      tangent[i] = -t / t.Modulo();
      rhs[i] = -DotProduct(u, tangent[i]) * scale;
    }
  }
  if (!SolveAlong(f, tangent, rhs, fric)) return;
  double wanted = 0.0;
  for (int i = 0; i < f.n; ++i) wanted += std::fmax(fric[i], 0.0);
  const double cut = wanted > budget ? budget / wanted : 1.0;
  for (int i = 0; i < f.n; ++i) {
    const double fi = fric[i] * cut;
    if (fi >= -cv::kTolerance) f.Push(i, tangent[i] * fi);
  }
}

// The normal pass: with restitution e the approach is reversed by e, with
// e = 0 (resting contacts) only cancelled.
void ApplyNormalImpulses(const PairFrame& f, double e) {
  double rhs[cv::kMaxPairContacts] = {};
  double lambda[cv::kMaxPairContacts] = {};
  for (int i = 0; i < f.n; ++i) rhs[i] = -(1.0 + e) * DotProduct(f.Relative(i), f.normals[i]) * f.Scale();
  if (!SolveAlong(f, f.normals, rhs, lambda)) return;
  for (int i = 0; i < f.n; ++i) {
    if (lambda[i] >= -cv::kTolerance) f.Push(i, f.normals[i] * lambda[i]);
  }
}

// Normal and friction impulses solved together: the approach cancelled
// (and reversed by e) and the sliding stopped at every pushed contact, in
// one system. Solved apart, the friction at the foot of a resting body tips
// it about its patch and the normal impulses that stop the tipping let it
// slide again, so a box creeps down a slope it should hold. Applied, and
// true, when the friction stays within Coulomb's bound for the pair (it
// sticks); otherwise (it slides, or nothing slides, or the system would be
// too large) nothing is applied.
bool ApplySticking(const PairFrame& f, double mu, double e) {
  const int n = f.n;
  const int m = 2 * n;
  if (m > cv::kMaxSolvedContacts) return false;
  DVector dir[2 * cv::kMaxPairContacts];
  double rhs[2 * cv::kMaxPairContacts] = {};
  const double scale = f.Scale();
  bool sliding = false;
  for (int i = 0; i < n; ++i) {
    const DVector u = f.Relative(i);
    dir[i] = f.normals[i];
    rhs[i] = -(1.0 + e) * DotProduct(u, f.normals[i]) * scale;
    const DVector t = u - f.normals[i] * DotProduct(u, f.normals[i]);
    if (rhs[i] >= cv::kTolerance && t.CuadModulo() > cv::kTolerance) {
      dir[n + i] = -t / t.Modulo();
      rhs[n + i] = t.Modulo() * scale;
      sliding = true;
    }
  }
  if (!sliding) return false;

  cv::DenseMatrix* A;
  cv::DenseVector *xs, *b, *y;
  if (!GetContactSystem(m, &A, &xs, &b, &y)) return false;
  bool in[2 * cv::kMaxPairContacts] = {};
  for (int k = 0; k < m; ++k) in[k] = rhs[k] >= cv::kTolerance;
  for (int k = 0; k < m; ++k) {
    if (!in[k]) continue;
    (*b)[k] = rhs[k];
    for (int j = 0; j < m; ++j) {
      if (in[j]) (*A)(k, j) = f.Coupling(dir[k], k % n, dir[j], j % n);
    }
  }
  cv::SolveActiveSet(*A, *xs, *b, *y);
  double normal = 0.0, friction = 0.0;
  for (int i = 0; i < n; ++i) {
    normal += std::fmax((*xs)[i], 0.0);
    friction += std::fmax((*xs)[n + i], 0.0);
  }
  if (friction > mu * normal) return false;
  for (int i = 0; i < n; ++i) {
    DVector impulse;
    if ((*xs)[i] >= -cv::kTolerance) impulse += f.normals[i] * (*xs)[i];
    if ((*xs)[n + i] >= -cv::kTolerance) impulse += dir[n + i] * (*xs)[n + i];
    f.Push(i, impulse);
  }
  return true;
}

bool AnyApproaching(const PairFrame& f) {
  for (int i = 0; i < f.n; ++i) {
    if (DotProduct(f.Relative(i), f.normals[i]) < -cv::kTolerance) return true;
  }
  return false;
}

// The rotation angle of body since its previous snapshot.
double TurnSincePrevious(rigid_body* body) {
  const DMatrix3 turn = body->GetStatus(0)->orientation * body->GetStatus(1)->orientation.Transpose();
  DVector axis;
  double angle = 0.0;
  MatrixToAxisAngle(axis, angle, turn);
  return angle;
}

// Normalises the pair of weights by their maximum; both 0 when neither moved.
void Normalise(double& wa, double& wb) {
  const double m = std::fmax(wa, wb);
  if (m < cv::kTolerance) {
    wa = wb = 0.0;
  } else {
    wa /= m;
    wb /= m;
  }
}

// Moves one body of an extracted pair: translation by `shift`, never beyond
// its previous position, and the turn k (capped at max_angle) about its
// position. Returns the turn applied (identity when none).
DMatrix3 ExtractBody(rigid_body* body, DVector shift, DVector k, double max_angle) {
  statusInfo& cur = *body->GetStatus(1);
  const DVector x = cur.position;
  cur.position = ClampToBox(x + shift, x, body->GetStatus(0)->position);
  DMatrix3 turn;
  const double km = k.Modulo();
  if (km > cv::kTolerance) {
    AxisAngleToMatrix(turn, k / km, std::fmin(km, max_angle));
    cur.orientation = turn * cur.orientation;
    Ortonormaliza(cur.orientation);
    // The world inertia follows the turn; the momentum is kept, so the
    // next velocity update does not read the inertia of the old pose.
    cur.inverse_inertia = cur.orientation * body->inverse_body_inertia * cur.orientation.Transpose();
    cur.angular_velocity = cur.inverse_inertia * cur.angular_momentum;
  }
  return turn;
}

}  // namespace

void simulation_world::ResolveCollisions(double /*step_length*/) {
  for (int c = 0; c < contact_count; ++c) {
    rigid_body* a = contact_bodies[c];
    rigid_body::collisionInfo& record = *a->GetColiStatus();
    for (int k = 0; k < record.count; ++k) {
      rigid_body* b = record.partner[k];
      if (record.state[k] != COLLISION || !b) continue;
      if (!b->IsInmovable()) {
        ResolveCollisionsBody2Body(a, k);
        b->Activate();
      } else if (b->GetEnergy() > cv::kTolerance) {
        // A moving obstacle hands its motion on through the relative
        // velocity while hardly taking any impulse itself.
        const double saved = b->inverse_mass;
        b->inverse_mass = kImmovableInverseMass;
        b->ComputeInertia();
        ResolveCollisionsBody2Body(a, k);
        b->inverse_mass = 1.0 / (1.0 / saved);
        b->ComputeInertia();
      } else {
        ResolveCollisionsBody2InmovableBody(a, k);
      }
    }
  }
}

namespace {

// The resting pairs of a sub-step, in the order they were recorded, and
// their bodies (sorted by address only to be found again), with what the
// passes below keep per body.
struct RestingPairs {
  rigid_body* a[cv::kMaxContactBodies];  // the pair's first body, owning entry k
  rigid_body* b[cv::kMaxContactBodies];
  int k[cv::kMaxContactBodies];
  int ia[cv::kMaxContactBodies];  // a and b among the bodies
  int ib[cv::kMaxContactBodies];
  int count = 0;

  rigid_body* bodies[2 * cv::kMaxContactBodies];
  int nbodies = 0;
  // Pass in which the body last took an impulse (-1: not yet).
  int pushed_in[2 * cv::kMaxContactBodies];
  // Distance in pairs from an immovable body: 0 for the immovable bodies
  // themselves, kUnsupported for bodies that rest on nothing immovable.
  int level[2 * cv::kMaxContactBodies];

  int Find(rigid_body* body) const {
    const auto at = std::lower_bound(bodies, bodies + nbodies, body);
    return static_cast<int>(at - bodies);
  }
};
RestingPairs g_resting;
constexpr int kUnsupported = std::numeric_limits<int>::max();

}  // namespace

void simulation_world::ResolveContacts() {
  RestingPairs& r = g_resting;
  r.count = 0;
  r.nbodies = 0;
  ForEachRecordedPair(RESTING_CONTACT, [&r](rigid_body* a, int k, rigid_body* b) {
    r.a[r.count] = a;
    r.b[r.count] = b;
    r.k[r.count++] = k;
    r.bodies[r.nbodies++] = a;
    r.bodies[r.nbodies++] = b;
  });
  std::sort(r.bodies, r.bodies + r.nbodies);
  r.nbodies = static_cast<int>(std::unique(r.bodies, r.bodies + r.nbodies) - r.bodies);
  for (int p = 0; p < r.count; ++p) {
    r.ia[p] = r.Find(r.a[p]);
    r.ib[p] = r.Find(r.b[p]);
  }
  std::fill(r.pushed_in, r.pushed_in + r.nbodies, -1);

  // One pass settles each pair on its own, so a body resting under another
  // is pushed back down by the one above after its own floor has stopped
  // it: a stack needs the passes repeated until no resting contact
  // approaches any more, or a stack sinks by a part of its weight every step.
  // Each recorded pair is settled once per pass, from its first body's
  // record (the mirrored entry on the partner is the same pair), when either
  // body is awake; after the first pass only pairs of which a body took an
  // impulse in the pass before can approach again.
  for (int pass = 0; pass < cv::kMaxContactPasses; ++pass) {
    bool pushed = false;
    for (int p = 0; p < r.count; ++p) {
      rigid_body* a = r.a[p];
      rigid_body* b = r.b[p];
      if (!a->IsActive() && !b->IsActive()) continue;
      if (pass > 0 && r.pushed_in[r.ia[p]] < pass - 1 && r.pushed_in[r.ib[p]] < pass - 1) continue;
      bool took = false;
      if (b->IsInmovable()) {
        took = ResolveEntry(a, r.k[p], PartnerMode::kImmovable, false, false);
      } else {
        took = ResolveEntry(a, r.k[p], PartnerMode::kMovable, false, false);
        if (pass == 0) b->Activate();
      }
      if (took) {
        r.pushed_in[r.ia[p]] = r.pushed_in[r.ib[p]] = pass;
        pushed = true;
      }
    }
    if (!pushed) return;
  }
  SettleBySupport();
}

void simulation_world::SettleBySupport() {
  RestingPairs& r = g_resting;
  for (int i = 0; i < r.nbodies; ++i) r.level[i] = r.bodies[i]->IsInmovable() ? 0 : kUnsupported;
  int deepest = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (int p = 0; p < r.count; ++p) {
      for (auto [from, to] : {std::pair{r.ia[p], r.ib[p]}, std::pair{r.ib[p], r.ia[p]}}) {
        if (r.level[from] == kUnsupported || r.level[to] <= r.level[from] + 1) continue;
        r.level[to] = r.level[from] + 1;
        deepest = std::max(deepest, r.level[to]);
        changed = true;
      }
    }
  }

  // Nearest the walls first: each body then rests on one that is already
  // settled and is not pushed back into it. Pairs on one level, and bodies
  // resting on nothing immovable, settle between themselves.
  for (int level = 0; level <= deepest + 1; ++level) {
    for (int p = 0; p < r.count; ++p) {
      rigid_body* a = r.a[p];
      rigid_body* b = r.b[p];
      const int la = r.level[r.ia[p]], lb = r.level[r.ib[p]];
      const int lower = std::min(la, lb);
      if (level <= deepest ? lower != level : lower <= deepest) continue;
      if (b->IsInmovable()) {
        ResolveEntry(a, r.k[p], PartnerMode::kImmovable, false, false);
      } else if (la > lb) {
        ResolveEntry(a, r.k[p], PartnerMode::kFrozen, false, false);
      } else if (la == lb) {
        ResolveEntry(a, r.k[p], PartnerMode::kMovable, false, false);
      } else {
        // b rests on a: b's own record holds the pair the other way round.
        const rigid_body::collisionInfo& other = *b->GetColiStatus();
        for (int j = 0; j < other.count; ++j) {
          if (other.partner[j] == a && other.state[j] == RESTING_CONTACT) {
            ResolveEntry(b, j, PartnerMode::kFrozen, false, false);
            break;
          }
        }
      }
    }
  }
}

void simulation_world::ResolveCollisionsBody2Body(rigid_body* a, int k) {
  ResolveEntry(a, k, PartnerMode::kMovable, true, true);
}
void simulation_world::ResolveCollisionsBody2InmovableBody(rigid_body* a, int k) {
  ResolveEntry(a, k, PartnerMode::kImmovable, true, true);
}
void simulation_world::ResolveContactBody2Body(rigid_body* a, int k) {
  ResolveEntry(a, k, PartnerMode::kMovable, false, false);
}
void simulation_world::ResolveContactBody2InmovableBody(rigid_body* a, int k) {
  ResolveEntry(a, k, PartnerMode::kImmovable, false, false);
}

bool simulation_world::ResolveEntry(rigid_body* a, int k, PartnerMode mode, bool restitution,
                                    bool mark_handled) {
  rigid_body::collisionInfo& record = *a->GetColiStatus();
  if (k < 0 || k >= record.count || !record.partner[k]) return false;
  rigid_body* b = record.partner[k];
  const int first = record.start[k];
  const int n = record.ncontacts[k];
  if (n < 0 || n > cv::kMaxPairContacts) return false;
  const PairFrame f(a, b, mode, &record.point[first], &record.normal[first], n);

  const bool approaching = AnyApproaching(f);
  if (approaching) {
    // No work objects for this many points: the entry stays as it is.
    if (n > cv::kMaxSolvedContacts) return false;
    const double e = restitution
                         ? std::fmin(a->GetCoefficientOfRestitution(), b->GetCoefficientOfRestitution())
                         : 0.0;
    const double mu = std::fmax(a->GetCoefficientOfFriction(), b->GetCoefficientOfFriction());
    if (friction_switch == 0 || !ApplySticking(f, mu, e)) {
      if (friction_switch != 0) {
        bool loaded[cv::kMaxPairContacts] = {};
        ApplyFriction(f, loaded, FrictionBudget(f, mu, e, loaded));
      }
      ApplyNormalImpulses(f, e);
    }
  }
  if (!mark_handled) return approaching;
  // A resolved collision stays a contact for the rest of the sub-step: the
  // resting passes after the force update keep the pair from approaching
  // again. Dropping it instead leaves a body in a chain of collisions (a box
  // landing on a stack) approaching its neighbours after the single pass,
  // and the pair collides again every step without ever coming to rest.
  record.state[k] = RESTING_CONTACT;
  rigid_body::collisionInfo& other = *b->GetColiStatus();
  for (int j = 0; j < other.count; ++j) {
    if (other.partner[j] == a) {
      other.state[j] = RESTING_CONTACT;
      break;
    }
  }
  return approaching;
}

void simulation_world::FixContactVelocities(rigid_body* a, rigid_body* b, DVector* points,
                                            DVector* normals, int n) {
  if (!a || !b || n < 0 || n > cv::kMaxSolvedContacts) return;
  const PairFrame f(a, b, b->IsInmovable() ? PartnerMode::kImmovable : PartnerMode::kMovable, points, normals, n);
  double rhs[cv::kMaxPairContacts] = {};
  double lambda[cv::kMaxPairContacts] = {};
  for (int i = 0; i < n; ++i) rhs[i] = -DotProduct(f.Relative(i), normals[i]) * f.Scale();
  if (!SolveAlong(f, normals, rhs, lambda)) return;
  for (int i = 0; i < n; ++i) f.Push(i, normals[i] * lambda[i]);
}

void simulation_world::ResolveExtractionBody2Body(rigid_body* a, rigid_body* b, DVector* points,
                                                  DVector* normals, double* depths, int n) {
  if (!a || !b || n < 0 || n > cv::kMaxSolvedContacts) return;
  cv::DenseMatrix* A;
  cv::DenseVector *x, *rhs, *y;
  if (!GetContactSystem(n, &A, &x, &rhs, &y)) return;

  const statusInfo& a_cur = *a->GetStatus(1);
  const statusInfo& b_cur = *b->GetStatus(1);
  DVector ra[cv::kMaxPairContacts + 1], rb[cv::kMaxPairContacts + 1];
  for (int i = 0; i < n; ++i) {
    ra[i] = points[i] - a_cur.position;
    rb[i] = points[i] - b_cur.position;
  }

  // The body that moved more in this sub-step is pushed back the more.
  double wa = (a_cur.position - a->GetStatus(0)->position).Modulo();
  double wb = (b_cur.position - b->GetStatus(0)->position).Modulo();
  Normalise(wa, wb);
  double ta = a->IsInmovable() ? 0.0 : TurnSincePrevious(a);
  double tb = b->IsInmovable() ? 0.0 : TurnSincePrevious(b);
  const double tb_raw = tb;
  Normalise(ta, tb);
  // Neither moved: nothing says which one to push back.
  if (wa < cv::kTolerance && wb < cv::kTolerance && ta < cv::kTolerance && tb < cv::kTolerance) return;

  bool in[cv::kMaxPairContacts] = {};
  for (int i = 0; i < n; ++i) in[i] = -depths[i] >= cv::kTolerance;
  for (int i = 0; i < n; ++i) {
    if (!in[i]) continue;
    (*rhs)[i] = -depths[i];
    const DVector turn_a = CrossProduct(a_cur.inverse_inertia * CrossProduct(ra[i], normals[i]), ra[i]);
    const DVector turn_b = CrossProduct(b_cur.inverse_inertia * CrossProduct(rb[i], normals[i]), rb[i]);
    for (int j = 0; j < n; ++j) {
      if (!in[j]) continue;
      (*A)(i, j) = (wa + wb) * DotProduct(normals[i], normals[j]) + ta * DotProduct(turn_a, normals[j]) +
                   tb * DotProduct(turn_b, normals[j]);
    }
  }
  if (!cv::SolveActiveSet(*A, *x, *rhs, *y)) return;

  DVector push, lever_a, lever_b;
  for (int i = 0; i < n; ++i) {
    const DVector dn = normals[i] * (*x)[i];
    push += dn;
    lever_a += CrossProduct(ra[i], dn);
    lever_b += CrossProduct(rb[i], dn);
  }
  const DVector shift_a = push * wa;
  const DVector ka = a_cur.inverse_inertia * (lever_a * ta);
  const DMatrix3 turn = ExtractBody(a, shift_a, ka, tb_raw);
  for (int i = 0; i < n; ++i) points[i] += shift_a + (turn * ra[i] - ra[i]);

  const DVector kb = b_cur.inverse_inertia * (lever_b * -tb);
  ExtractBody(b, push * -wb, kb, tb_raw);
}

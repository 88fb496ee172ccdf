// Turning recorded contacts into motion: impulses for collisions and resting
// contacts, the immediate correction of a resting pair, and the extraction
// that pushes interpenetrating bodies apart. Every response solves one small
// dense system over the pair's contact points, so simultaneous contacts share
// the load and no contact pulls.
#include <cmath>

#include "solidsim/contact_system.h"
#include "solidsim/orientation.h"
#include "solidsim/simulation_world.h"

namespace {

// An immovable but moving partner weighs as much as the largest float.
constexpr double kImmovableInverseMass = 1.0 / cv::kLargestFloat;

// The contacts of one pair as the resolvers see them: lever arms and masses
// of the owner a and, for a movable partner, of b.
struct PairFrame {
  rigid_body* a = nullptr;
  rigid_body* b = nullptr;
  bool two_bodies = true;  // false: b's motion and inertia are left out
  const DVector* points = nullptr;
  const DVector* normals = nullptr;
  int n = 0;
  double ma = 0.0, mb = 0.0;
  DVector ra[cv::kMaxPairContacts + 1];
  DVector rb[cv::kMaxPairContacts + 1];

  PairFrame(rigid_body* a_, rigid_body* b_, bool two, const DVector* p, const DVector* nrm, int count)
      : a(a_), b(b_), two_bodies(two), points(p), normals(nrm), n(count) {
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
    if (two_bodies) {
      const statusInfo& sb = *b->GetStatus(1);
      u -= sb.velocity + CrossProduct(sb.angular_velocity, rb[i]);
    }
    return u;
  }

  // Velocity change along d[i] at contact i per unit impulse along d[j] at
  // contact j, times the mass factor.
  double Coupling(const DVector* d, int i, int j) const {
    const DVector wa = a->GetStatus(1)->inverse_inertia * CrossProduct(ra[j], d[j]);
    const double turn_a = DotProduct(CrossProduct(wa, ra[i]), d[i]);
    if (!two_bodies) return ma * turn_a + DotProduct(d[i], d[j]);
    const DVector wb = b->GetStatus(1)->inverse_inertia * CrossProduct(rb[j], d[j]);
    const double turn_b = DotProduct(CrossProduct(wb, rb[i]), d[i]);
    return ma * mb * (turn_a + turn_b) + (ma + mb) * DotProduct(d[i], d[j]);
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

// The friction pass: impulses against the sliding at every contact that
// would be pushed, each bounded by mu times the impulse that would reverse
// the approach completely.
void ApplyFriction(const PairFrame& f, double mu) {
  double rhs[cv::kMaxPairContacts] = {};
  double bound[cv::kMaxPairContacts] = {};
  double fric[cv::kMaxPairContacts] = {};
  DVector tangent[cv::kMaxPairContacts];
  const double scale = f.Scale();
  for (int i = 0; i < f.n; ++i) rhs[i] = -2.0 * DotProduct(f.Relative(i), f.normals[i]) * scale;
  if (!SolveAlong(f, f.normals, rhs, bound)) return;

  for (int i = 0; i < f.n; ++i) {
    tangent[i] = DVector();
    rhs[i] = 0.0;
    if (bound[i] <= cv::kTolerance) continue;
    const DVector u = f.Relative(i);
    const DVector t = u - f.normals[i] * DotProduct(u, f.normals[i]);
    if (t.CuadModulo() > cv::kTolerance) {
      tangent[i] = -t / t.Modulo();
      rhs[i] = -DotProduct(u, tangent[i]) * scale;
    }
  }
  if (!SolveAlong(f, tangent, rhs, fric)) return;
  for (int i = 0; i < f.n; ++i) {
    const double fi = std::fmin(fric[i], mu * bound[i]);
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

void simulation_world::ResolveContacts() {
  for (int c = 0; c < contact_count; ++c) {
    rigid_body* a = contact_bodies[c];
    if (!a->IsActive()) continue;
    rigid_body::collisionInfo& record = *a->GetColiStatus();
    for (int k = 0; k < record.count; ++k) {
      rigid_body* b = record.partner[k];
      if (record.state[k] != RESTING_CONTACT || !b) continue;
      if (b->IsInmovable()) {
        ResolveContactBody2InmovableBody(a, k);
      } else {
        ResolveContactBody2Body(a, k);
        b->Activate();
      }
    }
  }
}

void simulation_world::ResolveCollisionsBody2Body(rigid_body* a, int k) {
  ResolveEntry(a, k, true, true, true);
}
void simulation_world::ResolveCollisionsBody2InmovableBody(rigid_body* a, int k) {
  ResolveEntry(a, k, false, true, true);
}
void simulation_world::ResolveContactBody2Body(rigid_body* a, int k) { ResolveEntry(a, k, true, false, false); }
void simulation_world::ResolveContactBody2InmovableBody(rigid_body* a, int k) {
  ResolveEntry(a, k, false, false, false);
}

void simulation_world::ResolveEntry(rigid_body* a, int k, bool two_bodies, bool restitution,
                                    bool mark_handled) {
  rigid_body::collisionInfo& record = *a->GetColiStatus();
  if (k < 0 || k >= record.count || !record.partner[k]) return;
  rigid_body* b = record.partner[k];
  const int first = record.start[k];
  const int n = record.ncontacts[k];
  if (n < 0 || n > cv::kMaxPairContacts) return;
  const PairFrame f(a, b, two_bodies, &record.point[first], &record.normal[first], n);

  if (AnyApproaching(f)) {
    // No work objects for this many points: the entry stays as it is.
    if (n > cv::kMaxSolvedContacts) return;
    if (friction_switch != 0) {
      ApplyFriction(f, std::fmax(a->GetCoefficientOfFriction(), b->GetCoefficientOfFriction()));
    }
    const double e = restitution
                         ? std::fmin(a->GetCoefficientOfRestitution(), b->GetCoefficientOfRestitution())
                         : 0.0;
    ApplyNormalImpulses(f, e);
  }
  if (!mark_handled) return;
  record.state[k] = NO_COLLISION;
  rigid_body::collisionInfo& other = *b->GetColiStatus();
  for (int j = 0; j < other.count; ++j) {
    if (other.partner[j] == a) {
      other.state[j] = NO_COLLISION;
      break;
    }
  }
}

void simulation_world::FixContactVelocities(rigid_body* a, rigid_body* b, DVector* points,
                                            DVector* normals, int n) {
  if (!a || !b || n < 0 || n > cv::kMaxSolvedContacts) return;
  const PairFrame f(a, b, !b->IsInmovable(), points, normals, n);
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

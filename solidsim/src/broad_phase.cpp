// Finding the touching pairs of a sub-step: a recursive split of the movable
// bodies, every movable body against every wall, and the check of one pair,
// which extracts, classifies and records it.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include <immintrin.h>

#include "body_lists.h"
#include "contact_patches.h"
#include "min_max.h"
#include "solidsim/box_body.h"
#include "solidsim/box_overlap.h"
#include "solidsim/orientation.h"
#include "solidsim/outline_shape.h"
#include "solidsim/plane_body.h"
#include "solidsim/shape_util.h"
#include "solidsim/simulation_world.h"
#include "wide_lanes.h"
#include "wide_matrix.h"

namespace {

// The one set of contact buffers every pair check fills; the library is
// stepped on one thread.
struct PairContacts {
  DVector normals[cv::kMaxPairContacts];
  DVector points[cv::kMaxPairContacts];
  double depths[cv::kMaxPairContacts];
  double gaps[cv::kMaxPairContacts];  // see cv::ContactGap
  unsigned count = 0;
};
PairContacts g_contacts;

bool BothAsleep(rigid_body* a, rigid_body* b) { return !a->IsActive() && !b->IsActive(); }

// Whether an awake movable body moves enough to wake a sleeper it touches:
// energy the sleep test would not call rest.
bool Stirs(rigid_body* body, double min_energy) {
  return body->IsActive() && !body->IsInmovable() && body->GetEnergy() >= body->RestingEnergy(min_energy);
}

// Whether an immovable body moves (an obstacle its keys move): a sleeper it
// touches is carried, pushed or dragged along, and wakes.
bool WallMoves(rigid_body* body) { return body->IsInmovable() && body->MovesAsWall(); }

bool Settles(const rigid_body* body) { return body->IsActive() && body->settling; }

// How far a sleeper may hang above a body it slept against before it counts
// as unsupported: the rounding gaps of a pile at rest stay far below it.
constexpr double kHangReach = 5e-4;
// A contact holds a body up when its normal leans against the body's load
// by more than this cosine (about 75 degrees from the load at most).
constexpr double kSupportCosine = 0.25;

// Whether body, moved by shift, would touch other.
bool TouchesWhenMoved(rigid_body* body, rigid_body* other, DVector shift) {
  statusInfo& s = *body->GetStatus(1);
  const DVector at = s.position;
  auto place = [body] {
    body->Compute_WCenter();
    if (body->GetType() == CONVEX_HULL_BODY || body->GetType() == MESH_BODY) body->UpdateWorldMesh();
  };
  s.position = at + shift;
  place();
  const bool hit = body->CheckOverlap(other);
  s.position = at;
  place();
  return hit;
}

}  // namespace

// A sleeper found apart from a body it rested on when it fell asleep may
// have lost that support (the body under it settled further or slid away):
// left asleep it would hang where it was. It wakes when its load would not
// bring it back onto that body within a rounding gap; the sleepers it
// carries wake in turn as it leaves them. A neighbour beside it that moves
// away takes nothing from under it.
void simulation_world::WakeIfLeft(rigid_body* sleeper, rigid_body* other) {
  if (sleeper->IsActive() || sleeper->IsInmovable()) return;
  const DVector* normal = sleeper->RestNormal(other);
  if (!normal) return;
  DVector load = sleeper->rest_force;
  if (gravity_switch != 0) load += gravity * sleeper->GetMass();
  const double length = load.Modulo();
  if (!(length > 0.0)) return;
  const DVector down = load / length;
  if (DotProduct(*normal, down) > -kSupportCosine) return;
  if (TouchesWhenMoved(sleeper, other, down * kHangReach)) return;
  sleeper->WakeUnsupported();
}

bool simulation_world::LiesOnAnew(rigid_body* mover, rigid_body* sleeper, const DVector* points,
                                  const DVector* normals, unsigned count) const {
  // Only a body set at rest that has not moved yet: one that has moved came
  // with energy enough to stir it, or settles on it as one of a pile.
  if (!mover->IsActive() || mover->IsInmovable() || mover->has_moved || sleeper->IsActive() || sleeper->IsInmovable())
    return false;
  // A sleeper whose list of partners was full may have slept against it.
  if (sleeper->rest_partner_count >= rigid_body::kRestPartners || sleeper->RestNormal(mover)) return false;
  DVector load = mover->GetExternalForces();
  if (gravity_switch != 0) load += gravity * mover->GetMass();
  const double length = load.Modulo();
  if (!(length > 0.0)) return false;
  const DVector down = load / length;
  // Every point between the two centres along the load, and held across it:
  // a neighbour beside the sleeper, touching it by an edge, lays nothing on it.
  const double over = DotProduct(sleeper->GetStatus(1)->position, down);
  const double under = DotProduct(mover->GetStatus(1)->position, down);
  if (count == 0) return false;
  for (unsigned i = 0; i < count; ++i) {
    const double at = DotProduct(points[i], down);
    if (!(at < over && at > under) || std::fabs(DotProduct(normals[i], down)) <= 1.0 - kSupportCosine) return false;
  }
  return true;
}

namespace {

// The entry of a's record for partner b, -1 when the pair is not recorded yet.
int EntryFor(rigid_body* a, rigid_body* b) {
  const rigid_body::collisionInfo& record = *a->GetColiStatus();
  for (int k = 0; k < record.count; ++k) {
    if (record.partner[k] == b) return k;
  }
  return -1;
}

// Whether a box and a plane stand clear of each other, the box in front of
// the plane: their overlap test would say no. b_front: b's front, when b is
// a plane placed for a row of checks.
bool ClearOfPlane(rigid_body* a, rigid_body* b, const cv::PlaneFront* b_front) {
  if (a->GetType() == BOX_BODY && b->GetType() == PLANE_BODY) {
    return b_front ? plane_body::BoxClearInFront(*a, *b_front) : static_cast<plane_body*>(b)->BoxClearInFront(*a);
  }
  if (a->GetType() == PLANE_BODY && b->GetType() == BOX_BODY) return static_cast<plane_body*>(a)->BoxClearInFront(*b);
  return false;
}

// Whether a and b overlap and, when c is given, for a pair that does,
// whether it touches and its contacts. A pair of boxes answers both at once.
bool Overlaps(rigid_body* a, rigid_body* b, PairContacts* c, bool* touching) {
  if (c) c->count = 0;
  if (a->GetType() == BOX_BODY && b->GetType() == BOX_BODY) {
    return static_cast<box_body*>(a)->OverlapAndContacts(*static_cast<box_body*>(b), c ? c->normals : nullptr,
                                                         c ? c->points : nullptr, c ? c->depths : nullptr,
                                                         c ? &c->count : nullptr, touching, c ? c->gaps : nullptr);
  }
  if (!a->CheckOverlap(b)) return false;
  if (c) {
    // Shapes that know no gaps leave them as they are: touching.
    std::fill_n(c->gaps, cv::kMaxPairContacts, 0.0);
    *touching = a->ComputeContacts(b, c->normals, c->points, c->depths, &c->count, c->gaps);
  }
  return true;
}

// Whether body's record can take one more entry of n points.
bool HasRoomFor(rigid_body* body, unsigned n) {
  const rigid_body::collisionInfo& record = *body->GetColiStatus();
  if (record.count >= cv::kMaxCollisionEntries) return false;
  return n <= static_cast<unsigned>(cv::kMaxContactPoints - record.start[record.count]);
}

// Velocity of body's material point p in the given snapshot.
[[gnu::always_inline]] inline DVector PointVelocity(const statusInfo& s, DVector p) {
  return s.velocity + CrossProduct(s.angular_velocity, p - s.position);
}

// Where the material point at world p of the current snapshot was in the
// previous one. Its place in the body is the current orientation's
// transpose times its offset, taken as the columns' dot products: the
// transpose's product sums the same terms in the same order, and most
// pairs never ask for a previous place, so no transpose is built up front.
[[gnu::always_inline]] inline DVector PreviousPlace(const statusInfo& prev, const statusInfo& cur, DVector p) {
  const DVector offset = p - cur.position;
  const DMatrix3& r = cur.orientation;
  const DVector in_body(DotProduct(GetMatrixColumn(r, 0), offset), DotProduct(GetMatrixColumn(r, 1), offset),
                        DotProduct(GetMatrixColumn(r, 2), offset));
  return prev.orientation * in_body + prev.position;
}

// The same two on lanes, for the AVX2 form of the classification: the
// velocity of the material point at p (lanes) of snapshot s, and where the
// point was in prev.
__attribute__((target("avx2"))) inline void PointVelocityWide(const statusInfo& s, const cv::MatrixLanes& p,
                                                             cv::MatrixLanes& out) {
  cv::MatrixLanes v, w, x, turned;
  cv::LoadVector(s.velocity, v);
  cv::LoadVector(s.angular_velocity, w);
  cv::LoadVector(s.position, x);
  cv::Cross(w, p - x, turned);
  out = v + turned;
}
__attribute__((target("avx2"))) inline void PreviousPlaceWide(const statusInfo& prev, const statusInfo& cur,
                                                             const cv::MatrixLanes& p, cv::MatrixLanes& out) {
  cv::MatrixLanes x, in_body, placed, before;
  cv::LoadVector(cur.position, x);
  cv::ColumnLanes r, r_prev;
  cv::LoadColumns(cur.orientation, r);
  cv::TransposedTimes(r, p - x, in_body);
  cv::LoadColumns(prev.orientation, r_prev);
  cv::TimesColumn(r_prev, in_body[0], in_body[1], in_body[2], placed);
  cv::LoadVector(prev.position, before);
  out = placed + before;
}
// How fast the pair approaches at contact (p, n) now and, for the previous
// snapshots, at where the contact's material points were then.
__attribute__((target("avx2"))) inline double ApproachWide(const statusInfo& a, const statusInfo& b,
                                                          const DVector& p, const DVector& n) {
  cv::MatrixLanes pl, nl, va, vb;
  cv::LoadVector(p, pl);
  cv::LoadVector(n, nl);
  PointVelocityWide(a, pl, va);
  PointVelocityWide(b, pl, vb);
  return cv::Dot(va - vb, nl);
}
__attribute__((target("avx2"))) inline double PreviousApproachWide(const statusInfo& a_prev, const statusInfo& a_cur,
                                                                  const statusInfo& b_prev, const statusInfo& b_cur,
                                                                  const DVector& p, const DVector& n) {
  cv::MatrixLanes pl, nl, qa, qb, va, vb;
  cv::LoadVector(p, pl);
  cv::LoadVector(n, nl);
  PreviousPlaceWide(a_prev, a_cur, pl, qa);
  PreviousPlaceWide(b_prev, b_cur, pl, qb);
  PointVelocityWide(a_prev, qa, va);
  PointVelocityWide(b_prev, qb, vb);
  return cv::Dot(va - vb, nl);
}

// Resting when the pair approaches neither now nor before the step; a
// collision as soon as one contact approaches in both; none when every
// contact separates faster than `closing`. A contact separating more slowly
// is kept as a resting one: the forces of the sub-step close it again, and
// left out the bodies would sink into each other for a step and jitter. A
// contact with a gap approaches only as far as it comes faster than its gap
// closes in the sub-step (inverse_step: 1 over the sub-step's length).
template <bool Wide>
[[gnu::always_inline]] inline collision_state ClassifyBody(rigid_body* a, rigid_body* b, const PairContacts& c,
                                                           double closing, double inverse_step) {
  collision_state state = NO_COLLISION;
  const statusInfo& a_cur = *a->GetStatus(1);
  const statusInfo& b_cur = *b->GetStatus(1);
  const statusInfo& a_prev = *a->GetStatus(0);
  const statusInfo& b_prev = *b->GetStatus(0);
  for (unsigned i = 0; i < c.count; ++i) {
    const DVector p = c.points[i];
    const DVector n = c.normals[i];
    double s;
    if constexpr (Wide) {
      s = ApproachWide(a_cur, b_cur, p, n);
    } else {
      s = DotProduct(PointVelocity(a_cur, p) - PointVelocity(b_cur, p), n);
    }
    const double allowed = c.gaps[i] * inverse_step;
    s += allowed;
    if (s >= cv::kTolerance) {
      if (s < closing && state == NO_COLLISION) state = RESTING_CONTACT;
      continue;
    }
    if (s > -cv::kTolerance) {
      state = RESTING_CONTACT;
      continue;
    }
    // Approaching now: how it moved before the step tells.
    double s_prev;
    if constexpr (Wide) {
      s_prev = PreviousApproachWide(a_prev, a_cur, b_prev, b_cur, p, n);
    } else {
      s_prev = DotProduct(PointVelocity(a_prev, PreviousPlace(a_prev, a_cur, p)) -
                              PointVelocity(b_prev, PreviousPlace(b_prev, b_cur, p)),
                          n);
    }
    if (s_prev + allowed > -cv::kTolerance) {
      state = RESTING_CONTACT;
      continue;
    }
    return COLLISION;
  }
  return state;
}

// Built in a plain form and an AVX2 form (see wide_lanes.h): the same
// products and sums, fewer register copies.
__attribute__((flatten)) collision_state ClassifyNarrow(rigid_body* a, rigid_body* b, const PairContacts& c,
                                                        double closing, double inverse_step) {
  return ClassifyBody<false>(a, b, c, closing, inverse_step);
}
__attribute__((target("avx2"), flatten)) collision_state ClassifyWide(rigid_body* a, rigid_body* b,
                                                                      const PairContacts& c, double closing,
                                                                      double inverse_step) {
  return ClassifyBody<true>(a, b, c, closing, inverse_step);
}
collision_state Classify(rigid_body* a, rigid_body* b, const PairContacts& c, double closing, double inverse_step) {
  return cv::WideLanes() ? ClassifyWide(a, b, c, closing, inverse_step)
                         : ClassifyNarrow(a, b, c, closing, inverse_step);
}

// Keeps `keep` of the pair's points that span its contact patch: the
// deepest first, then each time the one farthest from those kept. A patch of
// more points than the extraction and the resting response can solve (the
// cap of a many-cornered hull) would otherwise get no response at all.
void SpreadContacts(PairContacts& c, unsigned keep) {
  if (c.count <= keep) return;
  unsigned deepest = 0;
  for (unsigned i = 1; i < c.count; ++i)
    if (c.depths[i] < c.depths[deepest]) deepest = i;
  double nearest[cv::kMaxPairContacts];
  auto take = [&c, &nearest](unsigned kept, unsigned i) {
    std::swap(c.points[kept], c.points[i]);
    std::swap(c.normals[kept], c.normals[i]);
    std::swap(c.depths[kept], c.depths[i]);
    std::swap(c.gaps[kept], c.gaps[i]);
    std::swap(nearest[kept], nearest[i]);
    for (unsigned j = kept + 1; j < c.count; ++j)
      nearest[j] = std::fmin(nearest[j], (c.points[j] - c.points[kept]).CuadModulo());
  };
  for (unsigned i = 0; i < c.count; ++i) nearest[i] = cv::kLargestFloat;
  take(0, deepest);
  for (unsigned kept = 1; kept < keep; ++kept) {
    unsigned far = kept;
    for (unsigned j = kept + 1; j < c.count; ++j)
      if (nearest[j] > nearest[far]) far = j;
    take(kept, far);
  }
  c.count = keep;
}

// Which sides of the split plane (point m, normal axis) a body belongs to.
struct Sides {
  bool left = false;
  bool right = false;
};

DVector SplitCentre(rigid_body* body) {
  return body->IsMoving() ? body->Compute_WCenter() : body->GetWCenter();
}

// centre is the body's world centre, brought up to date by the split.
Sides SideOfSplit(rigid_body* body, DVector centre, DVector m, DVector axis) {
  const DVector size = body->GetSize();
  const double smallest = std::fmin(size.x, std::fmin(size.y, size.z));
  const double largest = std::fmax(size.x, std::fmax(size.y, size.z));
  // An elongated body is placed by its box: its enclosing sphere would put it
  // on both sides far too often.
  if (smallest / largest < 0.5) {
    // Placed at the world centre: the body's own centre field is an offset
    // from its position, not a place in the world.
    const poseInfo box = cv::BodyWorldBox(*body, 1.0);
    if (BoxStraddlesPlane(&box, m, axis)) return {true, true};
    if (BoxTouchesPlane(&box, m, axis)) return {true, false};
    return {false, true};
  }
  const double d = DotProduct(centre - m, axis);
  const double r = body->GetWRadio();
  if (d >= -r - cv::kTolerance && d <= r - cv::kTolerance) return {true, true};
  const double d_pos = DotProduct(body->GetStatus(1)->position - m, axis);
  if (d_pos < r - cv::kTolerance) return {true, false};
  return {false, true};
}

}  // namespace

collision_state simulation_world::Combine(collision_state result, collision_state b) {
  if (b != NO_COLLISION && (b == COLLISION || result == NO_COLLISION)) return b;
  return result;
}

namespace {

// A movable body's box in the world, along the three axes.
struct Extent {
  rigid_body* body;
  double lo[3];
  double hi[3];
  // A box body's own box along the axes, grown by kBoxReach: two box
  // bodies whose boxes part are told apart without a pair check.
  bool tight = false;
  bool awake = false;
  double tlo[3] = {};
  double thi[3] = {};
};

// How far apart two box bodies' boxes may lie along an axis and still get
// a pair check: a check of a pair apart does nothing, except wake a sleeper
// that its load would bring back onto the other within kHangReach.
constexpr double kBoxReach = 2.0 * kHangReach;

// Along one axis: the longest extent, and the lowest and highest start.
struct Spread {
  double widest = 0.0;
  double low = cv::kLargestFloat;
  double highest = -cv::kLargestFloat;

  void Take(double lo, double hi) {
    widest = cv::Fmax(widest, hi - lo);
    low = cv::Fmin(low, lo);
    highest = cv::Fmax(highest, lo);
  }
};

// Bands of equal width across one axis, each at least as wide as the
// widest extent along it (a little wider, so that rounding cannot part two
// overlapping extents by two bands): extents that overlap along the axis
// start at most a band apart.
struct Bands {
  double low = 0.0;
  double width = 1.0;
  int count = 1;  // all in one when the extents say nothing finite

  // At most `most` bands (1 or more).
  Bands(const Spread& s, int most) {
    low = s.low;
    width = s.widest * (1.0 + 1e-6) + cv::kTolerance;
    const double span = s.highest - low;
    if (std::isfinite(span) && std::isfinite(width)) {
      if (!(span / width < most)) width = span / most + cv::kTolerance;
      count = static_cast<int>(span / width) + 1;
    }
  }
  int Of(double start) const {
    const double at = (start - low) / width;
    return at >= 1.0 ? (at < count ? static_cast<int>(at) : count - 1) : 0;
  }
};

// A body of the sweep as the walk over the cells tests it, held in its
// cell: its extent along the sweep axis (start, end), and the bounds it is
// tested by across it: lo/hi[0..1] its extent across the sweep axis (u, v),
// lo/hi[2..4] a box body's own box along the three axes (unbounded for any
// other body: only two box bodies are told apart by their boxes), lo/hi[5]
// unbounded, to fill three pairs of lanes.
struct Member {
  double start;
  double end;
  alignas(16) double lo[6];
  alignas(16) double hi[6];
  int index;  // place in the sweep
  int awake;  // 1 when the body was awake as the sweep began
};

// Whether the bounds of a and b overlap (bounds that cannot be compared
// overlap): every lane is tested at once, as the outcome of the
// neighbours in a cell follows no pattern a branch could learn.
inline bool Across(const Member& a, const Member& b) {
  __m128d apart = _mm_or_pd(_mm_cmpgt_pd(_mm_load_pd(b.lo), _mm_load_pd(a.hi)),
                            _mm_cmpgt_pd(_mm_load_pd(a.lo), _mm_load_pd(b.hi)));
  apart = _mm_or_pd(apart, _mm_or_pd(_mm_cmpgt_pd(_mm_load_pd(b.lo + 2), _mm_load_pd(a.hi + 2)),
                                     _mm_cmpgt_pd(_mm_load_pd(a.lo + 2), _mm_load_pd(b.hi + 2))));
  apart = _mm_or_pd(apart, _mm_or_pd(_mm_cmpgt_pd(_mm_load_pd(b.lo + 4), _mm_load_pd(a.hi + 4)),
                                     _mm_cmpgt_pd(_mm_load_pd(a.lo + 4), _mm_load_pd(b.hi + 4))));
  return _mm_movemask_pd(apart) == 0;
}

// Across with the first four lanes in one test: for the AVX2 form of the
// walk (see wide_lanes.h). The comparisons are the same, so are the pairs.
__attribute__((target("avx2"))) inline bool AcrossWide(const Member& a, const Member& b) {
  const __m256d apart4 = _mm256_or_pd(_mm256_cmp_pd(_mm256_loadu_pd(b.lo), _mm256_loadu_pd(a.hi), _CMP_GT_OQ),
                                      _mm256_cmp_pd(_mm256_loadu_pd(a.lo), _mm256_loadu_pd(b.hi), _CMP_GT_OQ));
  const __m128d apart2 = _mm_or_pd(_mm_cmpgt_pd(_mm_load_pd(b.lo + 4), _mm_load_pd(a.hi + 4)),
                                   _mm_cmpgt_pd(_mm_load_pd(a.lo + 4), _mm_load_pd(b.hi + 4)));
  return (_mm256_movemask_pd(apart4) | _mm_movemask_pd(apart2)) == 0;
}

// Work lists of the sweep, kept from one sub-step to the next.
std::vector<Extent> g_extents;      // in list order
std::vector<int> g_stable_order;    // the sweep's order when there is none to keep
std::vector<rigid_body*> g_bodies;  // in the order of the sweep
std::vector<std::pair<int, int>> g_candidates;
std::vector<std::pair<int, int>> g_found;
std::vector<std::pair<int, int>> g_later;
std::vector<std::pair<int, int>> g_ahead;
std::vector<char> g_seen;
// The cells: cell c holds g_members[g_cell_start[c], g_cell_start[c + 1] - 1)
// in the order of the sweep, and ends in a member whose start is NaN, which
// stops every walk along the cell.
std::vector<int> g_cell_start;
std::vector<Member> g_members;
std::vector<int> g_cell_of;  // per place in the sweep
std::vector<int> g_place;    // per place in the sweep: its place among the members
std::vector<int> g_cell_fill;
std::vector<const Member*> g_cell_cursor;
// Per axis: list positions in the order of the last sweep along it.
std::vector<int> g_sweep_order[3];
// The walls' fronts, in the order of the wall list: placed for a plane
// once it is met. Whether the wall rests is asked once for all the bodies:
// no check moves a wall.
struct WallFront {
  bool placed = false;
  bool resting = false;
  cv::PlaneFront front;
};
std::vector<WallFront> g_wall_fronts;

// The list positions of the extents in the order along the axis a stable
// sort gives (equal starts keep their list order), starting from the order
// of the last sweep along the same axis: the bodies barely move between
// sub-steps, so few of them change places and nothing is allocated.
const std::vector<int>& SortAlong(const std::vector<Extent>& extents, int axis) {
  const int n = static_cast<int>(extents.size());
  std::vector<int>& order = g_sweep_order[axis];
  bool comparable = true;
  for (const Extent& e : extents) comparable = comparable && !std::isnan(e.lo[axis]);
  if (!comparable) {
    // No order to keep among what cannot be compared.
    std::vector<int>& stable = g_stable_order;
    stable.resize(n);
    for (int i = 0; i < n; ++i) stable[i] = i;
    std::stable_sort(stable.begin(), stable.end(),
                     [&extents, axis](int x, int y) { return extents[x].lo[axis] < extents[y].lo[axis]; });
    order.clear();
    return stable;
  }
  if (static_cast<int>(order.size()) != n) {
    order.resize(n);
    for (int i = 0; i < n; ++i) order[i] = i;
  }
  auto before = [&extents, axis](int x, int y) {
    const double a = extents[x].lo[axis], b = extents[y].lo[axis];
    return a < b || (a == b && x < y);
  };
  for (int i = 1; i < n; ++i) {
    const int moving = order[i];
    int j = i;
    for (; j > 0 && before(moving, order[j - 1]); --j) order[j] = order[j - 1];
    order[j] = moving;
  }
  return order;
}

// The body's bounding sphere, and for an elongated body its box as well (its
// sphere is far larger than the body along two axes), written into e.
void PlaceExtent(Extent& e, rigid_body* body, bool tight) {
  e.body = body;
  e.awake = body->IsActive();
  const DVector c = body->Compute_WCenter();
  const double r = body->GetWRadio();
  for (int k = 0; k < 3; ++k) {
    e.lo[k] = c[k] - r;
    e.hi[k] = c[k] + r;
  }
  // The body's box in the world, as cv::BodyWorldBox(*body, 1.0) gives it
  // (centred on c): its half extent along each axis.
  auto box_reach = [body](double h[3]) {
    const DMatrix3 turn = body->GetStatus(1)->orientation * body->GetOrientation();
    const DVector half = ScaledBy(body->GetScale(), body->GetSize()) * 0.5;
    for (int k = 0; k < 3; ++k) {
      h[k] = 0.0;
      for (int j = 0; j < 3; ++j) h[k] += std::fabs(turn(k, j)) * half[j];
    }
  };
  e.tight = tight && body->GetType() == BOX_BODY;
  if (e.tight) {
    double h[3];
    box_reach(h);
    // The extractions of the sweep may take the body back along its step
    // (never beyond where it was before it); rounding of far-off places is
    // covered as well.
    const DVector step = body->GetStatus(1)->position - body->GetStatus(0)->position;
    const double reach = kBoxReach + 1e-9 * (std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) + r);
    for (int k = 0; k < 3; ++k) {
      e.tlo[k] = c[k] - h[k] - reach - cv::Fmax(step[k], 0.0);
      e.thi[k] = c[k] + h[k] + reach - cv::Fmin(step[k], 0.0);
    }
  } else {
    for (int k = 0; k < 3; ++k) e.tlo[k] = e.thi[k] = 0.0;
  }
  const DVector size = body->GetSize();
  const double smallest = cv::Fmin(size.x, cv::Fmin(size.y, size.z));
  const double largest = cv::Fmax(size.x, cv::Fmax(size.y, size.z));
  if (smallest / largest < 0.5) {
    double h[3];
    box_reach(h);
    for (int k = 0; k < 3; ++k) {
      e.lo[k] = cv::Fmin(e.lo[k], c[k] - h[k]);
      e.hi[k] = cv::Fmax(e.hi[k], c[k] + h[k]);
    }
  }
}

// What the walk over the cells reads: the members and each body's place
// among them and cell (per place in the sweep), and each cell's cursor.
struct Walk {
  const Member* all;
  const int* place;
  const int* cell_of;
  const Member** from;
  int n, nu, nv, axis;
  double lead;
};

// The pairs of overlapping extents with a body awake, found by one pass
// forward from every body, into buffer (grown as needed); returns how many.
// Each pair is found once, the pairs of each body together and in the order
// of the bodies: sorting each body's few pairs sorts them all. Each cell's
// members before the body are passed over by a cursor: the bodies are taken
// in the order of the sweep, so a cell's cursor stands just after the last
// of its members taken. Built in a plain form and an AVX2 form (see
// wide_lanes.h), which find the same pairs.
template <bool Wide>
[[gnu::always_inline]] inline size_t GatherPairs(const Walk& walk, std::vector<std::pair<int, int>>& buffer) {
  using Pair = std::pair<int, int>;
  const Member* const all = walk.all;
  const int* const place = walk.place;
  const int* const cell_of = walk.cell_of;
  const Member** const from = walk.from;
  const int n = walk.n, nu = walk.nu, nv = walk.nv, axis = walk.axis;
  const double lead = walk.lead;
  // The pairs are gathered in a buffer that holds room, as each body's
  // walk begins, for a pair with every body: a walk meets each body at
  // most once, and passes no test on the room left.
  if (buffer.size() < 16) buffer.resize(static_cast<size_t>(8) * n + 16);
  Pair* found = buffer.data();
  size_t found_size = buffer.size();
  size_t count = 0;
  for (int i = 0; i < n; ++i) {
    const size_t first = count;
    if (count + static_cast<size_t>(n) > found_size) {
      buffer.resize(std::max(2 * found_size, count + static_cast<size_t>(n)));
      found = buffer.data();
      found_size = buffer.size();
    }
    const Member a = all[place[i]];
    from[cell_of[i]] = all + place[i] + 1;
    const int i_awake = a.awake;
    // A body whose extent starts beyond the end of a's own box along the
    // sweep by more than the lead has its own box beyond a's too (the
    // margin covers the rounding of the sums many times over): the walk
    // along each cell ends there, or at the end of a's extent.
    const double box_end = a.hi[2 + axis];
    const double end = cv::Fmin(a.end, box_end + lead + 1e-6 * (1.0 + std::fabs(box_end) + std::fabs(lead)));
    const int cell_u = cell_of[i] / nv, cell_v = cell_of[i] % nv;
    const int w_first = std::max(cell_v - 1, 0), w_last = std::min(cell_v + 1, nv - 1);
    const int t_last = std::min(cell_u + 1, nu - 1);
    // An awake body keeps every neighbour it meets; a sleeper only those
    // awake. The walk is written for each.
    auto walk_cells = [&](auto awake) {
      for (int t = std::max(cell_u - 1, 0); t <= t_last; ++t) {
        const Member* const* const row_end = from + t * nv + w_last + 1;
        for (const Member* const* cell = from + t * nv + w_first; cell != row_end; ++cell) {
          // Every neighbour is written, and kept by moving past it when it
          // counts: no branch on the test.
          for (const Member* m = *cell; m->start <= end; ++m) {
            found[count] = Pair(i, m->index);
            bool across;
            if constexpr (Wide) {
              across = AcrossWide(a, *m);
            } else {
              across = Across(a, *m);
            }
            if constexpr (!decltype(awake)::value) across = across & (m->awake != 0);
            count += static_cast<size_t>(across);
          }
        }
      }
    };
    if (i_awake) {
      walk_cells(std::true_type());
    } else {
      walk_cells(std::false_type());
    }
    // The body's few pairs in the order of their second bodies.
    for (size_t k = first + 1; k < count; ++k) {
      const Pair p = found[k];
      size_t at = k;
      for (; at > first && p.second < found[at - 1].second; --at) found[at] = found[at - 1];
      found[at] = p;
    }
  }
  return count;
}

__attribute__((flatten)) size_t GatherPairsNarrow(const Walk& walk, std::vector<std::pair<int, int>>& buffer) {
  return GatherPairs<false>(walk, buffer);
}
__attribute__((target("avx2"), flatten)) size_t GatherPairsWide(const Walk& walk,
                                                                std::vector<std::pair<int, int>>& buffer) {
  return GatherPairs<true>(walk, buffer);
}

// PlaceExtent on four lanes, for the AVX2 form of the placement: the same
// products and sums, each vector's three numbers in one step, so the same
// extents. An elongated body takes the plain form.
__attribute__((target("avx2"))) inline void PlaceExtentWide(Extent& e, rigid_body* body, bool tight) {
  const DVector size = body->GetSize();
  const double smallest = cv::Fmin(size.x, cv::Fmin(size.y, size.z));
  const double largest = cv::Fmax(size.x, cv::Fmax(size.y, size.z));
  if (smallest / largest < 0.5) {
    PlaceExtent(e, body, tight);
    return;
  }
  e.body = body;
  e.awake = body->IsActive();
  const statusInfo& cur = *body->GetStatus(1);
  cv::ColumnLanes r;
  cv::LoadColumns(cur.orientation, r);
  // The world centre, as Compute_WCenter places it.
  const DVector offset(body->center.x * body->scale.x, body->center.y * body->scale.y,
                       body->center.z * body->scale.z);
  cv::MatrixLanes turned;
  cv::TimesColumn(r, offset.x, offset.y, offset.z, turned);
  const __m256d position = _mm256_maskload_pd(&cur.position.x, _mm256_setr_epi64x(-1, -1, -1, 0));
  const __m256d c = _mm256_add_pd(reinterpret_cast<__m256d>(turned), position);
  cv::Store(reinterpret_cast<const cv::MatrixLanes&>(c), body->wcenter);
  const double radius = body->GetWRadio();
  const __m256d rr = _mm256_set1_pd(radius);
  // lo, then hi over lo's lane 3.
  _mm256_storeu_pd(e.lo, _mm256_sub_pd(c, rr));
  const __m256d hi = _mm256_add_pd(c, rr);
  _mm_storeu_pd(e.hi, _mm256_castpd256_pd128(hi));
  _mm_store_sd(e.hi + 2, _mm256_extractf128_pd(hi, 1));
  e.tight = tight && body->GetType() == BOX_BODY;
  if (!e.tight) {
    for (int k = 0; k < 3; ++k) e.tlo[k] = e.thi[k] = 0.0;
    return;
  }
  cv::ColumnLanes turn;
  cv::Times(r, body->orientation, turn);
  const DVector half = ScaledBy(body->GetScale(), size) * 0.5;
  // Each axis's reach summed from zero over the columns, as the plain form
  // sums it.
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d h = _mm256_setzero_pd();
  h = _mm256_add_pd(h, _mm256_mul_pd(_mm256_andnot_pd(sign, reinterpret_cast<__m256d>(turn.c[0])),
                                     _mm256_set1_pd(half.x)));
  h = _mm256_add_pd(h, _mm256_mul_pd(_mm256_andnot_pd(sign, reinterpret_cast<__m256d>(turn.c[1])),
                                     _mm256_set1_pd(half.y)));
  h = _mm256_add_pd(h, _mm256_mul_pd(_mm256_andnot_pd(sign, reinterpret_cast<__m256d>(turn.c[2])),
                                     _mm256_set1_pd(half.z)));
  const DVector centre = body->wcenter;
  const double reach =
      kBoxReach + 1e-9 * (std::fabs(centre.x) + std::fabs(centre.y) + std::fabs(centre.z) + radius);
  const __m256d previous = _mm256_maskload_pd(&body->GetStatus(0)->position.x, _mm256_setr_epi64x(-1, -1, -1, 0));
  const __m256d step = _mm256_sub_pd(position, previous);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d reach4 = _mm256_set1_pd(reach);
  // max and min against zero pick as Fmax and Fmin do: the step when it is
  // above (below) zero, else zero.
  const __m256d tlo = _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(c, h), reach4), _mm256_max_pd(step, zero));
  const __m256d thi = _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(c, h), reach4), _mm256_min_pd(step, zero));
  _mm256_storeu_pd(e.tlo, tlo);
  _mm_storeu_pd(e.thi, _mm256_castpd256_pd128(thi));
  _mm_store_sd(e.thi + 2, _mm256_extractf128_pd(thi, 1));
}

// Places every movable body's extent over those of the last sweep, and
// takes each into the spreads; returns how many were placed. Built in a
// plain form and an AVX2 form (see wide_lanes.h), which place the same.
template <bool Wide>
[[gnu::always_inline]] inline size_t PlaceExtents(const List<rigid_body*>& movable, std::vector<Extent>& extents,
                                                  bool tight, Spread* spreads) {
  size_t placed = 0;
  cv::ForEachBody(movable, [&](rigid_body* b) {
    if (placed == extents.size()) extents.emplace_back();
    Extent& e = extents[placed++];
    if constexpr (Wide) {
      PlaceExtentWide(e, b, tight);
    } else {
      PlaceExtent(e, b, tight);
    }
    for (int k = 0; k < 3; ++k) spreads[k].Take(e.lo[k], e.hi[k]);
  });
  return placed;
}

__attribute__((flatten)) size_t PlaceExtentsNarrow(const List<rigid_body*>& movable, std::vector<Extent>& extents,
                                                   bool tight, Spread* spreads) {
  return PlaceExtents<false>(movable, extents, tight, spreads);
}
__attribute__((target("avx2"), flatten)) size_t PlaceExtentsWide(const List<rigid_body*>& movable,
                                                                 std::vector<Extent>& extents, bool tight,
                                                                 Spread* spreads) {
  return PlaceExtents<true>(movable, extents, tight, spreads);
}

}  // namespace

collision_state simulation_world::CheckForCollisions(check_mode mode) {
  pool.ClearHeap();
  // Pairs of sleepers are never tested: with every movable body asleep there
  // is nothing to sort.
  bool any_awake = false;
  cv::ForEachBody(movable, [&any_awake](rigid_body* b) { any_awake = any_awake || b->IsActive(); });
  const collision_state c = any_awake ? SweepAndPrune(mode) : NO_COLLISION;
  const collision_state w = CheckForWallCollisions(mode);
  return (w == COLLISION || c == COLLISION) ? COLLISION : NO_COLLISION;
}

collision_state simulation_world::SweepAndPrune(check_mode mode) {
  // The extents are written over those of the last sweep.
  std::vector<Extent>& extents = g_extents;
  // A pair apart does one thing more with adaptive time: it looks ahead
  // for when it will touch. Its bodies' boxes alone do not tell that.
  const bool tight = adaptive_time_switch == 0;
  Spread spreads[3];
  const size_t placed = cv::WideLanes() ? PlaceExtentsWide(movable, extents, tight, spreads)
                                        : PlaceExtentsNarrow(movable, extents, tight, spreads);
  extents.resize(placed);
  const int n = static_cast<int>(extents.size());

  // Sweep along the axis on which the bodies spread most.
  double mean[3] = {}, spread[3] = {};
  for (const Extent& e : extents) {
    for (int k = 0; k < 3; ++k) mean[k] += (e.lo[k] + e.hi[k]) / (2.0 * n);
  }
  for (const Extent& e : extents) {
    for (int k = 0; k < 3; ++k) {
      const double d = (e.lo[k] + e.hi[k]) / 2.0 - mean[k];
      spread[k] += d * d;
    }
  }
  const int axis = spread[0] >= spread[1] ? (spread[0] >= spread[2] ? 0 : 2) : (spread[1] >= spread[2] ? 1 : 2);
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  const std::vector<int>& order = SortAlong(extents, axis);

  // The pairs of overlapping extents, in the order of the sweep, are tested
  // in rounds: a pair of two sleepers waits for a later round, where it is
  // tested when one of them has woken since, so that a sleeper woken by an
  // awake neighbour is tested against the sleepers around it in the same
  // sub-step and does not fall into them for a step. A pair's turn comes
  // only once one of its bodies is awake: the pairs of a body are gathered
  // when it is first seen awake, and a sleeper costs nothing until then.
  const double widest = spreads[axis].widest;  // the longest extent along the axis
  // The bodies in cells of bands across the sweep in both directions, each
  // cell in the order of the sweep: a body meets only the nine cells around
  // its own of the slab it sweeps (a pile stacks bodies above each other,
  // and bands in one direction alone hold whole stacks). At most about a
  // cell per body.
  const Bands bands_u(spreads[u], std::max(n, 1));
  const Bands bands_v(spreads[v], std::max(n / bands_u.count, 1));
  const int nu = bands_u.count, nv = bands_v.count;
  const int cells = nu * nv;
  std::vector<int>& cell_start = g_cell_start;
  std::vector<int>& cell_of = g_cell_of;
  std::vector<int>& place = g_place;
  std::vector<int>& fill = g_cell_fill;
  std::vector<Member>& members = g_members;
  std::vector<rigid_body*>& bodies = g_bodies;
  cell_start.assign(static_cast<size_t>(cells) + 1, 0);
  cell_of.resize(n);
  place.resize(n);
  members.resize(static_cast<size_t>(n) + cells);
  bodies.resize(n);
  for (int i = 0; i < n; ++i) {
    const Extent& e = extents[order[i]];
    cell_of[i] = bands_u.Of(e.lo[u]) * nv + bands_v.Of(e.lo[v]);
    ++cell_start[cell_of[i] + 1];
  }
  for (int c = 0; c < cells; ++c) {
    cell_start[c + 1] += cell_start[c] + 1;
    members[cell_start[c + 1] - 1].start = std::numeric_limits<double>::quiet_NaN();
  }
  fill.assign(cell_start.begin(), cell_start.end() - 1);
  // How far before the start of its own box along the sweep a body's
  // extent starts at most (unbounded when a body has no box of its own,
  // NaN when the extents cannot be compared).
  double lead = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) {
    const Extent& e = extents[order[i]];
    bodies[i] = e.body;
    const int at = fill[cell_of[i]]++;
    place[i] = at;
    Member& m = members[at];
    m.start = e.lo[axis];
    m.end = e.hi[axis];
    m.lo[0] = e.lo[u];
    m.hi[0] = e.hi[u];
    m.lo[1] = e.lo[v];
    m.hi[1] = e.hi[v];
    for (int k = 0; k < 3; ++k) {
      m.lo[2 + k] = e.tight ? e.tlo[k] : -std::numeric_limits<double>::infinity();
      m.hi[2 + k] = e.tight ? e.thi[k] : std::numeric_limits<double>::infinity();
    }
    m.lo[5] = -std::numeric_limits<double>::infinity();
    m.hi[5] = std::numeric_limits<double>::infinity();
    m.index = i;
    m.awake = e.awake ? 1 : 0;
    const double d = m.start - m.lo[2 + axis];
    if (d > lead || d != d) lead = d;
  }
  // Calls visit(c) for the cells around body i's own.
  auto around = [nu, nv](int i, auto visit) {
    const int cell_u = cell_of[i] / nv, cell_v = cell_of[i] % nv;
    const int w_first = std::max(cell_v - 1, 0), w_last = std::min(cell_v + 1, nv - 1);
    for (int t = std::max(cell_u - 1, 0); t <= std::min(cell_u + 1, nu - 1); ++t) {
      for (int w = w_first; w <= w_last; ++w) visit(t * nv + w);
    }
  };
  // Calls fn(j) for every body whose extent overlaps body i's.
  auto for_each_neighbour = [&, widest](int i, auto fn) {
    const Member& a = members[place[i]];
    around(i, [&](int cell) {
      const Member* first = members.data() + cell_start[cell];
      const Member* last = members.data() + cell_start[cell + 1] - 1;
      const Member* at =
          std::upper_bound(first, last, i, [](int x, const Member& m) { return x < m.index; });
      for (const Member* m = at; m->start <= a.end; ++m) {
        if (Across(a, *m)) fn(m->index);
      }
      for (const Member* m = at; m != first;) {
        --m;
        if (m->index == i) continue;
        if (m->start < a.start - widest) break;
        if (m->end >= a.start && Across(a, *m)) fn(m->index);
      }
    });
  };
  using Pair = std::pair<int, int>;
  std::vector<char>& seen = g_seen;  // the body's pairs are gathered
  seen.assign(n, 0);
  std::vector<Pair>& turns = g_candidates;
  turns.clear();
  int awake = 0;
  for (int i = 0; i < n; ++i) {
    seen[i] = static_cast<char>(members[place[i]].awake);
    awake += seen[i];
  }
  if (2 * awake >= n) {
    // Most bodies awake: one pass forward from every body (GatherPairs),
    // each cell's cursor starting at the cell's first member.
    const Member* const all = members.data();
    std::vector<const Member*>& cursor = g_cell_cursor;
    cursor.resize(cells);
    for (int c = 0; c < cells; ++c) cursor[c] = all + cell_start[c];
    const Member** const from = cursor.data();
    const Walk walk{all, place.data(), cell_of.data(), from, n, nu, nv, axis, lead};
    const size_t count = cv::WideLanes() ? GatherPairsWide(walk, g_found) : GatherPairsNarrow(walk, g_found);
    turns.assign(g_found.data(), g_found.data() + count);
  } else {
    for (int i = 0; i < n; ++i) {
      if (!seen[i]) continue;
      for_each_neighbour(i, [&](int j) {
        if (!seen[j] || i < j) turns.emplace_back(std::min(i, j), std::max(i, j));
      });
    }
    std::sort(turns.begin(), turns.end());
  }

  std::vector<Pair>& later = g_later;   // gathered this round, turn past
  std::vector<Pair>& ahead = g_ahead;   // gathered this round, turn to come (a heap)
  collision_state result = NO_COLLISION;
  while (!turns.empty()) {
    later.clear();
    ahead.clear();
    size_t next_turn = 0;
    while (next_turn < turns.size() || !ahead.empty()) {
      Pair pair;
      if (ahead.empty() || (next_turn < turns.size() && turns[next_turn] < ahead.front())) {
        pair = turns[next_turn++];
      } else {
        std::pop_heap(ahead.begin(), ahead.end(), std::greater<Pair>());
        pair = ahead.back();
        ahead.pop_back();
      }
      rigid_body* a = bodies[pair.first];
      rigid_body* b = bodies[pair.second];
      if (BothAsleep(a, b)) {
        later.push_back(pair);
        continue;
      }
      ++pool.pair_tests;
      const collision_state s = CheckBodiesCollision(a, b, mode);
      result = Combine(result, s);
      if (mode == CHECK_CONTACTS_AND_TIME && s != NO_COLLISION) next = std::fmin(next, a->GetColiStatus()->time);
      // Mostly both bodies' pairs are gathered already.
      if (seen[pair.first] & seen[pair.second]) continue;
      for (int k : {pair.first, pair.second}) {
        if (seen[k] || !bodies[k]->IsActive()) continue;
        seen[k] = 1;
        for_each_neighbour(k, [&](int j) {
          if (seen[j]) return;
          const Pair p(std::min(k, j), std::max(k, j));
          if (pair < p) {
            ahead.push_back(p);
            std::push_heap(ahead.begin(), ahead.end(), std::greater<Pair>());
          } else {
            later.push_back(p);
          }
        });
      }
    }
    std::sort(later.begin(), later.end());
    turns.swap(later);
  }
  return result;
}

collision_state simulation_world::SceneTree(rigid_body** bodies, int n) {
  if (n < 2) return NO_COLLISION;
  const unsigned slots = static_cast<unsigned>(1.5 * n);
  chunk_t* chunk = pool.CreateChunk(slots);

  bool leaf = n < 5 || !chunk;
  if (!leaf) {
    DVector lo(cv::kLargestFloat, cv::kLargestFloat, cv::kLargestFloat);
    DVector hi = -lo;
    for (int i = 0; i < n; ++i) {
      const DVector c = SplitCentre(bodies[i]);
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::fmin(lo[k], c[k]);
        hi[k] = std::fmax(hi[k], c[k]);
      }
    }
    const DVector m = (lo + hi) * 0.5;

    DMatrix3 cov;
    cov.SetZero();
    for (int i = 0; i < n; ++i) {
      const DVector d = bodies[i]->GetWCenter() - m;
      for (unsigned r = 0; r < 3; ++r) {
        for (unsigned c = 0; c < 3; ++c) cov(r, c) += d[r] * d[c] / n;
      }
    }
    double values[3];
    SymmetricEigen3(cov, values);
    const DVector axis = GetMatrixColumn(cov, 2);

    unsigned wanted_left = 0, wanted_right = 0;
    for (int i = 0; i < n; ++i) {
      const Sides s = SideOfSplit(bodies[i], bodies[i]->GetWCenter(), m, axis);
      if (s.left) {
        ++wanted_left;
        pool.AddL_element(chunk, bodies[i]);
      }
      if (s.right) {
        ++wanted_right;
        pool.AddR_element(chunk, bodies[i]);
      }
    }
    const unsigned all = static_cast<unsigned>(n);
    leaf = wanted_left + wanted_right > slots || wanted_left == all || wanted_right == all;
    if (!leaf) {
      const collision_state r1 = SceneTree(pool.GetChunkArray(chunk, 0), static_cast<int>(chunk->left));
      const collision_state r2 =
          SceneTree(pool.GetChunkArray(chunk, chunk->size - chunk->right), static_cast<int>(chunk->right));
      pool.ClearChunk(chunk);
      return (r2 == COLLISION || r1 == NO_COLLISION) ? r2 : r1;
    }
  }

  pool.pair_tests += n * n / 2;
  collision_state result = NO_COLLISION;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      if (BothAsleep(bodies[i], bodies[j])) continue;
      result = Combine(result, CheckBodiesCollision(bodies[i], bodies[j], CHECK_CONTACTS));
    }
  }
  pool.ClearChunk(chunk);
  return result;
}

collision_state simulation_world::CheckForInterCollisions(check_mode mode) {
  collision_state result = NO_COLLISION;
  for (ListItr<rigid_body*> outer = movable.first(); !outer.isPastEnd(); outer.advance()) {
    rigid_body* a = outer.retrieve();
    ListItr<rigid_body*> inner = outer;
    for (inner.advance(); !inner.isPastEnd(); inner.advance()) {
      rigid_body* b = inner.retrieve();
      if (BothAsleep(a, b)) continue;
      const collision_state s = CheckBodiesCollision(a, b, mode);
      result = Combine(result, s);
      if (mode == CHECK_CONTACTS_AND_TIME && s != NO_COLLISION) next = std::fmin(next, a->GetColiStatus()->time);
    }
  }
  return result;
}

collision_state simulation_world::CheckForWallCollisions(check_mode mode) {
  // A plane among the walls is placed once, when first checked, for all
  // the bodies: no check moves a wall.
  std::vector<WallFront>& fronts = g_wall_fronts;
  fronts.clear();
  cv::ForEachBody(immovable, [](rigid_body* wall) {
    fronts.emplace_back();
    fronts.back().resting = !wall->MovesAsWall();
  });
  collision_state result = NO_COLLISION;
  cv::ForEachBody(movable, [&](rigid_body* a) {
    size_t k = 0;
    cv::ForEachBody(immovable, [&](rigid_body* wall) {
      WallFront& f = fronts[k++];
      // A resting wall cannot wake a sleeper; an animated one can.
      if (!a->IsActive() && f.resting) return;
      if (!f.placed && wall->GetType() == PLANE_BODY) {
        f.front = static_cast<plane_body*>(wall)->PlaceFront();
        f.placed = true;
      }
      const collision_state s = CheckBodiesCollision(a, wall, mode, f.placed ? &f.front : nullptr);
      result = Combine(result, s);
      if (mode == CHECK_CONTACTS_AND_TIME && s != NO_COLLISION) next = std::fmin(next, a->GetColiStatus()->time);
    });
  });
  return result;
}

collision_state simulation_world::CheckBodiesCollision(rigid_body* a, rigid_body* b, check_mode mode,
                                                       const cv::PlaneFront* wall_front) {
  if (!a || !b) return NO_COLLISION;
  const collision_state s = CheckPair(a, b, mode, wall_front);
  // Only a sleeper can be left: most pairs apart have none, and are not
  // asked.
  if (s == NO_COLLISION) {
    if (!a->IsActive()) WakeIfLeft(a, b);
    if (!b->IsActive()) WakeIfLeft(b, a);
  }
  return s;
}

collision_state simulation_world::CheckPair(rigid_body* a, rigid_body* b, check_mode mode,
                                            const cv::PlaneFront* wall_front) {
  const int known = EntryFor(a, b);
  if (known >= 0) return a->GetColiStatus()->state[known];

  // A pair standing exactly where it stood at its last check finds what it
  // found then.
  const bool may_touch = !ClearOfPlane(a, b, wall_front);
  const cv::ContactPatches::Patch* kept = may_touch ? patches_->Find(a, b) : nullptr;
  PairContacts& c = g_contacts;
  bool touching = false;
  // A pair whose outlines overlap but whose faces do not touch is apart,
  // and with adaptive time looks ahead as one apart does: a tile lying
  // within the thickness of its outline over a floor, falling at 3 m/s
  // after landing on a corner, was let through a whole frame's step and
  // sank 25 cm into the floor before it was pushed out.
  const auto apart = [&] {
    if (adaptive_time_switch != 0) LookAhead(a, b);
    return NO_COLLISION;
  };
  if (kept || (may_touch && Overlaps(a, b, mode == CHECK_OVERLAP ? nullptr : &c, &touching))) {
    if (mode == CHECK_OVERLAP) return RESTING_CONTACT;
    if (kept) {
      if (!kept->touching) return apart();
      c.count = kept->count;
      std::copy_n(kept->normals, c.count, c.normals);
      std::copy_n(kept->points, c.count, c.points);
      std::copy_n(kept->depths, c.count, c.depths);
      std::copy_n(kept->gaps, c.count, c.gaps);
    } else {
      if (!touching) c.count = 0;
      if (c.count > static_cast<unsigned>(cv::kMaxPairContacts)) c.count = cv::kMaxPairContacts;
      SpreadContacts(c, cv::kMaxSolvedContacts);
      patches_->Keep(touching, c.normals, c.points, c.depths, c.gaps, c.count);
      if (!touching) return apart();
    }
    // A face comes down onto what stays put, and only where nothing lies on
    // it. Between two movable bodies, each pressed into the other by what it
    // carries, the points of a face leaning by a fraction of a degree stand
    // clear and sink in by turns, and a stack of them rocked for ever; so
    // did a stack leaning a degree or two on its lowest box, tipping by turns
    // under the shifting load. (Movable pairs are checked before the
    // immovable bodies, so a body's record holds what lies on it by then.)
    bool gapped = false;
    for (unsigned i = 0; i < c.count; ++i) gapped = gapped || c.gaps[i] > 0.0;
    if (gapped && (a->IsInmovable() == b->IsInmovable() || Carries(a->IsInmovable() ? b : a)))
      std::fill_n(c.gaps, c.count, 0.0);
    const int n = static_cast<int>(c.count);
    // A sleeper touched by a moving body is woken now, so that its own
    // contacts still to be checked in this sub-step (its floor above all) are
    // found, and it does not fall through them for a step each time a
    // neighbour nudges it. A body that barely moves (one just woken itself,
    // or resting) leaves it asleep, holding it as a wall: woken, it would
    // wake its own neighbours in turn, and every step would wake the whole
    // pile only for the sleep test to put it back.
    // Only a sleeper asks whether its partner stirs (an awake body cannot
    // stir, so at most one of the two wakes the other).
    //
    // A body that came to lie on a sleeper too gently to stir it (set at
    // rest on it, its contact found only once it had sunk a hair) is a load
    // the sleeper never slept under: held as a wall, a light board asleep on
    // a table's edge held a heavy drum out beyond the edge in the air. The
    // sleeper settles under it for a window, as under a changed load. (Asked
    // of a body that has not moved only: in a pile every body has.)
    //
    // A body under a new load passes it on to the sleepers it touches: held
    // as walls, they would pin it however hard it is pushed. They settle
    // under it as it does, for a whole window. One that fell asleep
    // touching it while it settled has done so: it rested under that load,
    // quiet, as it now holds it. Woken again, its window began where the
    // settling body's ended, and the two woke each other by turns for
    // good (a can under a lid set on it).
    auto settles_under = [&](rigid_body* mover, rigid_body* sleeper) {
      return (!mover->has_moved && LiesOnAnew(mover, sleeper, c.points, c.normals, c.count)) ||
             (Settles(mover) && !sleeper->SleptThroughSettleOf(mover));
    };
    if (!b->IsActive() && !b->IsInmovable()) {
      if (Stirs(a, MinEnergy))
        b->Activate();
      else if (settles_under(a, b))
        b->WakeToSettle();
    } else if (!a->IsActive() && !a->IsInmovable()) {
      if (Stirs(b, MinEnergy) || WallMoves(b))
        a->Activate();
      else if (settles_under(b, a))
        a->WakeToSettle();
    }
    ResolveExtractionBody2Body(a, b, c.points, c.normals, c.depths, n, c.gaps);

    // A pair is recorded on both bodies and in the world's list or nowhere,
    // so that no resolver meets half a pair.
    if (!HasRoomFor(a, c.count) || !HasRoomFor(b, c.count) || contact_count >= cv::kMaxContactBodies) {
      return NO_COLLISION;
    }

    const double closing = ClosingSpeed(a, b);
    const collision_state state = Classify(a, b, c, closing, InverseStep());
    if (state == NO_COLLISION) return NO_COLLISION;
    // A collision wakes both bodies in its response: woken now, as above.
    if (state == COLLISION) {
      for (rigid_body* body : {a, b}) {
        if (!body->IsActive() && !body->IsInmovable()) body->Activate();
      }
    }
    // The correction's friction asks how fast the load brought the pair in:
    // over the sub-step just taken, not over the time left in the call,
    // which the adaptive bound cuts to a fraction once bodies touch (there a
    // landing's slower approaches were pushed out without friction, and a
    // box landing on a slope kept a few centimetres a second too much).
    if (state == RESTING_CONTACT) {
      const double taken = last_sub_step_ > 0.0 && last_sub_step_ < step ? closing * (last_sub_step_ / step) : closing;
      FixContactVelocities(a, b, c.points, c.normals, c.gaps, n, taken);
    }

    RecordContactBody(a);
    a->AddCollision(c.normals, c.points, c.count, state, b, c.gaps);
    for (unsigned i = 0; i < c.count; ++i) c.normals[i] = -c.normals[i];
    b->AddCollision(c.normals, c.points, c.count, state, a, c.gaps);
    return state;
  }

  if (adaptive_time_switch != 0) LookAhead(a, b);
  return NO_COLLISION;
}

bool simulation_world::Carries(rigid_body* body) const {
  const rigid_body::collisionInfo& record = *body->GetColiStatus();
  if (record.count == 0) return false;
  DVector load = body->GetExternalForces();
  if (gravity_switch != 0) load += gravity * body->GetMass();
  const double size = load.Modulo();
  if (!(size > cv::kTolerance)) return false;
  load = load / size;
  // The record's normals point from the partner towards the body.
  for (int k = 0; k < record.count; ++k) {
    const rigid_body* partner = record.partner[k];
    if (!partner || partner->IsInmovable()) continue;
    for (int i = 0; i < record.ncontacts[k]; ++i)
      if (DotProduct(record.normal[record.start[k] + i], load) > 0.5) return true;
  }
  return false;
}

double simulation_world::ClosingSpeed(rigid_body* a, rigid_body* b) const {
  double speed = 0.0;
  for (rigid_body* body : {a, b}) {
    if (body->IsInmovable()) continue;
    if (gravity_switch != 0) speed += gravity.Modulo();
    speed += body->GetExternalForces().Modulo() * body->inverse_mass;
  }
  return speed * step;
}

// A sleeper stays where it lies through the trial, as an immovable body
// does: it keeps the force it had when it fell asleep, and moved by it, it
// fell with a body coming down onto it, so the pair never closed and the
// sub-step was taken whole. Boxes set at rest a hair apart in a column on a
// sleeper then fell a whole first step (some 5 mm) into each other, and
// the push-out left them asleep up to 1.5 mm deep.
void simulation_world::LookAhead(rigid_body* a, rigid_body* b) {
  const double h = std::fmin(step, next);
  a->SaveStatus();
  b->SaveStatus();
  for (rigid_body* body : {a, b}) {
    if (body->IsInmovable() || !body->IsActive()) continue;
    body->ApplyForces(h, air_friction_switch);
    body->Move(h);
  }
  const bool would_touch = a->CheckOverlap(b);
  a->UndoMove();
  b->UndoMove();
  if (!would_touch) return;

  a->SaveStatus();
  b->SaveStatus();
  for (rigid_body* body : {a, b}) {
    if (body->IsInmovable() || body->IsActive()) body->ApplyForces(h, air_friction_switch);
  }
  DVector point;
  const double t = a->EstimateNextCollindingPointWithBody(b, point);
  if (t < next) next = std::fmax(t, cv::kMinAdaptiveStep);
  a->UndoMove();
  b->UndoMove();
}

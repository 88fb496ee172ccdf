#include "contact_solver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include <immintrin.h>

#include "solidsim/limits.h"
#include "wide_lanes.h"
#include "wide_matrix.h"

namespace cv {

namespace {

// How near, as a share of the smaller body's world radius, a contact must
// lie to one of the last solve to start from its impulses.
constexpr double kWarmStartReach = 0.1;
// A pair whose cached impulse at one of its points would by itself change
// the approach there faster than this (m/s each second of the sub-step, as
// a load would: some three thousand times gravity) is not warm-started:
// such an impulse is no resting load nor impact of comparable bodies but a
// heavy body's load passing through a light one (a tonne on a gram gives
// some million times gravity at any sub-step). Applied again at the next
// sub-step, its corners' shares, which the sweeps before left uneven, spun
// the light body at thousands of radians a second until the sweeps took it
// back, and the light bodies beside it, pushed at every turn and never
// pulled, were thrown off at tens of metres a second. Such a pair is
// solved from nothing: the sweeps and the pass in order of support hold
// the load. At a step of 1/300 s the bound is a change of 100 m/s, well
// above what boxes landing on a pile at twenty metres a second leave
// cached (solved from nothing, a tumbling pile settled later and cost a
// quarter more). The bound also keeps what a heavy body landing on light
// ones leaves of the impact (it drives them into the floor, and their
// floor contacts stop it all) from starting the next solve, which a rule
// on the pair's masses did before: boxes, slabs and planks dropped on
// cubes of a four-hundredth to a thousandth of their mass, and columns of
// bodies ten to a thousand times heavier or lighter than their neighbours,
// land and rest as they did with it.
constexpr double kWarmStartMostPush = 3e4;
// The most cached contacts of one pair that a warm start looks at: a pair
// keeps no more points than the contact buffer holds.
constexpr int kMaxWarmCached = kMaxPairContacts;

// c snapped to a whole number within the tolerance, as DVector::Adjust
// snaps each component: written out here, where every contact row takes it
// twice and the library call cost as much as the work.
[[gnu::always_inline]] inline double Snapped(double c) {
  const double n = std::fabs(c) < 4503599627370496.0  // 2^52: the integer part is exact
                       ? std::copysign(static_cast<double>(static_cast<long long>(c)), c)
                       : std::trunc(c);
  if (std::fabs(c - n) < kTolerance) return n;
  if (std::fabs(c - (n + 1.0)) < kTolerance) return n + 1.0;
  return c;
}

// A contact point within the tolerance of the centre of mass must not spin
// the body through rounding noise in the lever arm (as ApplyImpulse).
[[gnu::always_inline]] inline DVector LeverArm(DVector p, DVector x) {
  const DVector r = p - x;
  return DVector(Snapped(r.x), Snapped(r.y), Snapped(r.z));
}

// LeverArm on four lanes: the same differences, the same whole numbers
// (rounded towards zero) and the same choices, taken together.
__attribute__((target("avx2"))) inline __m256d LeverArmWide(__m256d p, __m256d x) {
  const __m256d c = _mm256_sub_pd(p, x);
  const __m256d n = _mm256_round_pd(c, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256d n1 = _mm256_add_pd(n, _mm256_set1_pd(1.0));
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d tolerance = _mm256_set1_pd(kTolerance);
  const __m256d near_n = _mm256_cmp_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(c, n)), tolerance, _CMP_LT_OQ);
  const __m256d near_n1 = _mm256_cmp_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(c, n1)), tolerance, _CMP_LT_OQ);
  return _mm256_blendv_pd(_mm256_blendv_pd(c, n1, near_n1), n, near_n);
}

// The normal velocity a row wants: a touching contact's approach reversed
// by e (none when it barely approaches); a contact with a gap may approach
// as fast as closes the gap in the sub-step.
[[gnu::always_inline]] inline double TargetOf(double approach, double restitution, const double* gaps, int i,
                                              double inverse_step) {
  if (gaps && gaps[i] > 0.0) return -gaps[i] * inverse_step;
  return approach < -kTolerance ? -restitution * approach : 0.0;
}

// Scales the friction impulse (f1, f2) back to the bound when it is longer.
[[gnu::always_inline]] inline void ClampToCone(double bound, double* f1, double* f2) {
  const double len2 = *f1 * *f1 + *f2 * *f2;
  if (len2 <= bound * bound) return;
  const double cut = bound > 0.0 ? bound / std::sqrt(len2) : 0.0;
  *f1 *= cut;
  *f2 *= cut;
}

using Key = std::pair<const void*, const void*>;

Key KeyOf(const rigid_body* a, const rigid_body* b) {
  return std::less<const void*>()(a, b) ? Key(a, b) : Key(b, a);
}

bool Before(const Key& x, const Key& y) {
  std::less<const void*> less;
  if (x.first != y.first) return less(x.first, y.first);
  return less(x.second, y.second);
}

bool Quiet(const rigid_body* body) { return body->IsInmovable() || !body->IsActive(); }

// The inverse masses a pair's impulses push its bodies by: 0 for a body
// that takes none.
inline double InverseMassA(const ContactSolver::Pair& pair) {
  return pair.a_takes_impulses ? pair.a->inverse_mass : 0.0;
}
inline double InverseMassB(const ContactSolver::Pair& pair) {
  return pair.b_takes_impulses ? pair.b->inverse_mass : 0.0;
}

using Lanes = ContactSolver::Lanes;
inline DVector Narrow(const Lanes& l) { return DVector(l[0], l[1], l[2]); }
// The helpers from here on that give lanes are built into their callers,
// never called: no lanes pass through a call, whose convention would differ
// with the processor.
#pragma GCC diagnostic ignored "-Wpsabi"
[[gnu::always_inline]] inline Lanes OnLanes(const DVector& v) { return Lanes{v.x, v.y, v.z, 0.0}; }

// The vector products on lanes (wide_matrix.h's, each lane found as
// DVector's products find it): the rows are made from directions kept on
// lanes, which would otherwise go to three numbers and back for every
// product. A fourth lane of 0 stays 0.
[[gnu::always_inline]] inline Lanes Cross(const Lanes& a, const Lanes& b) {
  Lanes out;
  cv::Cross(a, b, out);
  return out;
}

// The four-lane forms below take and give their lanes through memory: a
// function built without AVX, as the shared bodies of both forms are, may
// not pass four-lane values to one built with it (the calling conventions
// differ). Built into the AVX2 callers, the trip through memory goes.
template <bool wide>
[[gnu::always_inline]] inline Lanes Load(const DVector& v) {
  if constexpr (wide) {
    // v on lanes, read in one step.
    Lanes out;
    LoadVector(v, out);
    return out;
  } else {
    return OnLanes(v);
  }
}

__attribute__((target("avx2"))) inline void LeverArmWide(const Lanes& p, const Lanes& x, Lanes* out) {
  *out = reinterpret_cast<Lanes>(LeverArmWide(reinterpret_cast<__m256d>(p), reinterpret_cast<__m256d>(x)));
}

// The lever arm of the point p about x (LeverArm), on lanes.
template <bool wide>
[[gnu::always_inline]] inline Lanes LeverArmLanes(const Lanes& p, const Lanes& x) {
  if constexpr (wide) {
    Lanes out;
    LeverArmWide(p, x, &out);
    return out;
  } else {
    return OnLanes(LeverArm(Narrow(p), Narrow(x)));
  }
}

// Two unit directions across n, the first along t when t is long enough
// (each as DVector's division by its length gives it).
[[gnu::always_inline]] inline void Across(const Lanes& n, const Lanes& t, Lanes* t1, Lanes* t2) {
  const double length2 = Dot(t, t);
  if (length2 > kTolerance) {
    *t1 = t * (1.0 / std::sqrt(length2));
  } else {
    // Any direction across n: start from the axis n leans on least.
    const double ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    const Lanes axis = (ax <= ay && ax <= az) ? Lanes{1, 0, 0, 0} : (ay <= az ? Lanes{0, 1, 0, 0} : Lanes{0, 0, 1, 0});
    const Lanes c = Cross(n, axis);
    *t1 = c * (1.0 / std::sqrt(Dot(c, c)));
  }
  *t2 = Cross(n, *t1);
}

}  // namespace

// ---- cache ----

namespace {

size_t PairSlotHash(const void* lo, const void* hi) {
  const auto x = reinterpret_cast<std::uintptr_t>(lo), y = reinterpret_cast<std::uintptr_t>(hi);
  return static_cast<size_t>(((x >> 4) * 0x9E3779B97F4A7C15ull + (y >> 4)) * 0xC2B2AE3D27D4EB4Full >> 20);
}

}  // namespace

bool ContactCache::TryIndex() {
  size_t size = 64;
  while (size < 2 * (runs_.size() + 1)) size *= 2;
  slots_.assign(size, Slot{});
  const size_t mask = size - 1;
  for (const Run& run : runs_) {
    const Key key = KeyOf(run.a, run.b);
    size_t k = PairSlotHash(key.first, key.second) & mask;
    for (; slots_[k].lo; k = (k + 1) & mask) {
      if (slots_[k].lo == key.first && slots_[k].hi == key.second) return false;
    }
    slots_[k] = {key.first, key.second, run.first, run.last};
  }
  return true;
}

void ContactCache::FindRuns() {
  runs_.clear();
  for (size_t i = 0; i < entries_.size();) {
    const Key key = KeyOf(entries_[i].a, entries_[i].b);
    size_t j = i + 1;
    while (j < entries_.size() && KeyOf(entries_[j].a, entries_[j].b) == key) ++j;
    runs_.push_back({entries_[i].a, entries_[i].b, static_cast<int>(i), static_cast<int>(j)});
    i = j;
  }
}

void ContactCache::Index() {
  if (TryIndex()) return;
  // A pair's entries apart: brought together, in the order they were given.
  std::stable_sort(entries_.begin(), entries_.end(), [](const CachedContact& x, const CachedContact& y) {
    return Before(KeyOf(x.a, x.b), KeyOf(y.a, y.b));
  });
  FindRuns();
  TryIndex();
}

void ContactCache::KeepQuiet() {
  // Each run's entries name the same two bodies: a run is kept or dropped
  // whole. In a world at rest every run is kept, and nothing is written.
  auto quiet = [](const Run& run) { return Quiet(run.a) && Quiet(run.b); };
  const auto loud = std::find_if_not(runs_.begin(), runs_.end(), quiet);
  if (loud == runs_.end()) return;
  int entries = loud->first;
  size_t runs = static_cast<size_t>(loud - runs_.begin());
  for (auto it = loud + 1; it != runs_.end(); ++it) {
    const Run& run = *it;
    if (!quiet(run)) continue;
    const int count = run.last - run.first;
    if (run.first != entries) std::copy(entries_.begin() + run.first, entries_.begin() + run.last, entries_.begin() + entries);
    runs_[runs++] = {run.a, run.b, entries, entries + count};
    entries += count;
  }
  entries_.resize(entries);
  runs_.resize(runs);
}

void ContactCache::AddRun(rigid_body* a, rigid_body* b, int first, int end) { runs_.push_back({a, b, first, end}); }

void ContactCache::Find(const rigid_body* a, const rigid_body* b, const CachedContact** first,
                        const CachedContact** last) const {
  *first = *last = nullptr;
  if (slots_.empty()) return;
  const Key key = KeyOf(a, b);
  const size_t mask = slots_.size() - 1;
  for (size_t k = PairSlotHash(key.first, key.second) & mask; slots_[k].lo; k = (k + 1) & mask) {
    if (slots_[k].lo == key.first && slots_[k].hi == key.second) {
      *first = entries_.data() + slots_[k].first;
      *last = entries_.data() + slots_[k].last;
      return;
    }
  }
}

void ContactCache::Forget(const rigid_body* body) {
  std::erase_if(entries_, [body](const CachedContact& e) { return e.a == body || e.b == body; });
  FindRuns();
  Index();
}

void ContactCache::Append(const CachedContact* first, const CachedContact* last) {
  if (first == last) return;
  entries_.insert(entries_.end(), first, last);
  FindRuns();
  Index();
}

void ContactCache::Clear() {
  entries_.clear();
  runs_.clear();
  slots_.clear();
}

// ---- solver ----

ContactSolver::ContactSolver(int pairs) {
  rows_.reserve(4 * static_cast<size_t>(pairs));
  pairs_.reserve(pairs);
}

void ContactSolver::Clear() {
  rows_.clear();
  rest_.clear();
  pairs_.clear();
  first_row_.clear();
  built_.clear();
  order_.clear();
  motion_.clear();
  momentum_.clear();
  moved_.clear();
  slot_body_.clear();
  pair_slots_.clear();
  pair_form_.clear();
  pair_mass_.clear();
  row_count_ = 0;
  if (++stamp_ == 0) {
    // The stamps came round: no old entry may pass for a current one.
    for (SlotEntry& e : slots_) e.stamp = 0;
    stamp_ = 1;
  }
}

namespace {

size_t SlotHash(const void* p) {
  const auto bits = reinterpret_cast<std::uintptr_t>(p);
  return static_cast<size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 20);
}

}  // namespace

int ContactSolver::SlotOf(rigid_body* body) {
  statusInfo* s = body->GetStatus(1);
  const int count = static_cast<int>(motion_.size());
  if (count < kFewSlots) {
    // A few bodies (one pair's, as every pair check solves): looked for
    // one by one; the table takes them once there are more.
    for (int i = 0; i < count; ++i) {
      if (moved_[i] == s) return i;
    }
    NewSlot(body, s);
    if (count + 1 == kFewSlots) {
      const size_t size = std::max<size_t>(64, slots_.size());
      if (slots_.size() != size) slots_.assign(size, SlotEntry{});
      const size_t mask = size - 1;
      for (int slot = 0; slot <= count; ++slot) {
        size_t i = SlotHash(moved_[slot]) & mask;
        while (slots_[i].stamp == stamp_) i = (i + 1) & mask;
        slots_[i] = {moved_[slot], stamp_, slot};
      }
    }
    return count;
  }
  // Kept at most half full.
  if (2 * (motion_.size() + 1) > slots_.size()) {
    std::vector<SlotEntry> old;
    old.swap(slots_);
    slots_.assign(std::max<size_t>(64, 2 * old.size()), SlotEntry{});
    const size_t mask = slots_.size() - 1;
    for (const SlotEntry& e : old) {
      if (e.stamp != stamp_) continue;
      size_t i = SlotHash(e.key) & mask;
      while (slots_[i].stamp == stamp_) i = (i + 1) & mask;
      slots_[i] = e;
    }
  }
  const size_t mask = slots_.size() - 1;
  size_t i = SlotHash(s) & mask;
  for (; slots_[i].stamp == stamp_; i = (i + 1) & mask) {
    if (slots_[i].key == s) return slots_[i].slot;
  }
  slots_[i] = {s, stamp_, static_cast<int>(motion_.size())};
  NewSlot(body, s);
  return slots_[i].slot;
}

[[gnu::always_inline]] inline void ContactSolver::NewSlot(rigid_body* body, statusInfo* s) {
  // Made whole and copied in: an empty one made first and then written
  // was made out of line, cleared, and written twice.
  motion_.push_back(Motion{OnLanes(s->velocity), OnLanes(s->angular_velocity)});
  momentum_.push_back({OnLanes(s->angular_momentum)});
  moved_.push_back(s);
  slot_body_.push_back(body);
}

template <int pa, int pb>
[[gnu::always_inline]] inline void ContactSolver::Prepare(double ima, double imb, Direction& dir, const Lanes& d,
                                                          const Lanes& ra, const Lanes& rb, const Columns& inertia_a,
                                                          const Columns& inertia_b, double* ka, double* kb) {
  dir.d = d;
  dir.ra_d = Cross(ra, d);
  if (pa < 0 ? ima > 0.0 : pa > 0) {
    inertia_a.Times(dir.ra_d, dir.ia);
    *ka = ima + Dot(dir.ra_d, dir.ia);
  } else {
    dir.ia = Lanes{};
    *ka = 0.0;
  }
  dir.rb_d = Cross(rb, d);
  if (pb < 0 ? imb > 0.0 : pb > 0) {
    inertia_b.Times(dir.rb_d, dir.ib);
    *kb = imb + Dot(dir.rb_d, dir.ib);
  } else {
    dir.ib = Lanes{};
    *kb = 0.0;
  }
}

// The products column by column, each lane summed in the order of
// DMatrix3's product (x, then y, then z): the same sums, three at once.
[[gnu::always_inline]] inline void ContactSolver::Columns::Set(const DMatrix3& m) {
  c0 = Lanes{m.d[0], m.d[1], m.d[2], 0.0};
  c1 = Lanes{m.d[3], m.d[4], m.d[5], 0.0};
  c2 = Lanes{m.d[6], m.d[7], m.d[8], 0.0};
}

[[gnu::always_inline]] inline void ContactSolver::Columns::Times(const Lanes& v, Lanes& out) const {
  out = c0 * v[0] + c1 * v[1] + c2 * v[2];
}

void ContactSolver::Add(const Pair& pair) {
  const int index = static_cast<int>(pairs_.size());
  pairs_.push_back(pair);
  const int ma = SlotOf(pair.a);
  const int mb = SlotOf(pair.b);
  pair_slots_.emplace_back(ma, mb);
  // Which bodies its impulses go into (as its rows' ima and imb): bit 0 a,
  // bit 1 b.
  const double ima = InverseMassA(pair);
  const double imb = InverseMassB(pair);
  pair_mass_.push_back({ima, imb});
  pair_form_.push_back(static_cast<char>((ima > 0.0 ? 1 : 0) | (imb > 0.0 ? 2 : 0) | (pair.friction >= 0.0 ? 4 : 0)));
  row_count_ += pair.n;
  // A pair added after the rows were built takes its rows at once, at the
  // end; the next solve orders the pairs again.
  if (!order_.empty()) {
    first_row_.push_back(static_cast<int>(rows_.size()));
    built_.push_back(index);
    AddRows(index);
  }
}

void ContactSolver::AddRows(int index) {
  if (WideLanes())
    AddRowsWide(index);
  else
    AddRowsNarrow(index);
}

// Everything the wide form calls is built into it, so that its four-lane
// parts (LeverArmWide) are too.
void ContactSolver::AddRowsNarrow(int index) { AddRowsFor<false>(index); }
__attribute__((target("avx2"), flatten)) void ContactSolver::AddRowsWide(int index) { AddRowsFor<true>(index); }

// Whether each body takes the pair's impulses is the same for all its rows:
// the rows are made knowing it.
template <bool wide>
[[gnu::always_inline]] inline void ContactSolver::AddRowsFor(int index) {
  switch (pair_form_[index] & 3) {
    case 3:
      return AddRowsBody<wide, 1, 1>(index);
    case 1:
      return AddRowsBody<wide, 1, 0>(index);
    case 2:
      return AddRowsBody<wide, 0, 1>(index);
    default:
      return AddRowsBody<wide, 0, 0>(index);
  }
}

namespace {

// The first two lanes and the last two.
[[gnu::always_inline]] inline ContactSolver::Two Low(const Lanes& l) { return __builtin_shufflevector(l, l, 0, 1); }
[[gnu::always_inline]] inline ContactSolver::Two High(const Lanes& l) { return __builtin_shufflevector(l, l, 2, 3); }

// The sum of the three lanes of s (the fourth holds 0): x + z, then y.
[[gnu::always_inline]] inline double Sum(const Lanes& s) {
  const ContactSolver::Two h = Low(s) + High(s);
  return h[0] + h[1];
}

// The sums of s1 and of s2, side by side: x + y, then z.
[[gnu::always_inline]] inline ContactSolver::Two Sum(const Lanes& s1, const Lanes& s2) {
  const Lanes h = __builtin_shufflevector(s1, s2, 0, 4, 2, 6) + __builtin_shufflevector(s1, s2, 1, 5, 3, 7);
  return Low(h) + High(h);
}

}  // namespace

template <bool wide, int pa, int pb>
inline void ContactSolver::AddRowsBody(int index) {
  // What the rows share is read once for the pair: the rows written below
  // could, for all the compiler knows, overwrite it.
  const Pair& pair = pairs_[index];
  const int n_rows = pair.n;
  const DVector* const points = pair.points;
  const DVector* const normals = pair.normals;
  statusInfo* const sa = pair.a->GetStatus(1);
  statusInfo* const sb = pair.b->GetStatus(1);
  const auto [ma, mb] = pair_slots_[index];
  const auto [ima, imb] = pair_mass_[index];
  const double mu = pair.friction;
  const double restitution = pair.restitution;
  const Lanes xa = Load<wide>(sa->position), xb = Load<wide>(sb->position);
  Columns inertia_a, inertia_b;
  inertia_a.Set(sa->inverse_inertia);
  inertia_b.Set(sb->inverse_inertia);
  const Motion motion_a = motion_[ma];
  const Motion motion_b = motion_[mb];
  const size_t first = rows_.size();
  rows_.resize(first + n_rows);
  rest_.resize(first + n_rows);
  Row* const rows = rows_.data() + first;
  RowRest* const rest = rest_.data() + first;
  for (int i = 0; i < n_rows; ++i) {
    Row& r = rows[i];
    r.ln = 0.0;
    r.lt = Two{};
    for (int k = 0; k < 3; ++k) rest[i].held_a[k] = rest[i].held_b[k] = 0.0;
    rest[i].point = points[i];
    const Lanes point = Load<wide>(points[i]);
    const Lanes ra = LeverArmLanes<wide>(point, xa);
    const Lanes rb = LeverArmLanes<wide>(point, xb);
    const Lanes n = Load<wide>(normals[i]);
    double ka, kb;
    Prepare<pa, pb>(ima, imb, r.normal, n, ra, rb, inertia_a, inertia_b, &ka, &kb);
    if constexpr (pa != 0) r.push_a[0] = n * ima;
    if constexpr (pb != 0) r.push_b[0] = n * imb;
    const double approach = Along(motion_a, motion_b, r.normal);
    r.target = TargetOf(approach, restitution, pair.gaps, i, pair.inverse_step);
    // The normal masses of the three records together (each lane's
    // quotient is the one it would be alone).
    const Lanes k_n = __builtin_shufflevector(Two{ka + kb, ka}, Two{kb, 1.0}, 0, 1, 2, 3);
    const Lanes mass_n = k_n > 0.0 ? 1.0 / k_n : Lanes{};
    Response* const response[3] = {&r.both, &rest[i].one_sided[0], &rest[i].one_sided[1]};
    for (int t = 0; t < 3; ++t) {
      response[t]->k_n = k_n[t];
      response[t]->mass_n = mass_n[t];
    }
    if (mu >= 0.0) {
      const Lanes u = motion_a.velocity + Cross(motion_a.angular_velocity, ra) - motion_b.velocity -
                      Cross(motion_b.angular_velocity, rb);
      Lanes t1, t2;
      Across(n, u - n * Dot(u, n), &t1, &t2);
      double ka1, kb1, ka2, kb2;
      Prepare<pa, pb>(ima, imb, r.t1, t1, ra, rb, inertia_a, inertia_b, &ka1, &kb1);
      Prepare<pa, pb>(ima, imb, r.t2, t2, ra, rb, inertia_a, inertia_b, &ka2, &kb2);
      const Two ka_t{ka1, ka2}, kb_t{kb1, kb2};
      // What a friction impulse does to the normal velocity, through a and
      // through b.
      const Direction& d = r.normal;
      const Lanes t1a = r.t1.d * ima, t2a = r.t2.d * ima, t1b = r.t1.d * imb, t2b = r.t2.d * imb;
      if constexpr (pa != 0) r.push_a[1] = t1a, r.push_a[2] = t2a;
      if constexpr (pb != 0) r.push_b[1] = t1b, r.push_b[2] = t2b;
      const Two ca = Sum(d.d * t1a + d.ra_d * r.t1.ia, d.d * t2a + d.ra_d * r.t2.ia);
      const Two cb = Sum(d.d * t1b + d.rb_d * r.t1.ib, d.d * t2b + d.rb_d * r.t2.ib);
      const Two k_both = ka_t + kb_t;
      const Lanes k0 = __builtin_shufflevector(k_both, ka_t, 0, 1, 2, 3);
      const Lanes k1 = __builtin_shufflevector(kb_t, Two{1.0, 1.0}, 0, 1, 2, 3);
      const Lanes m0 = k0 > 0.0 ? 1.0 / k0 : Lanes{};
      const Lanes m1 = k1 > 0.0 ? 1.0 / k1 : Lanes{};
      response[kBoth]->k = k_both;
      response[kOnlyA]->k = ka_t;
      response[kOnlyB]->k = kb_t;
      response[kBoth]->minus_mass = -Low(m0);
      response[kOnlyA]->minus_mass = -High(m0);
      response[kOnlyB]->minus_mass = -Low(m1);
      response[kBoth]->coupling = (ca + cb) * mass_n[0];
      response[kOnlyA]->coupling = ca * mass_n[1];
      response[kOnlyB]->coupling = cb * mass_n[2];
    } else {
      // No friction: the sweeps, the warm start and Finish read neither
      // direction nor its records.
      for (Response* each : response) each->k = each->minus_mass = each->coupling = Two{};
    }
  }
}

void ContactSolver::Build() {
  if (order_.size() == pairs_.size()) return;
  const bool rows_built = !order_.empty();
  OrderBySupport();
  if (rows_built) return;
  // The rows are built in the order the sweeps visit them, so that the
  // sweeps read them front to back. Nothing has pushed the velocities since
  // the pairs were added: the rows read the motion they were added with.
  const int npairs = static_cast<int>(pairs_.size());
  first_row_.assign(npairs, 0);
  built_ = order_;
  rows_.clear();
  for (int k = 0; k < npairs; ++k) {
    // The next pair's points and bodies are scattered through memory:
    // asked for while this pair's rows are made.
    if (k + 1 < npairs) {
      const Pair& next = pairs_[order_[k + 1]];
      __builtin_prefetch(next.points);
      __builtin_prefetch(next.normals);
      for (rigid_body* body : {next.a, next.b}) {
        const char* s = reinterpret_cast<const char*>(body->GetStatus(1));
        __builtin_prefetch(s);
        __builtin_prefetch(s + offsetof(statusInfo, inverse_inertia));
        __builtin_prefetch(s + offsetof(statusInfo, inverse_inertia) + sizeof(DMatrix3) - 8);
        __builtin_prefetch(&body->inverse_mass);
      }
    }
    const int p = order_[k];
    first_row_[p] = static_cast<int>(rows_.size());
    AddRows(p);
  }
}

// The relative velocity along a direction: the products lane by lane, the
// three terms of each lane summed, then the lanes.
[[gnu::always_inline]] inline double ContactSolver::Along(const Motion& a, const Motion& b, const Direction& dir) {
  const Lanes dv = a.velocity - b.velocity;
  return Sum(dv * dir.d + (a.angular_velocity * dir.ra_d - b.angular_velocity * dir.rb_d));
}

// push_a, push_b: the normal times a's and b's inverse masses.
template <ContactSolver::Takes takes, bool pa, bool pb>
[[gnu::always_inline]] inline void ContactSolver::PushNormal(const Lanes& push_a, const Lanes& push_b,
                                                             const Direction& normal_dir, double normal, Motion& a,
                                                             Motion& b) {
  if (pa && takes != kOnlyB) {
    a.velocity += push_a * normal;
    a.angular_velocity += normal_dir.ia * normal;
  }
  if (pb && takes != kOnlyA) {
    b.velocity -= push_b * normal;
    b.angular_velocity -= normal_dir.ib * normal;
  }
}

[[gnu::always_inline]] inline double ContactSolver::AddNormal(double change, double k_n, double& ln, double& largest) {
  const double dn = change > -ln ? change : -ln;
  ln += dn;
  const double v = std::fabs(dn) * k_n;
  largest = v > largest ? v : largest;
  return dn;
}

template <ContactSolver::Takes takes, bool pa, bool pb>
[[gnu::always_inline]] inline void ContactSolver::PushAll(const Row& r, Two friction, double normal, Motion& a,
                                                          Motion& b) {
  const double f1 = friction[0], f2 = friction[1];
  if (pa && takes != kOnlyB) {
    a.velocity = (a.velocity + (r.push_a[1] * f1 + r.push_a[2] * f2)) + r.push_a[0] * normal;
    a.angular_velocity = (a.angular_velocity + (r.t1.ia * f1 + r.t2.ia * f2)) + r.normal.ia * normal;
  }
  if (pb && takes != kOnlyA) {
    b.velocity = (b.velocity - (r.push_b[1] * f1 + r.push_b[2] * f2)) - r.push_b[0] * normal;
    b.angular_velocity = (b.angular_velocity - (r.t1.ib * f1 + r.t2.ib * f2)) - r.normal.ib * normal;
  }
}

[[gnu::always_inline]] inline void ContactSolver::Push(const Row& r, double ima, double imb, double mu, Motion& a,
                                                      Motion& b, double normal, Two friction) {
  if (mu < 0.0) {
    // No friction directions to push along.
    if (ima > 0.0) PushNormal<kBoth, true, false>(r.push_a[0], r.push_b[0], r.normal, normal, a, b);
    if (imb > 0.0) PushNormal<kBoth, false, true>(r.push_a[0], r.push_b[0], r.normal, normal, a, b);
    return;
  }
  if (ima > 0.0) PushAll<kBoth, true, false>(r, friction, normal, a, b);
  if (imb > 0.0) PushAll<kBoth, false, true>(r, friction, normal, a, b);
}

void ContactSolver::WarmStart(const ContactCache& cache) {
  if (WideLanes())
    WarmStartWide(cache);
  else
    WarmStartNarrow(cache);
}

void ContactSolver::WarmStartNarrow(const ContactCache& cache) { WarmStartBody(cache); }
__attribute__((target("avx2"))) void ContactSolver::WarmStartWide(const ContactCache& cache) { WarmStartBody(cache); }

[[gnu::always_inline]] inline void ContactSolver::WarmStartBody(const ContactCache& cache) {
  Build();
  // Pair by pair in the order they were added.
  const int npairs = static_cast<int>(pairs_.size());
  for (int p = 0; p < npairs; ++p) {
    const Pair& pair = pairs_[p];
    const CachedContact* first = nullptr;
    const CachedContact* last = nullptr;
    cache.Find(pair.a, pair.b, &first, &last);
    const double reach = pair.b->IsInmovable() ? pair.a->GetWRadio()
                                               : std::fmin(pair.a->GetWRadio(), pair.b->GetWRadio());
    const double reach2 = kWarmStartReach * kWarmStartReach * reach * reach;
    const auto [ima, imb] = pair_mass_[p];
    const double mu = pair.friction;
    Motion& a = motion_[pair_slots_[p].first];
    Motion& b = motion_[pair_slots_[p].second];
    // Where the cached contacts lie now: each found once for all the rows.
    const int cached = static_cast<int>(std::min<std::ptrdiff_t>(last - first, kMaxWarmCached));
    // On lanes, as the products of a matrix and a vector and a vector's
    // squared length sum them.
    Lanes at[kMaxWarmCached];
    for (int c = 0; c < cached; ++c) {
      const statusInfo& s = *first[c].a->GetStatus(1);
      Columns orientation{};
      orientation.Set(s.orientation);
      orientation.Times(OnLanes(first[c].local), at[c]);
      at[c] += OnLanes(s.position);
    }
    for (int i = first_row_[p]; i < first_row_[p] + pair.n; ++i) {
      Row& r = rows_[i];
      const Lanes point = OnLanes(rest_[i].point);
      const CachedContact* best = nullptr;
      double nearest = reach2;
      for (int c = 0; c < cached; ++c) {
        const Lanes d = at[c] - point;
        const double d2 = Dot(d, d);
        if (d2 < nearest) {
          nearest = d2;
          best = first + c;
        }
      }
      if (!best) continue;
      if (best->normal * r.both.k_n * pair.inverse_step > kWarmStartMostPush) {
        // Taken back from the rows before (rarely met: kept off the path
        // of every other pair).
        for (int k = first_row_[p]; k < i; ++k) {
          Row& done = rows_[k];
          Push(done, ima, imb, mu, a, b, -done.ln, Two{} - done.lt);
          done.ln = 0.0;
          done.lt = Two{};
        }
        break;
      }
      r.ln = best->normal;
      if (mu >= 0.0) {
        const DVector f = best->a == pair.a ? best->friction : -best->friction;
        double f1 = DotProduct(f, Narrow(r.t1.d));
        double f2 = DotProduct(f, Narrow(r.t2.d));
        ClampToCone(mu * r.ln, &f1, &f2);
        r.lt = Two{f1, f2};
      }
      Push(r, ima, imb, mu, a, b, r.ln, r.lt);
    }
  }
}

namespace {

constexpr int kUnsupported = std::numeric_limits<int>::max();

// The larger of x and y, y when x is not a number (as fmax with y = 0),
// without the library call in the innermost loop.
[[gnu::always_inline]] inline double Larger(double x, double y) { return x > y ? x : y; }

}  // namespace

template <ContactSolver::Takes takes>
[[gnu::always_inline]] inline double ContactSolver::Sweep(const Visit& v, Motion& a, Motion& b, int form) {
  switch (form) {
#define CV_SWEEP(form) \
  case form:           \
    return Sweep<takes, (form & 1) != 0, (form & 2) != 0, (form & 4) != 0>(v, a, b);
    CV_SWEEP(7)
    CV_SWEEP(5)
    CV_SWEEP(6)
    CV_SWEEP(4)
    CV_SWEEP(3)
    CV_SWEEP(1)
    CV_SWEEP(2)
#undef CV_SWEEP
    default:
      return Sweep<takes, false, false, false>(v, a, b);
  }
}

template <ContactSolver::Takes takes, bool pa, bool pb, bool friction>
[[gnu::always_inline]] inline double ContactSolver::Sweep(const Visit& v, Motion& ma, Motion& mb) {
  // The largest velocity changes, of friction (two lanes) and normal.
  Two largest = Two{};
  double largest_n = 0.0;
  const Two sign = Two{-0.0, -0.0};
  // The two bodies' motion is held here while the pair's rows push it, and
  // written back once: each row waits on the one before, and a trip through
  // memory would lengthen every wait.
  Motion a = ma, b = mb;
  // Every row of the pair has the same friction.
  const double mu = v.mu;
  RowRest* rest = v.rest;
  for (Row* row = v.first; row != v.end; ++row) {
    Row& r = *row;
    // A pass where both bodies take the impulses reads no rest (a pair
    // solved on its own has none).
    RowRest* const row_rest = rest;
    if constexpr (takes != kBoth) ++rest;
    const Response& response = takes == kBoth ? r.both : row_rest->one_sided[takes - 1];
    // The velocities along the row's directions are found together, from
    // the motion before the row: its friction changes the normal velocity
    // by a known share of the friction impulse (the coupling), so the
    // normal correction does not wait for the friction's push.
    const Lanes dv = a.velocity - b.velocity;
    const Lanes wa = a.angular_velocity, wb = b.angular_velocity;
    // The normal impulse the row would add were there no friction.
    const double wanted =
        (r.target - Sum(dv * r.normal.d + (wa * r.normal.ra_d - wb * r.normal.rb_d))) * response.mass_n;
    // A row with no impulse whose bodies are coming apart keeps none: it
    // pushes nothing (its friction has no cone to lie in).
    if (r.ln == 0.0 && !(wanted > 0.0) && r.lt[0] == 0.0 && r.lt[1] == 0.0) continue;
    // The accumulated normal impulse may shrink to nothing but never pull.
    const auto normal = [&r, &response, &largest_n](double change) {
      return AddNormal(change, response.k_n, r.ln, largest_n);
    };
    if constexpr (friction) {
      // Friction first, within the cone of the normal impulse so far: none
      // without a normal impulse (a contact coming apart), whatever the
      // velocity.
      const double bound = mu * r.ln;
      Two f = Two{}, df = -r.lt;
      if (bound > 0.0) {
        df = Sum(dv * r.t1.d + (wa * r.t1.ra_d - wb * r.t1.rb_d), dv * r.t2.d + (wa * r.t2.ra_d - wb * r.t2.rb_d)) *
             response.minus_mass;
        f = r.lt + df;
        const Two f2 = f * f;
        const double len2 = f2[0] + f2[1];
        if (!(len2 <= bound * bound)) {
          f *= bound / std::sqrt(len2);
          df = f - r.lt;
        }
      }
      r.lt = f;
      // The velocity changes, without a division in the innermost loop.
      largest = _mm_max_pd(_mm_andnot_pd(sign, df) * response.k, largest);
      const Two c = df * response.coupling;
      PushAll<takes, pa, pb>(r, df, normal(wanted - (c[0] + c[1])), a, b);
    } else {
      PushNormal<takes, pa, pb>(r.push_a[0], r.push_b[0], r.normal, normal(wanted), a, b);
    }
  }
  if (pa && takes != kOnlyB) ma = a;
  if (pb && takes != kOnlyA) mb = b;
  return Larger(Larger(largest[0], largest[1]), largest_n);
}

void ContactSolver::OrderBySupport() {
  const int npairs = static_cast<int>(pairs_.size());
  if (npairs == 1) {
    // One pair (as every pair check solves a resting pair on its own): the
    // levels follow from which of its bodies is quiet.
    const bool qa = Quiet(pairs_[0].a), qb = Quiet(pairs_[0].b);
    level_a_.assign(1, qa ? 0 : (qb ? 1 : kUnsupported));
    level_b_.assign(1, qb ? 0 : (qa ? 1 : kUnsupported));
    order_.assign(1, 0);
    return;
  }
  // Bodies are known by their slots.
  const int nbodies = static_cast<int>(slot_body_.size());
  body_level_.assign(nbodies, kUnsupported);
  for (int i = 0; i < nbodies; ++i) {
    if (Quiet(slot_body_[i])) body_level_[i] = 0;
  }
  level_a_.resize(npairs);
  level_b_.resize(npairs);
  std::vector<int>& ia = level_a_;  // slots first, levels after
  std::vector<int>& ib = level_b_;
  for (int p = 0; p < npairs; ++p) {
    ia[p] = pair_slots_[p].first;
    ib[p] = pair_slots_[p].second;
  }
  // A body's level is its distance in pairs from the nearest quiet body:
  // found breadth first, one level after the other.
  first_pair_.assign(nbodies + 1, 0);
  for (int p = 0; p < npairs; ++p) {
    ++first_pair_[ia[p] + 1];
    ++first_pair_[ib[p] + 1];
  }
  for (int i = 0; i < nbodies; ++i) first_pair_[i + 1] += first_pair_[i];
  pairs_of_.resize(2 * static_cast<size_t>(npairs));
  frontier_.assign(first_pair_.begin(), first_pair_.end() - 1);  // where each body's next pair goes
  for (int p = 0; p < npairs; ++p) {
    pairs_of_[frontier_[ia[p]]++] = p;
    pairs_of_[frontier_[ib[p]]++] = p;
  }
  frontier_.clear();
  for (int i = 0; i < nbodies; ++i) {
    if (body_level_[i] == 0) frontier_.push_back(i);
  }
  int deepest = 0;
  for (size_t next = 0; next < frontier_.size(); ++next) {
    const int from = frontier_[next];
    for (int k = first_pair_[from]; k < first_pair_[from + 1]; ++k) {
      const int p = pairs_of_[k];
      const int to = ia[p] == from ? ib[p] : ia[p];
      if (body_level_[to] != kUnsupported) continue;
      body_level_[to] = body_level_[from] + 1;
      deepest = std::max(deepest, body_level_[to]);
      frontier_.push_back(to);
    }
  }
  for (int p = 0; p < npairs; ++p) {
    ia[p] = body_level_[ia[p]];
    ib[p] = body_level_[ib[p]];
  }
  // Pairs by the lower level of their bodies, in the order they were added
  // within one level (pairs resting on nothing quiet last): counted into
  // place.
  auto bucket = [this, deepest](int p) {
    const int level = std::min(level_a_[p], level_b_[p]);
    return level == kUnsupported ? deepest + 1 : level;
  };
  level_start_.assign(deepest + 3, 0);
  for (int p = 0; p < npairs; ++p) ++level_start_[bucket(p) + 1];
  for (int l = 0; l <= deepest + 1; ++l) level_start_[l + 1] += level_start_[l];
  order_.resize(npairs);
  for (int p = 0; p < npairs; ++p) order_[level_start_[bucket(p)]++] = p;
}

[[gnu::always_inline]] inline ContactSolver::Visit ContactSolver::VisitOf(int p) {
  const Pair& pair = pairs_[p];
  Visit v;
  v.first = rows_.data() + first_row_[p];
  v.end = v.first + pair.n;
  v.rest = rest_.data() + first_row_[p];
  v.mu = pair.friction;
  v.ma = pair_slots_[p].first;
  v.mb = pair_slots_[p].second;
  v.settled_at = 0;
  v.kind = pair_form_[p];
  return v;
}

void ContactSolver::ForgetVisits(bool settle) {
  const int npairs = static_cast<int>(order_.size());
  visits_.resize(npairs);
  level_end_.clear();
  if (settle) holds_load_.assign(motion_.size(), 0);
  for (int k = 0; k < npairs; ++k) {
    const int p = order_[k];
    Visit& v = visits_[k];
    v = VisitOf(p);
    Takes takes = kBoth;
    if (settle) {
      const int la = level_a_[p], lb = level_b_[p];
      takes = la > lb ? kOnlyA : (la < lb ? kOnlyB : kBoth);
      // A body held as a wall for what lies on it must be able to carry
      // that: one whose load, its own and what presses it together, lies
      // beyond its supports tips with it, and both take the pair's impulses.
      // (Held as a wall, a light crate over a table's edge carried a heavy
      // one out beyond it, and the sweeps before, which pass a heavy load
      // through a light body slowly, had not yet tipped it: the pair hung.)
      if (takes == kOnlyA && !HoldsLoad(v.mb)) takes = kBoth;
      if (takes == kOnlyB && !HoldsLoad(v.ma)) takes = kBoth;
      // The pairs of one level (the lower of their two bodies' levels)
      // are swept apart from the others.
      if (k + 1 == npairs || std::min(la, lb) != std::min(level_a_[order_[k + 1]], level_b_[order_[k + 1]]))
        level_end_.push_back(k + 1);
    }
    v.kind = 8 * takes + pair_form_[p];
  }
  stirred_.assign(motion_.size(), 0);
}

bool ContactSolver::HoldsLoad(int slot) {
  char& known = holds_load_[slot];
  if (known == 0) {
    const rigid_body* body = slot_body_[slot];
    // A body lying on a floor or a table, standing apart at rest with what
    // lies on it, holds that as a wall would only where the line of the
    // whole load meets its supports.
    known = body->IsInmovable() || !body->IsActive() || !body->TipsUnderLoad() ? 1 : 2;
  }
  return known == 1;
}

// Only the bodies a visit pushes are stirred by it: a wall (the floor under
// a whole pile) stirs none of its other pairs.
template <ContactSolver::Takes takes, bool pa, bool pb, bool friction>
[[gnu::always_inline]] inline double ContactSolver::SweepVisit(Visit& v, Motion* motion, int* stirred, int tick) {
  const double change = Sweep<takes, pa, pb, friction>(v, motion[v.ma], motion[v.mb]);
  if (change < kTolerance) {
    v.settled_at = tick;
    return change;
  }
  v.settled_at = 0;
  if (pa && takes != kOnlyB) stirred[v.ma] = tick;
  if (pb && takes != kOnlyA) stirred[v.mb] = tick;
  return change;
}

[[gnu::always_inline]] inline double ContactSolver::SweepVisits(Visit* begin, Visit* end, int& tick) {
  // The vectors' storage does not move while the sweeps run: held here, so
  // that the stores into rows and visits do not make it be read again.
  Motion* const motion = motion_.data();
  int* const stirred = stirred_.data();
  double largest = 0.0;
  for (Visit* v = begin; v != end; ++v) {
    if (stirred[v->ma] < v->settled_at && stirred[v->mb] < v->settled_at) continue;
    ++tick;
    double change;
    switch (v->kind) {
#define CV_VISIT(takes, form)                                                                         \
  case 8 * takes + form:                                                                                \
    change = SweepVisit<takes, (form & 1) != 0, (form & 2) != 0, (form & 4) != 0>(*v, motion, stirred, \
                                                                                   tick);              \
    break;
#define CV_VISITS(takes) \
  CV_VISIT(takes, 7)     \
  CV_VISIT(takes, 5)     \
  CV_VISIT(takes, 6)     \
  CV_VISIT(takes, 4)     \
  CV_VISIT(takes, 3)     \
  CV_VISIT(takes, 1)     \
  CV_VISIT(takes, 2)     \
  CV_VISIT(takes, 0)
      CV_VISITS(kBoth)
      CV_VISITS(kOnlyA)
      CV_VISITS(kOnlyB)
#undef CV_VISITS
#undef CV_VISIT
      default:
        __builtin_unreachable();
    }
    largest = Larger(change, largest);
  }
  return largest;
}

void ContactSolver::Solve(int max_sweeps) {
  Build();
  // A pair that its last visit left settled (no velocity changed by the
  // tolerance) and whose bodies no other pair has stirred since would
  // change nothing that counts: the sweeps pass it by, and stop once every
  // pair is passed by or settled.
  if (pairs_.size() > 1) ForgetVisits(false);
  if (WideLanes())
    SolveSweepsWide(max_sweeps);
  else
    SolveSweeps(max_sweeps);
}

[[gnu::always_inline]] inline void ContactSolver::SolveSweepsBody(int max_sweeps) {
  if (pairs_.size() == 1) {
    // One pair: nothing else stirs its bodies, so it is swept until it
    // settles (what the visits below come to for one pair).
    const Visit v = VisitOf(0);
    for (int sweep = 0; sweep < max_sweeps; ++sweep) {
      const double change = Sweep<kBoth>(v, motion_[v.ma], motion_[v.mb], pair_form_[0]);
      if (Larger(change, 0.0) < kTolerance) break;
    }
    return;
  }
  int tick = 0;
  for (int sweep = 0; sweep < max_sweeps; ++sweep) {
    if (SweepVisits(visits_.data(), visits_.data() + visits_.size(), tick) < kTolerance) break;
  }
}

void ContactSolver::SolveSweeps(int max_sweeps) { SolveSweepsBody(max_sweeps); }
__attribute__((target("avx2"))) void ContactSolver::SolveSweepsWide(int max_sweeps) { SolveSweepsBody(max_sweeps); }

void ContactSolver::SolveGroups(int sweep_rows, int least, int most) {
  Build();
  if (pairs_.size() <= 1) {
    Solve(std::clamp(sweep_rows / std::max(row_count_, 1), least, most));
    return;
  }
  ForgetVisits(false);
  GroupVisits(sweep_rows, least, most);
  if (WideLanes())
    GroupSweepsWide();
  else
    GroupSweeps();
}

void ContactSolver::GroupVisits(int sweep_rows, int least, int most) {
  const int nslots = static_cast<int>(motion_.size());
  joined_.resize(nslots);
  for (int i = 0; i < nslots; ++i) joined_[i] = i;
  auto root = [this](int i) {
    while (joined_[i] != i) i = joined_[i] = joined_[joined_[i]];
    return i;
  };
  // Only a pair whose bodies both take its impulses joins them: a wall
  // (an immovable body) is in many groups and pushed by none.
  const int nvisits = static_cast<int>(visits_.size());
  for (const Visit& v : visits_) {
    if ((v.kind & 3) != 3) continue;
    const int ra = root(v.ma), rb = root(v.mb);
    if (ra != rb) joined_[std::max(ra, rb)] = std::min(ra, rb);
  }
  // Every slot's entry made its root: a slot is joined to one before it,
  // whose entry is made first.
  for (int i = 0; i < nslots; ++i) joined_[i] = joined_[joined_[i]];
  slot_group_.assign(nslots, -1);
  // Groups numbered in the order of their first visits; a pair pushing
  // neither body is a group of its own.
  visit_group_.resize(nvisits);
  group_end_.clear();
  group_sweeps_.clear();
  std::vector<int>& rows = group_sweeps_;  // rows first, sweeps after
  for (int k = 0; k < nvisits; ++k) {
    const Visit& v = visits_[k];
    const int slot = (v.kind & 1) ? v.ma : ((v.kind & 2) ? v.mb : -1);
    int group = slot < 0 ? -1 : slot_group_[joined_[slot]];
    if (group < 0) {
      group = static_cast<int>(rows.size());
      rows.push_back(0);
      if (slot >= 0) slot_group_[joined_[slot]] = group;
    }
    visit_group_[k] = group;
    rows[group] += static_cast<int>(v.end - v.first);
  }
  const int ngroups = static_cast<int>(rows.size());
  // Counted into place, each group's visits in their order.
  group_end_.assign(ngroups, 0);
  for (int k = 0; k < nvisits; ++k) ++group_end_[visit_group_[k]];
  for (int g = 1; g < ngroups; ++g) group_end_[g] += group_end_[g - 1];
  if (ngroups > 1) {
    grouped_.resize(nvisits);
    for (int k = nvisits - 1; k >= 0; --k) grouped_[--group_end_[visit_group_[k]]] = visits_[k];
    visits_.swap(grouped_);
    for (int g = 0; g + 1 < ngroups; ++g) group_end_[g] = group_end_[g + 1];
    group_end_[ngroups - 1] = nvisits;
  }
  for (int g = 0; g < ngroups; ++g) rows[g] = std::clamp(sweep_rows / std::max(rows[g], 1), least, most);
}

namespace {

// A group among several whose largest velocity change has not come below
// its least for this many sweeps goes round in a cycle (friction held to
// its cone, an edge rocking from one end to the other): the sweeps after
// change nothing that counts, and a tumbling pile's many small groups of a
// sub-step would take them up to the hundred each. A converging group
// comes lower every sweep or two.
constexpr int kStalledSweeps = 10;

}  // namespace

[[gnu::always_inline]] inline void ContactSolver::GroupSweepsBody() {
  // A sub-step whose collisions make one group is swept as Solve sweeps
  // it.
  const bool several = group_end_.size() > 1;
  int tick = 0;
  int begin = 0;
  for (size_t g = 0; g < group_end_.size(); ++g) {
    const int end = group_end_[g];
    double least_change = std::numeric_limits<double>::infinity();
    int least_at = 0;
    for (int sweep = 0; sweep < group_sweeps_[g]; ++sweep) {
      const double change = SweepVisits(visits_.data() + begin, visits_.data() + end, tick);
      if (change < kTolerance) break;
      if (change < least_change) {
        least_change = change;
        least_at = sweep;
      } else if (several && sweep - least_at >= kStalledSweeps) {
        break;
      }
    }
    begin = end;
  }
}

void ContactSolver::GroupSweeps() { GroupSweepsBody(); }
__attribute__((target("avx2"))) void ContactSolver::GroupSweepsWide() { GroupSweepsBody(); }

void ContactSolver::SettleBySupport(int max_sweeps) {
  Build();
  // Settled in the sweeps before is not settled here: a body now holds
  // another as a wall would.
  ForgetVisits(true);
  Hold(-1.0);
  if (WideLanes())
    SettleSweepsWide(max_sweeps);
  else
    SettleSweeps(max_sweeps);
  Hold(1.0);
}

void ContactSolver::Hold(double sign) {
  for (const Visit& v : visits_) {
    const int takes = v.kind / 8;
    if (takes == kBoth) continue;
    // The visit's rests lie beside its rows, in step with them.
    RowRest* rest = v.rest;
    for (const Row* row = v.first; row != v.end; ++row, ++rest) {
      const Row& r = *row;
      double* held = takes == kOnlyA ? rest->held_b : rest->held_a;
      held[0] += sign * r.ln;
      held[1] += sign * r.lt[0];
      held[2] += sign * r.lt[1];
    }
  }
}

[[gnu::always_inline]] inline void ContactSolver::SettleSweepsBody(int max_sweeps) {
  int tick = 0;
  int begin = 0;
  for (const int end : level_end_) {
    for (int sweep = 0; sweep < max_sweeps; ++sweep) {
      if (SweepVisits(visits_.data() + begin, visits_.data() + end, tick) < kTolerance) break;
    }
    begin = end;
  }
}

void ContactSolver::SettleSweeps(int max_sweeps) { SettleSweepsBody(max_sweeps); }
__attribute__((target("avx2"))) void ContactSolver::SettleSweepsWide(int max_sweeps) { SettleSweepsBody(max_sweeps); }

void ContactSolver::Finish() {
  if (WideLanes())
    FinishWide();
  else
    FinishNarrow();
}

void ContactSolver::FinishNarrow() { FinishBody(); }
__attribute__((target("avx2"))) void ContactSolver::FinishWide() { FinishBody(); }

// A row without friction has no friction directions (nor impulses).
template <bool pa, bool pb, bool friction>
[[gnu::always_inline]] inline bool ContactSolver::FinishRows(const Row* first, const Row* end, const RowRest* rest,
                                                             Lanes& momentum_a, Lanes& momentum_b) {
  bool took = false;
  for (const Row* row = first; row != end; ++row, ++rest) {
    const Row& r = *row;
    took = took || r.ln != 0.0 || r.lt[0] != 0.0 || r.lt[1] != 0.0;
    if constexpr (pa) {
      Lanes turn = r.normal.ra_d * (r.ln - rest->held_a[0]);
      if constexpr (friction)
        turn = turn + r.t1.ra_d * (r.lt[0] - rest->held_a[1]) + r.t2.ra_d * (r.lt[1] - rest->held_a[2]);
      momentum_a += turn;
    }
    if constexpr (pb) {
      Lanes turn = r.normal.rb_d * (r.ln - rest->held_b[0]);
      if constexpr (friction)
        turn = turn + r.t1.rb_d * (r.lt[0] - rest->held_b[1]) + r.t2.rb_d * (r.lt[1] - rest->held_b[2]);
      momentum_b -= turn;
    }
  }
  return took;
}

[[gnu::always_inline]] inline void ContactSolver::FinishBody() {
  Build();
  // Per body, once however many pairs it is in: whether it took impulses
  // in a pair with points (its angular velocity follows its momentum), and
  // whether any such pair took one (a sleeper wakes). Found in the same
  // pass as the momenta: the rows are read once.
  constexpr char kTakes = 1, kTook = 2;
  slot_flags_.assign(motion_.size(), 0);
  // Pair by pair in the order of their rows (each momentum sums its turns
  // in that order), with what is the same for all of a pair's rows asked
  // once.
  for (const int p : built_) {
    const Pair& pair = pairs_[p];
    const auto [ma, mb] = pair_slots_[p];
    const Row* const first = rows_.data() + first_row_[p];
    const Row* const end = first + pair.n;
    const RowRest* const rest = rest_.data() + first_row_[p];
    Lanes& momentum_a = momentum_[ma].lanes;
    Lanes& momentum_b = momentum_[mb].lanes;
    bool took;
    switch (pair_form_[p]) {
#define CV_FINISH(form)                                                                                       \
  case form:                                                                                                        \
    took = FinishRows<(form & 1) != 0, (form & 2) != 0, (form & 4) != 0>(first, end, rest, momentum_a, momentum_b); \
    break;
      CV_FINISH(7)
      CV_FINISH(5)
      CV_FINISH(6)
      CV_FINISH(4)
      CV_FINISH(3)
      CV_FINISH(1)
      CV_FINISH(2)
      CV_FINISH(0)
#undef CV_FINISH
      default:
        __builtin_unreachable();
    }
    const char flags = took ? kTakes | kTook : kTakes;
    if (pair.a_takes_impulses) slot_flags_[ma] |= flags;
    if (pair.b_takes_impulses) slot_flags_[mb] |= flags;
  }
  for (size_t i = 0; i < motion_.size(); ++i) {
    statusInfo& s = *moved_[i];
    s.velocity = Narrow(motion_[i].velocity);
    s.angular_momentum = Narrow(momentum_[i].lanes);
    if (!(slot_flags_[i] & kTakes)) {
      s.angular_velocity = Narrow(motion_[i].angular_velocity);
      continue;
    }
    s.angular_velocity = s.inverse_inertia * s.angular_momentum;
    if ((slot_flags_[i] & kTook) && !slot_body_[i]->IsActive()) slot_body_[i]->Activate();
  }
}

void ContactSolver::SolvePair(const Pair& pair, int max_sweeps, double friction_from) {
  if (WideLanes())
    SolvePairWide(pair, max_sweeps, friction_from);
  else
    SolvePairNarrow(pair, max_sweeps, friction_from);
}

// Everything the body calls is built into each form, as into AddRowsWide.
__attribute__((flatten)) void ContactSolver::SolvePairNarrow(const Pair& pair, int max_sweeps, double friction_from) {
  SolvePairBody<false>(pair, max_sweeps, friction_from);
}
__attribute__((target("avx2"), flatten)) void ContactSolver::SolvePairWide(const Pair& pair, int max_sweeps,
                                                                           double friction_from) {
  SolvePairBody<true>(pair, max_sweeps, friction_from);
}

// The normal part of Sweep, with the whole sweep loop of one pair (as
// SolveSweepsBody) around it.
template <bool pa, bool pb>
[[gnu::always_inline]] inline void ContactSolver::SweepNormals(NormalRow* rows, int n, double ima, double imb,
                                                               Motion& a, Motion& b, int max_sweeps) {
  for (int sweep = 0; sweep < max_sweeps; ++sweep) {
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
      NormalRow& r = rows[i];
      const double wanted = (r.target - Along(a, b, r.normal)) * r.mass_n;
      if (r.ln == 0.0 && !(wanted > 0.0)) continue;
      PushNormal<kBoth, pa, pb>(r.normal.d * ima, r.normal.d * imb, r.normal, AddNormal(wanted, r.k_n, r.ln, largest),
                                a, b);
    }
    if (Larger(largest, 0.0) < kTolerance) break;
  }
}

inline void ContactSolver::FinishLoneBody(rigid_body* body, statusInfo& s, const Motion& m, const Lanes& momentum,
                                          bool takes, bool took) {
  s.velocity = Narrow(m.velocity);
  s.angular_momentum = Narrow(momentum);
  if (!takes) {
    s.angular_velocity = Narrow(m.angular_velocity);
    return;
  }
  s.angular_velocity = s.inverse_inertia * s.angular_momentum;
  if (took && !body->IsActive()) body->Activate();
}

template <bool wide>
[[gnu::always_inline]] inline void ContactSolver::SolvePairBody(const Pair& pair, int max_sweeps,
                                                                double friction_from) {
  const int n = pair.n;
  if (n <= 0 || n > kMaxSolvedContacts) return;
  statusInfo* const sa = pair.a->GetStatus(1);
  statusInfo* const sb = pair.b->GetStatus(1);
  const double ima = InverseMassA(pair);
  const double imb = InverseMassB(pair);
  const Lanes xa = Load<wide>(sa->position), xb = Load<wide>(sb->position);
  Columns inertia_a, inertia_b;
  inertia_a.Set(sa->inverse_inertia);
  inertia_b.Set(sb->inverse_inertia);
  Motion a, b;
  a.velocity = Load<wide>(sa->velocity);
  a.angular_velocity = Load<wide>(sa->angular_velocity);
  b.velocity = Load<wide>(sb->velocity);
  b.angular_velocity = Load<wide>(sb->angular_velocity);
  // The rows as AddRowsBody makes them, their friction and one-sided
  // records left out.
  NormalRow rows[kMaxSolvedContacts];
  // Prepared for bodies that take nothing, a row has its direction and lever
  // arms, all that the approach reads, without the inertia products.
  const auto prepare = [&](int i, double ma, double mb, double* ka, double* kb) {
    const Lanes point = Load<wide>(pair.points[i]);
    const Lanes ra = LeverArmLanes<wide>(point, xa);
    const Lanes rb = LeverArmLanes<wide>(point, xb);
    Prepare<-1, -1>(ma, mb, rows[i].normal, Load<wide>(pair.normals[i]), ra, rb, inertia_a, inertia_b, ka, kb);
  };
  // Most pairs the pair check corrects approach at none of their contacts:
  // the first sweep would push none of their rows and end the sweeps, and
  // such a pair goes without its rows' responses and the sweep.
  bool approaches = false, fast = false;
  for (int i = 0; i < n; ++i) {
    NormalRow& r = rows[i];
    double ka, kb;
    prepare(i, 0.0, 0.0, &ka, &kb);
    const double approach = Along(a, b, r.normal);
    r.target = TargetOf(approach, pair.restitution, pair.gaps, i, pair.inverse_step);
    r.ln = 0.0;
    // What the first sweep wants of the row, but for its mass (not negative).
    approaches = approaches || r.target - approach > 0.0;
    fast = fast || r.target - approach > friction_from;
  }
  // Pushed apart without friction, a body landing on a slope would keep
  // the whole of its speed along the slope: its rows take their friction.
  if (fast && pair.friction >= 0.0) {
    if (ima > 0.0 && imb > 0.0)
      SolvePairFriction<wide, true, true>(pair, max_sweeps, ima, imb, xa, xb, inertia_a, inertia_b, a, b);
    else if (ima > 0.0)
      SolvePairFriction<wide, true, false>(pair, max_sweeps, ima, imb, xa, xb, inertia_a, inertia_b, a, b);
    else if (imb > 0.0)
      SolvePairFriction<wide, false, true>(pair, max_sweeps, ima, imb, xa, xb, inertia_a, inertia_b, a, b);
    else
      SolvePairFriction<wide, false, false>(pair, max_sweeps, ima, imb, xa, xb, inertia_a, inertia_b, a, b);
    return;
  }
  if (approaches) {
    for (int i = 0; i < n; ++i) {
      NormalRow& r = rows[i];
      // What Prepare adds for bodies that take the impulses, to the lever
      // arms' products it found above.
      double ka = 0.0, kb = 0.0;
      if (ima > 0.0) {
        inertia_a.Times(r.normal.ra_d, r.normal.ia);
        ka = ima + Dot(r.normal.ra_d, r.normal.ia);
      }
      if (imb > 0.0) {
        inertia_b.Times(r.normal.rb_d, r.normal.ib);
        kb = imb + Dot(r.normal.rb_d, r.normal.ib);
      }
      r.k_n = ka + kb;
      r.mass_n = r.k_n > 0.0 ? 1.0 / r.k_n : 0.0;
    }
    if (ima > 0.0 && imb > 0.0)
      SweepNormals<true, true>(rows, n, ima, imb, a, b, max_sweeps);
    else if (ima > 0.0)
      SweepNormals<true, false>(rows, n, ima, imb, a, b, max_sweeps);
    else if (imb > 0.0)
      SweepNormals<false, true>(rows, n, ima, imb, a, b, max_sweeps);
    else
      SweepNormals<false, false>(rows, n, ima, imb, a, b, max_sweeps);
  }
  // As FinishBody for the pair's two bodies.
  Lanes momentum_a = Load<wide>(sa->angular_momentum), momentum_b = Load<wide>(sb->angular_momentum);
  bool took = false;
  for (int i = 0; i < n; ++i) {
    const NormalRow& r = rows[i];
    took = took || r.ln != 0.0;
    if (ima > 0.0) momentum_a += r.normal.ra_d * r.ln;
    if (imb > 0.0) momentum_b -= r.normal.rb_d * r.ln;
  }
  FinishLoneBody(pair.a, *sa, a, momentum_a, pair.a_takes_impulses, took);
  FinishLoneBody(pair.b, *sb, b, momentum_b, pair.b_takes_impulses, took);
}

// The rows as AddRowsBody makes them, with only the response of both
// bodies taking the impulses (a pair on its own has no other pass), swept
// as Solve sweeps one pair and finished as FinishBody finishes it: the same
// sums in the same order, without the bookkeeping of many pairs.
template <bool wide, bool pa, bool pb>
[[gnu::always_inline]] inline void ContactSolver::SolvePairFriction(const Pair& pair, int max_sweeps, double ima,
                                                                    double imb, const Lanes& xa, const Lanes& xb,
                                                                    const Columns& inertia_a,
                                                                    const Columns& inertia_b, Motion a, Motion b) {
  const int n = pair.n;
  const double mu = pair.friction;
  statusInfo* const sa = pair.a->GetStatus(1);
  statusInfo* const sb = pair.b->GetStatus(1);
  // Left unset: every row is written before it is read.
  Row rows[kMaxSolvedContacts];
  for (int i = 0; i < n; ++i) {
    Row& r = rows[i];
    r.ln = 0.0;
    r.lt = Two{};
    const Lanes point = Load<wide>(pair.points[i]);
    const Lanes ra = LeverArmLanes<wide>(point, xa);
    const Lanes rb = LeverArmLanes<wide>(point, xb);
    const Lanes nl = Load<wide>(pair.normals[i]);
    double ka, kb;
    Prepare<pa, pb>(ima, imb, r.normal, nl, ra, rb, inertia_a, inertia_b, &ka, &kb);
    if constexpr (pa) r.push_a[0] = nl * ima;
    if constexpr (pb) r.push_b[0] = nl * imb;
    const double approach = Along(a, b, r.normal);
    r.target = TargetOf(approach, pair.restitution, pair.gaps, i, pair.inverse_step);
    const double k_n = ka + kb;
    const double mass_n = k_n > 0.0 ? 1.0 / k_n : 0.0;
    r.both.k_n = k_n;
    r.both.mass_n = mass_n;
    const Lanes u = a.velocity + Cross(a.angular_velocity, ra) - b.velocity - Cross(b.angular_velocity, rb);
    Lanes t1, t2;
    Across(nl, u - nl * Dot(u, nl), &t1, &t2);
    double ka1, kb1, ka2, kb2;
    Prepare<pa, pb>(ima, imb, r.t1, t1, ra, rb, inertia_a, inertia_b, &ka1, &kb1);
    Prepare<pa, pb>(ima, imb, r.t2, t2, ra, rb, inertia_a, inertia_b, &ka2, &kb2);
    const Two k_both = Two{ka1, ka2} + Two{kb1, kb2};
    const Direction& d = r.normal;
    const Lanes t1a = r.t1.d * ima, t2a = r.t2.d * ima, t1b = r.t1.d * imb, t2b = r.t2.d * imb;
    if constexpr (pa) r.push_a[1] = t1a, r.push_a[2] = t2a;
    if constexpr (pb) r.push_b[1] = t1b, r.push_b[2] = t2b;
    const Two ca = Sum(d.d * t1a + d.ra_d * r.t1.ia, d.d * t2a + d.ra_d * r.t2.ia);
    const Two cb = Sum(d.d * t1b + d.rb_d * r.t1.ib, d.d * t2b + d.rb_d * r.t2.ib);
    r.both.k = k_both;
    r.both.minus_mass = -(k_both > 0.0 ? 1.0 / k_both : Two{});
    r.both.coupling = (ca + cb) * mass_n;
  }
  Visit v;
  v.first = rows;
  v.end = rows + n;
  v.rest = nullptr;
  v.mu = mu;
  for (int sweep = 0; sweep < max_sweeps; ++sweep) {
    if (Larger(Sweep<kBoth, pa, pb, true>(v, a, b), 0.0) < kTolerance) break;
  }
  Lanes momentum_a = Load<wide>(sa->angular_momentum), momentum_b = Load<wide>(sb->angular_momentum);
  bool took = false;
  for (int i = 0; i < n; ++i) {
    const Row& r = rows[i];
    took = took || r.ln != 0.0 || r.lt[0] != 0.0 || r.lt[1] != 0.0;
    if constexpr (pa) momentum_a += r.normal.ra_d * r.ln + r.t1.ra_d * r.lt[0] + r.t2.ra_d * r.lt[1];
    if constexpr (pb) momentum_b -= r.normal.rb_d * r.ln + r.t1.rb_d * r.lt[0] + r.t2.rb_d * r.lt[1];
  }
  FinishLoneBody(pair.a, *sa, a, momentum_a, pair.a_takes_impulses, took);
  FinishLoneBody(pair.b, *sb, b, momentum_b, pair.b_takes_impulses, took);
}

void ContactSolver::Store(ContactCache& cache) const {
  std::vector<CachedContact>& entries = cache.entries_;
  // Pairs of sleepers were not checked: theirs stay for when they wake.
  const size_t before = entries.size();
  cache.KeepQuiet();
  const size_t kept = entries.size();
  const int npairs = static_cast<int>(pairs_.size());
  for (int p = 0; p < npairs && !rows_.empty(); ++p) {
    const Pair& pair = pairs_[p];
    const statusInfo& sa = *pair.a->GetStatus(1);
    const int first = static_cast<int>(entries.size());
    for (int i = first_row_[p]; i < first_row_[p] + pair.n; ++i) {
      const Row& r = rows_[i];
      if (r.ln == 0.0 && r.lt[0] == 0.0 && r.lt[1] == 0.0) continue;
      CachedContact c;
      c.a = pair.a;
      c.b = pair.b;
      c.local = sa.orientation.Transpose() * (rest_[i].point - sa.position);
      c.normal = r.ln;
      if (pair.friction >= 0.0) c.friction = Narrow(r.t1.d * r.lt[0] + r.t2.d * r.lt[1]);
      entries.push_back(c);
    }
    const int end = static_cast<int>(entries.size());
    if (end != first) cache.AddRun(pair.a, pair.b, first, end);
  }
  // A world at rest keeps its sleepers' entries as they were: their index
  // stands.
  if (kept != before || entries.size() != kept) cache.Index();
}

}  // namespace cv

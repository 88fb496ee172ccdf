#include "contact_solver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include <immintrin.h>

#include "solidsim/limits.h"

namespace cv {

namespace {

// How near, as a share of the smaller body's world radius, a contact must
// lie to one of the last solve to start from its impulses.
constexpr double kWarmStartReach = 0.1;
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
__attribute__((target("avx2"))) inline DVector LeverArmWide(const DVector& p, const DVector& x) {
  const __m256d c = _mm256_sub_pd(_mm256_setr_pd(p.x, p.y, p.z, 0.0), _mm256_setr_pd(x.x, x.y, x.z, 0.0));
  const __m256d n = _mm256_round_pd(c, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256d n1 = _mm256_add_pd(n, _mm256_set1_pd(1.0));
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d tolerance = _mm256_set1_pd(kTolerance);
  const __m256d near_n = _mm256_cmp_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(c, n)), tolerance, _CMP_LT_OQ);
  const __m256d near_n1 = _mm256_cmp_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(c, n1)), tolerance, _CMP_LT_OQ);
  const __m256d r = _mm256_blendv_pd(_mm256_blendv_pd(c, n1, near_n1), n, near_n);
  alignas(32) double out[4];
  _mm256_store_pd(out, r);
  return DVector(out[0], out[1], out[2]);
}

// Two unit directions across n, the first along t when t is long enough.
[[gnu::always_inline]] inline void Across(const DVector& n, const DVector& t, DVector* t1, DVector* t2) {
  if (t.CuadModulo() > kTolerance) {
    *t1 = t / t.Modulo();
  } else {
    // Any direction across n: start from the axis n leans on least.
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    const DVector axis = (ax <= ay && ax <= az) ? DVector(1, 0, 0) : (ay <= az ? DVector(0, 1, 0) : DVector(0, 0, 1));
    const DVector c = CrossProduct(n, axis);
    *t1 = c / c.Modulo();
  }
  *t2 = CrossProduct(n, *t1);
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

// Whether the processor does the sweeps' lane sums four at a time (and
// spreads a number over four lanes in one step). Each lane's sums and
// products are the same either way (none is fused), so the results do not
// depend on it.
bool WideLanes() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}

using Lanes = ContactSolver::Lanes;
inline void Put(Lanes& to, const DVector& v) { to = Lanes{v.x, v.y, v.z, 0.0}; }
inline DVector Narrow(const Lanes& l) { return DVector(l[0], l[1], l[2]); }

}  // namespace

// ---- cache ----

namespace {

size_t PairSlotHash(const void* lo, const void* hi) {
  const auto x = reinterpret_cast<std::uintptr_t>(lo), y = reinterpret_cast<std::uintptr_t>(hi);
  return static_cast<size_t>(((x >> 4) * 0x9E3779B97F4A7C15ull + (y >> 4)) * 0xC2B2AE3D27D4EB4Full >> 20);
}

}  // namespace

bool ContactCache::TryIndex() {
  size_t runs = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i == 0 || KeyOf(entries_[i].a, entries_[i].b) != KeyOf(entries_[i - 1].a, entries_[i - 1].b)) ++runs;
  }
  size_t size = 64;
  while (size < 2 * (runs + 1)) size *= 2;
  slots_.assign(size, Slot{});
  const size_t mask = size - 1;
  for (size_t i = 0; i < entries_.size();) {
    const Key key = KeyOf(entries_[i].a, entries_[i].b);
    size_t j = i + 1;
    while (j < entries_.size() && KeyOf(entries_[j].a, entries_[j].b) == key) ++j;
    size_t k = PairSlotHash(key.first, key.second) & mask;
    for (; slots_[k].lo; k = (k + 1) & mask) {
      if (slots_[k].lo == key.first && slots_[k].hi == key.second) return false;
    }
    slots_[k] = {key.first, key.second, static_cast<int>(i), static_cast<int>(j)};
    i = j;
  }
  return true;
}

void ContactCache::Index() {
  if (TryIndex()) return;
  // A pair's entries apart: brought together, in the order they were given.
  std::stable_sort(entries_.begin(), entries_.end(), [](const CachedContact& x, const CachedContact& y) {
    return Before(KeyOf(x.a, x.b), KeyOf(y.a, y.b));
  });
  TryIndex();
}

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
  Index();
}

void ContactCache::Clear() {
  entries_.clear();
  slots_.clear();
}

// ---- solver ----

ContactSolver::ContactSolver(int pairs) {
  rows_.reserve(4 * static_cast<size_t>(pairs));
  pairs_.reserve(pairs);
}

void ContactSolver::Clear() {
  rows_.clear();
  pairs_.clear();
  first_row_.clear();
  order_.clear();
  motion_.clear();
  momentum_.clear();
  moved_.clear();
  slot_body_.clear();
  pair_slots_.clear();
  pair_pushes_.clear();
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
  Motion& m = motion_.emplace_back();
  Put(m.velocity, s->velocity);
  Put(m.angular_velocity, s->angular_velocity);
  momentum_.push_back(s->angular_momentum);
  moved_.push_back(s);
  slot_body_.push_back(body);
}

[[gnu::always_inline]] inline void ContactSolver::Prepare(Row& r, Direction& dir, const DVector& d, const DVector& ra,
                                                          const DVector& rb, const Columns& inertia_a,
                                                          const Columns& inertia_b) const {
  Put(dir.d, d);
  const DVector ra_d = CrossProduct(ra, d);
  Put(dir.ra_d, ra_d);
  if (r.ima > 0.0) {
    inertia_a.Times(ra_d, dir.ia);
    dir.ka = r.ima + DotProduct(ra_d, Narrow(dir.ia));
  } else {
    dir.ia = Lanes{};
    dir.ka = 0.0;
  }
  const DVector rb_d = CrossProduct(rb, d);
  Put(dir.rb_d, rb_d);
  if (r.imb > 0.0) {
    inertia_b.Times(rb_d, dir.ib);
    dir.kb = r.imb + DotProduct(rb_d, Narrow(dir.ib));
  } else {
    dir.ib = Lanes{};
    dir.kb = 0.0;
  }
  dir.on_a = dir.on_b = 0.0;
  const double k = dir.ka + dir.kb;
  dir.k = k;
  dir.mass = k > 0.0 ? 1.0 / k : 0.0;
  dir.mass_a = dir.ka > 0.0 ? 1.0 / dir.ka : 0.0;
  dir.mass_b = dir.kb > 0.0 ? 1.0 / dir.kb : 0.0;
}

// The products column by column, each lane summed in the order of
// DMatrix3's product (x, then y, then z): the same sums, three at once.
[[gnu::always_inline]] inline void ContactSolver::Columns::Set(const DMatrix3& m) {
  c0 = Lanes{m.d[0], m.d[1], m.d[2], 0.0};
  c1 = Lanes{m.d[3], m.d[4], m.d[5], 0.0};
  c2 = Lanes{m.d[6], m.d[7], m.d[8], 0.0};
}

[[gnu::always_inline]] inline void ContactSolver::Columns::Times(const DVector& v, Lanes& out) const {
  out = c0 * v.x + c1 * v.y + c2 * v.z;
}

void ContactSolver::Unused(Direction& dir) {
  dir.d = dir.ra_d = dir.rb_d = dir.ia = dir.ib = Lanes{};
  dir.ka = dir.kb = dir.k = dir.mass = dir.mass_a = dir.mass_b = 0.0;
  dir.on_a = dir.on_b = 0.0;
}

void ContactSolver::Add(const Pair& pair) {
  const int index = static_cast<int>(pairs_.size());
  pairs_.push_back(pair);
  const int ma = SlotOf(pair.a);
  const int mb = SlotOf(pair.b);
  pair_slots_.emplace_back(ma, mb);
  // Which bodies its impulses go into (as its rows' ima and imb): bit 0 a,
  // bit 1 b.
  const double ima = pair.a_takes_impulses ? pair.a->inverse_mass : 0.0;
  const double imb = pair.b_takes_impulses ? pair.b->inverse_mass : 0.0;
  pair_pushes_.push_back(static_cast<char>((ima > 0.0 ? 1 : 0) | (imb > 0.0 ? 2 : 0)));
  row_count_ += pair.n;
  // A pair added after the rows were built takes its rows at once, at the
  // end; the next solve orders the pairs again.
  if (!order_.empty()) {
    first_row_.push_back(static_cast<int>(rows_.size()));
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
void ContactSolver::AddRowsNarrow(int index) { AddRowsBody<false>(index); }
__attribute__((target("avx2"), flatten)) void ContactSolver::AddRowsWide(int index) { AddRowsBody<true>(index); }

template <bool wide>
inline void ContactSolver::AddRowsBody(int index) {
  const Pair& pair = pairs_[index];
  rigid_body* a = pair.a;
  rigid_body* b = pair.b;
  const auto [ma, mb] = pair_slots_[index];
  Columns inertia_a, inertia_b;
  inertia_a.Set(a->GetStatus(1)->inverse_inertia);
  inertia_b.Set(b->GetStatus(1)->inverse_inertia);
  for (int i = 0; i < pair.n; ++i) {
    Row& r = rows_.emplace_back();
    r.sa = a->GetStatus(1);
    r.sb = b->GetStatus(1);
    r.ma = ma;
    r.mb = mb;
    r.ima = pair.a_takes_impulses ? a->inverse_mass : 0.0;
    r.imb = pair.b_takes_impulses ? b->inverse_mass : 0.0;
    r.mu = pair.friction;
    r.ln = r.lt1 = r.lt2 = 0.0;
    r.point = pair.points[i];
    DVector ra, rb;
    if constexpr (wide) {
      ra = LeverArmWide(r.point, r.sa->position);
      rb = LeverArmWide(r.point, r.sb->position);
    } else {
      ra = LeverArm(r.point, r.sa->position);
      rb = LeverArm(r.point, r.sb->position);
    }
    const DVector n = pair.normals[i];
    Prepare(r, r.normal, n, ra, rb, inertia_a, inertia_b);
    const double approach = Along(r, r.normal);
    r.target = approach < -kTolerance ? -pair.restitution * approach : 0.0;
    if (r.mu >= 0.0) {
      const Motion& ma = motion_[r.ma];
      const Motion& mb = motion_[r.mb];
      const DVector u = Narrow(ma.velocity) + CrossProduct(Narrow(ma.angular_velocity), ra) - Narrow(mb.velocity) -
                        CrossProduct(Narrow(mb.angular_velocity), rb);
      DVector t1, t2;
      Across(n, u - n * DotProduct(u, n), &t1, &t2);
      Prepare(r, r.t1, t1, ra, rb, inertia_a, inertia_b);
      Prepare(r, r.t2, t2, ra, rb, inertia_a, inertia_b);
    } else {
      Unused(r.t1);
      Unused(r.t2);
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
  rows_.clear();
  for (int p : order_) {
    first_row_[p] = static_cast<int>(rows_.size());
    AddRows(p);
  }
}

[[gnu::always_inline]] inline double ContactSolver::Along(const Row& r, const Direction& dir) const {
  return Along(motion_[r.ma], motion_[r.mb], dir);
}

[[gnu::always_inline]] inline double ContactSolver::Along(const Motion& a, const Motion& b, const Direction& dir) {
  // The products lane by lane, each dot product summed x, y, z in turn:
  // the four products turned so that one lane holds each, and the four sums
  // done at once.
  const Lanes va = a.velocity * dir.d, wa = a.angular_velocity * dir.ra_d;
  const Lanes vb = b.velocity * dir.d, wb = b.angular_velocity * dir.rb_d;
  const Lanes low_a = __builtin_shufflevector(va, wa, 0, 4, 2, 6);   // va.x wa.x va.z wa.z
  const Lanes high_a = __builtin_shufflevector(va, wa, 1, 5, 3, 7);  // va.y wa.y
  const Lanes low_b = __builtin_shufflevector(vb, wb, 0, 4, 2, 6);
  const Lanes high_b = __builtin_shufflevector(vb, wb, 1, 5, 3, 7);
  const Lanes x = __builtin_shufflevector(low_a, low_b, 0, 1, 4, 5);
  const Lanes y = __builtin_shufflevector(high_a, high_b, 0, 1, 4, 5);
  const Lanes z = __builtin_shufflevector(low_a, low_b, 2, 3, 6, 7);
  const Lanes s = (x + y) + z;  // the dot products of va, wa, vb and wb
  return ((s[0] + s[1]) - s[2]) - s[3];
}

// The warm start's impulse into the bodies of the row that take it, as the
// sweeps push it.
[[gnu::always_inline]] inline void ContactSolver::Push(Row& r, Direction& dir, double impulse) {
  Motion& a = motion_[r.ma];
  Motion& b = motion_[r.mb];
  if (r.ima > 0.0) PushInto<kBoth, true, false>(r, dir, impulse, a, b);
  if (r.imb > 0.0) PushInto<kBoth, false, true>(r, dir, impulse, a, b);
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
    // Where the cached contacts lie now: each found once for all the rows.
    const int cached = static_cast<int>(std::min<std::ptrdiff_t>(last - first, kMaxWarmCached));
    DVector at[kMaxWarmCached];
    for (int c = 0; c < cached; ++c) {
      const statusInfo& s = *first[c].a->GetStatus(1);
      at[c] = s.orientation * first[c].local + s.position;
    }
    for (int i = first_row_[p]; i < first_row_[p] + pair.n; ++i) {
      Row& r = rows_[i];
      const CachedContact* best = nullptr;
      double nearest = reach2;
      for (int c = 0; c < cached; ++c) {
        const double d2 = (at[c] - r.point).CuadModulo();
        if (d2 < nearest) {
          nearest = d2;
          best = first + c;
        }
      }
      if (!best) continue;
      r.ln = best->normal;
      Push(r, r.normal, r.ln);
      if (r.mu < 0.0) continue;
      const DVector f = best->a == pair.a ? best->friction : -best->friction;
      r.lt1 = DotProduct(f, Narrow(r.t1.d));
      r.lt2 = DotProduct(f, Narrow(r.t2.d));
      ClampToCone(r.mu * r.ln, &r.lt1, &r.lt2);
      Push(r, r.t1, r.lt1);
      Push(r, r.t2, r.lt2);
    }
  }
}

namespace {

constexpr int kUnsupported = std::numeric_limits<int>::max();

// The larger of x and y, y when x is not a number (as fmax with y = 0),
// without the library call in the innermost loop.
[[gnu::always_inline]] inline double Larger(double x, double y) { return x > y ? x : y; }

}  // namespace

// 1 / the velocity change per unit impulse of the bodies that take it.
template <ContactSolver::Takes takes>
inline double ContactSolver::MassFor(const Direction& dir) {
  if constexpr (takes == kBoth) return dir.mass;
  if constexpr (takes == kOnlyA) return dir.mass_a;
  return dir.mass_b;
}

// The velocity change per unit impulse of the bodies that take it.
template <ContactSolver::Takes takes>
inline double ContactSolver::StiffnessFor(const Direction& dir) {
  if constexpr (takes == kBoth) return dir.k;
  if constexpr (takes == kOnlyA) return dir.ka;
  return dir.kb;
}

// The impulses into a and into b when the pair pushes them (pa, pb: a body
// that takes no impulse in any of the pair's rows), as Push.
template <ContactSolver::Takes takes, bool pa, bool pb>
[[gnu::always_inline]] inline void ContactSolver::PushInto(Row& r, Direction& dir, double impulse, Motion& a,
                                                           Motion& b) {
  if (pa && takes != kOnlyB) {
    a.velocity += dir.d * (impulse * r.ima);
    a.angular_velocity += dir.ia * impulse;
    dir.on_a += impulse;
  }
  if (pb && takes != kOnlyA) {
    b.velocity -= dir.d * (impulse * r.imb);
    b.angular_velocity -= dir.ib * impulse;
    dir.on_b += impulse;
  }
}

template <ContactSolver::Takes takes>
[[gnu::always_inline]] inline double ContactSolver::Sweep(int p) {
  const int first = first_row_[p];
  return Sweep<takes>(first, first + pairs_[p].n, pair_slots_[p].first, pair_slots_[p].second, pair_pushes_[p]);
}

template <ContactSolver::Takes takes>
[[gnu::always_inline]] inline double ContactSolver::Sweep(int first, int end, int sa, int sb, int pushes) {
  switch (pushes) {
    case 3:
      return Sweep<takes, true, true>(first, end, sa, sb);
    case 1:
      return Sweep<takes, true, false>(first, end, sa, sb);
    case 2:
      return Sweep<takes, false, true>(first, end, sa, sb);
    default:
      return Sweep<takes, false, false>(first, end, sa, sb);
  }
}

template <ContactSolver::Takes takes, bool pa, bool pb>
[[gnu::always_inline]] inline double ContactSolver::Sweep(int first, int end, int sa, int sb) {
  double largest = 0.0;  // the largest velocity change
  // The two bodies' motion is held here while the pair's rows push it, and
  // written back once: each row waits on the one before, and a trip through
  // memory would lengthen every wait.
  Motion a = motion_[sa], b = motion_[sb];
  for (int i = first; i < end; ++i) {
    Row& r = rows_[i];
    if (r.mu >= 0.0) {
      // Friction first, within the cone of the normal impulse so far.
      const double m1 = MassFor<takes>(r.t1);
      const double m2 = MassFor<takes>(r.t2);
      double f1 = r.lt1 - Along(a, b, r.t1) * m1;
      double f2 = r.lt2 - Along(a, b, r.t2) * m2;
      ClampToCone(r.mu * r.ln, &f1, &f2);
      const double d1 = f1 - r.lt1, d2 = f2 - r.lt2;
      r.lt1 = f1;
      r.lt2 = f2;
      if (d1 != 0.0) PushInto<takes, pa, pb>(r, r.t1, d1, a, b);
      if (d2 != 0.0) PushInto<takes, pa, pb>(r, r.t2, d2, a, b);
      // The velocity changes, without a division in the innermost loop.
      if (m1 > 0.0) largest = Larger(largest, std::fabs(d1) * StiffnessFor<takes>(r.t1));
      if (m2 > 0.0) largest = Larger(largest, std::fabs(d2) * StiffnessFor<takes>(r.t2));
    }
    // The accumulated normal impulse may shrink to nothing but never pull.
    const double mn = MassFor<takes>(r.normal);
    const double ln = Larger(r.ln + (r.target - Along(a, b, r.normal)) * mn, 0.0);
    const double dn = ln - r.ln;
    r.ln = ln;
    if (dn != 0.0) PushInto<takes, pa, pb>(r, r.normal, dn, a, b);
    if (mn > 0.0) largest = Larger(largest, std::fabs(dn) * StiffnessFor<takes>(r.normal));
  }
  if (pa && takes != kOnlyB) motion_[sa] = a;
  if (pb && takes != kOnlyA) motion_[sb] = b;
  return largest;
}

[[gnu::always_inline]] inline double ContactSolver::Sweep(const Visit& v) {
  switch (v.takes) {
    case kOnlyA:
      return Sweep<kOnlyA>(v.first, v.end, v.ma, v.mb, v.pushes);
    case kOnlyB:
      return Sweep<kOnlyB>(v.first, v.end, v.ma, v.mb, v.pushes);
    default:
      return Sweep<kBoth>(v.first, v.end, v.ma, v.mb, v.pushes);
  }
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

void ContactSolver::ForgetVisits(bool settle) {
  const int npairs = static_cast<int>(order_.size());
  visits_.resize(npairs);
  level_end_.clear();
  for (int k = 0; k < npairs; ++k) {
    const int p = order_[k];
    const Pair& pair = pairs_[p];
    Visit& v = visits_[k];
    v.first = first_row_[p];
    v.end = v.first + pair.n;
    v.ma = pair_slots_[p].first;
    v.mb = pair_slots_[p].second;
    v.tick = 0;
    v.settled = false;
    v.pushes = pair_pushes_[p];
    v.takes = kBoth;
    if (settle) {
      const int la = level_a_[p], lb = level_b_[p];
      v.takes = la > lb ? kOnlyA : (la < lb ? kOnlyB : kBoth);
      // The pairs of one level (the lower of their two bodies' levels)
      // are swept apart from the others.
      if (k + 1 == npairs || std::min(la, lb) != std::min(level_a_[order_[k + 1]], level_b_[order_[k + 1]]))
        level_end_.push_back(k + 1);
    }
    // Only a body that takes the pair's impulses is moved by them: a wall
    // (the floor under a whole pile) stirs none of its other pairs.
    v.stirs_a = pair.a_takes_impulses && v.takes != kOnlyB;
    v.stirs_b = pair.b_takes_impulses && v.takes != kOnlyA;
  }
  stirred_.assign(motion_.size(), 0);
  tick_ = 0;
}

[[gnu::always_inline]] inline bool ContactSolver::StillSettled(const Visit& v) const {
  return v.settled && stirred_[v.ma] < v.tick && stirred_[v.mb] < v.tick;
}

[[gnu::always_inline]] inline void ContactSolver::Visited(Visit& v, double largest) {
  v.tick = ++tick_;
  v.settled = largest < kTolerance;
  if (v.settled) return;
  if (v.stirs_a) stirred_[v.ma] = tick_;
  if (v.stirs_b) stirred_[v.mb] = tick_;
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
    for (int sweep = 0; sweep < max_sweeps; ++sweep) {
      if (Larger(Sweep<kBoth>(0), 0.0) < kTolerance) break;
    }
    return;
  }
  for (int sweep = 0; sweep < max_sweeps; ++sweep) {
    double largest = 0.0;
    for (Visit& v : visits_) {
      if (StillSettled(v)) continue;
      const double change = Sweep<kBoth>(v.first, v.end, v.ma, v.mb, v.pushes);
      Visited(v, change);
      largest = Larger(change, largest);
    }
    if (largest < kTolerance) break;
  }
}

void ContactSolver::SolveSweeps(int max_sweeps) { SolveSweepsBody(max_sweeps); }
__attribute__((target("avx2"))) void ContactSolver::SolveSweepsWide(int max_sweeps) { SolveSweepsBody(max_sweeps); }

void ContactSolver::SettleBySupport(int max_sweeps) {
  Build();
  // Settled in the sweeps before is not settled here: a body now holds
  // another as a wall would.
  ForgetVisits(true);
  if (WideLanes())
    SettleSweepsWide(max_sweeps);
  else
    SettleSweeps(max_sweeps);
}

[[gnu::always_inline]] inline void ContactSolver::SettleSweepsBody(int max_sweeps) {
  int begin = 0;
  for (const int end : level_end_) {
    for (int sweep = 0; sweep < max_sweeps; ++sweep) {
      double largest = 0.0;
      for (int k = begin; k < end; ++k) {
        Visit& v = visits_[k];
        if (StillSettled(v)) continue;
        const double change = Sweep(v);
        Visited(v, change);
        largest = Larger(change, largest);
      }
      if (largest < kTolerance) break;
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

[[gnu::always_inline]] inline void ContactSolver::FinishBody() {
  Build();
  for (const Row& r : rows_) {
    if (r.ima > 0.0) {
      momentum_[r.ma] += Narrow(r.normal.ra_d * r.normal.on_a + r.t1.ra_d * r.t1.on_a + r.t2.ra_d * r.t2.on_a);
    }
    if (r.imb > 0.0) {
      momentum_[r.mb] -= Narrow(r.normal.rb_d * r.normal.on_b + r.t1.rb_d * r.t1.on_b + r.t2.rb_d * r.t2.on_b);
    }
  }
  for (size_t i = 0; i < motion_.size(); ++i) {
    moved_[i]->velocity = Narrow(motion_[i].velocity);
    moved_[i]->angular_velocity = Narrow(motion_[i].angular_velocity);
    moved_[i]->angular_momentum = momentum_[i];
  }
  // Per body, once however many pairs it is in: whether it took impulses
  // in a pair with points (its angular velocity follows its momentum), and
  // whether any such pair took one (a sleeper wakes).
  constexpr char kTakes = 1, kTook = 2;
  slot_flags_.assign(motion_.size(), 0);
  const int npairs = static_cast<int>(pairs_.size());
  for (int p = 0; p < npairs; ++p) {
    const Pair& pair = pairs_[p];
    if (pair.n <= 0) continue;
    bool took = false;
    for (int i = first_row_[p]; i < first_row_[p] + pair.n; ++i) {
      const Row& r = rows_[i];
      took = took || r.ln != 0.0 || r.lt1 != 0.0 || r.lt2 != 0.0;
    }
    const char flags = took ? kTakes | kTook : kTakes;
    if (pair.a_takes_impulses) slot_flags_[pair_slots_[p].first] |= flags;
    if (pair.b_takes_impulses) slot_flags_[pair_slots_[p].second] |= flags;
  }
  for (size_t i = 0; i < motion_.size(); ++i) {
    if (!(slot_flags_[i] & kTakes)) continue;
    statusInfo& s = *moved_[i];
    s.angular_velocity = s.inverse_inertia * s.angular_momentum;
    if ((slot_flags_[i] & kTook) && !slot_body_[i]->IsActive()) slot_body_[i]->Activate();
  }
}

void ContactSolver::Store(ContactCache& cache) const {
  std::vector<CachedContact>& entries = cache.Entries();
  // Pairs of sleepers were not checked: theirs stay for when they wake.
  const size_t dropped = std::erase_if(entries, [](const CachedContact& e) { return !Quiet(e.a) || !Quiet(e.b); });
  const size_t kept = entries.size();
  if (rows_.empty()) {
    if (dropped != 0) cache.Index();
    return;
  }
  const int npairs = static_cast<int>(pairs_.size());
  for (int p = 0; p < npairs; ++p) {
    const Pair& pair = pairs_[p];
    for (int i = first_row_[p]; i < first_row_[p] + pair.n; ++i) {
      const Row& r = rows_[i];
      if (r.ln == 0.0 && r.lt1 == 0.0 && r.lt2 == 0.0) continue;
      CachedContact c;
      c.a = pair.a;
      c.b = pair.b;
      c.local = r.sa->orientation.Transpose() * (r.point - r.sa->position);
      c.normal = r.ln;
      if (r.mu >= 0.0) c.friction = Narrow(r.t1.d * r.lt1 + r.t2.d * r.lt2);
      entries.push_back(c);
    }
  }
  // A world at rest keeps its sleepers' entries as they were: their index
  // stands.
  if (dropped != 0 || entries.size() != kept) cache.Index();
}

}  // namespace cv

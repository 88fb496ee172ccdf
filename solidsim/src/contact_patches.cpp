#include "contact_patches.h"

#include <cstring>

#include "solidsim/plane_body.h"

namespace cv {

namespace {

// Sub-steps a patch is kept without being asked for.
constexpr uint32_t kUnusedSubSteps = 64;

size_t PairHash(const rigid_body* a, const rigid_body* b) {
  const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return static_cast<size_t>(((x >> 4) * 0x9E3779B97F4A7C15ull + (y >> 4)) * 0xC2B2AE3D27D4EB4Full >> 20);
}

// Whether the n words at x and y are the same bits: compared in line, as a
// call to the library's memcmp costs more than these few words.
bool SameWords(const uint64_t* x, const uint64_t* y, int n) {
  uint64_t differ = 0;
  for (int i = 0; i < n; ++i) differ |= x[i] ^ y[i];
  return differ == 0;
}

}  // namespace

bool ContactPatches::Placement::operator==(const Placement& o) const { return SameWords(bits, o.bits, kWords); }

int ContactPatches::IndexOf(const rigid_body* a, const rigid_body* b) const {
  if (table_.empty()) return -1;
  const size_t mask = table_.size() - 1;
  for (size_t i = PairHash(a, b) & mask;; i = (i + 1) & mask) {
    const Slot& s = table_[i];
    if (s.entry < 0) return -1;
    if (s.a == a && s.b == b) return s.entry;
  }
}

template <class Drop>
void ContactPatches::Rebuild(Drop drop) {
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (drop(i)) continue;
    if (kept != i) {
      entries_[kept] = entries_[i];
      pairs_[kept] = pairs_[i];
    }
    ++kept;
  }
  entries_.resize(kept);
  pairs_.resize(kept);
  size_t size = 64;
  while (size < 2 * (kept + 1)) size *= 2;
  table_.assign(size, Slot{});
  const size_t mask = size - 1;
  for (size_t k = 0; k < kept; ++k) {
    const auto [a, b] = pairs_[k];
    size_t i = PairHash(a, b) & mask;
    while (table_[i].entry >= 0) i = (i + 1) & mask;
    table_[i] = {a, b, static_cast<int>(k)};
  }
}

bool ContactPatches::Keepable(const rigid_body* a, const rigid_body* b) {
  // Boxes and planes keep nothing of their own between checks that their
  // contacts read, beyond what Place records.
  return a->GetType() == BOX_BODY && (b->GetType() == BOX_BODY || b->GetType() == PLANE_BODY);
}

void ContactPatches::Place(const rigid_body* body, Placement* out) {
  uint64_t* w = out->bits;
  auto put = [&w](double x) { std::memcpy(w++, &x, sizeof x); };
  auto put_vector = [&put](const DVector& v) {
    for (int i = 0; i < 3; ++i) put(v[i]);
  };
  auto put_matrix = [&put](const DMatrix3& m) {
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned c = 0; c < 3; ++c) put(m(r, c));
  };
  const statusInfo& now = body->status[1];
  put_vector(now.position);  // first: SamePosition reads it there
  put_matrix(now.orientation);
  put_vector(body->status[0].position);  // the step's displacement
  put_vector(body->wcenter);
  put_matrix(body->orientation);
  put_vector(body->size);
  put_vector(body->scale);
  put(body->collision_scale);
  put(static_cast<double>(body->type));
  if (body->type == PLANE_BODY) put_vector(static_cast<const plane_body*>(body)->wnormal);
}

bool ContactPatches::SamePosition(const rigid_body* body, const Placement& p) {
  const DVector& x = body->status[1].position;
  for (int i = 0; i < 3; ++i) {
    uint64_t w;
    std::memcpy(&w, &x[i], sizeof w);
    if (w != p.bits[i]) return false;
  }
  return true;
}

bool ContactPatches::Moved(const rigid_body* body) {
  const statusInfo& now = body->status[1];
  const statusInfo& before = body->status[0];
  if (!(now.position == before.position)) return true;
  constexpr int kWords = sizeof now.orientation / sizeof(uint64_t);
  uint64_t a[kWords], b[kWords];
  std::memcpy(a, &now.orientation, sizeof a);
  std::memcpy(b, &before.orientation, sizeof b);
  return !SameWords(a, b, kWords);
}

const ContactPatches::Patch* ContactPatches::Find(const rigid_body* a, const rigid_body* b) {
  pending_a_body_ = pending_b_body_ = nullptr;
  if (!Keepable(a, b)) return nullptr;
  // A body that moved in its last step is not where it stood at any check
  // it will stand at again soon: nothing to find, nothing worth keeping (its
  // contacts are found anew, as they would be from a kept patch).
  if (Moved(a) || Moved(b)) return nullptr;
  pending_a_body_ = a;
  pending_b_body_ = b;
  const int k = IndexOf(a, b);
  if (k < 0) return nullptr;
  Entry& e = entries_[k];
  e.used = sub_step_;
  // Most pairs asked for again have moved, and their positions tell at once.
  if (!SamePosition(a, e.a) || !SamePosition(b, e.b)) return nullptr;
  Placement now;
  Place(a, &now);
  if (!(e.a == now)) return nullptr;
  Place(b, &now);
  if (!(e.b == now)) return nullptr;
  return &e.patch;
}

void ContactPatches::Keep(bool touching, const DVector* normals, const DVector* points, const double* depths,
                          const double* gaps, unsigned count) {
  const rigid_body* a = pending_a_body_;
  const rigid_body* b = pending_b_body_;
  pending_a_body_ = pending_b_body_ = nullptr;
  if (!a) return;
  int k = IndexOf(a, b);
  if (k < 0) {
    if (count > kMostPoints) return;
    if (2 * (entries_.size() + 1) > table_.size()) Rebuild([](size_t) { return false; });
    k = static_cast<int>(entries_.size());
    entries_.emplace_back();
    pairs_.emplace_back(a, b);
    const size_t mask = table_.size() - 1;
    size_t i = PairHash(a, b) & mask;
    while (table_[i].entry >= 0) i = (i + 1) & mask;
    table_[i] = {a, b, k};
  }
  Entry& e = entries_[k];
  e.used = sub_step_;
  if (count > kMostPoints) {
    // Too many to keep: no placement matches an empty one.
    e.a = Placement();
    e.b = Placement();
    return;
  }
  Place(a, &e.a);
  Place(b, &e.b);
  e.patch.touching = touching;
  e.patch.count = count;
  for (unsigned i = 0; i < count; ++i) {
    e.patch.normals[i] = normals[i];
    e.patch.points[i] = points[i];
    e.patch.depths[i] = depths[i];
    e.patch.gaps[i] = gaps[i];
  }
}

void ContactPatches::NextSubStep() {
  pending_a_body_ = pending_b_body_ = nullptr;
  ++sub_step_;
  if (sub_step_ % kUnusedSubSteps != 0) return;
  Rebuild([this](size_t k) { return sub_step_ - entries_[k].used > kUnusedSubSteps; });
}

void ContactPatches::Forget(const rigid_body* body) {
  pending_a_body_ = pending_b_body_ = nullptr;
  Rebuild([this, body](size_t k) { return pairs_[k].first == body || pairs_[k].second == body; });
}

void ContactPatches::Clear() {
  pending_a_body_ = pending_b_body_ = nullptr;
  entries_.clear();
  pairs_.clear();
  table_.clear();
}

}  // namespace cv

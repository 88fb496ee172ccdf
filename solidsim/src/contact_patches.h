// The contacts of the last check of each touching pair, kept for as long as
// neither body moves: a pair whose bodies stand exactly where they stood
// (resting, or held by a sleeping neighbour) takes them again instead of
// being clipped anew, with the very same result.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "solidsim/rigid_body.h"

namespace cv {

class ContactPatches {
 public:
  // The most points a kept patch holds: a box pair's full patch.
  static constexpr unsigned kMostPoints = 8;
  struct Patch {
    bool touching = false;  // false: the bodies overlap but found no contact
    unsigned count = 0;
    DVector normals[kMostPoints];
    DVector points[kMostPoints];
    double depths[kMostPoints];
    double gaps[kMostPoints];
  };

  // The patch kept for pair (a, b), in that order, when both bodies are
  // placed exactly as they were when it was kept; null otherwise. The pair
  // is noted for Keep either way.
  const Patch* Find(const rigid_body* a, const rigid_body* b);
  // Keeps what the check of the pair last passed to Find found, when the
  // shapes of the pair allow it and the points fit.
  void Keep(bool touching, const DVector* normals, const DVector* points, const double* depths, const double* gaps,
            unsigned count);
  // Ages the patches: one no pair has asked for in a while is dropped.
  void NextSubStep();
  void Forget(const rigid_body* body);
  void Clear();

 private:
  // Everything about a body that its contacts are computed from, read as
  // bits: a pose that only rounds back to the same value counts as moved.
  struct Placement {
    static constexpr int kWords = 38;
    uint64_t bits[kWords] = {};
    bool operator==(const Placement& o) const;
  };
  struct Entry {
    Placement a, b;
    uint32_t used = 0;  // the sub-step it was last asked for
    Patch patch;
  };
  // Whether the contacts of the pair are a function of the placements alone.
  static bool Keepable(const rigid_body* a, const rigid_body* b);
  // Whether the body's pose changed in its last step (bit for bit).
  static bool Moved(const rigid_body* body);
  static void Place(const rigid_body* body, Placement* out);
  // Whether the body's position is the placement's (its first words).
  static bool SamePosition(const rigid_body* body, const Placement& p);
  // The entry of pair (a, b), -1 when there is none.
  int IndexOf(const rigid_body* a, const rigid_body* b) const;
  // Refills the table from the entries, dropping those `drop` says.
  template <class Drop>
  void Rebuild(Drop drop);

  // The entries, and an open-addressed table of them by pair (at most half
  // full; -1 marks a free slot).
  struct Slot {
    const rigid_body* a = nullptr;
    const rigid_body* b = nullptr;
    int entry = -1;
  };
  std::vector<Entry> entries_;
  std::vector<std::pair<const rigid_body*, const rigid_body*>> pairs_;  // per entry
  std::vector<Slot> table_;
  // The pair last looked up, when it can be kept.
  const rigid_body* pending_a_body_ = nullptr;
  const rigid_body* pending_b_body_ = nullptr;
  uint32_t sub_step_ = 0;
};

}  // namespace cv

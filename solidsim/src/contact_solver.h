// Impulses for many contacts at once: every contact point takes an
// accumulated normal impulse (never pulling) and a friction impulse within
// Coulomb's cone, corrected one contact after the other over repeated
// sweeps until the velocities agree with every contact. The impulses a
// resting contact took are kept for the next sub-step and applied first
// (contacts matched by place), so a pile starts each sub-step close to the
// answer instead of solving it again from nothing.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "solidsim/rigid_body.h"

namespace cv {

// The impulses one contact point took, kept between sub-steps.
struct CachedContact {
  rigid_body* a = nullptr;  // the pair's first body
  rigid_body* b = nullptr;
  DVector local;            // the point in a's body frame
  double normal = 0.0;      // normal impulse, pushing the bodies apart
  DVector friction;         // friction impulse on a (b took its opposite)
};

// The impulses of the last resting solve, looked up by pair.
class ContactCache {
 public:
  // The entries of pair {a, b} in either order: [first, last).
  void Find(const rigid_body* a, const rigid_body* b, const CachedContact** first,
            const CachedContact** last) const;
  // Drops every entry that names body.
  void Forget(const rigid_body* body);
  void Clear();
  // Every entry, a pair's together in the order they are matched.
  const std::vector<CachedContact>& Entries() const { return entries_; }
  // Appends [first, last) after the entries (a pair's together, in the
  // order they are matched) and makes them searchable.
  void Append(const CachedContact* first, const CachedContact* last);

 private:
  friend class ContactSolver;
  // Where one pair's entries lie (together, in the order they were given).
  struct Run {
    rigid_body* a;  // the pair's bodies, as its entries name them
    rigid_body* b;
    int first, last;
  };
  // Keeps the entries of the pairs whose bodies both are quiet (immovable or
  // asleep), in their order.
  void KeepQuiet();
  // Appends entries [first, end) as the run of pair {a, b}.
  void AddRun(rigid_body* a, rigid_body* b, int first, int end);
  // Makes the runs searchable by pair once they have changed.
  void Index();
  // Finds the runs of the entries again (after entries were dropped one by
  // one, or a pair's entries came apart).
  void FindRuns();
  // An open-addressed table of the pairs: where each pair's entries lie.
  struct Slot {
    const void* lo = nullptr;  // the pair's bodies in address order;
    const void* hi = nullptr;  // nullptr: an empty slot
    int first = 0, last = 0;
  };
  // Indexes the runs; false when one pair has two.
  bool TryIndex();
  std::vector<CachedContact> entries_;
  std::vector<Run> runs_;
  std::vector<Slot> slots_;
};

class ContactSolver {
 public:
  // Three doubles and a zero: a vector of the sweeps, whose sums and
  // products the compiler does a lane pair at a time.
  typedef double Lanes __attribute__((vector_size(32), aligned(32)));
  // Two doubles: the friction directions' numbers side by side.
  typedef double Two __attribute__((vector_size(16), aligned(16)));

  struct Pair {
    rigid_body* a;
    rigid_body* b;
    const DVector* points;
    const DVector* normals;  // from b towards a
    int n;
    bool a_takes_impulses;   // false: an immovable body, a wall to the
    bool b_takes_impulses;   // other whose motion still counts
    double restitution;      // the approach is reversed by this factor
    double friction;         // Coulomb's coefficient; below 0: no friction
    // Each point's gap (cv::ContactGap), null where all touch: a point with
    // a gap may approach at up to its gap times inverse_step, and takes no
    // impulse (nor its restitution) while it comes no faster.
    const double* gaps = nullptr;
    double inverse_step = 0.0;
  };

  // Room for this many pairs (of four points) is kept from the start.
  explicit ContactSolver(int pairs);

  void Clear();
  // The pair's points and normals are read by the first solve after it
  // (its rows are built once the pairs are ordered): they stay in place
  // until then.
  void Add(const Pair& pair);
  // The contact points added.
  int Size() const { return row_count_; }
  // Applies, to every contact that finds one near it, the impulses the
  // same contact took in the cached solve.
  void WarmStart(const ContactCache& cache);
  // Sweeps over the contacts until no impulse changes a velocity by more
  // than the tolerance, at most max_sweeps times. Pairs nearer the
  // immovable bodies (in contacts) come first.
  void Solve(int max_sweeps);
  // Solve, group by group: bodies pushing on one another (through pairs
  // whose bodies both take impulses) make a group, which shares no motion
  // with the others and is swept apart from them, until it agrees with its
  // contacts or at most sweep_rows / (its contact points) times, held
  // between least and most, or, among several groups, until its largest
  // velocity change stops coming down. With one group it is Solve with that
  // count for all the points; crates landing apart on a floor in the same
  // sub-step each take the sweeps one alone takes.
  void SolveGroups(int sweep_rows, int least, int most);
  // A last pass in order of support: every body rests on the one nearer
  // the immovable bodies as on a wall (that body's motion counts, it takes
  // no impulse), so no resting contact is left approaching. Pairs on one
  // level, and bodies resting on nothing immovable, settle between
  // themselves.
  void SettleBySupport(int max_sweeps);
  // Brings the angular velocities in line with the momenta the impulses
  // changed, and wakes a sleeper that took an impulse.
  void Finish();
  // Replaces the cache by the impulses of this solve, keeping the entries
  // of pairs whose bodies all sleep (they were not checked this sub-step).
  void Store(ContactCache& cache) const;
  // One pair on its own (as a pair check corrects a resting pair): what
  // Clear, Add, Solve(max_sweeps) and Finish come to for it, the same
  // results, without the bookkeeping of many pairs: its rows are built,
  // swept, and the two bodies written back once. A pair without friction,
  // or one that approaches at no contact by more than friction_from (most
  // pairs a pair check corrects, whose push along the normals is too small
  // for its friction to matter), is solved along its normals alone; a pair
  // with friction approaching faster takes its friction with the push.
  static void SolvePair(const Pair& pair, int max_sweeps, double friction_from = 0.0);

 private:
  // One direction of a contact point: what the sweeps read of it to find
  // the velocity along it, and what an impulse along it does to each body.
  struct Direction {
    Lanes d;           // the direction, at a (b takes the opposite)
    Lanes ra_d, rb_d;  // lever arm x direction
    Lanes ia, ib;      // world inverse inertia times ra_d and rb_d
  };
  // Which bodies of a row take its impulses.
  enum Takes { kBoth, kOnlyA, kOnlyB };
  // The velocity change per unit impulse of the bodies that take it (one
  // record per Takes), and its inverse (0 where that is 0): found once here
  // rather than at every sweep.
  struct Response {
    // The two friction directions: the inverse response negated (the
    // sweeps correct against the velocity), and the response.
    Two minus_mass, k;
    // The normal impulse that undoes the normal velocity change of a unit
    // impulse along each friction direction: a row's normal correction
    // starts from the velocity before its friction, which it need not find
    // again.
    Two coupling;
    double mass_n, k_n;
  };
  // One contact point: what the sweeps read of it when both bodies take the
  // impulses, the usual pass. Rows are written as they are made (AddRows),
  // never cleared first; a row of a pair without friction leaves t1 and t2
  // unwritten, and nothing reads them. A direction of a body that takes no
  // impulse has ia (or ib) 0. The sweeps pass over more rows than the
  // processor's nearer cache holds: what they read is kept apart from what
  // they do not, twelve lines of the cache a row; what the whole pair shares
  // (the inverse masses, the friction) is the visit's.
  struct alignas(64) Row {
    Direction normal, t1, t2;
    // Each direction (normal, t1, t2) times a's inverse mass, and times
    // b's: a unit impulse's change of their velocities, the first product
    // of every push, found once here rather than at every sweep. Written
    // only for a body that takes the pair's impulses (and for t1, t2 only
    // with friction), as nothing reads them otherwise.
    Lanes push_a[3], push_b[3];
    Two lt;         // the accumulated friction impulses
    double ln;      // and the normal one
    double target;  // normal velocity wanted: the approach reversed by e
    Response both;  // the response when both bodies take the impulses
  };
  // What only the warm start, the settle pass and Finish read of a row,
  // beside the rows (the same index).
  struct RowRest {
    // The responses when only a, or only b, takes the impulses (Takes - 1).
    Response one_sided[2];
    DVector point;
    // The impulses (normal, t1, t2) accumulated in the passes where a, or
    // b, held as a wall and took none: the rest went into its angular
    // momentum, which Finish adds once the sweeps are done.
    double held_a[3], held_b[3];
  };

  struct Motion;
  static double Along(const Motion& a, const Motion& b, const Direction& dir);
  // A row's impulses into a and into b (pa, pb: a body that takes the
  // pair's impulses) as far as the pass lets them: the normal one only, and
  // friction and normal together.
  template <Takes takes, bool pa, bool pb>
  static void PushNormal(const Lanes& push_a, const Lanes& push_b, const Direction& normal_dir, double normal,
                         Motion& a, Motion& b);
  template <Takes takes, bool pa, bool pb>
  static void PushAll(const Row& r, Two friction, double normal, Motion& a, Motion& b);
  // Adds change to the accumulated normal impulse ln as far as it may go
  // (to nothing, never pulling); returns what was added and keeps in
  // largest the largest velocity change (k_n per unit impulse).
  static double AddNormal(double change, double k_n, double& ln, double& largest);
  // What SolvePair keeps of one row: its normal direction, the velocity
  // wanted along it, its impulse and the pair's normal response.
  struct NormalRow {
    Direction normal;
    double target, ln, mass_n, k_n;
  };
  template <bool wide>
  static void SolvePairBody(const Pair& pair, int max_sweeps, double friction_from);
  template <bool pa, bool pb>
  static void SweepNormals(NormalRow* rows, int n, double ima, double imb, Motion& a, Motion& b, int max_sweeps);
  // The pair with its friction (a, b: its bodies' motion, not yet pushed).
  struct Columns;
  template <bool wide, bool pa, bool pb>
  static void SolvePairFriction(const Pair& pair, int max_sweeps, double ima, double imb, const Lanes& xa,
                                const Lanes& xb, const Columns& inertia_a, const Columns& inertia_b, Motion a,
                                Motion b);
  // One body of a lone pair written back as FinishBody writes it (took: the
  // pair took an impulse, which wakes a sleeper).
  static void FinishLoneBody(rigid_body* body, statusInfo& s, const Motion& m, const Lanes& momentum, bool takes,
                             bool took);
  static void SolvePairNarrow(const Pair& pair, int max_sweeps, double friction_from);
  __attribute__((target("avx2"))) static void SolvePairWide(const Pair& pair, int max_sweeps, double friction_from);
  // The warm start's impulses into the bodies of the row that take them.
  static void Push(const Row& r, double ima, double imb, double mu, Motion& a, Motion& b, double normal, Two friction);
  // What the sweeps read and keep of one pair, in the order they visit the
  // pairs.
  struct Visit {
    Row* first;  // its rows
    Row* end;
    RowRest* rest;  // the rest of its rows
    double mu;  // its friction coefficient; below 0: no friction
    int ma, mb;      // its bodies' slots
    // The tick of its last visit when that visit left it settled, 0 when
    // not (no body's stirred tick is below 0).
    int settled_at;
    // Its sweep's form (as pair_form_) and which of its bodies it holds
    // as walls (Takes), in one number for the one switch per visit:
    // takes * 8 + form.
    int kind;
  };
  // One correction of every row of v, on the motion of a and b; returns
  // the largest velocity change.
  template <Takes takes, bool pa, bool pb, bool friction>
  static double Sweep(const Visit& v, Motion& a, Motion& b);
  template <Takes takes>
  static double Sweep(const Visit& v, Motion& a, Motion& b, int form);
  // One visit of v as a sweep of its rows, keeping whether it settled and
  // which bodies it stirred (at tick).
  template <Takes takes, bool pa, bool pb, bool friction>
  static double SweepVisit(Visit& v, Motion* motion, int* stirred, int tick);
  // One sweep of the visits from begin to end, passing by those still
  // settled; tick counts the visits. Returns the largest velocity change.
  double SweepVisits(Visit* begin, Visit* end, int& tick);
  // The sweeps of Solve and of SettleBySupport, on two lanes at a time and
  // on four where the processor has them.
  void SolveSweepsBody(int max_sweeps);
  void SolveSweeps(int max_sweeps);
  __attribute__((target("avx2"))) void SolveSweepsWide(int max_sweeps);
  void SettleSweepsBody(int max_sweeps);
  // The sweeps of SolveGroups: each group's visits (ending at group_end_)
  // at most its group_sweeps_ times.
  void GroupSweepsBody();
  void GroupSweeps();
  __attribute__((target("avx2"))) void GroupSweepsWide();
  // Orders the visits group by group (in the order of each group's first
  // visit, a group's visits in their order), and finds each group's sweeps.
  void GroupVisits(int sweep_rows, int least, int most);
  void SettleSweeps(int max_sweeps);
  __attribute__((target("avx2"))) void SettleSweepsWide(int max_sweeps);
  // Finds every body's distance in pairs from the immovable bodies and
  // orders the pairs by it.
  void OrderBySupport();
  // Orders the pairs added since the last solve, and builds the rows of
  // every pair (in that order) when none are built yet.
  void Build();
  // Appends the rows of pair `index`.
  void AddRows(int index);
  // For a pair whose a (pa), and b (pb), take its impulses or not.
  template <bool wide, int pa, int pb>
  void AddRowsBody(int index);
  template <bool wide>
  void AddRowsFor(int index);
  // Row building and finishing, like the sweeps, built for two lanes and
  // for four (same results).
  void WarmStartBody(const ContactCache& cache);
  void WarmStartNarrow(const ContactCache& cache);
  __attribute__((target("avx2"))) void WarmStartWide(const ContactCache& cache);
  void FinishBody();
  // Adds the turns of the rows from first to end into the angular momenta
  // of a (pa) and of b (pb) where they take the pair's impulses; returns
  // whether any row took an impulse.
  template <bool pa, bool pb, bool friction>
  static bool FinishRows(const Row* first, const Row* end, const RowRest* rest, Lanes& momentum_a, Lanes& momentum_b);
  void FinishNarrow();
  __attribute__((target("avx2"))) void FinishWide();
  void AddRowsNarrow(int index);
  __attribute__((target("avx2"))) void AddRowsWide(int index);
  // A matrix by its columns, for products on lanes.
  struct Columns {
    Lanes c0, c1, c2;
    void Set(const DMatrix3& m);
    // The product with v, as DMatrix3's, in the first three lanes.
    void Times(const Lanes& v, Lanes& out) const;
  };
  // Fills dir for direction d and gives the velocity change per unit
  // impulse of a and of b. Whether a, and b, take impulses (an inverse mass
  // above 0): 1 yes, 0 no, -1 to be found from ima, imb.
  template <int pa, int pb>
  static void Prepare(double ima, double imb, Direction& dir, const Lanes& d, const Lanes& ra, const Lanes& rb,
                      const Columns& inertia_a, const Columns& inertia_b, double* ka, double* kb);
  // Keeps in held what the pairs swept with one body as a wall pushed into
  // the other only: its impulses at the start subtracted (sign -1), those
  // at the end added (+1).
  void Hold(double sign);

  std::vector<Pair> pairs_;
  std::vector<int> first_row_;  // per pair
  std::vector<int> built_;      // the pairs in the order of their rows
  std::vector<int> order_;      // pairs, nearest the immovable bodies first
  std::vector<std::pair<int, int>> pair_slots_;  // per pair: the slots of a and b
  // Per pair, the form of its sweep: 1 a takes its impulses, 2 b does, 4
  // its rows have friction (the same for all of them).
  std::vector<char> pair_form_;
  // Per pair, the inverse masses its impulses push a and b by (0 for a
  // body that takes none), found as it is added: the passes after need not
  // go back to the bodies for them.
  struct InverseMasses {
    double a, b;
  };
  std::vector<InverseMasses> pair_mass_;
  std::vector<int> level_a_;    // per pair: the levels of a and b
  std::vector<int> level_b_;
  std::vector<int> body_level_;  // per slot
  // The pairs each body (by slot) takes part in (from first_pair_[i] to
  // first_pair_[i + 1]), and the bodies still to be leveled.
  std::vector<int> first_pair_, pairs_of_, frontier_;
  std::vector<int> level_start_;  // where each level's pairs begin in order_

  // Sweeps pass by a pair that has settled and whose bodies have not been
  // stirred since: per pair the tick of its last visit if that visit left
  // it settled, per slot the tick of the last visit that moved the body by
  // the tolerance or more.
  void ForgetVisits(bool settle);
  // Pair p's visit, as the sweeps of both bodies take it, not yet settled.
  Visit VisitOf(int p);
  std::vector<Visit> visits_;
  std::vector<int> level_end_;  // where each level's visits end (SettleBySupport)
  // Per slot, for the pass in order of support: 0 not asked yet, 1 the body
  // holds what lies on it as a wall would, 2 it does not.
  std::vector<char> holds_load_;
  bool HoldsLoad(int slot);
  std::vector<int> stirred_;
  // SolveGroups' groups: per slot the slot it is joined to (a tree per
  // group, rooted at its first slot) and its group, per visit its group,
  // and per group where its visits end and how many sweeps it takes.
  std::vector<int> joined_, slot_group_, visit_group_, group_end_, group_sweeps_;
  std::vector<Visit> grouped_;

  // Makes a new element without clearing it first.
  template <class T>
  struct Uncleared : std::allocator<T> {
    template <class U>
    struct rebind {
      using other = Uncleared<U>;
    };
    Uncleared() = default;
    template <class U>
    Uncleared(const Uncleared<U>&) {}
    template <class U>
    void construct(U* p) {
      ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };
  std::vector<Row, Uncleared<Row>> rows_;
  std::vector<RowRest, Uncleared<RowRest>> rest_;
  int row_count_ = 0;

  // The velocities the sweeps work on, one slot per body, side by side:
  // read from the bodies as their pairs are added and written back by
  // Finish. Each body's own record is far from the next one's, and the
  // sweeps visit every body many times over. The angular momenta are not
  // swept: Finish adds to each the impulses its rows pushed into it.
  struct Motion {
    Lanes velocity, angular_velocity;
  };
  // Per slot, on lanes (held in a record: a vector of bare lanes would not
  // keep them aligned).
  struct Momentum {
    Lanes lanes;
  };
  std::vector<Momentum> momentum_;
  int SlotOf(rigid_body* body);
  void NewSlot(rigid_body* body, statusInfo* s);
  // Below this many bodies, SlotOf looks through them one by one.
  static constexpr int kFewSlots = 8;
  std::vector<Motion> motion_;
  std::vector<statusInfo*> moved_;  // per slot
  std::vector<rigid_body*> slot_body_;
  std::vector<char> slot_flags_;  // per slot, while Finish runs
  // The slots by body record: an open-addressed table whose entries count
  // only when stamped with the current solve, so that clearing it (once per
  // pair while pairs are checked) costs nothing and adding allocates nothing.
  struct SlotEntry {
    const statusInfo* key = nullptr;
    unsigned stamp = 0;
    int slot = 0;
  };
  std::vector<SlotEntry> slots_;
  unsigned stamp_ = 1;
};

}  // namespace cv

// Tolerances and fixed capacities of the rigid-body library. Nothing is
// allocated during a step, so every capacity here is a hard limit.
#pragma once

namespace cv {

// One absolute tolerance for distances, dot and cross products and velocity
// tests; it deliberately does not scale with the size of the bodies.
inline constexpr double kTolerance = 1e-5;

// "Not found yet": the largest single-precision value, held in a double.
inline constexpr double kLargestFloat = 3.4028234663852886e38;

// Floors of the step: an adaptive sub-step never drops below the first, the
// safe step reported to the host never below the second.
inline constexpr double kMinAdaptiveStep = kTolerance * 10;
inline constexpr double kMinSafeStep = kTolerance * 100;
// The most a carried wall turns in a safe step (radians), while a body lies
// within its reach. What rides it goes round with its turn (see
// simulation_world::Integrate), but friction meets the wall's turn at the
// sub-step's start only: a rider takes the pull that keeps it on its
// circle, and the wall's push as it spins up, once a sub-step.
inline constexpr double kMaxCarriedTurn = 0.01;

// Bodies may overlap by the allowance without being pushed apart (resting
// contacts stay touching from step to step); of a deeper overlap the share
// below is taken out at each check of the pair.
inline constexpr double kSinkAllowance = 1e-3;
inline constexpr double kSinkCorrection = 0.8;
// The most one sub-step's push-out moves a body, as a share of its radius.
inline constexpr double kSinkStepShare = 0.1;
// A body lying deeper than the first in another is still being pushed out
// and may not fall asleep (the push-out takes it back towards the
// allowance, which it reaches only in the limit, so the bound lies beyond);
// a sleeper lying deeper than the second in an awake body wakes to take its
// share of the push. The second is the smaller, so that a body pressed
// between sleepers wakes them before it is kept from sleep.
inline constexpr double kSleepSinkDepth = 2.0 * kSinkAllowance;
inline constexpr double kWakeSinkDepth = 1.2 * kSinkAllowance;

// A contact point's gap: how far the two shapes stand apart there while
// they touch elsewhere (a face leaning on a face touches at its lowest
// points). The velocity solves let such a point approach by its gap within
// the sub-step, no faster: the face comes down and lands flat, where holding
// the point as touching would prop it up. A face that leans by less than a
// thousandth of its length (some 0.06 degrees) lies flat: its points all
// touch, as they do while bodies settle into each other by the sink
// allowance. (Let such a point come down, the push-out of the sunk ones
// turned the face back up at every sub-step, and it never came to rest.)
inline constexpr double kFlatRise = 1e-3;
inline constexpr double kContactGapFloor = 1e-9;
// The gap of a point `rise` above the touching level, on a face whose
// longest edge is `length`.
inline constexpr double ContactGap(double rise, double length) {
  return rise > kFlatRise * length && rise > kContactGapFloor ? rise : 0.0;
}
// The gap of a point at `height` over the touching level, on a face whose
// deepest point lies at `deepest` (below zero where it has sunk into the
// other): whether the face leans is told by the point's rise from the
// deepest, what it may come down by is its height. Told by its height alone,
// a face sunk at one corner by a millimetre or two had its points standing
// up to a rise's worth above the other held as touching: propped by them, a
// convex hull slept a quarter of a degree off flat, one corner in the floor
// and the opposite one in the air. (The box paths still tell the lean by the
// height alone: told by the rise, the boxes of a settling pile stay awake
// longer.)
inline constexpr double LeaningGap(double height, double deepest, double length) {
  const double clear = height - (deepest > 0.0 ? deepest : 0.0);
  return height - deepest > kFlatRise * length && clear > kContactGapFloor ? clear : 0.0;
}

inline constexpr int kMaxBodiesPerList = 2000;
inline constexpr int kMaxCollisionEntries = 2000;  // partner entries per body
inline constexpr int kMaxContactPoints = 2001;     // packed points per body
inline constexpr int kMaxContactBodies = 2000;     // pairs recorded per sub-step
inline constexpr int kMaxPairContacts = 32;        // contact buffer of one pair
inline constexpr int kMaxSolvedContacts = 30;      // largest system solved

}  // namespace cv

// The contacts kept for a pair are handed back only while nothing that they
// were computed from has changed, down to the last bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "body_scenes.h"
#include "solidsim/plane_body.h"
#include "solidsim/src/contact_patches.h"

namespace {

using cv::ContactPatches;

// Only the first count entries of normals, points and depths carry results, and depths starts
// uninitialised, so nothing past count may be read. gaps starts at zero, which gives it defined
// bits even where a computation leaves it unwritten.
struct Found {
  bool touching = false;
  unsigned count = 0;
  DVector normals[cv::kMaxPairContacts];
  DVector points[cv::kMaxPairContacts];
  double depths[cv::kMaxPairContacts];
  double gaps[cv::kMaxPairContacts] = {};
};

// The contact computation runs only if the overlap check succeeds; otherwise touching is false and
// count stays 0. The order of a and b is passed on as given, because swapped bodies give other
// contacts.
Found Compute(rigid_body* a, rigid_body* b) {
  Found f;
  f.touching = a->CheckOverlap(b) && a->ComputeContacts(b, f.normals, f.points, f.depths, &f.count, f.gaps);
  return f;
}

// Compares bytes, not values: 0.0 and -0.0 count as different here, although == would call them
// equal. The counts are matched first, so f.count is a valid bound for both sides.
bool SameBits(const ContactPatches::Patch& kept, const Found& f) {
  if (kept.touching != f.touching || kept.count != f.count) return false;
  for (unsigned i = 0; i < f.count; ++i) {
    if (std::memcmp(&kept.normals[i], &f.normals[i], sizeof(DVector)) != 0 ||
        std::memcmp(&kept.points[i], &f.points[i], sizeof(DVector)) != 0 ||
        std::memcmp(&kept.depths[i], &f.depths[i], sizeof(double)) != 0 ||
        std::memcmp(&kept.gaps[i], &f.gaps[i], sizeof(double)) != 0)
      return false;
  }
  return true;
}

// The next double above x, the smallest change a field can undergo: from 1.0 it is a step of about
// 2.2e-16. A cache that compared with any tolerance would miss it.
double Up(double x) { return std::nextafter(x, INFINITY); }

class ContactPatchesTest : public ::testing::Test {
 protected:
  // Also called by hand in the middle of a test after the bodies are deleted, so it has to set all
  // three pointers anew.
  void SetUp() override {
    floor = cvscene::AddFloor(world);
    lower = cvscene::AddBox(world, DVector(0, 0, 0.499));
    upper = cvscene::AddBox(world, DVector(0.1, 0.05, 1.49), RotationZ(0.2));
  }
  static DMatrix3 RotationZ(double t) {
    return DMatrix3(std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t), 0, 0, 0, 1);
  }
  // Computes and keeps the pair's contacts, as a check that found no patch does.
  Found KeepFor(rigid_body* a, rigid_body* b) {
    // Find has to come before Keep even when a miss is certain: Keep is given no bodies, so it
    // files the contacts under the pair last asked for.
    EXPECT_EQ(patches.Find(a, b), nullptr);
    const Found f = Compute(a, b);
    patches.Keep(f.touching, f.normals, f.points, f.depths, f.gaps, f.count);
    return f;
  }

  simulation_world world;
  rigid_body* floor = nullptr;
  rigid_body* lower = nullptr;
  rigid_body* upper = nullptr;
  ContactPatches patches;
};

TEST_F(ContactPatchesTest, APairThatHasNotMovedFindsTheSameContacts) {
  for (auto [a, b] : {std::pair{lower, upper}, std::pair{lower, floor}}) {
    const Found f = KeepFor(a, b);
    ASSERT_TRUE(f.touching);
    ASSERT_GT(f.count, 0u);
    const ContactPatches::Patch* kept = patches.Find(a, b);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(SameBits(*kept, f));
    // And they are what a fresh check finds.
    EXPECT_TRUE(SameBits(*kept, Compute(a, b)));
  }
  // The other order gives other contacts: it has a patch of its own.
  EXPECT_EQ(patches.Find(upper, lower), nullptr);
}

TEST_F(ContactPatchesTest, AnyChangeTheContactsDependOnDropsThePatch) {
  using Change = std::function<void()>;
  // Looks floor up on each call instead of holding a reference, since SetUp replaces the plane
  // between cases. The changes below capture by reference for the same reason.
  auto wnormal = [this]() -> DVector& { return static_cast<plane_body*>(floor)->wnormal; };
  // Box on box, or the lower box on the floor.
  enum Pair { kBoxes, kFloor };
  const struct {
    const char* what;
    Pair pair;
    Change change;
  } cases[] = {
      {"position", kBoxes, [&] { upper->status[1].position.x = Up(upper->status[1].position.x); }},
      {"orientation", kBoxes, [&] { lower->status[1].orientation(0, 1) = Up(lower->status[1].orientation(0, 1)); }},
      {"previous place", kBoxes, [&] { upper->status[0].position.z = Up(upper->status[0].position.z); }},
      {"world centre", kBoxes, [&] { lower->wcenter.y = Up(lower->wcenter.y); }},
      {"size", kBoxes, [&] { upper->size.z = Up(upper->size.z); }},
      {"scale", kBoxes, [&] { lower->scale.x = Up(lower->scale.x); }},
      {"collision scale", kBoxes, [&] { upper->collision_scale = Up(upper->collision_scale); }},
      {"plane's normal", kFloor, [&] { wnormal().z = Up(wnormal().z); }},
      {"plane's place", kFloor, [&] { floor->status[1].position.z = Up(floor->status[1].position.z); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Patches are cleared along with the bodies, so that none kept for a deleted body can answer
    // for a new one.
    patches.Clear();
    world.DeleteAllBodies();
    SetUp();
    rigid_body* a = lower;
    rigid_body* b = c.pair == kBoxes ? upper : floor;
    KeepFor(a, b);
    // Shows that the patch is found before the change, so the miss afterwards can only come from
    // that one altered number.
    ASSERT_NE(patches.Find(a, b), nullptr);
    c.change();
    EXPECT_EQ(patches.Find(a, b), nullptr);
  }
}

TEST_F(ContactPatchesTest, OnlyPairsWhoseContactsFollowFromTheirPlacementsAreKept) {
  rigid_body* ball = cvscene::AddSphere(world, DVector(0, 0, 1.45));
  const Found f = Compute(lower, ball);
  ASSERT_TRUE(f.touching);
  EXPECT_EQ(patches.Find(lower, ball), nullptr);
  // Offers real contacts just as after an ordinary miss. The store has to ignore them for a
  // sphere, so the next Find still returns null.
  patches.Keep(f.touching, f.normals, f.points, f.depths, f.gaps, f.count);
  EXPECT_EQ(patches.Find(lower, ball), nullptr);
}

TEST_F(ContactPatchesTest, APatchNoPairAsksForIsDroppedAndAForgottenBodysToo) {
  KeepFor(lower, upper);
  KeepFor(lower, floor);
  // Asking for a patch is what keeps it alive: lower and floor are looked up in every sub-step,
  // lower and upper not once until the loop ends. The test fixes no exact lifetime, only that 200
  // unasked sub-steps exceed it.
  for (int i = 0; i < 200; ++i) {
    patches.NextSubStep();
    ASSERT_NE(patches.Find(lower, floor), nullptr) << "sub-step " << i;
  }
  EXPECT_EQ(patches.Find(lower, upper), nullptr);
  // floor is the second body of its pair, so forgetting has to match either place in the pair and
  // not just the first.
  patches.Forget(floor);
  EXPECT_EQ(patches.Find(lower, floor), nullptr);
}

}  // namespace

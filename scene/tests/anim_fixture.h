#pragma once

// Base fixture of the animated-parameter tests: an empty record list and a
// known clock (25 frames per second, last frame 100, no run), the newest
// scene file version and the identity axis order.

#include <gtest/gtest.h>

#include "scene/anifloat.h"
#include "scene/nodo.h"
#include "scene/timeline.h"

namespace animtest {

class AnimationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemAllANI();
    FPS = 25;
    maxframes = 100;
    frame = 0;
    tuniversal = 0;
    sim_state = 0;
    workspace_version = kWorkspaceVersion;
    AX = 0;
    AY = 1;
    AZ = 2;
  }
  void TearDown() override {
    RemAllANI();
    AX = 0;
    AY = 1;
    AZ = 2;
  }
};

}  // namespace animtest

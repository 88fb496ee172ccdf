// Spheres and small worlds of them for the world and contact tests.
#pragma once

#include <gtest/gtest.h>

#include "solidsim/simulation_world.h"
#include "solidsim/sphere_body.h"

namespace cvtest {

inline void ExpectVectorNear(DVector a, DVector b, double tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

struct SphereParams {
  double radius = 1.0;
  double mass = 1.0;
  DVector position{};
  DVector velocity{};
  double restitution = 0.0;
  double friction = 0.0;
  bool immovable = false;
  DVector angular_velocity{};
};

// A configured sphere; the caller owns it (or hands it to a world).
template <class Body = sphere_body>
Body* MakeSphere(const SphereParams& s) {
  auto* body = new Body();
  // Fitted as a mesh in world coordinates would be: the centre is where the
  // sphere is, and the configured position becomes its reference point.
  body->SetSize(DVector(2 * s.radius, 2 * s.radius, 2 * s.radius));
  body->SetCenter(s.position);
  configurationInfo c{};
  c.mass = s.mass;
  c.position = s.position;
  c.velocity = s.velocity;
  c.angular_velocity = s.angular_velocity;
  c.scale = DVector(1, 1, 1);
  c.restitution = s.restitution;
  c.friction = s.friction;
  c.inmovable = s.immovable;
  body->SetConfiguration(&c);
  return body;
}

}  // namespace cvtest

/*
 * Implements the sphere as a collision body: its setup, its inertia, and its overlap and contact
 * tests. Sphere against sphere is solved here; another partner type is asked to run its own test,
 * and contacts from it are then turned to this body's side. Both tests first refresh the two world
 * centres and work in lengths multiplied by collision_scale.
 */
#include "solidsim/sphere_body.h"

#include "solidsim/body_fitting.h"
#include "solidsim/mass_properties.h"
#include "solidsim/outline_shape.h"
#include "solidsim/sphere_contacts.h"

namespace cv {

double LargestComponent(const DVector& v) {
  const double yz = v.y > v.z ? v.y : v.z;
  return v.x > yz ? v.x : yz;
}

void TurnContacts(DVector* normals, DVector* points, const double* depths, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    // The shift needs the normal before it is flipped. With normal (0,1,0), depth 0.2 and a point
    // at y = 1.0, the point moves to y = 0.8 and the normal becomes (0,-1,0).
    points[i] -= normals[i] * depths[i];
    normals[i] = -normals[i];
  }
}

bool ContactsFromPartner(rigid_body* self, rigid_body* other, DVector* normals, DVector* points,
                         double* depths, unsigned* count, double* gaps) {
  // A gap is the same seen from either side.
  const bool found = other->ComputeContacts(self, normals, points, depths, count, gaps);
  // Runs even when the partner reports no contact, so *count must hold a valid number in that case
  // too.
  TurnContacts(normals, points, depths, *count);
  return found;
}

}  // namespace cv

namespace {

constexpr int kOutlineVertices = 8;
constexpr int kOutlineFaces = 6;

}  // namespace

sphere_body::sphere_body() {
  type = SPHERE_BODY;
  // The outline box the time-to-contact estimate works on; a sphere without
  // one still collides.
  mesh = dlCreate_poly3D(kOutlineVertices, kOutlineFaces);
  if (mesh) mesh->convex = true;
}

void sphere_body::SetConfiguration(configurationInfo* config) {
  if (!config) return;
  cv::PlaceFittedOutline(*this, *config);

  ApplyConfigurationRecord(*config);
  // size holds diameters: size (2,2,2) with scale (1,3,1) gives radius 1 and wradius 3.
  radius = 0.5 * cv::LargestComponent(size);
  wradius = radius * cv::LargestComponent(scale);
  ApplyConfigurationState(*config);
  SetAllStatusTo(1);
  Compute_WCenter();
}

void sphere_body::ComputeInertia() {
  const double m = 1.0 / inverse_mass;
  const double r = radius;
  body_inertia = DMatrix3(0.4 * m * (r * scale.x) * (r * scale.x), 0, 0, 0, 0.4 * m * (r * scale.y) * (r * scale.y),
                          0, 0, 0, 0.4 * m * (r * scale.z) * (r * scale.z));
  inverse_body_inertia = body_inertia.Inverse();
  const DMatrix3& rot = status[1].orientation;
  // Turns the body-frame inverse into world axes, so it holds only for the orientation in
  // status[1] at this moment.
  status[1].inverse_inertia = rot * inverse_body_inertia * rot.Transpose();
}

bool sphere_body::Refresh(rigid_body* other) {
  if (!other) return false;
  Compute_WCenter();
  other->Compute_WCenter();
  return other->GetType() != NONE_BODY;
}

bool sphere_body::CheckOverlap(rigid_body* other) {
  if (!Refresh(other)) return false;
  switch (other->GetType()) {
    case SPHERE_BODY: {
      const double c = collision_scale;
      return SpheresOverlap(wcenter * c, wradius * c, other->GetWCenter() * c, other->GetWRadio() * c);
    }
    default:
      // The partner must handle spheres itself; handing the test back would recurse without end.
      return other->CheckOverlap(this);
  }
}

bool sphere_body::ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                                  unsigned* count, double* /*gaps*/) {
  if (!count || !Refresh(other)) return false;
  switch (other->GetType()) {
    case SPHERE_BODY: {
      const double c = collision_scale;
      DVector c1 = wcenter * c;
      DVector c2 = other->GetWCenter() * c;
      SphereSphereContact(&c1, wradius * c, &c2, other->GetWRadio() * c, &points[0], &normals[0], &depths[0]);
      *count = 1;
      // The query's normal points towards the partner; contacts point away from it.
      const bool towards_partner = DotProduct(wcenter - points[0] / c, normals[0]) < cv::kTolerance;
      cv::FinishSingleContact(normals, points, depths, c, towards_partner);
      return true;
    }
    default:
      return cv::ContactsFromPartner(this, other, normals, points, depths, count);
  }
}

void sphere_body::FitToPoly3D(poly3D* poly) {
  if (!poly) return;
  DVector g;
  FitBoundingSphere(poly, g, radius);
  size = DVector(2 * radius, 2 * radius, 2 * radius);
  orientation = DMatrix3();
  // The centre is kept relative to the vertex centroid.
  center = g - ScaledVertexCentroid(poly, 1.0, 1.0, 1.0);
  scale = DVector(1, 1, 1);
  radius = 0.5 * cv::LargestComponent(size);
  wradius = radius * cv::LargestComponent(scale);
  // Inertia reads radius and scale, so both must be set by now.
  ComputeInertia();
  Compute_WCenter();
}

double sphere_body::ComputeCollisionScale() {
  collision_scale = 1.0;
  // Brings a small sphere up to unit radius: wradius 0.25 gives 4. Radii of 1 or more, or within
  // the tolerance of zero, keep 1.
  if (wradius > cv::kTolerance && wradius < 1.0) collision_scale = 1.0 / wradius;
  return collision_scale;
}

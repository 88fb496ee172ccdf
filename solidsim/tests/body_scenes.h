// Scenes of factory-made bodies on a floor, shared by the physical tests and
// the benchmarks: unit boxes and spheres built from meshes as the program
// builds them, on a plane body, in the world's own Z-up gravity.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "solidsim/body_factories.h"
#include "solidsim/orientation.h"
#include "solidsim/poly3d.h"
#include "solidsim/rigid_body.h"
#include "solidsim/shape_util.h"
#include "solidsim/simulation_world.h"

namespace cvscene {

struct Material {
  double friction = 0.6;
  double restitution = 0.2;
};

// An axis-aligned block of the given size around the origin: 8 vertices and
// 12 triangles with outward normals, as the program hands meshes over.
inline poly3D* BlockMesh(DVector size) {
  const DVector h = size * 0.5;
  poly3D* p = dlCreate_poly3D(8, 12);
  for (int i = 0; i < 8; ++i)
    p->vertices[i] = DVector((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
  static const int quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  static const double normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  for (int f = 0; f < 6; ++f) {
    const DVector n(normals[f][0], normals[f][1], normals[f][2]);
    const int tri[2][3] = {{quads[f][0], quads[f][1], quads[f][2]}, {quads[f][0], quads[f][2], quads[f][3]}};
    for (int t = 0; t < 2; ++t) {
      poly_face& face = p->faces[2 * f + t];
      face.nvertices = 3;
      for (int k = 0; k < 3; ++k) face.vertex[k] = tri[t][k];
      face.normal = n;
    }
  }
  return p;
}

inline poly3D* CubeMesh(double side) { return BlockMesh(DVector(side, side, side)); }

// A square floor of side `side` in z = 0, normal up, as two triangles.
inline poly3D* FloorMesh(double side) {
  const double h = side / 2;
  poly3D* p = dlCreate_poly3D(4, 2);
  p->vertices[0] = DVector(-h, -h, 0);
  p->vertices[1] = DVector(h, -h, 0);
  p->vertices[2] = DVector(h, h, 0);
  p->vertices[3] = DVector(-h, h, 0);
  const int tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int t = 0; t < 2; ++t) {
    p->faces[t].nvertices = 3;
    for (int k = 0; k < 3; ++k) p->faces[t].vertex[k] = tri[t][k];
    p->faces[t].normal = DVector(0, 0, 1);
  }
  return p;
}

// The seeds a variable names ("a-b" or a single number), else CI's few.
inline std::vector<unsigned> SeedsFrom(const char* variable, std::vector<unsigned> ci) {
  const char* v = std::getenv(variable);
  if (!v || !*v) return ci;
  unsigned a = 0, b = 0;
  if (std::sscanf(v, "%u-%u", &a, &b) == 2 && b >= a) {
    std::vector<unsigned> seeds;
    for (unsigned s = a; s <= b; ++s) seeds.push_back(s);
    return seeds;
  }
  return {static_cast<unsigned>(std::strtoul(v, nullptr, 10))};
}

// Configures `body` as the program configures a body it made: its mass,
// pose, whether it can move, and its material. Passes a null body on.
inline rigid_body* Configured(rigid_body* body, DVector position, DMatrix3 orientation, double mass, bool immovable,
                              const Material& m) {
  if (!body) return nullptr;
  configurationInfo c{};
  c.mass = mass;
  c.position = position;
  c.orientation = orientation;
  c.scale = DVector(1, 1, 1);
  c.inmovable = immovable;
  c.friction = m.friction;
  c.restitution = m.restitution;
  body->SetConfiguration(&c);
  return body;
}

// Configures a factory body made from `mesh`, given in body coordinates: the
// mesh is first placed in the world as the program hands meshes over, and
// destroyed once the body is made.
template <class Factory>
inline rigid_body* Configure(Factory factory, poly3D* mesh, DVector position, DMatrix3 orientation, double mass,
                             bool immovable, const Material& m) {
  for (int i = 0; i < mesh->nvertices; ++i) mesh->vertices[i] = orientation * mesh->vertices[i] + position;
  for (int f = 0; f < mesh->nfaces; ++f) mesh->faces[f].normal = orientation * mesh->faces[f].normal;
  rigid_body* body = factory(mesh);
  dlDestroy(mesh);
  return Configured(body, position, orientation, mass, immovable, m);
}

// A unit-mass cube of side `side` centred at `position`.
inline rigid_body* AddBox(simulation_world& world, DVector position, DMatrix3 orientation = DMatrix3(),
                          double side = 1.0, const Material& m = {}) {
  poly3D* mesh = CubeMesh(side);
  rigid_body* b = Configure(dlCreate_BoxBody, mesh, position, orientation, 1.0, false, m);
  world.InsertBody(b);
  return b;
}

// An octahedron of circumradius r around the origin: 6 vertices, 8 triangles.
inline poly3D* OctahedronMesh(double r) {
  poly3D* p = dlCreate_poly3D(6, 8);
  for (int a = 0; a < 3; ++a) {
    DVector v;
    v[a] = r;
    p->vertices[2 * a] = v;
    p->vertices[2 * a + 1] = -v;
  }
  int f = 0;
  for (int sx = 0; sx < 2; ++sx) {
    for (int sy = 0; sy < 2; ++sy) {
      for (int sz = 0; sz < 2; ++sz) {
        poly_face& face = p->faces[f++];
        face.nvertices = 3;
        face.vertex[0] = sx;
        face.vertex[1] = 2 + sy;
        face.vertex[2] = 4 + sz;
        face.normal = Normaliza(DVector(sx ? -1 : 1, sy ? -1 : 1, sz ? -1 : 1));
      }
    }
  }
  return p;
}

// A unit-mass ball of radius r, fitted to an octahedron.
inline rigid_body* AddSphere(simulation_world& world, DVector position, double r = 0.5, const Material& m = {}) {
  poly3D* mesh = OctahedronMesh(r);
  rigid_body* b = Configure(dlCreate_SphereBody, mesh, position, DMatrix3(), 1.0, false, m);
  world.InsertBody(b);
  return b;
}

// An immovable square plane body of side `side` in z = 0 turned by `tilt`.
inline rigid_body* AddFloor(simulation_world& world, double side = 40.0, DMatrix3 tilt = DMatrix3(),
                            const Material& m = {}) {
  poly3D* mesh = FloorMesh(side);
  rigid_body* b = Configure(dlCreate_PlaneBody, mesh, DVector(), tilt, 1.0, true, m);
  world.InsertBody(b);
  return b;
}

// Twice the kinetic energy plus twice the potential energy in the world's
// gravity, summed over the bodies: constant for a lossless world, falling
// with every loss.
inline double TotalEnergy(simulation_world& world, const std::vector<rigid_body*>& bodies) {
  double e = 0.0;
  for (rigid_body* b : bodies) {
    const statusInfo& s = *b->GetStatus(1);
    e += b->GetEnergy() - 2.0 * b->GetMass() * DotProduct(world.GetGravity(), s.position);
  }
  return e;
}

inline int Sleeping(const std::vector<rigid_body*>& bodies) {
  int n = 0;
  for (rigid_body* b : bodies) n += b->IsActive() ? 0 : 1;
  return n;
}

// A box body's solid in the world: centre, unit axes and half sizes.
struct BoxSolid {
  DVector centre;
  DVector axes[3];
  double half[3];

  explicit BoxSolid(rigid_body* b) {
    const DMatrix3 r = b->GetStatus(1)->orientation * b->GetOrientation();
    centre = b->Compute_WCenter();
    const DVector size = b->GetSize(), scale = b->GetScale();
    const double extent[3] = {size.x * scale.x, size.y * scale.y, size.z * scale.z};
    for (int k = 0; k < 3; ++k) {
      axes[k] = GetMatrixColumn(r, k);
      half[k] = 0.5 * extent[k];
    }
  }
  // Half the box's extent along the unit direction l.
  double Reach(const DVector& l) const {
    double r = 0.0;
    for (int k = 0; k < 3; ++k) r += half[k] * std::fabs(DotProduct(axes[k], l));
    return r;
  }
};

// How deep two boxes overlap: the least overlap of their extents along the
// axes that can part two boxes (the six face normals and the nine cross
// products of an edge of each), which is how far one must move to part them;
// negative by the gap when they are apart.
inline double BoxOverlapDepth(rigid_body* a, rigid_body* b) {
  const BoxSolid x(a), y(b);
  const DVector t = y.centre - x.centre;
  double least = cv::kLargestFloat;
  auto along = [&](DVector l) {
    const double m = l.Modulo();
    if (m < 1e-9) return;
    l = l / m;
    least = std::fmin(least, x.Reach(l) + y.Reach(l) - std::fabs(DotProduct(t, l)));
  };
  for (int i = 0; i < 3; ++i) {
    along(x.axes[i]);
    along(y.axes[i]);
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) along(CrossProduct(x.axes[i], y.axes[j]));
  }
  return least;
}

// How deep a box reaches below the plane z = 0 (negative above it).
inline double BoxDepthInFloor(rigid_body* b) {
  const BoxSolid x(b);
  return x.Reach(DVector(0, 0, 1)) - x.centre.z;
}

// A small deterministic generator for scene layouts.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  // Uniform in [0, 1).
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) * (1.0 / 16777216.0);
  }

 private:
  uint32_t state_;
};

// A turn by `tilt` about a horizontal axis, after a turn about the vertical.
inline DMatrix3 Tilted(double yaw, double tilt, double axis) {
  DMatrix3 spin, lean;
  AxisAngleToMatrix(spin, DVector(0, 0, 1), yaw);
  AxisAngleToMatrix(lean, DVector(std::cos(axis), std::sin(axis), 0), tilt);
  return lean * spin;
}

// A random orientation: a turn of a random angle about a random axis.
inline DMatrix3 RandomTurn(Lcg& rng) {
  const double z = 2 * rng.Next() - 1, a = 2 * 3.141592653589793 * rng.Next();
  const double s = std::sqrt(1 - z * z);
  DMatrix3 m;
  AxisAngleToMatrix(m, DVector(s * std::cos(a), s * std::sin(a), z), 2 * 3.141592653589793 * rng.Next());
  return m;
}

// side x side columns of `height` unit boxes standing on the floor, the
// columns `pitch` apart.
inline std::vector<rigid_body*> BoxColumns(simulation_world& world, int side, int height, double pitch) {
  std::vector<rigid_body*> boxes;
  const double origin = -(side - 1) * pitch / 2;
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      for (int k = 0; k < height; ++k)
        boxes.push_back(AddBox(world, DVector(origin + i * pitch, origin + j * pitch, 0.5 + k)));
    }
  }
  return boxes;
}

// The same layout with every box turned at random and the layers spread out
// vertically, so the boxes fall and tumble into a pile.
inline std::vector<rigid_body*> TumblingBoxes(simulation_world& world, int side, int height, double pitch,
                                              uint32_t seed = 7) {
  Lcg rng(seed);
  std::vector<rigid_body*> boxes;
  const double origin = -(side - 1) * pitch / 2;
  for (int k = 0; k < height; ++k) {
    for (int i = 0; i < side; ++i) {
      for (int j = 0; j < side; ++j) {
        const DVector at(origin + i * pitch, origin + j * pitch, 1.0 + 1.8 * k);
        boxes.push_back(AddBox(world, at, RandomTurn(rng)));
      }
    }
  }
  return boxes;
}

// A run put back to its start as the program's Reset does: each body where
// it started, the world without what its steps learnt. The frames of the run
// after it must repeat the first run's bit for bit.
class RerunCheck {
 public:
  // Notes the bodies' start, before the first step.
  explicit RerunCheck(std::vector<rigid_body*> bodies) : bodies_(std::move(bodies)) {
    for (rigid_body* b : bodies_) starts_.push_back(*b->GetStatus(1));
  }
  // Records one frame of the run under way.
  void Frame() {
    std::vector<double>& log = runs_[rerun_ ? 1 : 0];
    for (rigid_body* b : bodies_) {
      const statusInfo& s = *b->GetStatus(1);
      for (const DVector& v : {s.position, s.velocity, s.angular_velocity, s.angular_momentum}) {
        log.insert(log.end(), {v.x, v.y, v.z});
      }
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) log.push_back(s.orientation(i, j));
      }
      log.push_back(b->IsActive() ? 1.0 : 0.0);
    }
  }
  // Puts the bodies and the world back; the frames recorded next are the
  // rerun's.
  void Reset(simulation_world& world) {
    for (size_t i = 0; i < bodies_.size(); ++i) {
      const statusInfo& s = starts_[i];
      bodies_[i]->Restart(s.position, s.orientation, s.velocity, s.angular_velocity);
    }
    world.ForgetRun();
    rerun_ = true;
  }
  // The first frame at which the rerun differs from the first run (bits
  // compared), -1 when none does.
  int FirstDifference() const {
    const size_t per_frame = bodies_.size() * 22;
    const std::vector<double>& a = runs_[0];
    const std::vector<double>& b = runs_[1];
    if (per_frame == 0) return -1;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
      if (std::memcmp(&a[k], &b[k], sizeof(double)) != 0) return static_cast<int>(k / per_frame);
    }
    return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()) / per_frame);
  }

 private:
  std::vector<rigid_body*> bodies_;
  std::vector<statusInfo> starts_;
  std::vector<double> runs_[2];
  bool rerun_ = false;
};

// One clock step of the program's default stepping: as long as the frame
// has left, but no longer than lets a body's point travel 0.1 m (the run's
// first step a tenth of a millisecond); the daemons' loads pushed anew (a
// gravity of `g` down z), then the world taken through the whole step in
// equal sub-steps no longer than its safe step. Returns the step's length.
inline double ProgramClockStep(simulation_world& world, const std::vector<rigid_body*>& bodies, double frame_left,
                               bool first, double g = 10.0) {
  double inct = first ? std::fmin(frame_left, 1e-4) : frame_left;
  for (rigid_body* b : bodies) {
    const statusInfo& s = *b->GetStatus(1);
    const double speed = s.velocity.Modulo() + s.angular_velocity.Modulo() * b->GetWRadio();
    if (speed * inct > 0.1) inct = 0.1 / speed;
  }
  for (rigid_body* b : bodies) {
    b->ResetExternalForces();
    b->ApplyExternalForce(DVector(0, 0, -g * b->GetMass()));
  }
  for (double left = inct; left > 0.0;) {
    double sub = left;
    const double safe = world.ComputeSafeSimulationTime();
    if (safe > 0.0 && safe < left) sub = left / std::ceil(left / safe * (1.0 - 1e-9));
    const float taken = static_cast<float>(sub);
    world.Simulate(taken);
    left = sub == left ? 0.0 : left - taken;
  }
  return inct;
}

}  // namespace cvscene

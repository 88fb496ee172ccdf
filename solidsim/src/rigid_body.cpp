#include "solidsim/rigid_body.h"

#include <algorithm>
#include <cstring>

#include "solidsim/shape_util.h"

namespace {

// Every body owns a box polyhedron that hull-based partners write its box into.
constexpr int kBoxVertices = 8;
constexpr int kBoxFaces = 6;

}  // namespace

rigid_body::rigid_body() : scale(1.0, 1.0, 1.0) {
  // Snapshots start zero-filled, orientation and inertia included, until the
  // body is configured.
  for (statusInfo& s : status) {
    s.orientation.SetZero();
    s.inverse_inertia.SetZero();
  }
  world_mesh = dlCreate_poly3D(kBoxVertices, kBoxFaces);
}

rigid_body::~rigid_body() {
  dlDestroy(world_mesh);
  world_mesh = nullptr;
  dlDestroy(mesh);
  mesh = nullptr;
}

void rigid_body::SetName(const char* text) {
  if (!text) {
    name[0] = '\0';
    return;
  }
  std::strncpy(name, text, sizeof(name) - 1);
  name[sizeof(name) - 1] = '\0';
}

DVector rigid_body::Compute_WNormal() {
  return status[1].orientation * GetMatrixColumn(orientation, 2);
}

void rigid_body::WakeForLoad() {
  // A steady load is added anew every step after being cleared: woken by
  // it, a body carrying its weight that way could never rest. Loads are
  // summed one by one, so only the world, before it steps, sees the whole.
  if (!active && (rest_force.CuadModulo() > 0.0 || rest_torque.CuadModulo() > 0.0)) return;
  Activate();
}

void rigid_body::ApplyExternalForce(DVector f) {
  external_force += f;
  WakeForLoad();
}

void rigid_body::ApplyExternalForce(DVector f, DVector p) {
  external_force += f;
  external_torque += CrossProduct(p - status[1].position, f);
  WakeForLoad();
}

void rigid_body::ApplyExternalTorque(DVector t) {
  external_torque += t;
  WakeForLoad();
}

void rigid_body::ApplyImpulse(DVector j) {
  status[1].velocity += j * inverse_mass;
  Activate();
}

void rigid_body::ApplyImpulse(DVector j, DVector p) {
  statusInfo& cur = status[1];
  cur.velocity += j * inverse_mass;
  // A contact point within the tolerance of the centre of mass must not spin
  // the body through rounding noise in the lever arm.
  DVector r = p - cur.position;
  r.Adjust(cv::kTolerance);
  cur.angular_momentum += CrossProduct(r, j);
  cur.angular_velocity = cur.inverse_inertia * cur.angular_momentum;
  Activate();
}

namespace {

// Writes entry k of the record, its points starting at `first`; the arrays
// have room for it.
[[gnu::always_inline]] inline void WriteEntry(rigid_body::collisionInfo& c, int k, int first, const DVector* normals,
                                              const DVector* points, const double* gaps, unsigned n,
                                              collision_state s, rigid_body* partner) {
  // The entry's numbers first, the points last: only the points' arrays
  // are then held through the copy.
  c.ncontacts[k] = static_cast<int>(n);
  c.state[k] = s;
  c.partner[k] = partner;
  c.count = k + 1;
  c.start[k + 1] = first + static_cast<int>(n);
  DVector* const normal = c.normal.data() + first;
  DVector* const point = c.point.data() + first;
  double* const gap = c.gap.data() + first;
  for (unsigned i = 0; i < n; ++i) {
    normal[i] = normals[i];
    point[i] = points[i];
    gap[i] = gaps ? gaps[i] : 0.0;
  }
}

// The entry of a record whose arrays must grow first: apart from the usual
// write, so that the pair check's call, which almost never grows them,
// saves no registers for the growth's call.
[[gnu::noinline]] void GrowAndWriteEntry(rigid_body::collisionInfo& c, int k, int first, const DVector* normals,
                                         const DVector* points, const double* gaps, unsigned n, collision_state s,
                                         rigid_body* partner) {
  c.Fit(k, first + static_cast<int>(n));
  WriteEntry(c, k, first, normals, points, gaps, n, s, partner);
}

// Whether v holds at least n elements, by the arrays' byte lengths: no
// division by the element's size.
template <class T>
[[gnu::always_inline]] inline bool Holds(const std::vector<T>& v, size_t n) {
  return reinterpret_cast<const char*>(v.data() + v.size()) - reinterpret_cast<const char*>(v.data()) >=
         static_cast<std::ptrdiff_t>(n * sizeof(T));
}

}  // namespace

bool rigid_body::AddCollision(DVector* normals, DVector* points, unsigned n, collision_state s,
                              rigid_body* partner, const double* gaps) {
  const int k = collisions.count;
  if (k < 0 || k >= cv::kMaxCollisionEntries) return false;
  const int first = collisions.start[k];
  if (first < 0 || n > static_cast<unsigned>(cv::kMaxContactPoints - first)) return false;
  if (n > 0 && (!normals || !points)) return false;

  // Mostly the arrays have room already: they grow only when not.
  const size_t entries = static_cast<size_t>(k) + 1, end = static_cast<size_t>(first) + n;
  if (!Holds(collisions.state, entries) || !Holds(collisions.ncontacts, entries) ||
      !Holds(collisions.partner, entries) || !Holds(collisions.start, entries + 1) ||
      !Holds(collisions.normal, end) || !Holds(collisions.point, end) || !Holds(collisions.gap, end)) [[unlikely]] {
    GrowAndWriteEntry(collisions, k, first, normals, points, gaps, n, s, partner);
    return true;
  }
  // The arrays are read again for the write rather than held from the
  // checks: held, they took every register and went to the stack.
  asm volatile("" ::: "memory");
  WriteEntry(collisions, k, first, normals, points, gaps, n, s, partner);
  return true;
}

void rigid_body::collisionInfo::Fit(int k, int end) {
  // Doubled as needed, so a body that meets more partners than ever before
  // reaches its size in a few steps and keeps it.
  auto fit = [](auto& v, size_t n) {
    if (v.size() < n) v.resize(std::max(n, 2 * v.size()));
  };
  const size_t entries = static_cast<size_t>(k) + 1;
  fit(state, entries);
  fit(ncontacts, entries);
  fit(partner, entries);
  fit(start, entries + 1);
  fit(normal, static_cast<size_t>(end));
  fit(point, static_cast<size_t>(end));
  fit(gap, static_cast<size_t>(end));
}

void rigid_body::ApplyConfigurationRecord(const configurationInfo& config) {
  char text[sizeof(config.name) + 1];
  std::memcpy(text, config.name, sizeof(config.name));
  text[sizeof(config.name)] = '\0';
  SetName(text);
  index = config.index;
  inmovable = config.inmovable;
  scale = config.scale;
  restitution = config.restitution;
  friction = config.friction;
  air_friction = config.air_friction;
  for (int i = 0; i < 3; ++i) user_values[i] = config.user_values[i];
  inverse_mass = 1.0 / config.mass;
}

void rigid_body::ApplyConfigurationState(const configurationInfo& config) {
  statusInfo& cur = status[1];
  cur.orientation = config.orientation;
  cur.position = config.position;
  cur.velocity = config.velocity;
  ComputeInertia();
  SetAngularVelocity(config.angular_velocity);
  cur.force = DVector();
  cur.torque = DVector();
}

void dlDestroy(rigid_body* body) { delete body; }

// The object's stream in the workspace file: written after the base node
// record, each field in its own width, little-endian; the reader skips what
// the file's version predates.

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "host/scene_modified.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "objects/rigid_world.h"
#include "objects/scene_data.h"
#include "scene/anifloat.h"
#include "scene/record_io.h"
#include "scene/workspace.h"
#include "solidsim/rigid_body.h"
#include "solidsim/simulation_world.h"

using cv::GetDVector;
using cv::GetVector;
using cv::PutDVector;
using cv::PutVector;

namespace {

// A wet/dry map side above this is taken for a damaged file.
constexpr int32_t kMaxWetResolution = 8192;
// Old files store one byte per face and vertex; counts above this are damage.
constexpr int32_t kMaxOldCount = 1 << 24;

// The rigid body's current and previous states whole (its angular velocity
// is found from its momentum, and found back the other way only to the last
// bits) and its sleep test follow the record in a chunk of their own: a file
// written before it has none, and its bodies start awake from the pose and
// speeds of the record, as they did.
constexpr unsigned kRestChunk = 0xFABADAE3;

// A box, sphere, cylinder or plane body's fitted shape (centre, axes and
// sizes in the body's frame) follows in a chunk of its own; a file written
// before it has none, and the shape is fitted again where the body stands.
constexpr unsigned kShapeChunk = 0xFABADAE5;

// The rigid body's inverse mass follows in a chunk of its own when it is
// not the one the object's mass gives: a keyed mass that went to zero or
// below left the rigid body the last mass it could take, and a body built
// from the object's mass would be another (or none). A file written before
// it, or with the masses alike, has none, and the body takes the object's.
constexpr unsigned kRigidMassChunk = 0xFABADAF7;

// Whether the rigid body has moved since it was set where it is (its sleep
// test holds a body whose load misses its support only once it has) follows
// in a chunk of its own when it has; a file written before it, or with a
// body not yet moved, has none, and the body is taken as not yet moved.
constexpr unsigned kMovedChunk = 0xFABADAF8;

// Which settle under a changed load the rigid body is in (how many times
// such a change woke it), and for each body it rested on the settle that
// one was going through as it fell asleep (a sleeper is not woken again by
// the settle it slept through), follow in a chunk of their own when any is
// not 0; a file written before it, or without one, reads as all 0.
constexpr unsigned kSettlesChunk = 0xFABADAFD;

// What the rigid world kept of the contacts of the body's pairs (the
// impulses their resting contacts took in the last sub-step, which the next
// starts from: a pile goes on from them) follows in a chunk of its own. A
// pair is written with the later of its two objects in the list, naming
// the earlier, which a reader has set up by then. Written only when the
// world keeps such impulses for the body and they belong to the frame the
// objects stand at (after a cached frame was laid over them the world
// forgets them when the run goes on). A file written before it, or without
// one, reads as none kept, as a world read fresh knows none.
constexpr unsigned kContactsChunk = 0xFABADAF9;
// Bytes of one kept impulse: a byte, then seven doubles.
constexpr long kImpulseBytes = 1 + 7 * 8;
// Bytes of a pair at least: the name, its count and one impulse.
constexpr long kPairBytes = 256 + 4 + kImpulseBytes;

// The object whose rigid body `r` is, among those listed before `self`;
// null when none is.
const Body* EarlierOwner(const Body& self, const rigid_body* r) {
  for (Nodo* n = root; n && n != &self; n = n->next) {
    if (n->type == NT_OBJECT && static_cast<Body*>(n)->rigid == r) return static_cast<Body*>(n);
  }
  return nullptr;
}

void SaveContacts(const Body& self) {
  // The modified mark leaves them out with the run's clocks: a run moves
  // them, a look at a cached frame disowns them, and neither is an edit.
  if (cv::TakingSceneDigest() || SD_ContactsOfAnotherFrame()) return;
  const rigid_body* mine = self.rigid;
  const simulation_world& world = RigidWorld();
  const size_t count = world.KeptImpulseCount();
  struct Pair {
    const Body* partner;
    size_t first, last;
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i < count;) {
    const simulation_world::KeptImpulse first = world.KeptImpulseAt(i);
    auto same_pair = [&first](const simulation_world::KeptImpulse& k) {
      return (k.a == first.a && k.b == first.b) || (k.a == first.b && k.b == first.a);
    };
    size_t j = i + 1;
    while (j < count && same_pair(world.KeptImpulseAt(j))) ++j;
    const rigid_body* other = first.a == mine ? first.b : first.b == mine ? first.a : nullptr;
    if (const Body* partner = other ? EarlierOwner(self, other) : nullptr) pairs.push_back({partner, i, j});
    i = j;
  }
  if (pairs.empty()) return;
  WriteChunk(kContactsChunk);
  cv::PutI32(static_cast<int32_t>(pairs.size()));
  for (const Pair& p : pairs) {
    cv::PutText(p.partner->name, sizeof p.partner->name);
    cv::PutI32(static_cast<int32_t>(p.last - p.first));
    for (size_t k = p.first; k < p.last; ++k) {
      const simulation_world::KeptImpulse e = world.KeptImpulseAt(k);
      cv::PutBool(e.a != mine);
      PutDVector(e.local);
      cv::PutF64(e.normal);
      PutDVector(e.friction);
    }
  }
}

bool LoadContacts(std::vector<Body::SavedPair>& pairs) {
  auto finite = [](const DVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  int32_t count = 0;
  if (!cv::GetI32(count) || count < 1 || count > BytesLeft() / kPairBytes) return false;
  for (int32_t p = 0; p < count; ++p) {
    char name[256];
    int32_t n = 0;
    if (!cv::GetText(name, sizeof name) || !cv::GetI32(n) || n < 1 || n > BytesLeft() / kImpulseBytes) return false;
    Body::SavedPair pair;
    pair.partner = name;
    pair.impulses.resize(static_cast<size_t>(n));
    for (Body::SavedImpulse& e : pair.impulses) {
      if (!(cv::GetBool(e.partner_first) && GetDVector(e.local) && cv::GetF64(e.normal) && GetDVector(e.friction)))
        return false;
      if (!(finite(e.local) && std::isfinite(e.normal) && finite(e.friction))) return false;
    }
    pairs.push_back(std::move(pair));
  }
  return true;
}

// Whether the rigid body holds another mass than the object's gives it.
// A body built with no usable mass (none is kept then) has nothing to keep.
bool KeepsOwnMass(const Body& b, const rigid_body& r) {
  const double inverse = r.inverse_mass;
  if (!(std::isfinite(inverse) && inverse > 0.0)) return false;
  return !(b.mass > 0.0f && inverse == 1.0 / static_cast<double>(b.mass));
}

void SaveShape(const rigid_body& r) {
  WriteChunk(kShapeChunk);
  PutDVector(r.GetCenter());
  for (double e : r.GetOrientation().d) cv::PutF64(e);
  PutDVector(r.GetSize());
}

bool LoadShape(Body::SavedShape& shape) {
  bool ok = GetDVector(shape.center);
  for (double& e : shape.orientation.d) ok = ok && cv::GetF64(e) && std::isfinite(e);
  ok = ok && GetDVector(shape.size);
  for (const DVector* v : {&shape.center, &shape.size})
    ok = ok && std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z);
  ok = ok && shape.size.x >= 0 && shape.size.y >= 0 && shape.size.z >= 0;
  shape.read = ok;
  return ok;
}

void PutStatus(const statusInfo& s) {
  PutDVector(s.position);
  for (double e : s.orientation.d) cv::PutF64(e);
  for (const DVector* v : {&s.velocity, &s.angular_momentum, &s.force, &s.torque, &s.angular_velocity}) PutDVector(*v);
  for (double e : s.inverse_inertia.d) cv::PutF64(e);
}

bool GetStatus(statusInfo& s) {
  bool ok = GetDVector(s.position);
  for (double& e : s.orientation.d) ok = ok && cv::GetF64(e);
  for (DVector* v : {&s.velocity, &s.angular_momentum, &s.force, &s.torque, &s.angular_velocity})
    ok = ok && GetDVector(*v);
  for (double& e : s.inverse_inertia.d) ok = ok && cv::GetF64(e);
  return ok;
}

// The partners SaveRest names, in its order.
template <typename Fn>
void ForEachNamedPartner(const rigid_body& r, Fn fn) {
  const int count = r.rest_partner_count < rigid_body::kRestPartners ? r.rest_partner_count : rigid_body::kRestPartners;
  for (int k = 0; k < count; ++k)
    if (r.rest_partners[k]) fn(k);
}

void SaveRest(const rigid_body& r) {
  WriteChunk(kRestChunk);
  PutStatus(r.status[0]);
  PutStatus(r.status[1]);
  cv::PutBool(!r.active);
  cv::PutBool(r.waits_for_hold);
  cv::PutBool(r.settling);
  cv::PutBool(r.falling_free);
  for (double d : {r.rest_time, r.rest_energy, r.window_peak, r.settle_peak, r.fall_time}) cv::PutF64(d);
  PutDVector(r.rest_force);
  PutDVector(r.rest_torque);
  int named = 0;
  ForEachNamedPartner(r, [&named](int) { ++named; });
  cv::PutI32(named);
  ForEachNamedPartner(r, [&r](int k) {
    cv::PutText(r.rest_partners[k]->name, sizeof r.rest_partners[k]->name);
    PutDVector(r.rest_normals[k]);
  });
}

bool LoadRest(Body::SavedRest& rest) {
  bool asleep = false;
  int32_t count = 0;
  bool ok = GetStatus(rest.previous) && GetStatus(rest.current) && cv::GetBool(asleep) &&
            cv::GetBool(rest.waits_for_hold) && cv::GetBool(rest.settling) &&
            cv::GetBool(rest.falling_free);
  for (double* d : {&rest.rest_time, &rest.rest_energy, &rest.window_peak, &rest.settle_peak, &rest.fall_time})
    ok = ok && cv::GetF64(*d) && std::isfinite(*d);
  ok = ok && GetDVector(rest.rest_force) && GetDVector(rest.rest_torque) && cv::GetI32(count) && count >= 0 &&
       count <= rigid_body::kRestPartners;
  for (int k = 0; ok && k < count; ++k) {
    char name[256];
    DVector n;
    ok = cv::GetText(name, sizeof name) && GetDVector(n);
    if (ok) {
      rest.partners.emplace_back(name);
      rest.normals.push_back(n);
    }
  }
  auto finite = [](const DVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  for (const statusInfo* t : {&rest.previous, &rest.current}) {
    for (const DVector* v :
         {&t->position, &t->velocity, &t->angular_momentum, &t->force, &t->torque, &t->angular_velocity})
      ok = ok && finite(*v);
    for (int e = 0; e < 9; ++e) ok = ok && std::isfinite(t->orientation.d[e]) && std::isfinite(t->inverse_inertia.d[e]);
  }
  ok = ok && finite(rest.rest_force) && finite(rest.rest_torque);
  for (const DVector& n : rest.normals) ok = ok && finite(n);
  rest.awake = !asleep;
  rest.read = ok;
  return ok;
}

void SaveSettles(const rigid_body& r) {
  std::vector<uint32_t> settles;
  bool any = r.settle_count != 0;
  ForEachNamedPartner(r, [&](int k) {
    settles.push_back(r.rest_settles[k]);
    any = any || r.rest_settles[k] != 0;
  });
  if (!any) return;
  WriteChunk(kSettlesChunk);
  cv::PutU32(r.settle_count);
  cv::PutI32(static_cast<int32_t>(settles.size()));
  for (const uint32_t s : settles) cv::PutU32(s);
}

// After LoadRest: one settle for each partner it read.
bool LoadSettles(Body::SavedRest& rest) {
  int32_t count = 0;
  bool ok = cv::GetU32(rest.settle_count) && cv::GetI32(count) && count == static_cast<int32_t>(rest.partners.size());
  rest.settles.assign(ok ? static_cast<size_t>(count) : 0, 0);
  for (size_t k = 0; ok && k < rest.settles.size(); ++k) ok = cv::GetU32(rest.settles[k]);
  return ok;
}

bool Skip(size_t n) {
  uint8_t scratch[256];
  while (n > 0) {
    const size_t step = n < sizeof scratch ? n : sizeof scratch;
    if (!cv::GetBytes(scratch, step)) return false;
    n -= step;
  }
  return true;
}

// The animated channels, in the order of the stream.
using Fields9 = std::array<void*, 9>;
using Fields8 = std::array<void*, 8>;

Fields9 ParticleChannels(Body* b) {
  return {&b->collision_distance, &b->collision_tolerance, &b->distance_tolerance, &b->friction,
          &b->bounce, &b->sticky, &b->roughness, &b->temperature, &b->conductivity};
}

Fields8 RigidChannels(Body* b) {
  return {&b->active, &b->lock_animation, &b->particle_force, &b->impulse,
          &b->elasticity, &b->object_friction, &b->air_friction, &b->mass};
}

template <class Fields>
void SaveChannels(const Fields& fields) {
  for (void* f : fields)
    if (ANIFloat* a = FindANI(f)) a->Save();
}

template <class Fields>
bool LoadChannels(const Fields& fields) {
  for (void* f : fields)
    if (ANIFloat* a = FindANI(f))
      if (!a->Load()) return false;
  return true;
}

}  // namespace

void Body::Save() {
  Nodo::Save();
  SaveObjectRecord();
}

void Body::SaveObjectRecord() {
  cv::PutText(source_name, sizeof source_name);
  cv::PutText(name, sizeof name);
  PutVector(position);
  PutVector(rotation);
  PutVector(scale);
  PutVector(pivot);
  PutVector(extra_vector);
  for (const Vector& v : extra_vectors) PutVector(v);
  PutVector(extra_vectors[3]);
  PutVector(velocity);
  PutVector(angular_velocity);
  PutVector(cg);
  PutVector(initial_velocity);
  PutVector(initial_angular_velocity);
  cv::PutF32(mass);
  for (float f : {friction, bounce, sticky, temperature, conductivity, roughness}) cv::PutF32(f);
  cv::PutI32(thin_face_test);
  cv::PutU8(extra_byte);
  cv::PutF32(collision_distance);
  cv::PutF32(distance_tolerance);
  cv::PutF32(collision_tolerance);
  cv::PutI32(collision_side);
  PutVector(force);
  PutVector(torque);
  for (float f : spare_floats) cv::PutF32(f);
  cv::PutF32(elasticity);
  cv::PutF32(object_friction);
  cv::PutF32(air_friction);
  cv::PutBool(dynamics);
  cv::PutBool(lock_animation);
  cv::PutI32(dynamics_type);
  cv::PutU8(spare_byte);
  cv::PutI32(mesh_side);
  cv::PutBool(active);
  cv::PutText(dynamics_cache_name, sizeof dynamics_cache_name);
  cv::PutBool(output_dynamics);
  cv::PutBool(output_textures);
  cv::PutI32(texture_format);
  cv::PutI32(nf);
  cv::PutI32(nv);
  cv::PutF32(particle_force);
  cv::PutBool(impulse);
  cv::PutBool(show_normals);
  cv::PutF32(normal_size);
  cv::PutI32(normal_type);
  cv::PutBool(normals_reversed);
  cv::PutBool(show_texture);
  cv::PutBool(wet_dry);
  cv::PutI32(wet_resolution);
  cv::PutF32(wet_ageing);
  cv::PutI32(wet_pixel_strength);
  cv::PutI32(wet_filter_loops);
  cv::PutF32(wet_filter_strength);
  const bool map = wet_dry && wet_map && wet_resolution > 0;
  cv::PutU8(map ? 1 : 0);
  if (map) cv::PutBytes(wet_map, static_cast<size_t>(wet_resolution) * wet_resolution);
  cv::PutBool(floating);
  // The reader takes the rigid state whenever dynamics is on, so it is
  // written exactly then: from the rigid body when it exists, else the state
  // read with the scene.
  if (dynamics) {
    DVector p = saved_position, v = saved_velocity, w = saved_angular_velocity;
    double o[9];
    std::memcpy(o, saved_orientation, sizeof o);
    if (rigid) {
      const statusInfo& s = *rigid->GetStatus(1);
      p = s.position;
      v = s.velocity;
      w = s.angular_velocity;
      std::memcpy(o, s.orientation.d, sizeof o);
    }
    PutDVector(p);
    for (double e : o) cv::PutF64(e);
    PutDVector(v);
    PutDVector(w);
  }
  SaveChannels(ParticleChannels(this));
  SaveChannels(RigidChannels(this));
  if (dynamics && rigid) SaveRest(*rigid);
  if (dynamics && rigid && KeepsFittedShape(*rigid)) SaveShape(*rigid);
  if (dynamics && rigid && KeepsOwnMass(*this, *rigid)) {
    WriteChunk(kRigidMassChunk);
    cv::PutF64(rigid->inverse_mass);
  }
  if (dynamics && rigid && rigid->has_moved) {
    WriteChunk(kMovedChunk);
    cv::PutBool(true);
  }
  if (dynamics && rigid) SaveSettles(*rigid);
  if (dynamics && rigid) SaveContacts(*this);
}

void Body::Load() {
  Nodo::Load();
  saved_state_read = false;
  stream_damaged = !LoadObjectRecord();
  if (stream_damaged) cv::RefuseNodeRecord();
}

bool Body::LoadObjectRecord() {
  const int32_t ver = workspace_version;
  Vector scratch;
  bool ok = cv::GetText(source_name, sizeof source_name) && cv::GetText(name, sizeof name) &&
            GetVector(position) && GetVector(rotation) && GetVector(scale) && GetVector(pivot) &&
            GetVector(extra_vector);
  for (Vector& v : extra_vectors) ok = ok && GetVector(v);
  ok = ok && GetVector(scratch) && GetVector(velocity) && GetVector(angular_velocity);
  if (ok && ver > 7)
    ok = GetVector(cg) && GetVector(initial_velocity) && GetVector(initial_angular_velocity) &&
         cv::GetF32(mass);
  ok = ok && cv::GetF32(friction) && cv::GetF32(bounce) && cv::GetF32(sticky) &&
       cv::GetF32(temperature) && cv::GetF32(conductivity) && cv::GetF32(roughness) &&
       cv::GetI32(thin_face_test) && cv::GetU8(extra_byte) && cv::GetF32(collision_distance) &&
       cv::GetF32(distance_tolerance);
  if (ok && ver > 5) ok = cv::GetF32(collision_tolerance);
  if (ok && ver >= 50) ok = cv::GetI32(collision_side);
  ok = ok && GetVector(force) && GetVector(torque);
  for (float& f : spare_floats) ok = ok && cv::GetF32(f);
  ok = ok && cv::GetF32(elasticity) && cv::GetF32(object_friction) && cv::GetF32(air_friction) &&
       cv::GetBool(dynamics) && cv::GetBool(lock_animation) && cv::GetI32(dynamics_type) &&
       cv::GetU8(spare_byte);
  if (ok && ver > 96) ok = cv::GetI32(mesh_side);
  if (ok && ver > 106) ok = cv::GetBool(active);
  if (ok) {
    char cache_name[256];
    uint8_t out = 0;
    ok = cv::GetText(cache_name, sizeof cache_name) && cv::GetU8(out);
    if (ok && ver >= 53) {
      std::memcpy(dynamics_cache_name, cache_name, sizeof cache_name);
      output_dynamics = out != 0;
    } else if (ok && out != 0) {
      output_dynamics = true;
    }
  }
  if (ok && ver > 103) ok = cv::GetBool(output_textures) && cv::GetI32(texture_format);
  int32_t old_nf = 0, old_nv = 0;
  ok = ok && cv::GetI32(old_nf) && cv::GetI32(old_nv);
  if (ok && ver > 27) ok = cv::GetF32(particle_force);
  if (ok && ver > 60) ok = cv::GetBool(impulse);
  if (ok && ver > 42) ok = cv::GetBool(show_normals) && cv::GetF32(normal_size) && cv::GetI32(normal_type);
  if (ok && ver > 58) ok = cv::GetBool(normals_reversed);
  if (ok && ver > 57) ok = cv::GetBool(show_texture);
  if (ok && ver > 101) {
    int32_t resolution = 0;
    uint8_t flag = 0;
    ok = cv::GetBool(wet_dry) && cv::GetI32(resolution) && cv::GetF32(wet_ageing) &&
         cv::GetI32(wet_pixel_strength) && cv::GetI32(wet_filter_loops) &&
         cv::GetF32(wet_filter_strength) && cv::GetU8(flag);
    if (ok) wet_resolution = resolution;
    if (ok && flag == 1) ok = resolution > 0 && resolution <= kMaxWetResolution;
    if (ok && flag == 1) {
      const size_t bytes = static_cast<size_t>(resolution) * resolution;
      std::vector<uint8_t> map(bytes, 0);
      ok = cv::GetBytes(map.data(), bytes);
      if (ok) {
        delete[] wet_map;
        wet_map = new uint8_t[bytes];
        std::memcpy(wet_map, map.data(), bytes);
      }
    }
  }
  if (ok && ver > 80) ok = cv::GetBool(floating);
  if (ok && ver <= 12) {
    ok = old_nf >= 0 && old_nv >= 0 && old_nf <= kMaxOldCount && old_nv <= kMaxOldCount &&
         Skip(static_cast<size_t>(old_nf) + static_cast<size_t>(old_nv));
  }
  if (ok && ver > 26 && dynamics) {
    DVector p, v, w;
    double o[9];
    ok = GetDVector(p);
    for (double& e : o) ok = ok && cv::GetF64(e);
    ok = ok && GetDVector(v) && GetDVector(w);
    if (ok) {
      saved_state_read = true;
      saved_position = p;
      saved_velocity = v;
      saved_angular_velocity = w;
      std::memcpy(saved_orientation, o, sizeof o);
    }
  }
  if (ok && ver > 53) ok = LoadChannels(ParticleChannels(this));
  if (ok && ver >= 79) ok = LoadChannels(RigidChannels(this));
  saved_rest = SavedRest();
  if (ok && ReadChunk(kRestChunk)) ok = LoadRest(saved_rest);
  saved_shape = SavedShape();
  if (ok && ReadChunk(kShapeChunk)) ok = LoadShape(saved_shape);
  saved_inverse_mass = 0.0;
  if (ok && ReadChunk(kRigidMassChunk)) {
    double inverse = 0.0;
    ok = cv::GetF64(inverse) && std::isfinite(inverse) && inverse > 0.0;
    if (ok) saved_inverse_mass = inverse;
  }
  if (ok && ReadChunk(kMovedChunk)) ok = cv::GetBool(saved_rest.has_moved);
  if (ok && ReadChunk(kSettlesChunk)) ok = LoadSettles(saved_rest);
  saved_contacts.clear();
  if (ok && ReadChunk(kContactsChunk)) ok = LoadContacts(saved_contacts);
  if (!ok) saved_contacts.clear();
  return ok;
}

// Particle-object collision: faces of linked objects hashed into the fluid's
// cells, the step shortened for particles closing in on a face, and the
// response of particles that touch one.
//
// Results never depend on the number of partitions: every particle draws its
// random numbers from a stream of its own (seeded by its id and the stepped
// time), and what a response does to other particles and to rigid bodies is
// applied after the whole pass in a fixed order.

#include "fluid/collision.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cvmath/random.h"
#include "fluid/fluid_driver.h"
#include "fluid/fluido.h"
#include "fluid/sim_globals.h"
#include "objects/body.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/simulation_options.h"
#include "solidsim/rigid_body.h"

namespace {

// Weights of corners 1 and 2 in the two components the normal leans on least,
// in double precision; false when the face's projection has no area.
bool FaceWeights(const Face& f, const Vector& point, double& alpha, double& beta) {
    const Vector& n = f.normal;
    const float nx = std::fabs(n.x), ny = std::fabs(n.y), nz = std::fabs(n.z);
    int a = 0, b = 1;
    if (nx >= ny && nx >= nz) {
        a = 1;
        b = 2;
    } else if (ny >= nx && ny >= nz) {
        a = 0;
        b = 2;
    }
    const Vector& v0 = f.v[0]->world;
    const double pa = static_cast<double>(point[a]) - v0[a], pb = static_cast<double>(point[b]) - v0[b];
    const double e1a = static_cast<double>(f.v[1]->world[a]) - v0[a];
    const double e1b = static_cast<double>(f.v[1]->world[b]) - v0[b];
    const double e2a = static_cast<double>(f.v[2]->world[a]) - v0[a];
    const double e2b = static_cast<double>(f.v[2]->world[b]) - v0[b];
    const double d = e2b * e1a - e2a * e1b;
    if (d == 0.0) {
        alpha = beta = -1.0;  // no interior: never inside
        return false;
    }
    alpha = (e2b * pa - e2a * pb) / d;
    beta = (e1a * pb - e1b * pa) / d;
    return true;
}

bool OnFace(double alpha, double beta) { return alpha + beta <= 1.0 && alpha >= 0.0 && beta >= 0.0; }

// ---- random numbers of the particle being collided ----

// The collision runs on the simulation thread only; the stream is reseeded
// for every particle, so the order in which particles are visited does not
// change what any of them draws.
cv::Lcg g_draws;

void SeedDrawsFor(const Particula& p) {
    uint32_t time_bits;
    std::memcpy(&time_bits, &tbuzz, sizeof time_bits);
    uint64_t z = (static_cast<uint64_t>(static_cast<uint32_t>(p.id)) << 32) ^ time_bits;
    // A full-avalanche mix, so neighbouring ids start far apart in the sequence.
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    g_draws.Seed(static_cast<unsigned>(z));
}

float Random01() { return static_cast<float>(g_draws.Draw()) / 32767.0f; }
float Random11() { return 2.0f * (static_cast<float>(g_draws.Draw()) / 32767.0f - 0.5f); }

// ---- effects on others, applied after the pass ----

struct Push {
    int32_t pusher = 0;     // id of the particle whose response it is
    Particula* target = nullptr;
    rigid_body* body = nullptr;
    Vector delta;           // velocity change of target, or the impulse on body
    Vector at;              // where the impulse acts
};

struct PendingPushes {
    const Fluido* fluid = nullptr;
    std::vector<Push> list;

    void Clear() {
        fluid = nullptr;
        list.clear();
    }
    // In the order of the pushing particles' ids; one particle's pushes keep
    // the order of its responses.
    void Apply() {
        std::stable_sort(list.begin(), list.end(),
                         [](const Push& a, const Push& b) { return a.pusher < b.pusher; });
        for (const Push& push : list) {
            if (push.target) push.target->velocity = push.target->velocity + push.delta;
            if (push.body) push.body->ApplyImpulse(DVector(push.delta), DVector(push.at));
        }
        Clear();
    }
};

PendingPushes g_pending;

// ---- parameters of the touched point ----

// A parameter whose channel is driven by a texture takes the texture's value
// at the contact's texture coordinates.
float PerPoint(const ANIFloat* channel, float value, const Face& f) {
    if (channel && channel->texture_node) return channel->GetTextureValue(f.hit_uv.x, f.hit_uv.y);
    return value;
}

bool DrivesFace(const Particula* p, const Face& f) {
    return f.v[0]->link == p || f.v[1]->link == p || f.v[2]->link == p;
}

// Cell of a texture coordinate on a map of n cells a side; coordinates that
// rounding carries onto the far edge stay on the map.
int MapCell(float c, int n) {
    if (!(c > 0.0f)) return 0;
    const float cell = std::trunc(static_cast<float>(n) * c);
    return cell >= static_cast<float>(n) ? n - 1 : static_cast<int>(cell);
}

void Wet(Body& o, const Face& f) {
    if (!o.wet_dry || !o.wet_map || o.wet_resolution <= 0) return;
    const int n = o.wet_resolution;
    const size_t at = static_cast<size_t>(MapCell(f.hit_uv.y, n)) * n + MapCell(f.hit_uv.x, n);
    const int value = o.wet_map[at] + o.wet_pixel_strength;
    o.wet_map[at] = static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// A face out of reach may still be reached within the step: the step is cut
// to a fifth of the time the particle needs to get there.
void LimitStepByFace(Face* f, const Particula* p) {
    FaceTimeOfImpact(f, p);
    if (f->hit_time > 0.0f && f->hit_time < inct && FaceInside(f, f->hit_point, false) != 0) inct = f->hit_time;
}

// A face the particle touches: marks, wet map, heat, stickiness, then the
// response unless the face's side filter excludes the particle. True when the
// velocity changed.
bool Touch(Face* f, Particula* p) {
    Body& o = *f->owner;
    p->flags |= PF_COLLIDED;
    FaceHitUV(f);
    Wet(o, *f);
    if (o.conductivity != 0.0f) p->temperature += (o.temperature - p->temperature) * o.conductivity;
    const float side = (p->position - f->hit_point) * f->normal;
    const float s = PerPoint(o.ani_sticky, o.sticky, *f);
    if (s != 0.0f) p->acceleration = p->acceleration + f->normal * (side > 0.0f ? -s : s);
    if ((o.collision_side == 1 && side > 0.0f) || (o.collision_side == 2 && side < 0.0f)) return false;
    Vector relative;
    if (!FaceApproaching(f, p, relative) || !Respond(f, p, relative)) return false;
    p->contact = &o;
    return true;
}

constexpr int kMaxRetests = 20;

void CollideParticle(const VoxelCell& cell, Particula* p) {
    // A removal mark set earlier in the step (by an emitter's own action)
    // must survive until the next removal point.
    p->flags &= static_cast<uint16_t>(~(PF_OUTSIDE_MESH | PF_COLLIDED));
    for (FaceListNode* node = cell.faces; node; node = node->next) const_cast<Face*>(node->face)->hit_state = 0;
    SeedDrawsFor(*p);
    int retests = 0;
    bool restart = true;
    while (restart && retests <= kMaxRetests) {
        restart = false;
        for (FaceListNode* node = cell.faces; node && !restart; node = node->next) {
            // The cells list the faces of the objects, which the collision
            // marks up as scratch space for the particle at hand.
            Face* f = const_cast<Face*>(node->face);
            if (!f->owner || DrivesFace(p, *f)) continue;
            Body& o = *f->owner;
            if (f->hit_state == 2) {
                Vector relative;
                if (FaceApproaching(f, p, relative)) {
                    Respond(f, p, relative);
                    p->contact = &o;
                    restart = true;
                }
            } else if (f->hit_state == 1) {
                LimitStepByFace(f, p);
            } else {
                ProjectOnFace(f, p);
                const float reach = (Random11() * o.distance_tolerance + 1.0f) * o.collision_distance;
                if (reach < f->hit_distance) {
                    LimitStepByFace(f, p);
                    continue;
                }
                const int where = FaceInside(f, f->hit_point, true);
                if (where == 1 || (where == 2 && FacePathHits(f, p))) restart = Touch(f, p);
            }
        }
        if (restart) ++retests;
    }
}

}  // namespace

void DameAlfaBetaPlease(const Face* face, const Vector& point, float* alpha, float* beta) {
    double a, b;
    FaceWeights(*face, point, a, b);
    *alpha = static_cast<float>(a);
    *beta = static_cast<float>(b);
}

void ProjectOnFace(Face* face, const Particula* p) {
    const float x = (face->v[0]->world - p->position) * face->normal;
    face->hit_point = p->position + face->normal * x;
    face->hit_distance = std::fabs(x);
    face->hit_state = 1;
}

void FaceTimeOfImpact(Face* face, const Particula* p) {
    face->hit_time = 0.0f;
    if (!(face->hit_distance > 0.0)) return;  // on the plane: no direction to close in from
    const Vector u = (p->position - face->hit_point) / static_cast<float>(face->hit_distance);
    const float vp = p->velocity * u;
    const float vf = std::max({face->v[0]->velocity * u, face->v[1]->velocity * u, face->v[2]->velocity * u});
    const float closing = vf - vp;
    // Without a closing speed the old value would be another particle's.
    if (closing != 0.0f) face->hit_time = static_cast<float>(0.2 * face->hit_distance / closing);
}

int FaceInside(Face* face, const Vector& point, bool set_state) {
    double a, b;
    FaceWeights(*face, point, a, b);
    face->alpha = a;
    face->beta = b;
    int where = 0;
    if (OnFace(a, b))
        where = 1;
    else if (a + b <= 1.1 && a >= -0.1 && b >= -0.1)
        where = 2;
    if (set_state && where != 0) face->hit_state = 2;
    return where;
}

bool FacePathHits(Face* face, const Particula* p) {
    const Vector d = Normaliza(p->velocity);
    const float s = std::min({face->v[0]->velocity * d, face->v[1]->velocity * d, face->v[2]->velocity * d});
    const Vector w = p->velocity - d * s;
    const float den = face->normal * w;
    if (!(std::fabs(den) >= 1e-5f)) return false;
    const float t = ((face->v[0]->world - p->position) * face->normal) / den;
    if (t < 0.0f) return false;
    float a, b;
    DameAlfaBetaPlease(face, p->position + w * t, &a, &b);
    if (!OnFace(a, b)) return false;
    face->alpha = a;
    face->beta = b;
    return true;
}

bool FaceApproaching(const Face* face, const Particula* p, Vector& relative) {
    const float a = static_cast<float>(face->alpha), b = static_cast<float>(face->beta);
    const Vector at = face->v[2]->velocity * b + face->v[1]->velocity * a + face->v[0]->velocity * (1.0f - a - b);
    relative = p->velocity - at;
    const float x = face->normal * relative;
    if (!(std::fabs(x) >= 1e-5f)) return false;
    return ((face->v[0]->world - p->position) * face->normal) / x > 0.0f;
}

void FaceHitUV(Face* face) {
    const double a = face->alpha, b = face->beta;
    for (int c = 0; c < 3; ++c) {
        const double x = face->uv[0][c] * (1.0 - a - b) + face->uv[1][c] * a + face->uv[2][c] * b;
        face->hit_uv[c] = static_cast<float>(std::fabs(x - std::trunc(x)));
    }
}

bool Respond(Face* face, Particula* p, const Vector& relative) {
    Body& o = *face->owner;
    // A face left in contact earlier in the walk is answered without passing
    // through Touch: its texture coordinates must be this particle's.
    FaceHitUV(face);
    const float pass = PerPoint(o.ani_collision_tolerance, o.collision_tolerance, *face);
    if (pass > 0.0f && Random01() <= pass) return false;

    Vector n = face->normal;
    const float k = PerPoint(o.ani_roughness, o.roughness, *face);
    if (k != 0.0f) {
        const float rx = Random11() * k;
        const float ry = Random11() * k;
        const float rz = Random11() * k;
        n = n + Vector(rx, ry, rz);
    }
    const float g = relative * n;
    const Vector vn = n * g * (PerPoint(o.ani_bounce, o.bounce, *face) + 1.0f);
    const Vector t = (relative - vn) * PerPoint(o.ani_friction, o.friction, *face);
    const Vector change = vn + t;
    p->velocity = p->velocity - change;

    for (Vertex* v : face->v)
        if (v->link) g_pending.list.push_back(Push{p->id, v->link, nullptr, change, Vector()});
    if (o.dynamics && !o.lock_animation && o.rigid)
        g_pending.list.push_back(Push{p->id, nullptr, o.rigid, change * o.particle_force * p->mass, p->position});
    return true;
}

void CollideBodies(Fluido& f, int partition) {
    // Pushes left by a pass that never reached its last partition may name
    // particles that are gone by now.
    if (partition == 0 || g_pending.fluid != &f) g_pending.Clear();
    g_pending.fluid = &f;
    const VoxelGrid& g = f.voxels;
    if (g.sized && partition >= 0 && partition < kMaxPartitions)
        for (const VoxelCell* cell = g.partitions[partition]; cell; cell = cell->next)
            for (Particula* p = cell->first; p; p = p->next_in_cell) CollideParticle(*cell, p);
    if (partition + 1 >= g.partition_count) g_pending.Apply();
}

namespace cv {

void HashLinkedFaces(Fluido& f) {
    if (!f.emitter) return;
    for (Iterator it(NT_OBJECT, f.emitter); !it.IsDone(); it.Next()) {
        const Body& b = *static_cast<const Body*>(it.current);
        if (!b.enabled || b.nf <= 0 || !b.faces) continue;
        for (int i = 0; i < b.nf; ++i) {
            const Face& face = b.faces[i];
            if (face.degenerate) continue;
            const Vector corners[3] = {face.v[0]->world, face.v[1]->world, face.v[2]->world};
            const Vector velocities[3] = {face.v[0]->velocity, face.v[1]->velocity, face.v[2]->velocity};
            f.HashFace(&face, corners, velocities, b.collision_distance);
        }
    }
}

}  // namespace cv

namespace {

const bool g_wired = [] {
    cv::solver_hooks().collide_partition = CollideBodies;
    cv::fluid_owner_hooks().hash_linked_faces = cv::HashLinkedFaces;
    return true;
}();

}  // namespace

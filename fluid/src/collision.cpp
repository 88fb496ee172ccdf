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
#include "fluid/parallel_runs.h"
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

// ---- what one particle's test finds on a face ----

// Kept off the face, so that partitions may test the same face at once; a
// particle starts with a clean record for every face of its cell.
struct Hit {
    Vector point;          // foot of the particle on the face plane
    double distance = 0.0;  // from the particle to its foot
    double alpha = 0.0, beta = 0.0;
    float time = 0.0f;     // a fifth of the time to reach the plane
    Vector uv;
    uint8_t state = 0;     // 0 untested, 1 projected, 2 in contact
};

Hit HitOf(const Face& f) {
    Hit h;
    h.point = f.hit_point;
    h.distance = f.hit_distance;
    h.alpha = f.alpha;
    h.beta = f.beta;
    h.time = f.hit_time;
    h.uv = f.hit_uv;
    h.state = f.hit_state;
    return h;
}

void PutHit(Face& f, const Hit& h) {
    f.hit_point = h.point;
    f.hit_distance = h.distance;
    f.alpha = h.alpha;
    f.beta = h.beta;
    f.hit_time = h.time;
    f.hit_uv = h.uv;
    f.hit_state = h.state;
}

// ---- effects on others, applied after the pass ----

struct Push {
    int32_t pusher = 0;     // id of the particle whose response it is
    Particula* target = nullptr;
    rigid_body* body = nullptr;
    Vector delta;           // velocity change of target, or the impulse on body
    Vector at;              // where the impulse acts
    Body* wetted = nullptr;  // a wet map pixel to darken
    size_t pixel = 0;
};

// One partition's share of a pass: its random stream, the pushes and wet
// pixels it leaves for the end of the pass, the lowest step it found, and
// the face records of the particle at hand.
struct PartitionPass {
    cv::Lcg draws;
    std::vector<Push> pushes;
    float step = 0.0f;
    std::vector<Hit> hits;
};

PartitionPass g_partitions[kMaxPartitions];
thread_local PartitionPass* t_pass = &g_partitions[0];

PartitionPass& Pass() { return *t_pass; }

// The stream is reseeded for every particle, so the order in which particles
// are visited does not change what any of them draws.
void SeedDrawsFor(const Particula& p) {
    uint32_t time_bits;
    std::memcpy(&time_bits, &tbuzz, sizeof time_bits);
    uint64_t z = (static_cast<uint64_t>(static_cast<uint32_t>(p.id)) << 32) ^ time_bits;
    // A full-avalanche mix, so neighbouring ids start far apart in the sequence.
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    Pass().draws.Seed(static_cast<unsigned>(z));
}

float Random01() { return static_cast<float>(Pass().draws.Draw()) / 32767.0f; }
float Random11() { return 2.0f * (static_cast<float>(Pass().draws.Draw()) / 32767.0f - 0.5f); }

// In the order of the pushing particles' ids; one particle's pushes keep the
// order of its responses, and a particle belongs to one partition.
void ApplyPushes(int partitions) {
    std::vector<Push>& all = g_partitions[0].pushes;
    for (int k = 1; k < partitions; ++k) {
        std::vector<Push>& more = g_partitions[k].pushes;
        all.insert(all.end(), more.begin(), more.end());
        more.clear();
    }
    std::stable_sort(all.begin(), all.end(), [](const Push& a, const Push& b) { return a.pusher < b.pusher; });
    for (const Push& push : all) {
        if (push.target) push.target->velocity = push.target->velocity + push.delta;
        // While only particles run no body moves: a push it took would be
        // held in its velocity and spent at once when the full run starts.
        if (push.body && fullsim_latched) push.body->ApplyImpulse(DVector(push.delta), DVector(push.at));
        if (push.wetted) {
            Body& o = *push.wetted;
            const int value = o.wet_map[push.pixel] + o.wet_pixel_strength;
            o.wet_map[push.pixel] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        }
    }
    all.clear();
}

// ---- parameters of the touched point ----

// A parameter whose channel is driven by a texture takes the texture's value
// at the contact's texture coordinates.
float PerPoint(const ANIFloat* channel, float value, const Hit& h) {
    if (channel && channel->texture_node) return channel->GetTextureValue(h.uv.x, h.uv.y);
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

void Wet(Body& o, const Hit& h, const Particula& p) {
    if (!o.wet_dry || !o.wet_map || o.wet_resolution <= 0) return;
    const int n = o.wet_resolution;
    Push wet;
    wet.pusher = p.id;
    wet.wetted = &o;
    wet.pixel = static_cast<size_t>(MapCell(h.uv.y, n)) * n + MapCell(h.uv.x, n);
    Pass().pushes.push_back(wet);
}

// ---- the face tests ----

void ProjectOnFace(const Face& face, Hit& h, const Particula* p) {
    const float x = (face.v[0]->world - p->position) * face.normal;
    h.point = p->position + face.normal * x;
    h.distance = std::fabs(x);
    h.state = 1;
}

void FaceTimeOfImpact(const Face& face, Hit& h, const Particula* p) {
    h.time = 0.0f;
    if (!(h.distance > 0.0)) return;  // on the plane: no direction to close in from
    const Vector u = (p->position - h.point) / static_cast<float>(h.distance);
    const float vp = p->velocity * u;
    const float vf = std::max({face.v[0]->velocity * u, face.v[1]->velocity * u, face.v[2]->velocity * u});
    const float closing = vf - vp;
    if (closing != 0.0f) h.time = static_cast<float>(0.2 * h.distance / closing);
}

int FaceInside(const Face& face, Hit& h, const Vector& point, bool set_state) {
    double a, b;
    FaceWeights(face, point, a, b);
    h.alpha = a;
    h.beta = b;
    int where = 0;
    if (OnFace(a, b))
        where = 1;
    else if (a + b <= 1.1 && a >= -0.1 && b >= -0.1)
        where = 2;
    if (set_state && where != 0) h.state = 2;
    return where;
}

// Whether the particle's path, relative to the slowest corner, meets the
// face proper; alpha and beta then hold the weights of the meeting point.
bool FacePathHits(const Face& face, Hit& h, const Particula* p) {
    const Vector d = Normaliza(p->velocity);
    const float s = std::min({face.v[0]->velocity * d, face.v[1]->velocity * d, face.v[2]->velocity * d});
    const Vector w = p->velocity - d * s;
    const float den = face.normal * w;
    if (!(std::fabs(den) >= 1e-5f)) return false;
    const float t = ((face.v[0]->world - p->position) * face.normal) / den;
    if (t < 0.0f) return false;
    float a, b;
    DameAlfaBetaPlease(&face, p->position + w * t, &a, &b);
    if (!OnFace(a, b)) return false;
    h.alpha = a;
    h.beta = b;
    return true;
}

// Whether the particle moves towards the face plane; `relative` receives the
// particle's velocity relative to the face at (alpha, beta).
bool FaceApproaching(const Face& face, const Hit& h, const Particula* p, Vector& relative) {
    const float a = static_cast<float>(h.alpha), b = static_cast<float>(h.beta);
    const Vector at = face.v[2]->velocity * b + face.v[1]->velocity * a + face.v[0]->velocity * (1.0f - a - b);
    relative = p->velocity - at;
    const float x = face.normal * relative;
    if (!(std::fabs(x) >= 1e-5f)) return false;
    return ((face.v[0]->world - p->position) * face.normal) / x > 0.0f;
}

void FaceHitUV(const Face& face, Hit& h) {
    const double a = h.alpha, b = h.beta;
    for (int c = 0; c < 3; ++c) {
        const double x = face.uv[0][c] * (1.0 - a - b) + face.uv[1][c] * a + face.uv[2][c] * b;
        h.uv[c] = static_cast<float>(std::fabs(x - std::trunc(x)));
    }
}

// The velocity change of a particle touching a face, with `relative` its
// velocity relative to the face; false when the particle passes through.
bool Respond(const Face& face, Hit& h, Particula* p, const Vector& relative) {
    Body& o = *face.owner;
    // A face left in contact earlier in the walk is answered without passing
    // through Touch: its texture coordinates must be this particle's.
    FaceHitUV(face, h);
    const float pass = PerPoint(o.ani_collision_tolerance, o.collision_tolerance, h);
    if (pass > 0.0f && Random01() <= pass) return false;

    Vector n = face.normal;
    const float k = PerPoint(o.ani_roughness, o.roughness, h);
    if (k != 0.0f) {
        const float rx = Random11() * k;
        const float ry = Random11() * k;
        const float rz = Random11() * k;
        n = n + Vector(rx, ry, rz);
    }
    const float g = relative * n;
    const Vector vn = n * g * (PerPoint(o.ani_bounce, o.bounce, h) + 1.0f);
    const Vector t = (relative - vn) * PerPoint(o.ani_friction, o.friction, h);
    const Vector change = vn + t;
    p->velocity = p->velocity - change;

    std::vector<Push>& pushes = Pass().pushes;
    for (Vertex* v : face.v)
        if (v->link) pushes.push_back(Push{p->id, v->link, nullptr, change, Vector()});
    if (o.dynamics && !o.lock_animation && o.rigid)
        pushes.push_back(Push{p->id, nullptr, o.rigid, change * o.particle_force * p->mass, p->position});
    return true;
}

// A face out of reach may still be reached within the step: the step is cut
// to a fifth of the time the particle needs to get there. The pass keeps the
// lowest such time; the step it started with bounds the search, so what is
// found does not depend on the particles tested before.
void LimitStepByFace(const Face& f, Hit& h, const Particula* p) {
    FaceTimeOfImpact(f, h, p);
    if (h.time > 0.0f && h.time < inct && FaceInside(f, h, h.point, false) != 0)
        Pass().step = std::min(Pass().step, h.time);
}

// A face the particle touches: marks, wet map, heat, stickiness, then the
// response unless the face's side filter excludes the particle. True when the
// velocity changed.
bool Touch(const Face& f, Hit& h, Particula* p) {
    Body& o = *f.owner;
    p->flags |= PF_COLLIDED;
    FaceHitUV(f, h);
    Wet(o, h, *p);
    if (o.conductivity != 0.0f) p->temperature += (o.temperature - p->temperature) * o.conductivity;
    const float side = (p->position - h.point) * f.normal;
    const float s = PerPoint(o.ani_sticky, o.sticky, h);
    if (s != 0.0f) p->acceleration = p->acceleration + f.normal * (side > 0.0f ? -s : s);
    if ((o.collision_side == 1 && side > 0.0f) || (o.collision_side == 2 && side < 0.0f)) return false;
    Vector relative;
    if (!FaceApproaching(f, h, p, relative) || !Respond(f, h, p, relative)) return false;
    p->contact = &o;
    return true;
}

constexpr int kMaxRetests = 20;

// The marks a collision pass sets anew. A removal mark set earlier in the
// step (by an emitter's own action) must survive until the next removal point.
constexpr uint16_t kPassMarks = PF_OUTSIDE_MESH | PF_COLLIDED;

void ClearPassMarks(Particula* p) { p->flags &= static_cast<uint16_t>(~kPassMarks); }

// Asks for the cache lines of a particle's record a collision test reads.
void PrefetchRecord(const Particula* p) {
    const char* at = reinterpret_cast<const char*>(p);
    for (std::size_t line = 0; line < sizeof(Particula); line += 64) __builtin_prefetch(at + line);
}

// A particle's tests against the faces of its cell; its marks are already
// cleared.
void CollideParticle(const VoxelCell& cell, Particula* p) {
    std::vector<Hit>& hits = Pass().hits;
    hits.clear();
    for (FaceListNode* node = cell.faces; node; node = node->next) hits.emplace_back();
    SeedDrawsFor(*p);
    int retests = 0;
    bool restart = true;
    while (restart && retests <= kMaxRetests) {
        restart = false;
        std::size_t i = 0;
        for (FaceListNode* node = cell.faces; node && !restart; node = node->next, ++i) {
            const Face& f = *node->face;
            Hit& h = hits[i];
            if (!f.owner || DrivesFace(p, f)) continue;
            Body& o = *f.owner;
            if (h.state == 2) {
                Vector relative;
                if (FaceApproaching(f, h, p, relative)) {
                    Respond(f, h, p, relative);
                    p->contact = &o;
                    restart = true;
                }
            } else if (h.state == 1) {
                LimitStepByFace(f, h, p);
            } else {
                ProjectOnFace(f, h, p);
                const float reach = (Random11() * o.distance_tolerance + 1.0f) * o.collision_distance;
                if (reach < h.distance) {
                    LimitStepByFace(f, h, p);
                    continue;
                }
                const int where = FaceInside(f, h, h.point, true);
                if (where == 1 || (where == 2 && FacePathHits(f, h, p))) restart = Touch(f, h, p);
            }
        }
        if (restart) ++retests;
    }
}

}  // namespace

namespace {

// One partition's cells: what the particles do to others waits in the
// partition's own record. With `marks_cleared` the marks of every particle
// in the grid were cleared before the pass, and a cell without faces, whose
// particles have nothing else to do, is not visited at all.
void CollideCells(Fluido& f, int partition, bool marks_cleared) {
    if (partition < 0 || partition >= kMaxPartitions) return;
    const VoxelGrid& g = f.voxels;
    PartitionPass& pass = g_partitions[partition];
    PartitionPass* const outer = t_pass;
    t_pass = &pass;
    pass.step = inct;
    if (marks_cleared) {
        // The list is as hashed, so the cell order holds each cell's own
        // particles in its chain's order: the same particles in the same
        // order as the chains give them, read from arrays, so that the
        // cells and records to come are fetched while one is tested.
        const CellOrder& o = g.order;
        const int32_t end = o.first_cell[partition + 1];
        constexpr int32_t kCellsAhead = 8, kParticlesAhead = 3;
        for (int32_t c = o.first_cell[partition]; c < end; ++c) {
            if (c + kCellsAhead < end) __builtin_prefetch(o.cells[c + kCellsAhead]);
            const VoxelCell* cell = o.cells[c];
            if (!cell->faces) continue;
            const int32_t from = cell->slot, to = from + cell->count;
            for (int32_t s = from; s < std::min(to, from + kParticlesAhead); ++s) PrefetchRecord(o.who[s]);
            for (int32_t s = from; s < to; ++s) {
                if (s + kParticlesAhead < to) PrefetchRecord(o.who[s + kParticlesAhead]);
                CollideParticle(*cell, o.who[s]);
            }
        }
        t_pass = outer;
        return;
    }
    for (const VoxelCell* cell = g.partitions[partition]; cell; cell = cell->next) {
        for (Particula* p = cell->first; p; p = p->next_in_cell) {
            ClearPassMarks(p);
            if (cell->faces) CollideParticle(*cell, p);
        }
    }
    t_pass = outer;
}

// The marks of every particle the grid holds, cleared in the order of the
// fluid's list: the records lie in memory about in that order, so they are
// read in a stream, while the cells' chains jump about. A particle's
// collision touches only its own marks, so clearing them all first leaves
// every particle as clearing each before its own tests would. False when the
// list changed since the grid was hashed (the cells' walk clears them then).
bool ClearMarksInListOrder(const Fluido& f, int threads) {
    const std::vector<Particula*>* listed = f.HashedList();
    if (!listed) return false;
    const std::vector<Particula*>& all = *listed;
    const std::vector<int32_t>& slot_of = f.voxels.order.slot_of;
    if (slot_of.size() < all.size()) return false;
    cv::ParallelWalk(all.size(), threads, [&](int, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (slot_of[i] >= 0) ClearPassMarks(all[i]);
    });
    return true;
}

}  // namespace

void CollideBodies(Fluido& f, int partition) { CollideCells(f, partition, false); }

void DameAlfaBetaPlease(const Face* face, const Vector& point, float* alpha, float* beta) {
    double a, b;
    FaceWeights(*face, point, a, b);
    *alpha = static_cast<float>(a);
    *beta = static_cast<float>(b);
}

int FaceInside(Face* face, const Vector& point, bool set_state) {
    Hit h = HitOf(*face);
    const int where = FaceInside(*face, h, point, set_state);
    PutHit(*face, h);
    return where;
}

void FaceHitUV(Face* face) {
    Hit h = HitOf(*face);
    FaceHitUV(*face, h);
    PutHit(*face, h);
}

void CollidePass(Fluido& f, int threads) {
    if (!f.voxels.sized) return;  // no grid this step: no faces hashed either
    const int parts = std::clamp(f.voxels.partition_count, 1, kMaxPartitions);
    const bool cleared = ClearMarksInListOrder(f, threads);
    cv::InParallel(parts, threads, [&](int k) { CollideCells(f, k, cleared); });
    float step = inct;
    for (int k = 0; k < parts; ++k) step = std::min(step, g_partitions[k].step);
    inct = step;
    ApplyPushes(parts);
}

namespace cv {

void HashLinkedFaces(Fluido& f) {
    if (!f.emitter) return;
    // The faces in their order, then hashed on the workers.
    static thread_local std::vector<Fluido::SweptFace> faces;
    faces.clear();
    for (Iterator it(NT_OBJECT, f.emitter); !it.IsDone(); it.Next()) {
        const Body& b = *static_cast<const Body*>(it.current);
        if (!b.enabled || b.nf <= 0 || !b.faces) continue;
        for (int i = 0; i < b.nf; ++i) {
            const Face& face = b.faces[i];
            if (face.degenerate) continue;
            Fluido::SweptFace& sf = faces.emplace_back();
            sf.face = &face;
            for (int c = 0; c < 3; ++c) {
                sf.corners[c] = face.v[c]->world;
                sf.velocities[c] = face.v[c]->velocity;
            }
            sf.collision_distance = b.collision_distance;
        }
    }
    f.HashSweptFaces(faces);
}

}  // namespace cv

namespace {

const bool g_wired = [] {
    cv::solver_hooks().collide = CollidePass;
    cv::fluid_owner_hooks().hash_linked_faces = cv::HashLinkedFaces;
    return true;
}();

}  // namespace

// The fluid record of the emitter's node stream and the fluid's part of the
// particle data section of the scene file.

#include "fluid/fluid_stream.h"
#include "fluid/fluid_pages.h"
#include "fluid/particle_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "chunkfile/le_io.h"
#include "host/scene_modified.h"
#include "fluid/fluido.h"
#include "fluid/particle_group.h"
#include "particle_data_io.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/record_io.h"
#include "scene/workspace.h"

namespace cv {

namespace {

// Particles of an emitter that reloads them from its own cache are not
// stored in its record.
constexpr uint32_t kOwnParticleCache = CAP_NO_FRAME_RELOAD | CAP_NO_REPLAY_RELOAD;

// Versions that changed the fluid record.
constexpr int32_t kVersionPointSize = 8;
constexpr int32_t kVersionDoubleResolution = 10;
constexpr int32_t kVersionReserved24 = 15;
constexpr int32_t kVersionExtPressureCurve = 23;
constexpr int32_t kVersionReserved27 = 46;
constexpr int32_t kVersionReserved29 = 55;
constexpr int32_t kVersionElastics = 68;
constexpr int32_t kVersionReserved28 = 77;
constexpr int32_t kVersionElasticCurves = 78;
constexpr int32_t kVersionPdcSwitch = 90;
constexpr int32_t kVersionCachedParticlesSkipped = 94;
constexpr int32_t kVersionParticleIds = 99;
constexpr int32_t kVersionSprings = 69;
constexpr int kOldElasticBytes = 33;

uint32_t Capabilities(const Fluido& f) { return f.emitter ? f.emitter->flags : 0; }

// Fluids whose record was read without its particles (their emitter reloads
// them after the scene is read), with the particle count the record stored:
// the particle data section still describes that many particles, and is read
// past by that count. Main thread, during a scene read.
std::unordered_map<const Fluido*, int32_t> g_unstored_particles;

// Channel blocks of fluids whose particles the scene does not store (their
// emitter loads them again from its own files as the scene is set up), with
// the number of particles they describe: the session's particles carried
// them (another node's marks on each particle), and the particles loaded
// again get them back when they are as many. Main thread, during a scene read.
struct WaitingBlocks {
    int32_t particles = 0;
    std::vector<StagedChannel> channels;
};
std::unordered_map<const Fluido*, WaitingBlocks> g_waiting_blocks;

// The number of particles the fluid's blocks of the particle data section
// describe. A fluid that holds particles already is never one whose record
// skipped them.
int32_t ParticlesInSection(const Fluido& f) {
    const auto found = g_unstored_particles.find(&f);
    return found != g_unstored_particles.end() && f.count == 0 ? found->second : f.count;
}

bool Skip(int n) {
    uint8_t scratch[64];
    while (n > 0) {
        const int step = n < 64 ? n : 64;
        if (!GetBytes(scratch, static_cast<std::size_t>(step))) return false;
        n -= step;
    }
    return true;
}

void PutZeros(int n) {
    for (int i = 0; i < n; ++i) PutU8(0);
}

// The curves of internal pressure and viscosity, external pressure, then the
// four elastic parameters, as the record stores them.
std::vector<float*> CurveFields(Fluido& f) {
    return {&f.internal_pressure, &f.viscosity,          &f.external_pressure,  &f.elastic.spring,
            &f.elastic.damping,   &f.elastic.elastic_limit, &f.elastic.break_limit};
}

void SaveCurve(float* field) {
    if (const ANIFloat* record = FindANI(field)) {
        record->Save();
    } else {
        // A fluid without an emitter has no curves: keep the layout.
        const ANIFloat empty;
        empty.Save();
    }
}

bool LoadCurve(float* field) {
    if (ANIFloat* record = FindANI(field)) return record->Load();
    ANIFloat discarded;
    return discarded.Load();
}

struct StoredParticle {
    Vector position, velocity, force, acceleration;
    float density = 0, isolation = 0, temperature = 0, viscosity = 0;
    uint16_t flags = 0;
    int32_t id = 0;
};

bool ReadStoredParticle(StoredParticle& p, bool with_id) {
    uint32_t contact = 0;
    return GetVector(p.position) && GetF32(p.density) && GetVector(p.velocity) && GetVector(p.force) &&
           GetVector(p.acceleration) && GetF32(p.isolation) && GetU32(contact) && GetF32(p.temperature) &&
           GetF32(p.viscosity) && GetU16(p.flags) && (!with_id || GetI32(p.id));
}

void WriteStoredParticle(const Particula& p) {
    PutVector(p.position);
    PutF32(p.density);
    PutVector(p.velocity);
    PutVector(p.force);
    PutVector(p.acceleration);
    PutF32(p.isolation);
    PutU32(0);  // the contact reference has no meaning outside the running program
    PutF32(p.temperature);
    PutF32(p.viscosity);
    PutU16(p.flags);
    PutI32(p.id);
}

// Reads every stored record first: a record cut short creates nothing.
bool LoadParticles(Fluido& f, int32_t stored) {
    const int32_t v = workspace_version;
    const bool with_id = v >= kVersionParticleIds;
    std::vector<StoredParticle> records;
    for (int32_t i = 0; i < stored; ++i) {
        StoredParticle p;
        if (!ReadStoredParticle(p, with_id)) return false;
        records.push_back(p);
    }
    if (f.count > 0 || f.First()) f.RemoveALLParticles();
    RecreateParticles(f, records.size(), [&records, with_id](Particula& p, std::size_t i) {
        const StoredParticle& r = records[i];
        p.position = r.position;
        p.density = r.density;
        p.velocity = r.velocity;
        p.force = r.force;
        p.acceleration = r.acceleration;
        p.isolation = r.isolation;
        p.temperature = r.temperature;
        p.viscosity = r.viscosity;
        p.flags = r.flags;
        if (with_id) p.id = r.id;  // older files keep the ids creation gave
    });
    return true;
}

}  // namespace

void SaveFluid(Fluido& f) {
    PutI32(kFluidRecordVersion);
    PutI32(f.count);
    PutF32(f.h);
    PutVector(f.box_max);
    PutVector(f.box_min);
    PutF32(f.cell_size);
    PutI32(f.max_particles);
    PutF32(f.spacing);
    PutF32(f.particle_mass);
    PutVector(f.colour_a);
    PutF64(f.resolution);
    for (float v : {f.density, f.viscosity, f.internal_pressure, f.external_pressure}) PutF32(v);
    PutBool(f.full_viscosity);
    PutU8(static_cast<uint8_t>(f.type & 0xFF));
    for (float v : {f.temperature, f.external_temperature, f.heat_capacity, f.heat_conductivity}) PutF32(v);
    PutText(f.material_name, sizeof f.material_name);
    PutText(f.material_description, sizeof f.material_description);
    // The grid's dimensions stay in the record's layout but are never read
    // back (a read fluid sizes its grid at its first step): a grid a run left
    // standing is no part of the scene, so a scene saved after a run reads
    // back and saves again byte for byte.
    for (int i = 0; i < 3; ++i) PutI32(0);
    PutBool(f.elastic.on);
    for (float v : {f.elastic.spring, f.elastic.damping, f.elastic.elastic_limit, f.elastic.break_limit}) PutF32(v);
    for (float v : {f.speed_max, f.speed_min, f.pressure_max, f.pressure_min, f.temp_max, f.temp_min}) PutF32(v);
    for (bool b : f.auto_range) PutBool(b);
    for (int r : {RANGE_SPEED, RANGE_PRESSURE, RANGE_TEMPERATURE}) {
        PutF32(f.user_max[r]);
        PutF32(f.user_min[r]);
    }
    PutBool(f.out_lw_points);
    PutBool(f.out_binary);
    PutZeros(1);
    PutBool(f.out_ascii);
    PutBool(f.out_pdc);
    PutZeros(1 + 8 + 1);
    PutI32(f.colour_mode);
    PutI32(f.fixed_points);
    PutText(f.file_prefix, sizeof f.file_prefix);
    PutBool(f.out_lw_first_only);
    PutI32(f.file_frame_offset);
    PutText(f.output_folder, sizeof f.output_folder);
    PutF32(f.period_accum);
    PutF32(f.point_size);
    PutF32(f.line_length);
    PutBool(f.velocity_lines);
    // The modified mark leaves each particle's numbers out (their count is in).
    if (!(Capabilities(f) & kOwnParticleCache) && !TakingSceneDigest())
        for (const Particula* p = f.First(); p; p = p->next) WriteStoredParticle(*p);
    for (float* field : CurveFields(f)) SaveCurve(field);
}

bool LoadFluid(Fluido& f) {
    const int32_t v = workspace_version;
    int32_t record_version = 0, stored = 0, grid[3] = {};
    bool ok = GetI32(record_version) && GetI32(stored) && GetF32(f.h) && GetVector(f.box_max) &&
              GetVector(f.box_min) && GetF32(f.cell_size) && GetI32(f.max_particles) && GetF32(f.spacing) &&
              GetF32(f.particle_mass) && GetVector(f.colour_a);
    double resolution = f.resolution;
    if (ok && v >= kVersionDoubleResolution) {
        ok = GetF64(resolution);
    } else if (ok) {
        int32_t whole = 0;
        ok = GetI32(whole);
        resolution = whole;
    }
    if (ok && !CheckReadNumber(f.emitter, "Resolution", resolution)) return false;
    if (ok) f.SetResolution(resolution);
    uint8_t type = 0;
    ok = ok && GetF32(f.density) && GetF32(f.viscosity) && GetF32(f.internal_pressure) &&
         GetF32(f.external_pressure) && GetBool(f.full_viscosity) && GetU8(type);
    if (ok) f.type = static_cast<FluidType>((f.type & ~0xFF) | type);
    ok = ok && GetF32(f.temperature) && GetF32(f.external_temperature) && GetF32(f.heat_capacity) &&
         GetF32(f.heat_conductivity) && GetText(f.material_name, sizeof f.material_name) &&
         GetText(f.material_description, sizeof f.material_description) && GetI32(grid[0]) && GetI32(grid[1]) &&
         GetI32(grid[2]);
    // The grid is sized again from the particles at every step; the stored
    // dimensions describe no grid that exists after loading.
    if (v >= kVersionElastics)
        ok = ok && GetBool(f.elastic.on) && GetF32(f.elastic.spring) && GetF32(f.elastic.damping) &&
             GetF32(f.elastic.elastic_limit) && GetF32(f.elastic.break_limit);
    else
        ok = ok && Skip(kOldElasticBytes);
    ok = ok && GetF32(f.speed_max) && GetF32(f.speed_min) && GetF32(f.pressure_max) && GetF32(f.pressure_min) &&
         GetF32(f.temp_max) && GetF32(f.temp_min);
    for (bool& b : f.auto_range) ok = ok && GetBool(b);
    for (int r : {RANGE_SPEED, RANGE_PRESSURE, RANGE_TEMPERATURE})
        ok = ok && GetF32(f.user_max[r]) && GetF32(f.user_min[r]);
    ok = ok && GetBool(f.out_lw_points) && GetBool(f.out_binary);
    if (v >= kVersionReserved24) ok = ok && Skip(1);
    ok = ok && GetBool(f.out_ascii);
    if (v >= kVersionPdcSwitch) ok = ok && GetBool(f.out_pdc);
    if (v >= kVersionReserved27) ok = ok && Skip(1);
    if (v >= kVersionReserved28) ok = ok && Skip(8);
    if (v >= kVersionReserved29) ok = ok && Skip(1);
    ok = ok && GetI32(f.colour_mode) && GetI32(f.fixed_points) && GetText(f.file_prefix, sizeof f.file_prefix) &&
         GetBool(f.out_lw_first_only) && GetI32(f.file_frame_offset) &&
         GetText(f.output_folder, sizeof f.output_folder) && GetF32(f.period_accum);
    if (ok && v <= kVersionDoubleResolution && f.emitter)
        std::snprintf(f.output_folder, sizeof f.output_folder, "%s", SafeFileComponent(f.emitter->name).c_str());
    if (v >= kVersionPointSize)
        ok = ok && GetF32(f.point_size) && GetF32(f.line_length) && GetBool(f.velocity_lines);
    // No writer stores a negative particle count, nor a spacing that is no
    // length (emitters divide by it): the record is damaged.
    if (!ok || stored < 0 || !(f.spacing > 0.0f) || !std::isfinite(f.spacing)) return false;
    if (!FluidNumbersRead(f)) return false;

    const bool skipped = (Capabilities(f) & kOwnParticleCache) && v >= kVersionCachedParticlesSkipped;
    g_unstored_particles.erase(&f);
    if (skipped) g_unstored_particles[&f] = stored;
    else if (!LoadParticles(f, stored)) return false;

    std::vector<float*> curves = CurveFields(f);
    std::size_t read = 2;
    if (v >= kVersionExtPressureCurve) read = 3;
    if (v >= kVersionElasticCurves) read = curves.size();
    for (std::size_t i = 0; i < read; ++i)
        if (!LoadCurve(curves[i])) return false;
    return true;
}

namespace {

struct WholeParticle {
    float mass = 0, density = 0, pressure = 0, temperature = 0, heat_rate = 0, viscosity = 0, age = 0, isolation = 0;
    Vector position, velocity, force, acceleration, uvw, normal;
    int32_t id = 0;
    uint16_t flags = 0;
};
// Eight floats, six vectors, the id and the flags.
constexpr int64_t kWholeParticleSize = 8 * 4 + 6 * 12 + 4 + 2;

}  // namespace

void SaveParticlesWhole(const Fluido& f) {
    PutI32(f.count);
    PutI32(f.id_counter);
    for (const Particula* p = f.First(); p; p = p->next) {
        for (float v : {p->mass, p->density, p->pressure, p->temperature, p->heat_rate, p->viscosity, p->age,
                        p->isolation})
            PutF32(v);
        for (const Vector* v : {&p->position, &p->velocity, &p->force, &p->acceleration, &p->uvw, &p->normal})
            PutVector(*v);
        PutI32(p->id);
        PutU16(p->flags);
    }
}

bool LoadParticlesWhole(Fluido& f) {
    int32_t n = 0, last = 0;
    if (!GetI32(n) || !GetI32(last) || n < 0 || last < 0 || n * kWholeParticleSize > BytesLeft()) return false;
    // The particle data section describes as many particles as the record
    // stored.
    const auto stored = g_unstored_particles.find(&f);
    if (stored != g_unstored_particles.end() && stored->second != n) return false;
    std::vector<WholeParticle> records(static_cast<std::size_t>(n));
    // Taken as they stand, as the particle records of the fluid record are:
    // a particle a run sent off to no number is the session's too.
    for (WholeParticle& r : records) {
        bool ok = true;
        for (float* v : {&r.mass, &r.density, &r.pressure, &r.temperature, &r.heat_rate, &r.viscosity, &r.age,
                         &r.isolation})
            ok = ok && GetF32(*v);
        for (Vector* v : {&r.position, &r.velocity, &r.force, &r.acceleration, &r.uvw, &r.normal})
            ok = ok && GetVector(*v);
        if (!ok || !GetI32(r.id) || !GetU16(r.flags)) return false;
    }
    if (f.count > 0 || f.First()) f.RemoveALLParticles();
    RecreateParticles(f, records.size(), [&records](Particula& p, std::size_t i) {
        const WholeParticle& r = records[i];
        p.mass = r.mass;
        p.density = r.density;
        p.pressure = r.pressure;
        p.temperature = r.temperature;
        p.heat_rate = r.heat_rate;
        p.viscosity = r.viscosity;
        p.age = r.age;
        p.isolation = r.isolation;
        p.position = r.position;
        p.velocity = r.velocity;
        p.force = r.force;
        p.acceleration = r.acceleration;
        p.uvw = r.uvw;
        p.normal = r.normal;
        p.id = r.id;
        p.flags = r.flags;
    });
    // The last id given as the session had it: never below an id a particle
    // holds.
    if (last > f.id_counter) f.id_counter = last;
    return true;
}

void SaveData(const Fluido& f) {
    CurrentFile out;
    WriteChannelBlock(out, f, true);
}

bool LoadData(Fluido& f) {
    CurrentFile in;
    std::vector<StagedChannel> channels;
    const int32_t described = ParticlesInSection(f);
    if (!ReadChannelBlock(in, described, channels)) return false;
    // The blocks of particles that the emitter loads again itself wait for
    // them (to the end of the set-up).
    g_waiting_blocks.erase(&f);
    if (f.count == 0 && described > 0) g_waiting_blocks[&f] = {described, channels};
    TakeTextureCoordinates(f, channels);
    ApplyChannels(f, channels);
    if (workspace_version < kVersionSprings) g_unstored_particles.erase(&f);
    return true;
}

void SaveSprings(const Fluido& f) {
    CurrentFile out;
    WriteSpringBlock(out, f);
}

bool LoadSprings(Fluido& f) {
    CurrentFile in;
    StagedSprings springs;
    const int32_t particles = ParticlesInSection(f);
    g_unstored_particles.erase(&f);
    if (!ReadSpringBlock(in, particles, springs)) return false;
    ApplySprings(f, springs);
    return true;
}

void GiveBackWaitingBlocks() {
    std::unordered_map<const Fluido*, WaitingBlocks> waiting;
    waiting.swap(g_waiting_blocks);
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        Fluido* f = static_cast<Creador*>(it.current)->fluid;
        const auto found = f ? waiting.find(f) : waiting.end();
        if (found == waiting.end() || f->count != found->second.particles) continue;
        std::vector<StagedChannel>& channels = found->second.channels;
        TakeTextureCoordinates(*f, channels);
        // Into the channels the particles have now, by owner and kind; the
        // spring lists are the loaded particles' own.
        for (const StagedChannel& c : channels) {
            const int index = f->FindData(ChannelOwner(*f, c), c.kind);
            if (index < 0 || IsSpringChannel(*f, index) || f->channels[index].size != c.size) continue;
            const std::size_t size = static_cast<std::size_t>(c.size);
            std::size_t i = 0, at = 0;
            for (Particula* p = f->First(); p && i < c.present.size(); p = p->next, ++i) {
                if (!p->data) continue;
                if (!c.present[i]) {
                    std::free(p->data[index]);
                    p->data[index] = nullptr;
                    continue;
                }
                const uint8_t* bytes = c.blocks.data() + at;
                at += size;
                if ((p->data[index] || p->AllocData(index)) && size > 0) std::memcpy(p->data[index], bytes, size);
            }
        }
    }
}

// One number of every emitter's particles in list order (their ages, their
// masses): per emitter its particle count, then that many numbers. A count
// that is not the fluid's (its particles were not read, or its emitter loads
// them itself, with these numbers) is read past. The modified mark takes the
// counts alone: each particle's numbers are left out of it.
void SaveParticleFloats(float Particula::*field) {
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        const Fluido* f = static_cast<Creador*>(it.current)->fluid;
        PutI32(f ? f->count : 0);
        if (f && !TakingSceneDigest())
            for (const Particula* p = f->First(); p; p = p->next) PutF32(p->*field);
    }
}

bool LoadParticleFloats(float Particula::*field, const char* what) {
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        Fluido* f = static_cast<Creador*>(it.current)->fluid;
        int32_t n = 0;
        if (!GetI32(n) || n < 0 || static_cast<int64_t>(n) * 4 > BytesLeft()) return false;
        if (!f || n != f->count) {
            if (!Skip(n * 4)) return false;
            continue;
        }
        std::vector<float> values(static_cast<std::size_t>(n));
        for (float& v : values)
            if (!GetF32(v) || !CheckReadNumber(it.current, what, v)) return false;
        std::size_t i = 0;
        for (Particula* p = f->First(); p && i < values.size(); p = p->next) p->*field = values[i++];
    }
    return true;
}

void SaveParticleAges() { SaveParticleFloats(&Particula::age); }
bool LoadParticleAges() { return LoadParticleFloats(&Particula::age, "Particle age"); }

// What every emitter's fluid carries from step to step besides its
// particles, in list order: the last id given (the particles a run removed
// leave it above the largest id stored, and the next particle made must get
// the id it would have got in the session) and the texture axes new
// particles take their coordinates from (a Texture Gizmo sets them). A fluid
// whose particles its emitter loads itself keeps the last id that loading
// gives it.
void SaveFluidState() {
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        const Fluido* f = static_cast<Creador*>(it.current)->fluid;
        PutI32(f ? f->id_counter : 0);
        const Matrix axes = f ? f->texture_matrix : Matrix();
        for (float v : axes.e) PutF32(v);
    }
}

bool LoadFluidState() {
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        Fluido* f = static_cast<Creador*>(it.current)->fluid;
        int32_t last = 0;
        Matrix axes;
        if (!GetI32(last) || last < 0) return false;
        for (float& v : axes.e)
            if (!GetF32(v) || !std::isfinite(v)) return false;
        if (!f) continue;
        f->texture_matrix = axes;
        // Never below an id a particle holds: ids are not given twice.
        if (!g_unstored_particles.count(f) && last > f->id_counter) f->id_counter = last;
    }
    return true;
}

// The texture axes each fluid's run started from, in list order: a flag,
// and when it is set the sixteen numbers.
void SaveRunStartAxes() {
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        const Fluido* f = static_cast<Creador*>(it.current)->fluid;
        const bool held = f && f->run_start_axes_held;
        PutU8(held ? 1 : 0);
        if (held)
            for (float v : f->run_start_axes.e) PutF32(v);
    }
}

bool LoadRunStartAxes() {
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        Fluido* f = static_cast<Creador*>(it.current)->fluid;
        uint8_t held = 0;
        if (!GetU8(held) || held > 1) return false;
        Matrix axes;
        if (held)
            for (float& v : axes.e)
                if (!GetF32(v) || !std::isfinite(v)) return false;
        if (!f) continue;
        f->run_start_axes = axes;
        f->run_start_axes_held = held != 0;
    }
    return true;
}

// The masses of every emitter's particles in list order, laid out as the
// ages are. A particle is made with its fluid's particle mass, and the
// particle records keep no mass: a split killer's children share their
// parent's, and a fluid whose density changed after it emitted keeps the
// masses its particles were made with. Written only when some particle's
// mass is not its fluid's, so the files of other scenes stay as they were.
bool ParticleMassesHeld() {
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        const Fluido* f = static_cast<Creador*>(it.current)->fluid;
        if (!f || (Capabilities(*f) & kOwnParticleCache)) continue;
        for (const Particula* p = f->First(); p; p = p->next)
            if (p->mass != f->particle_mass) return true;
    }
    return false;
}

void SaveParticleMasses() { SaveParticleFloats(&Particula::mass); }
bool LoadParticleMasses() { return LoadParticleFloats(&Particula::mass, "Particle mass"); }

void InstallFluidStreamHooks() {
    EmitterHooks& emitter = EmitterPanelHooks();
    emitter.save_fluid = [](Fluido& f) { SaveFluid(f); };
    emitter.load_fluid = [](Fluido& f) { return LoadFluid(f); };
    WorkspaceHooks& ws = Workspace();
    ws.save_emitter_particles = [](Nodo* node) {
        const Creador* e = dynamic_cast<Creador*>(node);
        // Every particle's channels and springs: left out of the modified mark.
        if (!e || !e->fluid || TakingSceneDigest()) return;
        SaveData(*e->fluid);
        SaveSprings(*e->fluid);
    };
    // An emitter's fluid is looked at before a save; other nodes by the hook
    // this one takes over.
    static const char* (*earlier)(const Nodo*) = nullptr;
    static const auto check = [](const Nodo* node) -> const char* {
        const auto* e = dynamic_cast<const Creador*>(node);
        if (e && e->fluid) return FluidNonFiniteItem(*e->fluid);
        return earlier ? earlier(node) : nullptr;
    };
    if (ws.non_finite_item != +check) {
        earlier = ws.non_finite_item;
        ws.non_finite_item = +check;
    }
    ws.load_emitter_particles = [](Nodo* node) {
        Creador* e = dynamic_cast<Creador*>(node);
        if (!e || !e->fluid) return true;
        if (!LoadData(*e->fluid)) return false;
        return workspace_version < kVersionSprings || LoadSprings(*e->fluid);
    };
    ws.save_particle_ages = SaveParticleAges;
    ws.load_particle_ages = LoadParticleAges;
    ws.save_fluid_state = SaveFluidState;
    ws.load_fluid_state = LoadFluidState;
    ws.save_run_start_axes = SaveRunStartAxes;
    ws.load_run_start_axes = LoadRunStartAxes;
    ws.particle_masses_held = ParticleMassesHeld;
    ws.save_particle_masses = SaveParticleMasses;
    ws.load_particle_masses = LoadParticleMasses;
    InstallParticleGroupHooks();
    InstallEmitterPanelHooks();
}

}  // namespace cv

void Fluido::Save() { cv::SaveFluid(*this); }
bool Fluido::Load() { return cv::LoadFluid(*this); }
void Fluido::SaveData() const { cv::SaveData(*this); }
bool Fluido::LoadData() { return cv::LoadData(*this); }
void Fluido::SaveSprings() const { cv::SaveSprings(*this); }
bool Fluido::LoadSprings() { return cv::LoadSprings(*this); }

#include "fluid/fluido.h"
#include "fluid/run_control.h"
#include "fluid/run_state.h"
#include "fluid/fluid_pages.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include "cvmath/random.h"
#include "fluid/muelle.h"
#include "fluid_report.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"

std::mutex remove_mutex;

namespace cv {


FluidOwnerHooks& fluid_owner_hooks() {
    static FluidOwnerHooks hooks;
    return hooks;
}

}  // namespace cv

namespace {

cv::FluidOwnerHooks& Hooks() { return cv::fluid_owner_hooks(); }

uint32_t Capabilities(const Creador* emitter) {
    if (!emitter || !Hooks().capabilities) return 0;
    return Hooks().capabilities(emitter);
}

// Blocks are handed out rounded up to 8 bytes: a channel whose file size is
// 4 (the spring list head) must still hold a 64-bit pointer in memory.
void* NewZeroedBlock(int32_t size) {
    const std::size_t bytes = (static_cast<std::size_t>(std::max<int32_t>(size, 1)) + 7u) & ~std::size_t{7};
    return std::calloc(1, bytes);
}

// The texture axes are the basis columns of the texture matrix (elements
// 0-2, 4-6, 8-10) and its origin the translation (12-14).
struct TextureFrame {
    Vector axis[3];
    Vector origin;
};

TextureFrame FrameOf(const Matrix& m) {
    const float* e = m.e;
    TextureFrame f;
    for (int i = 0; i < 3; ++i) f.axis[i] = Vector(e[4 * i], e[4 * i + 1], e[4 * i + 2]);
    f.origin = Vector(e[12], e[13], e[14]);
    return f;
}

// Coordinates of an offset along the three axes, each axis scaled by its own
// squared length so that a unit step along an axis gives a unit coordinate.
Vector Project(const TextureFrame& f, const Vector& d) {
    return Vector((d * f.axis[0]) / f.axis[0].CuadModulo(), (d * f.axis[1]) / f.axis[1].CuadModulo(),
                  (d * f.axis[2]) / f.axis[2].CuadModulo());
}

// The fluid's animated parameters with the labels and item ids of their
// panel items. The first three are the ones an emitter clone copies.
struct AnimatedParameter {
    const char* label;
    int item_id;
    float* (*field)(Fluido&);
};
const AnimatedParameter kAnimatedParameters[] = {
    {"Int. Pressure", 162, [](Fluido& f) { return &f.internal_pressure; }},
    {"Ext. pressure", 163, [](Fluido& f) { return &f.external_pressure; }},
    {"Viscosity", 164, [](Fluido& f) { return &f.viscosity; }},
    {"Spring", 246, [](Fluido& f) { return &f.elastic.spring; }},
    {"Damping", 247, [](Fluido& f) { return &f.elastic.damping; }},
    {"Elastic limit", 248, [](Fluido& f) { return &f.elastic.elastic_limit; }},
    {"Break limit", 249, [](Fluido& f) { return &f.elastic.break_limit; }},
};
constexpr int kClonedAnimatedParameters = 3;

}  // namespace

// ---------------------------------------------------------------------------
// Construction

Fluido::Fluido(Creador* owner) : emitter(owner) {
    SetDefaults();
    particle_mass = density * 0.001f;
    shown_resolution = resolution * 0.001;
    if (owner && Hooks().name) {
        const char* name = Hooks().name(owner);
        std::snprintf(emitter_name, sizeof emitter_name, "%s", name ? name : "");
        std::snprintf(file_prefix, sizeof file_prefix, "%s", name ? name : "");
    }
    face_pool = AllocInit("FACE LISTS");
    voxels.voxels = AllocInit("VOXELS");
    if (owner) {
        for (const AnimatedParameter& a : kAnimatedParameters) {
            ANIFloat* record = CreateANI(owner, a.field(*this), ANI_FLOAT, a.label, 0.0f,
                                         std::numeric_limits<float>::max());
            record->item_id = a.item_id;
            // Bound to its panel item, the record's curve reaches the field
            // through the page's change callback.
            record->item = cv::FluidPageItem(a.item_id);
        }
    }
}

Fluido::~Fluido() {
    // The records drive this fluid's fields: none may outlive them.
    for (const AnimatedParameter& a : kAnimatedParameters)
        while (ANIFloat* record = FindANI(a.field(*this))) RemANI(record);
    RemoveALLParticles();
    ReleaseRetired();
    FreeAllData();
    DropIndex();
    AllocFree(face_pool);
    FreeNeighborsPool();
    AllocFree(voxels.voxels);
}

void Fluido::SetDefaults() {
    max_particles = 50000;
    std::snprintf(material_name, sizeof material_name, "%s", "Generic");
    material_description[0] = '\0';
    external_pressure = 1.0f;
    internal_pressure = 1.0f;
    type = LIQUID;
    density = 1000.0f;
    temperature = 300.0f;
    external_temperature = 300.0f;
    heat_conductivity = 0.4f;
    heat_capacity = 750.0f;
    viscosity = 3.0f;
    full_viscosity = true;
}

bool Fluido::SetResolution(double value) {
    if (!(value > 0.0) || !std::isfinite(value)) return false;
    resolution = value;
    shown_resolution = value * 0.001;
    return true;
}

bool Fluido::SetDensity(float value) {
    if (!(value > 0.0f) || !std::isfinite(value)) return false;
    density = value;
    return true;
}

// ---------------------------------------------------------------------------
// Particles

Particula* Fluido::CreaParticula(const Vector& pos, const Vector& vel) {
    Particula* p = new (std::nothrow) Particula;
    if (!p) return nullptr;
    if (!channels.empty()) {
        p->data = new (std::nothrow) void*[channels.size()]();
        if (!p->data) {
            delete p;
            return nullptr;
        }
    }
    p->next = root.next;
    if (root.next) root.next->prev = p;
    p->prev = &root;
    root.next = p;

    p->position = pos;
    // A particle file holds velocity plus force, which turns a velocity of
    // -0 into +0: made +0 here (a fill's direction times a speed of 0), a
    // particle read back from its frame's file is the particle as it was
    // made, and a scene saved before a look at frame 0 is the one saved after.
    p->velocity = vel + Vector(0.0f, 0.0f, 0.0f);
    p->mass = particle_mass;
    p->density = density;
    p->temperature = temperature;
    p->viscosity = viscosity;
    p->fluid = this;
    ++count;
    ++list_version_;
    p->id = NewParticleId();
    TexturaParticula(*p);
    if (emitter && Hooks().particle_created) Hooks().particle_created(*this, *p);
    return p;
}

int32_t Fluido::NewParticleId() {
    if (id_counter < std::numeric_limits<int32_t>::max()) return ++id_counter;
    // The counter cannot go on: a run of the ids left free, found afresh
    // once it is used up (a removal only frees more).
    if (free_ids_next >= free_ids_end) {
        std::vector<int32_t> carried;
        carried.reserve(static_cast<std::size_t>(std::max(count, 0)));
        for (const Particula* q = root.next; q; q = q->next)
            if (q->id > 0) carried.push_back(q->id);
        std::sort(carried.begin(), carried.end());
        int64_t free = 1;
        std::size_t k = 0;
        for (; k < carried.size() && carried[k] <= free; ++k)
            if (carried[k] == free) ++free;
        free_ids_next = free;
        free_ids_end = k < carried.size() ? int64_t(carried[k]) : int64_t(std::numeric_limits<int32_t>::max()) + 1;
    }
    return static_cast<int32_t>(free_ids_next++);
}

void Fluido::FreeParticle(Particula* p) {
    if (emitter && Hooks().particle_removed) Hooks().particle_removed(emitter, p);
    if (p->data) {
        for (std::size_t i = 0; i < channels.size(); ++i) std::free(p->data[i]);
        delete[] p->data;
        p->data = nullptr;
    }
    if (lent_) {
        p->prev = nullptr;  // in no list: a second removal only warns
        p->next = retired_;
        retired_ = p;
        return;
    }
    delete p;
}

void Fluido::ReleaseRetired() {
    lent_ = false;
    while (Particula* p = retired_) {
        retired_ = p->next;
        delete p;
    }
}

void Fluido::RemoveParticula(Particula* p) {
    if (!p) return;
    // A particle without predecessor is in no list: nothing may be unlinked
    // through it, and freeing it could leave a list pointing at freed memory.
    if (!p->prev) {
        cv::FluidWarning("Error in root particle");
        return;
    }
    p->prev->next = p->next;
    if (p->next) p->next->prev = p->prev;
    ++list_version_;
    // The lookup snapshot must not hand out a freed particle.
    DropIndex();
    // Nor may a spring of the particles that stay.
    cv::DetachSprings(*this, *p);
    FreeParticle(p);
    --count;
}

void Fluido::RemoveALLParticles() {
    // An empty fluid still numbers its next particle 1 again: a fluid whose
    // particles all left during a run is reset as a fresh one is.
    if (count == 0 && !root.next) {
        id_counter = 0;
        return;
    }
    std::lock_guard<std::mutex> lock(remove_mutex);
    count = 0;  // a viewport starting to draw meanwhile sees an empty fluid
    ++list_version_;
    DropIndex();
    for (Particula* p = root.next; p;) {
        Particula* next = p->next;
        cv::FreeOwnSprings(*this, *p);
        FreeParticle(p);
        p = next;
    }
    root.next = nullptr;
    count = 0;
    id_counter = 0;
    free_ids_next = free_ids_end = 0;
}

const std::vector<Particula*>& Fluido::ListSnapshot() const {
    if (snapshot_version_ != list_version_) {
        snapshot_.clear();
        for (Particula* p = root.next; p; p = p->next) snapshot_.push_back(p);
        snapshot_version_ = list_version_;
    }
    return snapshot_;
}

void Fluido::DropIndex() {
    delete[] index;
    index = nullptr;
    index_count = 0;
}

Particula* Fluido::FindParticle(int32_t id) {
    if (id == -1) {
        DropIndex();
        return nullptr;
    }
    if (count == 0) return nullptr;
    if (!index) {
        index = new (std::nothrow) Particula*[count];
        if (!index) return FindParticle_Brute(id);
        int32_t n = 0;
        for (Particula* p = root.next; p && n < count; p = p->next) index[n++] = p;
        index_count = n;
        std::sort(index, index + n, [](const Particula* a, const Particula* b) { return a->id < b->id; });
    }
    Particula** end = index + index_count;
    Particula** at = std::lower_bound(index, end, id, [](const Particula* p, int32_t v) { return p->id < v; });
    return (at != end && (*at)->id == id) ? *at : nullptr;
}

Particula* Fluido::FindParticle_Brute(int32_t id) const {
    for (Particula* p = root.next; p; p = p->next)
        if (p->id == id) return p;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Data channels

bool Particula::AllocData(int i) {
    if (!fluid || i < 0 || i >= fluid->ChannelCount() || !data) return false;
    void* block = NewZeroedBlock(fluid->channels[i].size);
    if (!block) return false;
    // A fresh spring block holds an empty list: the old list's springs go
    // first, so that none is left linked into the freed block.
    if (data[i] && i == cv::SpringChannel(*fluid)) cv::DropOwnSprings(*fluid, *this);
    std::free(data[i]);
    data[i] = block;
    return true;
}

int Fluido::AllocData(int size, Nodo* owner, int kind) {
    const std::size_t n = channels.size() + 1;
    // Every particle's block array grows or none does: an array shorter than
    // the channel list would be indexed past its end. Out of memory, the
    // channel is not added (-1).
    std::vector<void**> grown;
    grown.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (Particula* p = root.next; p; p = p->next) {
        void** array = new (std::nothrow) void*[n]();
        if (!array) {
            for (void** made : grown) delete[] made;
            return -1;
        }
        grown.push_back(array);
    }
    std::size_t k = 0;
    for (Particula* p = root.next; p; p = p->next, ++k) {
        void** array = grown[k];
        if (p->data) std::copy(p->data, p->data + (n - 1), array);
        delete[] p->data;
        array[n - 1] = NewZeroedBlock(size);
        p->data = array;
    }
    channels.push_back(DataChannel{size, owner, kind});
    return static_cast<int>(n - 1);
}

int Fluido::FindData(const Nodo* owner, int kind) const {
    for (std::size_t i = 0; i < channels.size(); ++i)
        if (channels[i].owner == owner && channels[i].kind == kind) return static_cast<int>(i);
    return -1;
}

void Fluido::FreeData(int i) {
    const int n = ChannelCount();
    if (i < 0 || i >= n) return;
    // The spring channel's blocks hold only the heads of the spring lists.
    if (i == cv::SpringChannel(*this))
        for (Particula* p = root.next; p; p = p->next) cv::FreeOwnSprings(*this, *p);
    for (Particula* p = root.next; p; p = p->next) {
        if (!p->data) continue;
        std::free(p->data[i]);
        std::copy(p->data + i + 1, p->data + n, p->data + i);
        p->data[n - 1] = nullptr;
        if (n == 1) {
            delete[] p->data;
            p->data = nullptr;
        }
    }
    channels.erase(channels.begin() + i);
}

void Fluido::FreeData(const Nodo* owner) {
    for (int i = 0; i < ChannelCount();) {
        if (channels[i].owner == owner)
            FreeData(i);
        else
            ++i;
    }
}

void Fluido::FreeAllData() {
    if (cv::SpringChannel(*this) >= 0)
        for (Particula* p = root.next; p; p = p->next) cv::FreeOwnSprings(*this, *p);
    for (Particula* p = root.next; p; p = p->next) {
        if (!p->data) continue;
        for (std::size_t i = 0; i < channels.size(); ++i) std::free(p->data[i]);
        delete[] p->data;
        p->data = nullptr;
    }
    channels.clear();
}

// ---------------------------------------------------------------------------
// Smoothing length, texture coordinates, reset, copies

void Fluido::ApplySmoothingLength(float new_h) {
    h = new_h;
    inv_h = 1.0f / h;
    inv_h2 = 1.0f / (h * h);
    cell_size = 2.0f * h;
    const float pi = 3.1415927f;
    const float r = 4.0f * h;
    K = 15.0f / (pi * (r * r * r));
    G = -3.0f * K / h;
}

namespace {
float SmoothingLengthFor(double resolution) {
    return static_cast<float>(1.0 / std::pow(resolution, 0.3333333));
}
}  // namespace

void Fluido::CalculaAche() {
    if (count == 0) return;
    const float new_h = (Capabilities(emitter) & CAP_KEEP_SMOOTHING) ? h : SmoothingLengthFor(resolution);
    ApplySmoothingLength(new_h);
}

void Fluido::TexturaParticula(Particula& p) const {
    const TextureFrame f = FrameOf(texture_matrix);
    const Vector c = Project(f, p.position - f.origin);
    p.uvw = Vector(c.x + 0.5f, c.y, c.z + 0.5f);
}

PressureTemperatureBounds Fluido::MeasurePressureAndTemperature() const {
    PressureTemperatureBounds bounds;
    for (const Particula* p = root.next; p; p = p->next) bounds.Add(*p);
    return bounds;
}

void Fluido::Textura() {
    for (Particula* p = root.next; p; p = p->next) TexturaParticula(*p);
}

Vector Fluido::GetUVW(const Particula& p, const Vector& point) const {
    return Project(FrameOf(texture_matrix), point - p.position) + p.uvw;
}

void Fluido::Regenera() {
    // A fluid made again at frame 0 shown over a later frame's run (an edit
    // of its emitter's fill) is made at the run's start, as a Start there
    // would put it, and held there: the new fill is what the next run and
    // the saved scene take, not frame 0's file laid over it, and the run
    // stays to go on with at the frame it stood at.
    if (emitter && RemakeFillAtShownStart(*emitter)) return;
    // Made again once a run has written frame 0's file, the fill is the
    // run's start until a run writes that file anew; a look at a later frame
    // lays that frame's particles over it, and the put-back makes it again.
    // Its draws start from its emitter's own seed (kept with the start it
    // makes), so that it is made again as it was (the scene saved before the look holds those particles) and
    // two fills side by side do not draw alike; the session's own sequence
    // goes on as if no fill had been made.
    const bool makes_start = !loading_workspace && ShownLastOutputFrame() != 0;
    const unsigned session_draws = RandomState();
    if (makes_start) {
        if (start_particles == kStartInFile) start_seed = KeyedSeed(emitter ? emitter->id : 0u);
        RandomSeed(start_seed);
    }
    RemoveALLParticles();
    ApplySmoothingLength(SmoothingLengthFor(resolution));
    spacing = h;
    if (emitter && Hooks().regenerated) Hooks().regenerated(*this);
    ResetGrid();
    for (auto& pool : voxels.neighbour_pools) AllocReset(pool);
    AllocReset(face_pool);
    // Made again once a run has written frame 0's file: that file no longer
    // holds the fluid's start. At frame 0 put back the fluid holds it now; at
    // a later frame, or inside frame 0 once a run took steps there (no fill
    // is made then), it is made at the put-back.
    if (makes_start) {
        start_particles = frame == 0 && tbuzz == 0.0f && !cv::runstate::Run().start_pending ? kStartHeld : kStartRemade;
        RandomSeed(session_draws);
    }
}

void Fluido::CopyParameters(Fluido& t) const {
    t.density = density;
    t.max_particles = max_particles;
    t.viscosity = viscosity;
    t.internal_pressure = internal_pressure;
    t.external_pressure = external_pressure;
    t.temperature = temperature;
    t.external_temperature = external_temperature;
    t.heat_capacity = heat_capacity;
    t.heat_conductivity = heat_conductivity;
    t.resolution = resolution;
    t.shown_resolution = shown_resolution;
    t.spacing = spacing;
    t.particle_mass = particle_mass;
    t.type = type;
    t.full_viscosity = full_viscosity;
    t.colour_a = colour_a;
    t.line_length = line_length;
    t.point_size = point_size;
    t.velocity_lines = velocity_lines;
    // The curves follow the values: each parameter's animation record, when
    // both fluids have one, takes the source's curve.
    Fluido& from = const_cast<Fluido&>(*this);
    for (int i = 0; i < kClonedAnimatedParameters; ++i) {
        ANIFloat* source = FindANI(kAnimatedParameters[i].field(from));
        ANIFloat* target = FindANI(kAnimatedParameters[i].field(t));
        if (source && target) target->Copy(source);
    }
}

#pragma once
// The particle fluid that each emitter owns, and its particles.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "cvmath/cvmath.h"
#include "fluid/mem_pool.h"
#include "fluid/voxel_grid.h"

class Nodo;
class Creador;
class Body;
struct Face;
struct Fluido;
struct Muelle;

enum FluidType : int32_t {
    GAS = 1,
    LIQUID = 2,
    VISCOUS = 3,
    VISCOUS_2 = 4,
    DUMBO = 5,
    LIQUID2 = 6,
    ELASTICS = 7,
};

// Particle flag bits.
enum ParticleFlag : uint16_t {
    PF_REMOVE = 1,      // removed at the next removal point
    PF_OUTSIDE_MESH = 2,
    PF_COLLIDED = 4,
    PF_FROZEN = 8,      // not integrated
    PF_GROUPED = 16,    // member of a particle group
    PF_SPLIT = 32,      // split by a speed killer, or one of the children of a split: not split again
};

// Particles are created only by Fluido::CreaParticula and freed only by
// Fluido::RemoveParticula or Fluido::RemoveALLParticles.
struct Particula {
    float mass = 0;
    Vector position;
    Vector velocity;
    Vector force;          // extra velocity term: x += (v + force) dt
    Vector acceleration;   // pressure, viscosity and daemon accelerations
    float density = 0;
    float pressure = 0;
    float temperature = 0;
    float heat_rate = 0;
    float viscosity = 0;
    Fluido* fluid = nullptr;
    Particula* prev = nullptr;
    Particula* next = nullptr;
    Particula* next_in_cell = nullptr;
    int32_t nc = 0;                    // neighbour count of this step
    Particula** neighbours = nullptr;  // from a partition's neighbour pool
    Vector uvw;                        // texture coordinates
    Vector normal;                     // sum of offsets from the neighbours, not normalised
    float age = 0;
    float isolation = 0;               // time since the particle last had a neighbour
    int32_t id = -1;
    Body* contact = nullptr;           // the object whose face last changed the velocity
    uint16_t flags = 0;
    void** data = nullptr;             // one block per data channel of the fluid
    Muelle* naming = nullptr;          // springs of other particles whose partner this is

    // The mesher's mark set and cleared while the views draw the particle
    // (they read its other flags): the two meet atomically.
    void SetMeshMark() { std::atomic_ref<uint16_t>(flags).fetch_or(PF_OUTSIDE_MESH, std::memory_order_relaxed); }
    void ClearMeshMark() {
        std::atomic_ref<uint16_t>(flags).fetch_and(static_cast<uint16_t>(~PF_OUTSIDE_MESH), std::memory_order_relaxed);
    }
    // The flags as a view reads them while a mesh may be built.
    uint16_t FlagsSeen() const {
        return std::atomic_ref<uint16_t>(const_cast<uint16_t&>(flags)).load(std::memory_order_relaxed);
    }

    // Gives the particle a zeroed block of the channel's size at that index.
    bool AllocData(int index);
    // The neighbours of this particle, appended to out (room for 256) from its
    // current neighbour count on; the normal is recomputed. For the mesher.
    void FindNeighbors(Particula** out);

    // Springs of elastic fluids (muelle.cpp). AddSpring joins this particle
    // to the partner unless either end already has a spring to the other.
    void AddSpring(Particula* partner);
    // Unlinks the spring from this particle's list and frees it.
    void RemoveSpring(Muelle* spring);
};

// A per-particle data slot that another node attaches to a fluid.
struct DataChannel {
    int32_t size = 0;       // bytes a particle's block holds in files
    Nodo* owner = nullptr;
    int32_t kind = 0;       // the owner's own code; 1 is the spring list
};

constexpr int32_t kDataKindSprings = 1;

struct ElasticParams {
    bool on = false;
    float spring = 10000.0f;
    float damping = 20.0f;
    float reserved0 = 0.0f;
    float reserved1 = 0.0f;
    float elastic_limit = 0.0f;
    float break_limit = 0.0f;
};

// Indices of the three value ranges (speed, pressure, temperature).
enum FluidRange { RANGE_SPEED = 0, RANGE_PRESSURE = 1, RANGE_TEMPERATURE = 2 };

// Pressure and temperature bounds of a set of particles; with none added
// each maximum stays at -1e9 and each minimum at 1e9.
struct PressureTemperatureBounds {
    float pressure_max = -1e9f, pressure_min = 1e9f;
    float temp_max = -1e9f, temp_min = 1e9f;
    void Add(const Particula& p) {
        pressure_max = std::max(pressure_max, p.pressure);
        pressure_min = std::min(pressure_min, p.pressure);
        temp_max = std::max(temp_max, p.temperature);
        temp_min = std::min(temp_min, p.temperature);
    }
    void Add(const PressureTemperatureBounds& b) {
        pressure_max = std::max(pressure_max, b.pressure_max);
        pressure_min = std::min(pressure_min, b.pressure_min);
        temp_max = std::max(temp_max, b.temp_max);
        temp_min = std::min(temp_min, b.temp_min);
    }
};

struct Fluido {
    Particula root;                    // sentinel: root.next is the first particle
    int32_t count = 0;
    int32_t id_counter = 0;            // last id given
    // Once the counter stands at the largest 32-bit id (a file or a scene
    // read gave it), the run of ids no particle carries that new particles
    // take, [next, end); RecreateParticles drops it.
    int64_t free_ids_next = 0, free_ids_end = 0;
    float h = 0;
    float inv_h = 0, inv_h2 = 0;
    float K = 0, G = 0;                // kernel and gradient factors
    Vector box_max, box_min;
    Vector vel_max, vel_min;
    float cell_size = 0;
    int32_t max_particles = 50000;
    float spacing = 0.1f;
    float particle_mass = 1.0f;
    // The largest factor a daemon multiplied a particle's acceleration by in
    // this step (1 when none sharpened it): the forces it multiplied, the
    // springs' damping among them, need a step that much shorter. Set back
    // to 1 before the daemons act.
    float acceleration_gain = 1.0f;
    double resolution = 1000.0;
    double shown_resolution = 1.0;
    char material_name[64] = "Generic";
    char material_description[1024] = "";
    float density = 1000.0f;
    float external_pressure = 1.0f;
    float internal_pressure = 1.0f;
    float temperature = 300.0f;
    float external_temperature = 300.0f;
    float heat_capacity = 750.0f;
    float heat_conductivity = 0.4f;
    float viscosity = 3.0f;
    bool full_viscosity = true;
    FluidType type = LIQUID;
    Vector colour_a{0.05f, 0.5f, 1.0f};
    Vector colour_b{1.0f, 1.0f, 1.0f};
    std::vector<DataChannel> channels;
    bool auto_range[3] = {true, true, true};
    float user_max[3] = {1.0f, 1.0f, 1.0f};
    float user_min[3] = {0.0f, 0.0f, 0.0f};
    float speed_max = 0, speed_min = 0, speed_reserved = 0;
    float pressure_max = 0, pressure_min = 0, pressure_reserved = 0;
    float temp_max = 0, temp_min = 0, temp_reserved = 0;
    bool velocity_lines = false;
    float point_size = 2.0f;
    float line_length = 1.0f;
    VoxelGrid voxels;
    char emitter_name[50] = "";
    Creador* emitter = nullptr;
    float period_accum = 0;
    uint16_t voxel_needs = 0;          // 0: no grid this step; bit 2 enables the force pass
    bool out_lw_points = false;
    bool out_binary = false;
    bool out_ascii = false;
    bool out_pdc = false;
    bool out_lw_first_only = false;
    int32_t colour_mode = 1;
    int32_t fixed_points = 0;
    int32_t file_frame_offset = 0;
    char file_prefix[50] = "";
    char output_folder[256] = "";
    MemPool face_pool = nullptr;       // "FACE LISTS"
    Matrix texture_matrix;             // u, v, w axes in the basis columns, origin in 12..14
    Matrix second_matrix;
    // The texture axes the run from frame 0 started from, held while the
    // scene is off its start (a run, a frame shown): a Texture Gizmo moves
    // the axes during a run, and Reset and |< put them back from here.
    Matrix run_start_axes;
    bool run_start_axes_held = false;
    // The axes the run had reached while frame 0 shows the run's start
    // axes; taken back when a later frame of that run is shown.
    Matrix run_axes_aside;
    bool run_axes_set_aside = false;
    // Frame 0's particle file no longer holds what this fluid starts a run
    // with: an edit made the fluid again (its emitter's fill, the picture it
    // fills from) after a run wrote that file. kStartRemade: the fluid holds
    // another frame's particles, and putting the scene back at frame 0 keeps
    // the fill made then in place of the file; kStartHeld: it holds that
    // start now (once made its draws stay, as a saved scene keeps them), and
    // the put-back keeps it. A run from frame 0 writes the file anew.
    enum StartParticles : uint8_t { kStartInFile = 0, kStartRemade = 1, kStartHeld = 2 };
    uint8_t start_particles = kStartInFile;
    // The seed that start's draws begin from, taken from the emitter's Id
    // when the start is first made again and kept while it is not in the
    // file: an Id typed since (a label to the user) does not draw the fill
    // shown, and saved, otherwise when the put-back makes it again.
    unsigned start_seed = 0;
    ElasticParams elastic;
    Particula** index = nullptr;       // sorted snapshot of FindParticle
    int32_t index_count = 0;

    explicit Fluido(Creador* owner);
    ~Fluido();
    Fluido(const Fluido&) = delete;
    Fluido& operator=(const Fluido&) = delete;

    void SetDefaults();

    // Parameters that feed the smoothing length and the pressure laws; values
    // <= 0 would turn the whole fluid into NaN and are refused (false).
    bool SetResolution(double value);
    bool SetDensity(float value);

    Particula* CreaParticula(const Vector& position, const Vector& velocity);
    // The id a new particle takes: the one after the counter, or past the
    // largest id, the smallest positive one that no particle carries.
    int32_t NewParticleId();
    void RemoveParticula(Particula* p);
    void RemoveALLParticles();
    Particula* FindParticle(int32_t id);
    Particula* FindParticle_Brute(int32_t id) const;
    Particula* First() const { return root.next; }
    // The particles in list order, for passes that share them out among
    // threads; rebuilt (one walk of the list) only after a particle was
    // created or removed. Only the thread that owns the fluid's list calls it.
    const std::vector<Particula*>& ListSnapshot() const;

    // Index of the new channel; -1 when memory for the particles' block
    // arrays runs out (no channel is added then).
    int AllocData(int size, Nodo* owner, int kind);
    int FindData(const Nodo* owner, int kind) const;
    void FreeData(int index);
    void FreeData(const Nodo* owner);
    void FreeAllData();
    int ChannelCount() const { return static_cast<int>(channels.size()); }

    // The pressure and temperature bounds of the particles as they stand,
    // in one walk of the list (for readers such as the viewports).
    PressureTemperatureBounds MeasurePressureAndTemperature() const;
    // Measures them and keeps them as the fluid's pressure and temperature
    // ranges (0 for an empty fluid), which particle files, the scene stream
    // and meshes coloured by pressure or temperature read. The simulation
    // runs it whenever it has moved the particles, before anything reads them.
    void StorePressureAndTemperatureRanges();
    // Keeps bounds measured over every particle of the list as those ranges.
    void StorePressureAndTemperatureRanges(const PressureTemperatureBounds& measured);

    void Textura();
    void TexturaParticula(Particula& p) const;
    Vector GetUVW(const Particula& p, const Vector& point) const;
    void Regenera();
    void CalculaAche();
    void CopyParameters(Fluido& target) const;

    // Particle files and the material library (fluid/particle_files.h and
    // fluid/material.h hold the checked forms these call).
    void SaveBinOrval(const char* path) const;
    bool LoadBinOrval(const char* path);
    void SaveAscii(const char* path) const;
    void SavePDC(const char* path) const;
    void SaveLWO(const char* path) const;
    void SaveMaterial(const char* path) const;
    void LoadMaterial(const char* path, const char* name);
    // The record in the emitter's stream and the particle data section of
    // the scene file (fluid/fluid_stream.h); the loads are false on a record
    // or block that ends early or is damaged.
    void Save();
    bool Load();
    void SaveData() const;
    bool LoadData();
    void SaveSprings() const;
    bool LoadSprings();

    // Grid and neighbour search.
    void CalculaPartiBBox();
    void InitVoxels();
    void HashParticles();                 // deals cells to num_threads partitions
    void HashParticles(int partitions);
    // CalculaPartiBBox, InitVoxels and HashParticles in one, with the same
    // outcome: the hashing reads the positions the bounding box read, and
    // empties the grid as it goes.
    void BuildGrid();
    void CalculaVecinos(int partition);
    // Copies the hot fields of the particles the grid holds into its cell
    // order again (hashing does it first; the force pass after daemons,
    // springs and the other fluids have had their turn).
    void GatherCellOrder();
    void HashFaces();
    // Puts one face, swept over the step, into the cells it may touch.
    void HashFace(const Face* face, const Vector corners[3], const Vector velocities[3],
                  float collision_distance);
    // One face swept over the step, as HashFace takes it.
    struct SweptFace {
        const Face* face = nullptr;
        Vector corners[3];
        Vector velocities[3];
        float collision_distance = 0.0f;
    };
    // HashFace for every face of the list in its order, the grid's slabs
    // shared out among the workers: each cell's face list is the one the
    // faces put in one after another give.
    void HashSweptFaces(const std::vector<SweptFace>& faces);
    void ResetVoxels();
    // Every particle's chain link has been cleared since the last hashing
    // (by the integration's walk): ResetVoxels leaves them as they are.
    void ChainsCleared() { chains_cleared_ = true; }
    void FreeNeighborsPool();
    void FreePools();

    // The passes as the step runs them: each partition's results stay in the
    // grid's cell order (voxel_grid.h) until StoreSlots, called once every
    // partition is done, puts them into the records.
    // kClearForces also sets every particle's force to zero on the way, as
    // the daemons' action begins (ApplyDaemons): only where the walk
    // reaches every particle, which StoreSlots then answers true.
    enum StoreWhat : unsigned {
        kStoreNeighbours = 1,
        kStoreDensity = 2,
        kStorePressure = 4,
        kStoreForces = 8,
        kClearForces = 16
    };
    // With densities, each particle's density and pressure follow at once
    // (as DensitySlots and PressureSlots would give them).
    void NeighbourSlots(int partition, bool densities = false);
    void DensitySlots(int partition);
    void PressureSlots(int partition);
    // False when the force pass has nothing to compute (its grid bit is off,
    // or the type has no pressure law): CalculaFuerzas then zeroes every
    // acceleration, and ForceSlots leaves nothing to store.
    bool ForcesOn() const;
    void ForceSlots(int partition);
    bool StoreSlots(unsigned what);
    // The same for the particles of one partition.
    void StorePartition(int partition, unsigned what);

    // Solver passes (solver_passes.cpp, solver_control.cpp). The partition
    // forms touch only the particles of that partition's cells, and leave
    // their results in the records at once.
    void PreApplyDaemons();
    void CalculaDensidad(int partition);
    void CalculaPresion(int partition);
    // Accelerations and heat rates; the partition's viscosity step bound is
    // kept in force_bounds until the pass folds it into inct_force.
    void CalculaFuerzas(int partition);
    void ApplyDaemons();
    // The same when every particle's force was already set to zero since the
    // force pass (StoreSlots with kClearForces).
    void ApplyDaemons(bool forces_cleared);
    void LimitInct();
    // The longest step the springs of an elastic fluid keep steady under
    // (FLT_MAX when nothing damps them).
    float SpringStepBound() const;
    void IntegraParticulas(int partition);
    float CalculaPresionPoint(float rho) const;
    float CalculaDensidadXYZ(const Vector& point, Vector& away) const;
    float CalculaVelXYZ(const Vector& point) const;

    // One slot per partition, each on its own cache line so that the
    // workers of the force pass never share one.
    struct alignas(64) PartitionBound {
        float value = 0;
    };
    PartitionBound force_bounds[kMaxPartitions];

    // The number of the step's first passes (fluid_driver.h) when this
    // fluid's own first pass ended, 0 once its force pass has begun: while
    // no other first pass has run since, its cell order holds what its
    // records hold.
    uint64_t first_pass_number = 0;

    // The list as the grid was last hashed, while no particle has been made
    // or removed since (CellOrder::slot_of maps it to the slots); else null.
    const std::vector<Particula*>* HashedList() const { return HashedListCurrent() ? &snapshot_ : nullptr; }

    // Cell of a point; false when it lies outside the sized grid.
    bool CellOf(const Vector& p, int& x, int& y, int& z) const;
    // Particles of the 27 cells around cell (x, y, z) in search order, at
    // most kMaxCandidates; returns how many were written to out.
    int GatherCandidates(int x, int y, int z, Particula** out) const;
    // The neighbours of a particle of this fluid, as FindNeighbors finds
    // them, written to out (room for 256) with their offset sum in normal;
    // returns how many. Touches no record, so several threads may ask at once.
    int NeighboursOf(const Particula& p, Particula** out, Vector& normal) const;

private:
    void FreeParticle(Particula* p);
    void DropIndex();
    void ApplySmoothingLength(float new_h);
    void ResetGrid();
    // The bounding box; with stage, the positions also kept in list order
    // in staged_positions_.
    void BoundParticles(bool stage);
    // InitVoxels; with clear false, the cell array is left as the pool had it
    // (BuildGrid's hashing empties it).
    void SizeGrid(bool clear);
    void ClearGridRows(std::size_t from, std::size_t to);
    std::vector<Vector> staged_positions_;
    // Set by BuildGrid for its hashing only.
    const Vector* hash_positions_ = nullptr;
    bool hash_clears_rows_ = false;
    VoxelCell* NewCell(int x, int y, int z);
    void HashExtras();
    void OrderCells();
    void CutPartitions();
    void ReleaseRetired();
    std::vector<Fluido*> linked_scratch_;
    // Another fluid's cells hold particles of this one as extra neighbours,
    // from that fluid's hashing to the end of the step. Particles removed
    // meanwhile are unlinked at once but their records are kept, chained
    // through next, until ResetVoxels, since that fluid's later passes still
    // read them.
    bool lent_ = false;
    Particula* retired_ = nullptr;
    uint64_t list_version_ = 0;
    // A cache of the list: filled by readers too.
    mutable uint64_t snapshot_version_ = ~uint64_t{0};
    mutable std::vector<Particula*> snapshot_;
    // Hashing's scratch: per particle its cell (x, y, z), the particle
    // after it in its cell's chain, the cell and how many of the cell's
    // particles came before it in the list.
    std::vector<int32_t> hash_cells_;
    std::vector<Particula*> hash_prev_;
    std::vector<VoxelCell*> hash_cell_;
    std::vector<int32_t> hash_rank_;
    // Hashed particles per grid column x (per run, rows `row` apart, then
    // summed into the first row), and the run that chains the particles of
    // each column.
    std::vector<int32_t> hash_columns_;
    std::vector<int32_t> hash_slab_;
    // The hashed particles' places in the list, slab by slab, each slab's
    // in list order.
    std::vector<int32_t> hash_by_slab_;
    void ChainParticles(int runs, std::size_t row);
    // The cells the runs of ChainParticles made, not yet on the list of
    // occupied cells: each run's blocks and how many of their cells it used.
    std::vector<std::pair<VoxelCell*, int32_t>> chained_blocks_[kMaxPartitions];
    int32_t chained_made_[kMaxPartitions] = {};
    int chained_runs_ = 0;
    void ListChainedCells();
    // Counted by the runs of ChainParticles for OrderCells: the cells each
    // made and their particles, by the read run of the cell order they fall
    // in; false when the counts are not the grid's whole (one run, extras).
    bool chain_counted_ = false;
    int chain_read_runs_ = 0;
    int chained_made_runs_ = 0;
    int32_t chain_cells_in_[kMaxPartitions][kMaxPartitions] = {};
    int32_t chain_slots_in_[kMaxPartitions][kMaxPartitions] = {};
    void SizeSlotArrays(int32_t slots);
    // GatherCellOrder; with link_chains (at hashing), also sets each hashed
    // particle's slot (CellOrder::slot_of) and chain link from hashing's scratch.
    void GatherSlots(bool link_chains);
    // The list as the grid was hashed: while it has not changed, snapshot_
    // is that list and CellOrder::slot_of maps it to the slots.
    uint64_t hashed_version_ = ~uint64_t{0};
    bool chains_cleared_ = false;
    bool HashedListCurrent() const {
        return hashed_version_ == list_version_ && snapshot_version_ == list_version_;
    }
};

// Held by whoever empties a fluid, so that two fluids are never emptied at once.
extern std::mutex remove_mutex;

namespace cv {

// What the fluid needs from its emitter. The emitter base class fills these in
// when it is built; until then they are empty and a fluid without an emitter
// works on its own (the tests use exactly that).
// Who sets it: both programs set name, capabilities, particle_removed, particle_created, regenerated,
// spacing_read, linked_fluids, hash_linked_faces.
struct FluidOwnerHooks {
    const char* (*name)(const Creador*) = nullptr;
    uint32_t (*capabilities)(const Creador*) = nullptr;
    // Notify(1024, particle) on the emitter.
    void (*particle_removed)(Creador*, Particula*) = nullptr;
    // Reaction of a dynamic parent object to a new particle.
    void (*particle_created)(Fluido&, Particula&) = nullptr;
    // Emitter-side part of a reset (link update, dependants, mesh records).
    void (*regenerated)(Fluido&) = nullptr;
    // The spacing was read from a particle file: what the emitter works out
    // from it (its emission period) follows, as a scene read works it out.
    void (*spacing_read)(Fluido&) = nullptr;
    // Fluids of the other emitters linked to this fluid's emitter, in link order.
    void (*linked_fluids)(const Fluido&, std::vector<Fluido*>& out) = nullptr;
    // Calls Fluido::HashFace for every face of the enabled linked objects.
    void (*hash_linked_faces)(Fluido&) = nullptr;
};
FluidOwnerHooks& fluid_owner_hooks();

}  // namespace cv

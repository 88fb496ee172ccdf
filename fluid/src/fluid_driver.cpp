// The fluid passes of a step, their worker threads, and a headless step.

#include "fluid/fluid_driver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fluid/muelle.h"
#include "fluid/parallel_runs.h"
#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "fluid/sim_globals.h"
#include "fluid/step_timers.h"
#include "fluid_report.h"
#include "scene/creador.h"
#include "scene/simulation_options.h"
#include "host/host.h"
#include "host/job_fault.h"

namespace cv {

SolverHooks& solver_hooks() {
    static SolverHooks hooks;
    return hooks;
}

int PassWorkers() { return std::clamp(num_threads, 1, kMaxPartitions); }

int PassPartitions() {
    const int workers = PassWorkers();
    return workers == 1 ? 1 : std::min(kMaxPartitions, workers * kPartitionsPerWorker);
}

void RunFluidWorkers(Fluido& f, int (*worker)(FluidWorkItem*), int partitions) {
    InParallel(partitions, PassWorkers(), [&f, worker](int k) {
        FluidWorkItem item{&f, k};
        worker(&item);
    });
}

namespace {

bool LinkedToObject(const Creador* e) { return e && e->GetNumberOfRefNodes(NT_OBJECT) > 0; }

bool MeshedByAnyNode(Creador* e) {
    for (Iterator it(NT_MESH); !it.IsDone(); it.Next())
        if (it.current->GetRefNodeIndex(e) >= 0) return true;
    return false;
}

// A fluid of type 5 needs a grid only to collide (1) or to be meshed (3).
uint16_t VoxelNeeds(const Fluido& f) {
    if (f.type != DUMBO) return 3;
    if (!f.emitter) return 0;
    uint16_t needs = 0;
    if (LinkedToObject(f.emitter)) needs = 1;
    if (MeshedByAnyNode(f.emitter)) needs = 3;
    return needs;
}

}  // namespace

namespace {

// First passes run so far in this process (on the stepping thread only).
uint64_t first_passes = 0;

// Whether f's cell order still holds what its records hold: its own first
// pass was the last one, nothing was made or removed since its hashing, and
// its cells hold none of another fluid's particles (another fluid's records
// may change without a pass of this one). Between the passes of a step
// nothing else writes the particles.
bool SlotsMatchRecords(const Fluido& f) {
    const CellOrder& o = f.voxels.order;
    return f.first_pass_number == first_passes && f.HashedList() && !o.own_before.empty() &&
           o.own_before.back() == o.slot_count;
}

}  // namespace

void FluidFirstPass(Fluido& f) {
    f.voxel_needs = VoxelNeeds(f);
    if (Creador* e = f.emitter) {
        const PartTimer timer(StepPart::Emitters);
        if (e->flags & CAP_OWN_VOXEL_NEEDS) e->AreVoxelsNeeded();
        if (e->link) e->CalculaDependientes();
        if (e->enabled) e->Crea();
    }
    {
        const PartTimer timer(StepPart::Daemons);
        f.PreApplyDaemons();
    }
    {
        const PartTimer timer(StepPart::Grid);
        f.CalculaAche();
        f.BuildGrid();
    }
    {
        const PartTimer timer(StepPart::Neighbours);
        InParallel(f.voxels.partition_count, PassWorkers(), [&f](int k) { f.NeighbourSlots(k, true); });
        f.StoreSlots(Fluido::kStoreNeighbours | Fluido::kStoreDensity | Fluido::kStorePressure);
    }
    {
        const PartTimer timer(StepPart::Springs);
        CreaMuelles(&f);
    }
    f.first_pass_number = ++first_passes;
}

void FluidSecondPass(Fluido& f) {
    inct_force = 1.0f / static_cast<float>(FPS);
    const int workers = PassWorkers();
    bool forces_cleared = false;
    {
        const PartTimer timer(StepPart::Forces);
        // The force pass reads the particles it holds as they are now: other
        // fluids' passes have set the densities of the extras, and may have
        // moved them. A fluid whose cell order is still as its first pass
        // left it has nothing to read again.
        if (f.count > 0 && f.voxels.sized && !SlotsMatchRecords(f)) f.GatherCellOrder();
        f.first_pass_number = 0;
        const int partitions = f.voxels.partition_count;
        InParallel(partitions, workers, [&f](int k) { f.ForceSlots(k); });
        // The forces are cleared for the daemons on the same walk of the
        // records (the springs between read and write no force).
        const bool keep_forces = f.emitter && (f.emitter->flags & CAP_KEEP_FORCES);
        if (f.ForcesOn())
            forces_cleared = f.StoreSlots(Fluido::kStoreForces | (keep_forces ? 0u : Fluido::kClearForces));
        // Each partition kept its own bound; a minimum does not depend on the
        // order in which they are combined.
        for (int i = 0; i < partitions; ++i) inct_force = std::min(inct_force, f.force_bounds[i].value);
    }
    {
        const PartTimer timer(StepPart::Springs);
        ActualizaMuelles(&f);
    }
    {
        const PartTimer timer(StepPart::Daemons);
        f.ApplyDaemons(forces_cleared);
    }
    if (f.emitter) {
        const PartTimer timer(StepPart::Emitters);
        f.emitter->Affect();
    }
    f.LimitInct();
    if (LinkedToObject(f.emitter)) {
        const PartTimer timer(StepPart::Collision);
        f.HashFaces();
        if (solver_hooks().collide) solver_hooks().collide(f, workers);
    }
}

namespace {
// Whether this run has asked to stop for a grid: it asks once.
bool voxel_stop_asked = false;
}  // namespace

void VoxelGridStopDone() { voxel_stop_asked = false; }

void StopForVoxelGrid(const Fluido& f) {
    if (voxel_stop_asked || !sim_running.load() || RunState() != 2) return;
    voxel_stop_asked = true;
    const std::string text = VoxelGridBoundText(f, "the simulation stops");
    StopRunBeforeNextStep();
    ReportJobFault("%s", text.c_str());
    CVMessageBox(text.c_str(), "Corvane", kIconWarning);
}

std::string VoxelGridBoundText(const Fluido& f, const char* outcome) {
    const VoxelGrid& g = f.voxels;
    char text[512];
    std::snprintf(text, sizeof text,
                  "The particles of %s spread over %d x %d x %d grid cells, more than the %lld a fluid may use: "
                  "%s. Raise the fluid's Density (or lower its Resolution), or remove the particles that fly away.",
                  f.emitter ? f.emitter->name : "a fluid", g.nx, g.ny, g.nz, static_cast<long long>(kMaxVoxelCells),
                  outcome);
    return text;
}

void EndStepOnEmissionPeriod(Fluido& f) {
    Creador* e = f.emitter;
    if (!e || !e->enabled || f.count >= f.max_particles) return;
    const float period = e->DameTiempoMaximo();
    // Only a positive period ends a step; anything else (a negative or
    // undefined value from a plug-in) would never be reached.
    if (!(period > 0.0f)) return;
    float& accum = f.period_accum;
    while (accum >= period) {
        const float less = accum - period;
        // A period below the accumulator's precision would never bring it down.
        accum = less == accum ? std::fmod(accum, period) : less;
    }
    if (inct + accum > period) inct = period - accum;
}

void FluidThirdPass(Fluido& f) { FluidThirdPass(f, true); }

void FluidThirdPass(Fluido& f, bool chains_read_after) {
    const PartTimer timer(StepPart::Integration);
    const bool once = f.type == DUMBO || (f.emitter && (f.emitter->flags & CAP_OWN_INTEGRATION));
    const std::vector<Particula*>* listed = f.HashedList();
    if (once || !listed || f.count == 0) {
        RunFluidWorkers(f, FluidPassWorker3, once ? 1 : f.voxels.partition_count);
        f.StorePressureAndTemperatureRanges();
        return;
    }
    // Each partition integrates its run of the list as hashed; the ranges
    // are measured over the same run while it is at hand, and a maximum or a
    // minimum does not depend on how the runs are cut or combined.
    const std::vector<Particula*>& all = *listed;
    const int parts = f.voxels.partition_count;
    PressureTemperatureBounds run_bounds[kMaxPartitions];
    InParallel(parts, PassWorkers(), [&](int k) {
        FluidWorkItem item{&f, k};
        FluidPassWorker3(&item);
        PressureTemperatureBounds bounds;
        for (std::size_t i = all.size() * k / parts, to = all.size() * (k + 1) / parts; i < to; ++i) {
            bounds.Add(*all[i]);
            if (!chains_read_after) all[i]->next_in_cell = nullptr;
        }
        run_bounds[k] = bounds;
    });
    if (!chains_read_after) f.ChainsCleared();
    PressureTemperatureBounds total;
    for (int k = 0; k < parts; ++k) total.Add(run_bounds[k]);
    f.StorePressureAndTemperatureRanges(total);
}

void StepFluid(Fluido& f) {
    const StepTimer step_timer;
    SetStepLimit();
    FluidFirstPass(f);
    inct = inct_limit;
    FluidSecondPass(f);
    EndStepOnEmissionPeriod(f);
    if (inct < inct_min) inct = inct_min;
    FluidThirdPass(f, false);
    f.ResetVoxels();
    tbuzz += inct;
    if (!f.emitter || f.emitter->enabled) f.period_accum += inct;
}

}  // namespace cv

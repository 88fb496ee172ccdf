#pragma once
// The three fluid passes of a simulation step as the simulation thread runs
// them for one emitter's fluid, with the worker threads of each pass; and a
// headless step of one fluid built from them, for tests and benchmarks.
//
// Workers: "Num Threads #" (num_threads, 1 to 32) threads, the kept threads
// of fluid/parallel_runs.h and the calling thread; below two the pass runs in
// the calling thread. The grid is cut into several partitions per worker,
// each taken by whichever worker is free next, so that a partition that
// costs more, or a worker the system schedules late, does not hold the
// others. Results never depend on the number of workers or partitions.

#include <string>
#include <cstdint>

#include "fluid/solver.h"

namespace cv {

// Partitions a grid is cut into for each worker of a pass.
constexpr int kPartitionsPerWorker = 4;

// Runs worker(item) for partitions 0 .. partitions-1 on the pass's workers
// and returns once all have finished. With fewer than two workers the
// calling thread runs them all itself.
void RunFluidWorkers(Fluido& f, int (*worker)(FluidWorkItem*), int partitions);

// Workers of a pass: num_threads clamped to 1 .. 32.
int PassWorkers();
// Partitions of a fluid's grid for the pass's workers: one for one worker,
// else kPartitionsPerWorker each, at most 32.
int PassPartitions();

// First pass of one fluid: voxel needs, the emitter's own grid choice, its
// dependants and its emission, the daemons' pre-pass with the removal point,
// smoothing length, bounding box, grid, hashing, then neighbours, density and
// pressure on the workers, then the springs of particles born in this step.
void FluidFirstPass(Fluido& f);

// Second pass of one fluid, after inct has been set to the step limit:
// inct_force reset to one frame, pressure and viscosity on the workers (their
// step bounds folded into inct_force after the join), spring forces, the
// daemons' action, the emitter's own action, the stability limit on inct and
// the particle-object collision.
void FluidSecondPass(Fluido& f);

// Cells of one fluid's grid at most (a dense array of a pointer per cell over
// the particles' bounding box, 512 MB at this size): particles flung far
// apart, by a very low density for one, would otherwise take all the memory
// there is. A grid above it is refused before anything is allocated, and the
// run stops saying so.
constexpr int64_t kMaxVoxelCells = int64_t{1} << 26;

// A fluid's grid would pass kMaxVoxelCells: the fluid goes without a grid
// this step and the run stops, telling why once (a box, and the batch run's
// failure).
void StopForVoxelGrid(const Fluido& f);
// Why a fluid has no grid when its sizing passed kMaxVoxelCells (its
// over_bound), with what to change; `outcome` says what it stops.
std::string VoxelGridBoundText(const Fluido& f, const char* outcome);
// The run has stopped: the next one may ask again.
void VoxelGridStopDone();

// Shortens inct so that the emitter's emission period ends on a step (only
// for an enabled emitter whose fluid is not full).
void EndStepOnEmissionPeriod(Fluido& f);

// Third pass of one fluid: integration on the workers (a fluid of type 5 or
// an emitter with its own integration runs once in the calling thread), then
// the fluid's pressure and temperature ranges measured on the moved particles.
void FluidThirdPass(Fluido& f);
// The same; without chains_read_after (nothing reads the cells' chains
// before the step's ResetVoxels: no mesh is built this step), the chains are
// cleared on the integration's own walk of the list, where it takes one, and
// ResetVoxels has none left to clear.
void FluidThirdPass(Fluido& f, bool chains_read_after);

// One whole step of one fluid as the simulation thread takes it, without the
// rigid bodies, objects, animation, meshes and frame bookkeeping: step limit,
// first pass, inct = step limit, second pass, emission period, minimum step,
// third pass, end of step, then the stepped time and the period accumulator
// advance by inct.
void StepFluid(Fluido& f);

// Particle-object collision; empty until collision exists. Called after
// Fluido::HashFaces, when the fluid's emitter is linked to an object.
// Who sets it: both programs set collide.
struct SolverHooks {
    // The whole collision pass of a fluid on up to `threads` workers.
    void (*collide)(Fluido& f, int threads) = nullptr;
};
SolverHooks& solver_hooks();

}  // namespace cv

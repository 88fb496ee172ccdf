#pragma once
// The smoothed-particle solver: the step limit, the worker routines of the
// three fluid passes and the step bounds they share with the simulation
// thread. The pass bodies are Fluido members (fluido.h).

#include "fluid/fluido.h"

// Step limit of the current step: the maximum step, lowered by the emission
// periods of emitters that still emit and to 0.0001 before the first step.
extern float inct_limit;
// Smallest step the viscosity of any particle pair allows; reset to one frame
// before each fluid's force pass and applied by Fluido::LimitInct.
extern float inct_force;

// The argument of one worker: the fluid of the emitter being processed and
// the worker's own partition.
struct FluidWorkItem {
    Fluido* fluid = nullptr;
    int partition = 0;
};

// Once per step, before the first pass.
void SetStepLimit();

// Worker routines; each returns 0.
// Neighbours, densities and pressures of the item's partition, in this order.
int FluidPassWorker1(FluidWorkItem* item);
// Pressure and viscosity accelerations of the item's partition.
int FluidPassWorker2(FluidWorkItem* item);
// Integration of the item's partition.
int FluidPassWorker3(FluidWorkItem* item);

namespace cv {

// Pressure of a particle of the fluid at density rho and temperature T by the
// fluid type's law of the first pass (types 5 and 7 have none and give 0).
float PressureLaw(const Fluido& f, float rho, float T);

// The n hot records from hot on take the pressures of their densities and
// temperatures by that law (CellOrder::Hot::Settle follows).
void SettlePressures(const Fluido& f, CellOrder::Hot* hot, int n);

// Whether the neighbour search and the force pass may use the processor's
// 256-bit instructions where it has them (on by default); either way they
// find the same lists and sums, bit for bit.
bool WideLanes();
void SetWideLanes(bool on);

}  // namespace cv

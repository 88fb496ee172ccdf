#pragma once
// Simulation-wide values the fluid passes read. The simulation thread is
// their only writer while a run is active.

// "Num Threads #": workers per pass and voxel partitions per fluid, 1 to 32.
extern int num_threads;
// The current time step in seconds.
extern float inct;

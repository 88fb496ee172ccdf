#pragma once

// The simulation clock that animated parameters read: the frame rate, the
// last frame, the current frame and simulation time, and the run state.
// The simulation thread is their only writer while a run is active.

#include <cstdint>

extern int FPS;           // frames per second ("FPS output"), default 30
extern int maxframes;     // last frame ("Frame End"), default 500
extern int frame;         // current frame
extern float tuniversal;  // simulation time in seconds
// Run state: 0 never started, 2 running, 1 stop requested.
extern uint8_t sim_state;

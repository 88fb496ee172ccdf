#pragma once

// The simulation clock that animated parameters read: the frame rate, the
// last frame, the current frame and simulation time, and the run state.
// The simulation thread is their only writer while a run is active.

#include <atomic>
#include <cstdint>

extern int FPS;           // frames per second ("FPS output"), default 30
extern int maxframes;     // last frame ("Frame End"), default 500
extern int frame;         // current frame
extern float tuniversal;  // simulation time in seconds
// Run state: 0 never started, 2 running, 1 stop requested.
extern uint8_t sim_state;

// The frame counter as the windows show it. A run or a playback moves it on
// its own thread (under the scene's change lock) while the title, the
// timeline and the frame buttons read it on the GUI thread, which cannot wait
// for a step to end to paint: those reads and the other threads' writes go
// through these, whole.
inline int ShownFrame() { return std::atomic_ref<int>(frame).load(std::memory_order_relaxed); }
inline void MoveFrameTo(int n) { std::atomic_ref<int>(frame).store(n, std::memory_order_relaxed); }

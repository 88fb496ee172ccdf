#pragma once

#include "cvmath/vector.h"

// Gradient lattice noise, period 256 along each axis, 0 at every integer point,
// roughly within [-1, 1]. Thread-safe. A thread's first call reseeds that
// thread's random generator with 665 and draws 512 numbers from it (the draws
// the gradient table is made of); later calls and other threads' generators
// are not touched.
float Noise3(const Vector& p);
// (Noise3(p), Noise3(p + (2, 2, 2)), Noise3(p + (5, 5, 5))).
Vector VNoise3(const Vector& p);
// Whether the calling thread has made its first noise call (and so its
// reseed). A run going on in another thread, or in another process from a
// saved scene, sets it as the run's own thread left it, so that its draws go
// on as they would have there.
bool NoiseReseedDone();
void SetNoiseReseedDone(bool done);

// Draws of the calling thread's generator (cvmath/random.h) scaled to [0, 1] and [-1, 1].
float RandomUnit();
float RandomSigned();

// Rounds to the nearest integer, halves away from zero.
int Redondea(float x);

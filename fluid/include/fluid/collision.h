#pragma once
// Collision of a fluid's particles with the triangle faces of the objects
// linked to its emitter. The simulation thread hashes the faces into the
// fluid's cells (Fluido::HashFaces) and then collides the partitions on the
// workers; the collision lowers inct for particles about to reach a face and
// changes the velocity of particles that touch one.
//
// What a particle's tests find on a face is kept in a record of the particle's
// own, off the face (the face's scratch fields serve the queries below); only
// the passes and the face queries below are meant for callers outside the
// collision.

#include "cvmath/cvmath.h"

struct Face;
struct Fluido;
struct Particula;

// Barycentric weights (of corners 1 and 2) of a point in the face's plane,
// solved in the two axes the normal leans on least. A face whose projection
// has no area gives -1 for both, which no inside test accepts.
void DameAlfaBetaPlease(const Face* face, const Vector& point, float* alpha, float* beta);

// 1 inside the face, 2 within the tolerance band around it, 0 outside;
// alpha and beta of the face are the point's weights. With set_state a
// result of 1 or 2 puts the face in contact (hit_state 2).
int FaceInside(Face* face, const Vector& point, bool set_state);
// hit_uv: the corners' texture coordinates at (alpha, beta), each component
// wrapped into [0, 1).
void FaceHitUV(Face* face);

// Collision of the particles of one partition's cells with the faces in
// their cells. Partitions may be collided at once on different threads; what
// a partition does to other particles, to rigid bodies and to wet maps, and
// the step it asks for, wait in the partition's own record for CollidePass.
void CollideBodies(Fluido& f, int partition);
// Every partition of the fluid's grid collided on up to `threads` workers;
// then the pushes on particles that drive face vertices, the impulses on
// rigid bodies and the wet map pixels are applied in the order of the pushing
// particles' ids, and the step is lowered to the least any partition found,
// so that the result does not depend on how the cells were dealt to partitions.
void CollidePass(Fluido& f, int threads);

namespace cv {

// Puts every face of the enabled objects linked to the fluid's emitter into
// the fluid's cells (the fluid owner hook of the same name).
void HashLinkedFaces(Fluido& f);

}  // namespace cv

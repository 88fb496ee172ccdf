#pragma once
// Collision of a fluid's particles with the triangle faces of the objects
// linked to its emitter. The simulation thread hashes the faces into the
// fluid's cells (Fluido::HashFaces) and then collides one partition after
// another; the collision lowers inct for particles about to reach a face and
// changes the velocity of particles that touch one.
//
// The face operations work on the face's scratch fields (hit_state,
// hit_point, hit_distance, alpha, beta, hit_time, hit_uv) for the particle
// being tested; only CollideBodies and DameAlfaBetaPlease are meant for
// callers outside the collision.

#include "cvmath/cvmath.h"

struct Face;
struct Fluido;
struct Particula;

// Barycentric weights (of corners 1 and 2) of a point in the face's plane,
// solved in the two axes the normal leans on least. A face whose projection
// has no area gives -1 for both, which no inside test accepts.
void DameAlfaBetaPlease(const Face* face, const Vector& point, float* alpha, float* beta);

// Foot of the particle on the face plane: hit_point, hit_distance, state 1.
void ProjectOnFace(Face* face, const Particula* p);
// hit_time: a fifth of the time the particle needs to reach the face plane at
// the closing speed; 0 when it does not close in on it.
void FaceTimeOfImpact(Face* face, const Particula* p);
// 1 inside the face, 2 within the tolerance band around it, 0 outside;
// alpha and beta of the face are the point's weights. With set_state a
// result of 1 or 2 puts the face in contact (state 2).
int FaceInside(Face* face, const Vector& point, bool set_state);
// Whether the particle's path, relative to the slowest corner, meets the
// face proper; alpha and beta then hold the weights of the meeting point.
bool FacePathHits(Face* face, const Particula* p);
// Whether the particle moves towards the face plane; `relative` receives the
// particle's velocity relative to the face at (alpha, beta).
bool FaceApproaching(const Face* face, const Particula* p, Vector& relative);
// hit_uv: the corners' texture coordinates at (alpha, beta), each component
// wrapped into [0, 1).
void FaceHitUV(Face* face);

// Collision of the particles of one partition's cells with the faces in their
// cells. Call it for partitions 0 .. partition count - 1 in order, on one
// thread. The pushes on particles that drive face vertices and the impulses
// on rigid bodies are gathered over the whole pass and applied after its last
// partition in the order of the pushing particles' ids, so that the result
// does not depend on how the cells were dealt to partitions.
void CollideBodies(Fluido& f, int partition);
// The velocity change of a particle touching a face, with `relative` its
// velocity relative to the face; false when the particle passes through. It
// belongs to a CollideBodies pass: its random draws continue the stream of the
// particle the pass is at, and its pushes and impulses wait for the pass's end.
bool Respond(Face* face, Particula* p, const Vector& relative);

namespace cv {

// Puts every face of the enabled objects linked to the fluid's emitter into
// the fluid's cells (the fluid owner hook of the same name).
void HashLinkedFaces(Fluido& f);

}  // namespace cv

#pragma once
// Turning objects into rigid bodies of the one rigid-body world.

#include "objects/body.h"

class rigid_body;

// Builds the object's rigid body from its mesh and settings into `rigid`
// (an old one is destroyed first); it is not inserted into the world. Null
// when the shape cannot be made.
rigid_body* CreateRigidBody(Body* body);
// Builds the rigid body and inserts it into RigidWorld().
void BuildAndInsertRigidBody(Body* body);
// After a scene was read: the rigid body built again at the object's centre
// of gravity with the saved orientation and velocities, inserted into
// RigidWorld() when the object is active, its floating body told.
void RestoreRigidBody(Body* body);
// The orientation a rigid body standing at the world matrix `world` takes:
// its turn without its scale, made square where the matrix is sheared (its
// first axis kept, the second made square to it in their plane).
DMatrix3 RigidTurnOf(const Matrix& world);
// A box, sphere, cylinder or plane body: its shape is a fit (centre, axes and
// sizes in its own frame) a saved scene keeps, so a run read mid-way goes on
// with the shape the run set up.
bool KeepsFittedShape(const rigid_body& rigid);
// Placed anew between runs: the rigid body built again from the mesh where
// the object now stands (its size and turn included), with the object's
// orientation and velocities, as a scene read with the object there builds
// it.
void PlaceRigidBody(Body* body);
// Re-places the rigid body after a change of the node item `item`
// (0: everything), then takes the state as the previous snapshot.
void SyncRigidBodyPose(Body* body, int item);
// A locked object placed by keys (its own or a parent's) is a wall the rigid
// world does not push: over each world step the keys move it from where they
// put it at the step's start to where they put it at its end. Its rigid body
// takes that motion as its velocity and spin, so that what it meets meets a
// moving wall (sleepers on it are woken, what rests on it is carried and
// dragged along); the world carries it along at them within its own
// sub-steps, and it is placed where its keys put it after each of the
// world's calls.
// A locked object its scene-data file moves is placed alike, where the file
// puts it.
struct KeyedMotion {
  Body* body = nullptr;
  DVector centre;  // the rigid body's centre in the node's frame
  // Placed by its scene-data file: the step's end on the clock, and how far
  // through the file's frame that is.
  bool by_file = false;
  float end = 0.0f;
  float end_fraction = 0.0f;
};
// For a step of `step` seconds from the clock's `time`: the rigid body's
// velocities set (none while its keys hold it still), and what PlaceAtKeys
// needs; whether the keys move it over the step (the rigid body is then
// carried along by the world while it does not turn). A locked object its
// scene-data file moves has the velocities the file gave it, is carried
// alike, and is placed where the file puts it (`tframe`, the frame's clock
// at the step's end, tells where that is). Nothing is done for any other
// object.
bool StartKeyedMotion(Body* body, float time, float step, KeyedMotion* motion, float tframe = 0.0f);
// The rigid body where the keys put the object at `time`, its velocities kept.
void PlaceAtKeys(const KeyedMotion& motion, float time);
// A deformable rigid body follows the object's current vertices.
void UpdateDynamics(Body* body);
// A run's reset: the rigid body back at the object's restored pose (its
// centre of gravity, the node matrix's orientation) with the object's initial
// velocities, no loads, no sleep history, both snapshots equal, and awake.
void ResetRigidBody(Body* body);
// The object's mass (above 0) given to its rigid body as an edit gives it
// (typed, or found from the floating volume): the new inertia in both
// snapshots, as a reset leaves them, and the body awake.
void GiveRigidBodyEditedMass(Body* body);


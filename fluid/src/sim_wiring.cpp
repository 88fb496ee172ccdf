// Start-up wiring of the simulation with the rigid-body world, the node list
// and the mesher.

#include "fluid/run_control.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "host/run_guard.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "objects/rigid_world.h"
#include "scene/simulation_options.h"
#include "solidsim/rigid_body.h"
#include "solidsim/simulation_world.h"

namespace {

// The object takes its rigid body's current pose: position, Euler angles
// kept continuous with the previous ones, the node matrix that puts the
// scaled centre of gravity on the body's position, the centre of gravity
// itself, and the velocities. The rigid body's pose is a pose in the world:
// an object on a parent stands at it, sized as it stands in the world (its
// own scale under the parent's), and its position and rotation are made
// relative to the parent, which would otherwise carry them a second time.
float TakeRigidPose(Body* b) {
    const statusInfo& s = b->rigid->status[1];
    const bool linked = b->link != nullptr;
    const Vector size = linked ? b->matrix.GetScale() : b->scale;
    // A locked object placed by keys (its own or a parent's) keeps its
    // channels: its rigid body stands where they put it. Angles taken back
    // from a keyed turn past 90 degrees were another triple for the same
    // pose, whose unkeyed angles then stayed beside the keyed one (keyed to
    // 135 degrees about x, it ended at 45); and under a keyed parent, the
    // pose at the step's end made relative to the parent's at its start
    // raised the object by a step of the parent's travel at every step.
    const bool keeps_channels = b->lock_animation && b->PlacedByKeys();
    Matrix to_position, orientation, from_cg, scale;
    to_position.MatrixTranslation(Vector(s.position));
    orientation.MatrixIdentity();
    orientation = s.orientation;
    from_cg.MatrixTranslation(Vector(-b->cg_local.x * size.x, -b->cg_local.y * size.y, -b->cg_local.z * size.z));
    scale.MatrixScale(size);
    // A sheared object keeps the shape it had where its body took its pose.
    b->matrix = b->sheared ? to_position * orientation * b->rigid_shape : to_position * orientation * from_cg * scale;
    b->world = b->matrix;
    // The node's own values where they compose that matrix again, as an edit
    // composes them (a free object's position is where it puts its pivot).
    if (!keeps_channels && linked) {
        b->TakeWorldPlace(b->matrix);
    } else if (!keeps_channels) {
        const Vector angles = Vector(s.orientation.GetEuler(matrix_method));
        b->TakeWorldPlace(b->matrix, &angles);
    }
    // The body's position is the object's centre of gravity: the vertex
    // velocities, the daemons' pulls and the centre marker turn about it.
    b->cg = Vector(s.position);
    b->velocity = Vector(s.velocity);
    b->angular_velocity = Vector(s.angular_velocity);
    return b->velocity.Modulo();
}

}  // namespace

namespace cv {

void InstallSimulationHooks() {
    SimHooks().take_rigid_pose = TakeRigidPose;
    SimHooks().clear_rigid_forces = [](Body* b) { b->rigid->ResetExternalForces(); };
    SimHooks().world_safe_step = [] { return RigidWorld().ComputeSafeSimulationTime(); };
    SimHooks().world_simulate = [](double dt) { RigidWorld().Simulate(dt); };
    RunHooks().reset_rigid_body = ResetRigidBody;
    RunHooks().reset_world_collisions = [] { RigidWorld().ForgetRun(); };
    SimOptionsHooks().set_world_adaptive = [](bool adaptive) {
        if (adaptive)
            RigidWorld().EnableAdaptativeTime();
        else
            RigidWorld().DisableAdaptativeTime();
    };
    SimOptionsHooks().set_world_min_energy = [](double energy) { RigidWorld().MinEnergy = energy; };
    // The world's minimum energy is the options' from the start, as a scene
    // read gives it: the world's own default is 0.0005 in double, the
    // options' the same in single precision, and a scene built before any
    // was read would run otherwise than a fresh batch run of its file.
    SimOptionsHooks().set_world_min_energy(sim_options.energy_threshold);
    NodeHooks().run_active = [] { return sim_active.load(); };
    RunGuardHooksOf().run_active = [] { return sim_active.load() || sim_running; };
    RunGuardHooksOf().playback_active = [] { return flag_play.load(); };
    NodeHooks().update_output_flags = UpdateOutputFlags;
    Meshing().graphics_on = [] { return flag_graphics; };
}

}  // namespace cv

// The rigid-body world as the simulation thread, run control and the options
// reach it.

#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "objects/rigid_world.h"
#include "scene/simulation_options.h"
#include "solidsim/simulation_world.h"

namespace cv {

void InstallRigidWorldHooks() {
    SimHooks().world_safe_step = [] { return RigidWorld().ComputeSafeSimulationTime(); };
    SimHooks().world_simulate = [](double dt) { RigidWorld().Simulate(dt); };
    RunHooks().reset_world_collisions = [] { RigidWorld().ResetCollisions(0.0); };
    SimOptionsHooks().set_world_adaptive = [](bool adaptive) {
        if (adaptive)
            RigidWorld().EnableAdaptativeTime();
        else
            RigidWorld().DisableAdaptativeTime();
    };
    SimOptionsHooks().set_world_min_energy = [](double energy) { RigidWorld().MinEnergy = energy; };
}

}  // namespace cv

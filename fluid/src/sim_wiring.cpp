// Start-up wiring of the simulation with the rigid-body world, the node list
// and the mesher.

#include "fluid/run_control.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "meshing/malla.h"
#include "objects/rigid_world.h"
#include "scene/simulation_options.h"
#include "solidsim/simulation_world.h"

namespace cv {

void InstallSimulationHooks() {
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
    NodeHooks().run_active = [] { return sim_active.load(); };
    NodeHooks().update_output_flags = UpdateOutputFlags;
    Meshing().graphics_on = [] { return flag_graphics; };
}

}  // namespace cv

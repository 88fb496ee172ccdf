#pragma once
// The one rigid-body world of the program, which objects insert their rigid
// bodies into and remove them from.

class simulation_world;

simulation_world& RigidWorld();
